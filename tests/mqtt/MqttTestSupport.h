#pragma once

// Shared by the broker tests and the fleet benchmark: Debian's mosquitto broker started on a
// free loopback port with a configuration of its own, and a subscriber on the client library
// that keeps every message it receives.

#include "FrameReceiver.h"
#include "RunPlan.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <mosquitto.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mqtttest {

// A loopback port that nothing listened on a moment ago.
inline std::uint16_t FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), size) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

inline bool Accepts(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Polls `done` every 10 ms for up to `ms`, without an event loop.
inline bool WaitUntil(const std::function<bool()> &done, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// One mosquitto process. Its port is chosen at the first start and kept across restarts; its
// retained messages and persistent sessions survive a stop by SIGTERM, as a service restart's do.
class Broker {
public:
    struct Options {
        QByteArray user; // with a password: no anonymous clients
        QByteArray password;
    };

    explicit Broker(Options brokerOptions = {}) : options(std::move(brokerOptions)) {}
    ~Broker() { stop(SIGKILL); }
    Broker(const Broker &) = delete;
    Broker &operator=(const Broker &) = delete;

    static QString Program()
    {
        return QStandardPaths::findExecutable(QStringLiteral("mosquitto"),
                                              {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    }

    // Starts the broker and waits until it accepts connections; false with the reason in error().
    bool start()
    {
        if (Program().isEmpty()) {
            failure = QStringLiteral("no mosquitto (tools/deps.sh test installs it)");
            return false;
        }
        if (!dir.isValid() || (!configured && !configure()))
            return false;
        // A port taken by someone else between the look and the start: another port, first start only.
        for (int attempt = 0; attempt < (everStarted ? 1 : 5); ++attempt) {
            if (!everStarted)
                port_ = FreePort();
            if (!writeConfig())
                return false;
            process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::MergedChannels);
            process->setStandardOutputFile(dir.filePath(QStringLiteral("stdout.txt")), QIODevice::Append);
            // A test that dies leaves no broker behind.
            process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
            process->start(Program(), {QStringLiteral("-c"), dir.filePath(QStringLiteral("mosquitto.conf"))});
            if (!process->waitForStarted(10000)) {
                failure = process->errorString();
                return false;
            }
            if (WaitUntil([&] { return Accepts(port_) || process->state() == QProcess::NotRunning; }, 10000)
                && process->state() == QProcess::Running) {
                everStarted = true;
                return true;
            }
            process->kill();
            process->waitForFinished(5000);
        }
        failure = QStringLiteral("mosquitto did not start: ") + log();
        return false;
    }

    // Ends the broker with `signal` and waits for it; SIGTERM lets it save its state.
    void stop(int signal = SIGTERM)
    {
        if (!process || process->state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process->processId()), signal);
        if (!process->waitForFinished(10000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    bool running() const { return process && process->state() == QProcess::Running; }
    qint64 pid() const { return process ? process->processId() : 0; }
    std::uint16_t port() const { return port_; }
    QString url() const { return QStringLiteral("mqtt://127.0.0.1:") + QString::number(port_); }
    QString error() const { return failure; }
    QString log() const
    {
        QFile file(dir.filePath(QStringLiteral("mosquitto.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Connections on which a client said something, refused ones included; the start's probe of
    // the port closes without a word.
    int connections() const
    {
        const QString text = log();
        return int(text.count(QStringLiteral("New connection from"))
                   - text.count(QStringLiteral("Client <unknown> closed its connection.")));
    }

private:
    bool configure()
    {
        if (!options.user.isEmpty()) {
            QProcess passwd;
            passwd.start(QStandardPaths::findExecutable(QStringLiteral("mosquitto_passwd"),
                                                        {QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin")}),
                         {QStringLiteral("-b"), QStringLiteral("-c"), dir.filePath(QStringLiteral("passwords")),
                          QString::fromUtf8(options.user), QString::fromUtf8(options.password)});
            if (!passwd.waitForFinished(10000) || passwd.exitCode() != 0) {
                failure = QStringLiteral("mosquitto_passwd failed: ") + QString::fromUtf8(passwd.readAll());
                return false;
            }
        }
        configured = true;
        return true;
    }

    bool writeConfig()
    {
        QFile file(dir.filePath(QStringLiteral("mosquitto.conf")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            failure = file.errorString();
            return false;
        }
        QByteArray text = "listener " + QByteArray::number(port_) + " 127.0.0.1\n";
        if (options.user.isEmpty())
            text += "allow_anonymous true\n";
        else
            text += "allow_anonymous false\npassword_file " + QFile::encodeName(dir.filePath(QStringLiteral("passwords")))
                + "\n";
        // Run as the caller even when that is root, so that it reads and writes its folder.
        text += "user root\n";
        text += "persistence true\npersistence_location " + QFile::encodeName(dir.path()) + "/\n";
        text += "log_dest file " + QFile::encodeName(dir.filePath(QStringLiteral("mosquitto.log"))) + "\n";
        text += "log_type all\nconnection_messages true\n";
        // The default of a thousand would cut a subscriber that a loaded machine starves for a
        // moment; what reaches the broker is the publisher's to prove.
        text += "max_queued_messages 1000000\n";
        return file.write(text) == text.size();
    }

    Options options;
    QTemporaryDir dir;
    std::unique_ptr<QProcess> process;
    std::uint16_t port_ = 0;
    bool configured = false;
    bool everStarted = false;
    QString failure;
};

struct Message {
    QByteArray topic;
    QByteArray payload;
    bool retained = false;
};

// A subscriber on the library's own thread. A persistent one keeps its session on the broker,
// so that what is published while it reconnects is kept for it.
class Subscriber {
public:
    Subscriber(std::uint16_t port, QByteArray topicFilter, bool persistent = false)
        : filter(std::move(topicFilter))
    {
        static std::once_flag init;
        std::call_once(init, [] { mosquitto_lib_init(); });
        static std::atomic<int> counter{0};
        const QByteArray id = "test-subscriber-" + QByteArray::number(::getpid()) + '-'
            + QByteArray::number(counter.fetch_add(1));
        mosq = mosquitto_new(id.constData(), !persistent, this);
        mosquitto_connect_callback_set(mosq, &Subscriber::OnConnect);
        mosquitto_subscribe_callback_set(mosq, &Subscriber::OnSubscribe);
        mosquitto_message_callback_set(mosq, &Subscriber::OnMessage);
        mosquitto_reconnect_delay_set(mosq, 1, 1, false);
        mosquitto_connect_async(mosq, "127.0.0.1", port, 30);
        mosquitto_loop_start(mosq);
    }
    ~Subscriber()
    {
        mosquitto_disconnect(mosq);
        mosquitto_loop_stop(mosq, false);
        mosquitto_destroy(mosq);
    }
    Subscriber(const Subscriber &) = delete;
    Subscriber &operator=(const Subscriber &) = delete;

    bool waitSubscribed(int ms = 10000)
    {
        return WaitUntil([&] { return subscriptions.load() > 0; }, ms);
    }
    int subscribedCount() const { return subscriptions.load(); }

    std::vector<Message> messages() const
    {
        std::lock_guard lock(mutex);
        return received;
    }
    // The messages on one topic, in arrival order.
    std::vector<Message> on(const QByteArray &topic) const
    {
        std::vector<Message> selected;
        for (const Message &message : messages())
            if (message.topic == topic)
                selected.push_back(message);
        return selected;
    }
    bool waitFor(const std::function<bool(const std::vector<Message> &)> &done, int ms)
    {
        return WaitUntil([&] { return done(messages()); }, ms);
    }

private:
    static void OnConnect(mosquitto *mosq, void *self, int rc)
    {
        if (rc == 0)
            mosquitto_subscribe(mosq, nullptr, static_cast<Subscriber *>(self)->filter.constData(), 1);
    }
    static void OnSubscribe(mosquitto *, void *self, int, int, const int *)
    {
        ++static_cast<Subscriber *>(self)->subscriptions;
    }
    static void OnMessage(mosquitto *, void *self, const mosquitto_message *message)
    {
        auto *subscriber = static_cast<Subscriber *>(self);
        std::lock_guard lock(subscriber->mutex);
        subscriber->received.push_back({QByteArray(message->topic),
                                        QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
                                        message->retain});
    }

    QByteArray filter;
    mosquitto *mosq = nullptr;
    std::atomic<int> subscriptions{0};
    mutable std::mutex mutex;
    std::vector<Message> received;
};

// The demo module's place and a run of four channels: DC and AC, both ranges, "fft".
inline TRunPlan DemoPlan()
{
    TRunPlan plan;
    plan.CrateSerial = QStringLiteral("QVX-2301");
    plan.Slot = 2;
    plan.ModuleSerial = QStringLiteral("QVXM-0210457");
    plan.FirmwareVersion = QStringLiteral("16909060");
    plan.AdcRate = 5000.0;
    plan.FrameRate = 312.5;
    plan.SupplyCurrent = 7.0;
    plan.CalcMethod = QStringLiteral("fft");
    plan.AmplitudeType = QStringLiteral("rms");
    for (int c = 0; c < 4; ++c) {
        plan.Enabled[std::size_t(c)] = true;
        plan.Method[std::size_t(c)] = c % 2;
        plan.Range[std::size_t(c)] = c / 2;
    }
    for (auto &kind : plan.Precisions)
        kind = {4, 3};
    plan.ActiveChannels = 4;
    plan.SamplesPerChannel = 234;
    plan.FrameTimeMs = 750.0;
    plan.Start = QDateTime(QDate(2025, 1, 31), QTime(14, 5, 7, 250));
    return plan;
}

// Frame `n` of the demo run: readings that differ from frame to frame, one of them without a value.
inline TRunFrame DemoFrame(const TRunPlan &plan, std::uint64_t n)
{
    TRunFrame frame;
    frame.Number = n;
    frame.Time = plan.Start.addMSecs(qint64(n) * 750);
    frame.Readings.Enabled = plan.Enabled;
    frame.Readings.Method = plan.Method;
    frame.Readings.Range = plan.Range;
    frame.Readings.Spectral = true;
    for (int c = 0; c < 4; ++c) {
        ChannelReading &reading = frame.Readings.Readings[std::size_t(c)];
        reading.DcValue = 0.001 * (c + 1) + 1e-7 * double(n);
        reading.AcValue = 0.0005 * (c + 1) - 1e-7 * double(n);
        reading.Frequency = 1000.0 + 10.0 * double(n) + c;
    }
    if (n % 5 == 0)
        frame.Readings.Readings[3].Frequency = std::numeric_limits<double>::quiet_NaN();
    return frame;
}

} // namespace mqtttest
