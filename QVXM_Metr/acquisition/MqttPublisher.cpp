#include "MqttPublisher.h"

#include "MqttPayload.h"

#include <QCoreApplication>
#include <QSysInfo>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Messages sent and not yet acknowledged; enough to keep a loopback or lab link busy.
constexpr int SendWindow = 32;
constexpr int KeepAliveSeconds = 15;
constexpr milliseconds FirstRetry{500};
// How often the library's keep-alive bookkeeping runs when nothing else happens.
constexpr milliseconds IdleTick{1000};

const QByteArray OnlineText = QByteArrayLiteral("online");
const QByteArray RunningText = QByteArrayLiteral("running");
const QByteArray StoppedText = QByteArrayLiteral("stopped");
const QByteArray OfflineText = QByteArrayLiteral("offline");

std::once_flag libraryInit;

std::atomic<int> clientCounter{0};

// One client name per publisher, so that a broker's log tells the benches apart.
QByteArray ClientId()
{
    return QStringLiteral("qvxm-%1-%2-%3")
        .arg(QSysInfo::machineHostName())
        .arg(QCoreApplication::applicationPid())
        .arg(clientCounter.fetch_add(1) + 1)
        .toUtf8();
}

// The run's topics and payloads, shared by every message of the run.
struct RunContext {
    RunContext(const QString &prefix, const TRunPlan &plan) : topics(MqttTopicsFor(prefix, plan)), payloads(plan) {}
    MqttTopics topics;
    MqttRunPayloads payloads;
};

enum class Kind { Description, Status, Frame, Offline };

// A step handed over by the caller, in order.
struct Incoming {
    Kind kind = Kind::Frame;
    std::shared_ptr<const RunContext> run;
    QByteArray status;
    TRunFrame frame;
    std::uint64_t seq = 0;
};

// A message of the outbox: formatted, then sent, then acknowledged.
struct Outgoing {
    Kind kind = Kind::Frame;
    std::shared_ptr<const RunContext> run;
    QByteArray topic;
    QByteArray payload;
    bool retain = false;
    int mid = 0; // 0: not sent over the present connection
    bool acked = false;
};

struct DropReport {
    std::uint64_t frames = 0;
    std::uint64_t firstSeq = 0;
    std::uint64_t lastSeq = 0;
};

QString Endpoint(const MqttSettings &settings)
{
    return (settings.Tls ? QStringLiteral("mqtts://") : QStringLiteral("mqtt://")) + settings.Host
        + QLatin1Char(':') + QString::number(settings.Port);
}

QString ErrorText(int rc)
{
    switch (rc) {
    case MOSQ_ERR_ERRNO:
        return QString::fromLocal8Bit(std::strerror(errno));
    case MOSQ_ERR_CONN_LOST:
        return QStringLiteral("связь прервана");
    case MOSQ_ERR_KEEPALIVE:
        return QStringLiteral("брокер не отвечает на проверку связи");
    case MOSQ_ERR_EAI:
        return QStringLiteral("узел не найден по имени");
    case MOSQ_ERR_NO_CONN:
        return QStringLiteral("нет связи");
    default:
        return QString::fromUtf8(mosquitto_strerror(rc));
    }
}

QString ConnackText(int rc)
{
    switch (rc) {
    case CONNACK_REFUSED_PROTOCOL_VERSION:
        return QStringLiteral("брокер не знает MQTT 3.1.1");
    case CONNACK_REFUSED_IDENTIFIER_REJECTED:
        return QStringLiteral("брокер не принял имя клиента");
    case CONNACK_REFUSED_SERVER_UNAVAILABLE:
        return QStringLiteral("брокер сейчас не принимает подключения");
    case CONNACK_REFUSED_BAD_USERNAME_PASSWORD:
        return QStringLiteral("неверные имя пользователя или пароль");
    case CONNACK_REFUSED_NOT_AUTHORIZED:
        return QStringLiteral("нет прав: имя пользователя или пароль не приняты");
    default:
        return QString::fromUtf8(mosquitto_connack_string(rc));
    }
}

} // namespace

class MqttPublisher::Engine {
public:
    Engine(MqttSettings config, NoticeHandler handler) : settings(std::move(config)), notices(std::move(handler))
    {
        std::call_once(libraryInit, [] { mosquitto_lib_init(); });
        clientId = ClientId();
        wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        thread = std::thread([this] { Run(); });
    }

    ~Engine()
    {
        {
            std::lock_guard lock(mutex);
            CloseDropEpisode();
            stopping = true;
        }
        Wake();
        thread.join();
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    // ---- Caller side: any thread, a lock held for a few copies ----

    void Begin(const TRunPlan &plan)
    {
        auto run = std::make_shared<const RunContext>(settings.TopicPrefix, plan);
        {
            std::lock_guard lock(mutex);
            CloseDropEpisode();
            current = run;
            runActive = true;
            nextSeq = 0;
            // A new run is a new try after a refusal: one attempt per run, never a storm.
            refused = false;
            if (enabled) {
                Push({Kind::Description, run, {}, {}, 0});
                Push({Kind::Status, run, RunningText, {}, 0});
            }
        }
        Wake();
    }

    void Frame(const TRunFrame &frame)
    {
        {
            std::lock_guard lock(mutex);
            if (!enabled || !current || !runActive || refused)
                return;
            const std::uint64_t seq = ++nextSeq;
            if (intakeFrames + outboxFrames.load() >= std::size_t(std::max(settings.QueueFrames, 1))) {
                if (dropped.frames == 0)
                    dropped.firstSeq = seq;
                ++dropped.frames;
                dropped.lastSeq = seq;
                return;
            }
            CloseDropEpisode();
            Incoming step{Kind::Frame, current, {}, frame, seq};
            // The samples stay with the worker; a message carries the readings only.
            step.frame.Signal.reset();
            Push(std::move(step));
        }
        Wake();
    }

    void End()
    {
        {
            std::lock_guard lock(mutex);
            CloseDropEpisode();
            if (current && runActive && enabled && !refused)
                Push({Kind::Status, current, StoppedText, {}, 0});
            runActive = false;
        }
        Wake();
    }

    void SetEnabled(bool on)
    {
        {
            std::lock_guard lock(mutex);
            if (on == enabled)
                return;
            CloseDropEpisode();
            enabled = on;
            if (on) {
                refused = false;
                if (current) {
                    Push({Kind::Description, current, {}, {}, 0});
                    Push({Kind::Status, current, runActive ? RunningText : StoppedText, {}, 0});
                }
            } else {
                Push({Kind::Offline, current, {}, {}, 0});
            }
        }
        Wake();
    }

    bool IsEnabled()
    {
        std::lock_guard lock(mutex);
        return enabled;
    }

    std::uint64_t Pending()
    {
        std::lock_guard lock(mutex);
        return intakeFrames + outboxFrames.load();
    }

    const MqttSettings settings;
    std::atomic<bool> connected{false};

private:
    // Called with the lock held.
    void Push(Incoming step)
    {
        if (step.kind == Kind::Frame)
            ++intakeFrames;
        intake.push_back(std::move(step));
    }

    // Called with the lock held: a run of dropped frames is over; the thread reports it.
    void CloseDropEpisode()
    {
        if (dropped.frames > 0)
            dropReports.push_back(dropped);
        dropped = {};
    }

    void Wake()
    {
        const std::uint64_t one = 1;
        if (wakeFd < 0)
            return;
        [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
    }

    // ---- The publisher's thread ----

    void Run()
    {
        // A write to a broker that went away fails with EPIPE on this thread instead of
        // ending the program.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

        for (;;) {
            const bool stop = TakeIntake();
            ReportDrops();
            if (stop && !KeepFlushing())
                break;
            Advance();
            Wait();
        }
        Shutdown();
    }

    // Moves what the callers handed over into the outbox. True once the end is asked for.
    bool TakeIntake()
    {
        std::deque<Incoming> taken;
        bool stop = false;
        {
            std::lock_guard lock(mutex);
            taken.swap(intake);
            outboxFrames += intakeFrames;
            intakeFrames = 0;
            reports.insert(reports.end(), dropReports.begin(), dropReports.end());
            dropReports.clear();
            stop = stopping;
            // A new run or a switch-on lifts a refusal.
            if (!refused)
                refusedHere = false;
        }
        for (Incoming &step : taken)
            outbox.push_back(Format(step));
        if (stop && !flushDeadline)
            flushDeadline = Clock::now() + milliseconds(std::max(settings.FlushTimeoutMs, 0));
        return stop;
    }

    static Outgoing Format(const Incoming &step)
    {
        Outgoing message;
        message.kind = step.kind;
        message.run = step.run;
        if (!step.run)
            return message;
        switch (step.kind) {
        case Kind::Description:
            message.topic = step.run->topics.Run;
            message.payload = step.run->payloads.Description();
            message.retain = true;
            break;
        case Kind::Status:
            message.topic = step.run->topics.Status;
            message.payload = step.status;
            message.retain = true;
            break;
        case Kind::Frame:
            message.topic = step.run->topics.Frame;
            message.payload = step.run->payloads.Frame(step.frame, step.seq);
            break;
        case Kind::Offline:
            break;
        }
        return message;
    }

    void ReportDrops()
    {
        for (const DropReport &report : reports) {
            Notify(MqttNotice::Kind::Dropped, report.frames,
                   QStringLiteral("Очередь публикации на брокер MQTT %1 была полна: %2 кадров (seq %3–%4) не "
                                  "опубликованы, измерение продолжается.")
                       .arg(Endpoint(settings), QString::number(report.frames), QString::number(report.firstSeq),
                            QString::number(report.lastSeq)));
        }
        reports.clear();
    }

    // At the end: go on while frames wait, the broker has (or is getting) the connection and
    // the time allows.
    bool KeepFlushing() const
    {
        if (outbox.empty() || !mosq || Clock::now() >= *flushDeadline)
            return false;
        return true;
    }

    // Connects, sends and takes the next step of the outbox as far as it can without waiting.
    void Advance()
    {
        const auto now = Clock::now();
        if (refusedHere) {
            DiscardOutbox();
            return;
        }
        if (!mosq) {
            // An "off" at the head with no connection has nothing to close.
            while (!outbox.empty() && outbox.front().kind == Kind::Offline)
                outbox.pop_front();
            if (!outbox.empty() && now >= retryAt)
                StartConnect(outbox.front().run);
            return;
        }
        if (!isConnected) {
            if (now - attemptStart > milliseconds(std::max(settings.ConnectTimeoutMs, 1)))
                Failed(QStringLiteral("брокер не ответил за %1 с").arg(settings.ConnectTimeoutMs / 1000.0));
            return;
        }
        SendWindowful();
    }

    // Sends unsent messages in order while fewer than SendWindow wait for their acknowledgement.
    void SendWindowful()
    {
        for (std::size_t i = 0; i < outbox.size() && inflight < SendWindow; ++i) {
            Outgoing &message = outbox[i];
            if (message.acked || message.mid != 0)
                continue;
            if (message.kind == Kind::Offline || (message.run && message.run->topics.Status != connectionStatus)) {
                // Off, or another module's topics: everything before must be acknowledged first.
                if (inflight > 0)
                    return;
                if (message.kind == Kind::Offline) {
                    outbox.erase(outbox.begin() + qsizetype(i));
                    CloseConnection();
                    return;
                }
                CloseConnection();
                retryAt = Clock::now();
                return;
            }
            int mid = 0;
            const int rc = mosquitto_publish(mosq, &mid, message.topic.constData(), int(message.payload.size()),
                                             message.payload.constData(), 1, message.retain);
            if (rc != MOSQ_ERR_SUCCESS) {
                Failed(ErrorText(rc));
                return;
            }
            message.mid = mid;
            ++inflight;
        }
    }

    void StartConnect(const std::shared_ptr<const RunContext> &run)
    {
        attemptStart = Clock::now();
        connectionStatus = run ? run->topics.Status : QByteArray();
        refusal = Refusal::None;
        lastLibraryError.clear();
        mosq = mosquitto_new(clientId.constData(), true, this);
        if (!mosq) {
            Failed(QStringLiteral("нет памяти для клиента MQTT"));
            return;
        }
        mosquitto_connect_callback_set(mosq, &Engine::OnConnect);
        mosquitto_publish_callback_set(mosq, &Engine::OnPublish);
        mosquitto_log_callback_set(mosq, &Engine::OnLog);
        mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_int_option(mosq, MOSQ_OPT_SEND_MAXIMUM, SendWindow);
        mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_will_set(mosq, connectionStatus.constData(), int(OfflineText.size()), OfflineText.constData(), 1, true);
        if (!settings.User.isEmpty()) {
            const QByteArray user = settings.User.toUtf8();
            const QByteArray password = settings.Password.toUtf8();
            mosquitto_username_pw_set(mosq, user.constData(), settings.Password.isEmpty() ? nullptr : password.constData());
        }
        if (settings.Tls) {
            int rc = MOSQ_ERR_SUCCESS;
            if (settings.CaFile.isEmpty())
                rc = mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            else
                rc = mosquitto_tls_set(mosq, settings.CaFile.toLocal8Bit().constData(), nullptr, nullptr, nullptr, nullptr);
            if (rc != MOSQ_ERR_SUCCESS) {
                Refuse(QStringLiteral("не могу взять сертификаты ЦС '%1' для TLS: %2")
                           .arg(settings.CaFile.isEmpty() ? QStringLiteral("системные") : settings.CaFile, ErrorText(rc)));
                return;
            }
        }
        const int rc = mosquitto_connect_async(mosq, settings.Host.toUtf8().constData(), settings.Port, KeepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS)
            Failed(ErrorText(rc));
    }

    // The broker accepted: the retained state it should hold is restored, then the outbox goes on.
    void Connected()
    {
        isConnected = true;
        connected = true;
        retryDelay = FirstRetry;
        const QString where = Endpoint(settings);
        Notify(MqttNotice::Kind::Connected, 0,
               outageReported ? QStringLiteral("Связь с брокером MQTT %1 восстановлена.").arg(where)
                              : QStringLiteral("Публикация на брокер MQTT %1.").arg(where));
        outageReported = false;
        // A broker that restarted without keeping its retained messages gets them back.
        if (delivered.statusTopic == connectionStatus && !delivered.status.isEmpty()) {
            if (!delivered.description.isEmpty())
                PublishUntracked(delivered.descriptionTopic, delivered.description);
            PublishUntracked(delivered.statusTopic, delivered.status == OfflineText ? OnlineText : delivered.status);
        } else {
            PublishUntracked(connectionStatus, OnlineText);
        }
    }

    void PublishUntracked(const QByteArray &topic, const QByteArray &payload)
    {
        mosquitto_publish(mosq, nullptr, topic.constData(), int(payload.size()), payload.constData(), 1, true);
    }

    void Acknowledged(int mid)
    {
        // Sent messages lead the outbox; the first unsent one ends the search.
        for (Outgoing &message : outbox) {
            if (message.acked)
                continue;
            if (message.mid == 0)
                break;
            if (message.mid == mid) {
                message.acked = true;
                --inflight;
                break;
            }
        }
        while (!outbox.empty() && outbox.front().acked) {
            const Outgoing &message = outbox.front();
            if (message.kind == Kind::Frame) {
                --outboxFrames;
            } else if (message.kind == Kind::Description) {
                delivered.descriptionTopic = message.topic;
                delivered.description = message.payload;
            } else if (message.kind == Kind::Status) {
                delivered.statusTopic = message.topic;
                delivered.status = message.payload;
            }
            outbox.pop_front();
        }
    }

    // A transient failure: the connection is dropped and tried again later; the first of an
    // outage is reported.
    void Failed(const QString &reason)
    {
        DropConnection();
        retryAt = Clock::now() + retryDelay;
        retryDelay = std::min(retryDelay * 2, milliseconds(std::max(settings.RetryMaxMs, 1)));
        if (!outageReported) {
            outageReported = true;
            Notify(MqttNotice::Kind::Lost, 0,
                   QStringLiteral("Брокер MQTT %1 недоступен (%2): кадры ждут в очереди (не больше %3), попытки — "
                                  "не чаще раза в %4 с.")
                       .arg(Endpoint(settings), reason, QString::number(settings.QueueFrames),
                            QString::number(settings.RetryMaxMs / 1000.0)));
        }
    }

    // A refusal: one notice, no further attempt until the next run or the next switch-on.
    void Refuse(const QString &reason)
    {
        DropConnection();
        {
            std::lock_guard lock(mutex);
            refused = true;
        }
        refusedHere = true;
        const std::uint64_t waiting = FramesInOutbox();
        QString text = QStringLiteral("Брокер MQTT %1: %2. Публикация остановлена до следующего запуска, измерение "
                                      "продолжается.")
                           .arg(Endpoint(settings), reason);
        if (waiting > 0)
            text += QStringLiteral(" Не опубликовано кадров: %1.").arg(waiting);
        Notify(MqttNotice::Kind::Refused, waiting, text);
        DiscardOutbox();
    }

    std::uint64_t FramesInOutbox() const
    {
        return std::uint64_t(std::count_if(outbox.begin(), outbox.end(),
                                           [](const Outgoing &message) { return message.kind == Kind::Frame; }));
    }

    void DiscardOutbox()
    {
        outboxFrames -= FramesInOutbox();
        outbox.clear();
    }

    // A clean end of the connection: the status says "offline", as the last will would.
    void CloseConnection()
    {
        if (!mosq)
            return;
        if (isConnected) {
            PublishUntracked(connectionStatus, OfflineText);
            delivered.statusTopic = connectionStatus;
            delivered.status = OfflineText;
            mosquitto_disconnect(mosq);
            // The two packets go out before the socket closes; a broker that went away meanwhile
            // has the last will.
            const auto until = Clock::now() + milliseconds(1000);
            while (mosquitto_want_write(mosq) && Clock::now() < until) {
                pollfd fd{mosquitto_socket(mosq), POLLOUT, 0};
                if (fd.fd < 0 || ::poll(&fd, 1, 100) < 0 || mosquitto_loop_write(mosq, 1) != MOSQ_ERR_SUCCESS)
                    break;
            }
        }
        DropConnection();
    }

    void DropConnection()
    {
        if (mosq) {
            mosquitto_destroy(mosq);
            mosq = nullptr;
        }
        isConnected = false;
        connected = false;
        inflight = 0;
        for (Outgoing &message : outbox)
            message.mid = 0;
    }

    // Sleeps until the callers hand something over, the socket has work, or a timer is due.
    void Wait()
    {
        const auto now = Clock::now();
        auto until = now + IdleTick;
        if (!mosq && !outbox.empty() && !refusedHere)
            until = std::min(until, std::max(retryAt, now));
        if (mosq && !isConnected)
            until = std::min(until, attemptStart + milliseconds(std::max(settings.ConnectTimeoutMs, 1)));
        if (flushDeadline)
            until = std::min(until, std::max(*flushDeadline, now));
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {-1, 0, 0}};
        nfds_t count = 1;
        const int socket = mosq ? mosquitto_socket(mosq) : -1;
        if (socket >= 0) {
            fds[1] = {socket, short(POLLIN | (mosquitto_want_write(mosq) ? POLLOUT : 0)), 0};
            count = 2;
        }
        const auto wait = std::chrono::duration_cast<milliseconds>(until - now).count();
        const int ready = ::poll(fds, count, int(std::clamp<long long>(wait, 0, 1000)));
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            std::uint64_t value = 0;
            [[maybe_unused]] const auto read = ::read(wakeFd, &value, sizeof value);
        }
        if (!mosq)
            return;
        if (count == 2 && ready > 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) {
            const int rc = mosquitto_loop_read(mosq, 1);
            if (!Check(rc))
                return;
        }
        if (mosq && count == 2 && ready > 0 && (fds[1].revents & POLLOUT)) {
            const int rc = mosquitto_loop_write(mosq, 1);
            if (!Check(rc))
                return;
        }
        if (mosq)
            Check(mosquitto_loop_misc(mosq));
    }

    // The outcome of a step of the library: a refusal, a failure, or on.
    bool Check(int rc)
    {
        if (refusal == Refusal::Credentials) {
            Refuse(QStringLiteral("подключение отклонено — %1").arg(refusalText));
            return false;
        }
        if (refusal == Refusal::Other) {
            Refuse(QStringLiteral("подключение отклонено — %1").arg(refusalText));
            return false;
        }
        if (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN)
            return true;
        if ((rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_TLS_HANDSHAKE) && !isConnected) {
            const QString reason = lastLibraryError.isEmpty() ? ErrorText(rc) : lastLibraryError;
            Refuse(QStringLiteral("защищённое соединение (TLS) не установлено — %1").arg(reason));
            return false;
        }
        Failed(rc == MOSQ_ERR_CONN_REFUSED ? refusalText : ErrorText(rc));
        return false;
    }

    void Shutdown()
    {
        CloseConnection();
        const std::uint64_t unsent = FramesInOutbox();
        if (unsent > 0)
            Notify(MqttNotice::Kind::Unsent, unsent,
                   QStringLiteral("%1 кадров не отправлены на брокер MQTT %2: связи с ним не было до конца работы.")
                       .arg(QString::number(unsent), Endpoint(settings)));
        DiscardOutbox();
    }

    void Notify(MqttNotice::Kind kind, std::uint64_t frames, const QString &text)
    {
        if (notices)
            notices(MqttNotice{kind, frames, text});
    }

    static void OnConnect(mosquitto *, void *self, int rc)
    {
        auto *engine = static_cast<Engine *>(self);
        if (rc == 0) {
            engine->Connected();
            return;
        }
        engine->refusalText = ConnackText(rc);
        if (rc == CONNACK_REFUSED_BAD_USERNAME_PASSWORD || rc == CONNACK_REFUSED_NOT_AUTHORIZED)
            engine->refusal = Refusal::Credentials;
        else if (rc != CONNACK_REFUSED_SERVER_UNAVAILABLE)
            engine->refusal = Refusal::Other;
    }

    static void OnPublish(mosquitto *, void *self, int mid) { static_cast<Engine *>(self)->Acknowledged(mid); }

    static void OnLog(mosquitto *, void *self, int level, const char *text)
    {
        if (level == MOSQ_LOG_ERR && text)
            static_cast<Engine *>(self)->lastLibraryError = QString::fromUtf8(text);
    }

    const NoticeHandler notices;
    QByteArray clientId;
    int wakeFd = -1;

    // Shared with the callers, under the lock.
    std::mutex mutex;
    std::deque<Incoming> intake;
    std::size_t intakeFrames = 0;
    std::shared_ptr<const RunContext> current;
    bool runActive = false;
    bool enabled = true;
    bool refused = false;
    bool stopping = false;
    std::uint64_t nextSeq = 0;
    DropReport dropped;
    std::vector<DropReport> dropReports;
    // Written by the thread, read by the callers for the bound.
    std::atomic<std::size_t> outboxFrames{0};

    // The thread's own.
    std::deque<Outgoing> outbox;
    std::vector<DropReport> reports;
    mosquitto *mosq = nullptr;
    bool isConnected = false;
    QByteArray connectionStatus;
    int inflight = 0;
    Clock::time_point attemptStart{};
    Clock::time_point retryAt{};
    milliseconds retryDelay = FirstRetry;
    bool outageReported = false;
    bool refusedHere = false;
    std::optional<Clock::time_point> flushDeadline;
    enum class Refusal { None, Credentials, Other } refusal = Refusal::None;
    QString refusalText;
    QString lastLibraryError;
    struct {
        QByteArray statusTopic, status, descriptionTopic, description;
    } delivered;

    std::thread thread;
};

MqttPublisher::MqttPublisher(MqttSettings settings, NoticeHandler notices)
    : engine(std::make_unique<Engine>(std::move(settings), std::move(notices)))
{
}

MqttPublisher::~MqttPublisher() = default;

void MqttPublisher::RunBegins(const TRunPlan &plan)
{
    engine->Begin(plan);
}

void MqttPublisher::FrameArrived(const TRunFrame &frame)
{
    engine->Frame(frame);
}

void MqttPublisher::RunEnds(const TRunEnd &)
{
    engine->End();
}

void MqttPublisher::SetEnabled(bool enabled)
{
    engine->SetEnabled(enabled);
}

bool MqttPublisher::Enabled() const
{
    return engine->IsEnabled();
}

std::uint64_t MqttPublisher::Pending() const
{
    return engine->Pending();
}

bool MqttPublisher::Connected() const
{
    return engine->connected.load();
}

const MqttSettings &MqttPublisher::Settings() const
{
    return engine->settings;
}
