/*
 * Publishes a measurement run to an MQTT broker through libmosquitto, on a thread of its own. The
 * public MqttPublisher methods forward to an Engine. Its caller-side methods append steps to a
 * mutex-guarded intake and wake the thread through an eventfd. The thread loops: it moves the
 * intake into its outbox as formatted messages, reports dropped frames, connects or sends, then
 * polls the eventfd and the socket and drives the library's read, write and housekeeping steps.
 * Messages are sent with QoS 1 and leave the outbox only when acknowledged, in order. Frames in
 * the intake plus those in the outbox are bounded by QueueFrames, and the retained state last
 * acknowledged is restored after a reconnect.
 */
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
// Keep-alive interval passed to the broker at connect. FirstRetry is the wait after the first
// failure, doubled on each further one.
constexpr int KeepAliveSeconds = 15;
constexpr milliseconds FirstRetry{500};
// How often the library's keep-alive bookkeeping runs when nothing else happens.
constexpr milliseconds IdleTick{1000};

// Retained payloads of the status topic; "offline" is also the last will.
const QByteArray OnlineText = QByteArrayLiteral("online");
const QByteArray RunningText = QByteArrayLiteral("running");
const QByteArray StoppedText = QByteArrayLiteral("stopped");
const QByteArray OfflineText = QByteArrayLiteral("offline");

// mosquitto_lib_init runs once per process, however many engines are created.
std::once_flag libraryInit;

std::atomic<int> clientCounter{0};

// One client name per publisher, so that a broker's log tells the benches apart.
QByteArray ClientId()
{
    // E.g. host "bench", process 4321, first publisher: "qvxm-bench-4321-1". The counter keeps two
    // publishers of one process apart.
    return QStringLiteral("qvxm-%1-%2-%3")
        .arg(QSysInfo::machineHostName())
        .arg(QCoreApplication::applicationPid())
        .arg(clientCounter.fetch_add(1) + 1)
        .toUtf8();
}

// The run's topics and payloads, shared by every message of the run.
struct RunContext {
    // Built once per run and shared as const, so steps and messages still refer to their own run
    // after Current moves on.
    RunContext(const QString &prefix, const TRunPlan &plan) : Topics(MqttTopicsFor(prefix, plan)), Payloads(plan) {}
    MqttTopics Topics;
    MqttRunPayloads Payloads;
};

// Offline asks the thread to close the connection and carries no payload of its own.
enum class Kind { Description, Status, Frame, Offline };

// A step handed over by the caller, in order.
struct Incoming {
    Kind FKind = Kind::Frame;
    std::shared_ptr<const RunContext> Run;
    QByteArray Status;
    TRunFrame Frame;
    std::uint64_t Seq = 0;
};

// A message of the outbox: formatted, then sent, then acknowledged.
struct Outgoing {
    Kind FKind = Kind::Frame;
    std::shared_ptr<const RunContext> Run;
    QByteArray Topic;
    QByteArray Payload;
    bool Retain = false;
    int Mid = 0; // 0: not sent over the present connection
    // Acknowledged messages stay put until every message before them is acknowledged, because the
    // outbox is popped only from the front.
    bool Acked = false;
};

// One stretch of consecutive frames refused for a full queue, with its first and last sequence
// numbers.
struct DropReport {
    std::uint64_t Frames = 0;
    std::uint64_t FirstSeq = 0;
    std::uint64_t LastSeq = 0;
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
    // If eventfd fails, WakeFd stays -1: Wake does nothing, poll ignores the negative descriptor,
    // and steps are picked up at the next timeout, at most one second later.
    Engine(MqttSettings config, NoticeHandler handler) : Settings(std::move(config)), Notices(std::move(handler))
    {
        std::call_once(libraryInit, [] { mosquitto_lib_init(); });
        FClientId = ClientId();
        WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        Thread = std::thread([this] { Run(); });
    }

    // An open drop stretch is reported before stopping. The thread then flushes until its outbox
    // is empty, the client is gone or the flush deadline passes, and join waits for that.
    ~Engine()
    {
        {
            std::lock_guard lock(Mutex);
            CloseDropEpisode();
            Stopping = true;
        }
        Wake();
        Thread.join();
        if (WakeFd >= 0)
            ::close(WakeFd);
    }

    // ---- Caller side: any thread, a lock held for a few copies ----

    void Begin(const TRunPlan &plan)
    {
        // Topic expansion happens outside the lock; only the handover needs it.
        auto run = std::make_shared<const RunContext>(Settings.TopicPrefix, plan);
        {
            std::lock_guard lock(Mutex);
            CloseDropEpisode();
            Current = run;
            RunActive = true;
            // The counter restarts, and the pre-increment in Frame makes each run's first frame
            // seq 1.
            NextSeq = 0;
            // A new run is a new try after a refusal: one attempt per run, never a storm.
            Refused = false;
            // While disabled, the run is still recorded as Current, so a later switch-on can
            // publish its description and status.
            if (Enabled) {
                Push({Kind::Description, run, {}, {}, 0});
                Push({Kind::Status, run, RunningText, {}, 0});
            }
        }
        Wake();
    }

    void Frame(const TRunFrame &frame)
    {
        {
            std::lock_guard lock(Mutex);
            if (!Enabled || !Current || !RunActive || Refused)
                return;
            // A frame refused for a full queue still takes a number, so subscribers see a gap that
            // matches the drop report.
            const std::uint64_t seq = ++NextSeq;
            // The bound counts frames handed over plus frames not yet acknowledged; e.g. with
            // QueueFrames 100, 60 in the outbox and 40 in the intake, the next frame is dropped. A
            // setting of 0 or less counts as 1.
            if (IntakeFrames + OutboxFrames.load() >= std::size_t(std::max(Settings.QueueFrames, 1))) {
                if (Dropped.Frames == 0)
                    Dropped.FirstSeq = seq;
                ++Dropped.Frames;
                Dropped.LastSeq = seq;
                return;
            }
            // An accepted frame ends the drop stretch, so each report covers one contiguous range
            // of numbers.
            CloseDropEpisode();
            Incoming step{Kind::Frame, Current, {}, frame, seq};
            // The samples stay with the worker; a message carries the readings only.
            step.Frame.Signal.reset();
            Push(std::move(step));
        }
        Wake();
    }

    void End()
    {
        {
            std::lock_guard lock(Mutex);
            CloseDropEpisode();
            // "stopped" is queued only where "running" could have been. Current is kept, so a
            // switch-on after the end republishes with "stopped".
            if (Current && RunActive && Enabled && !Refused)
                Push({Kind::Status, Current, StoppedText, {}, 0});
            RunActive = false;
        }
        Wake();
    }

    void SetEnabled(bool on)
    {
        {
            std::lock_guard lock(Mutex);
            if (on == Enabled)
                return;
            CloseDropEpisode();
            Enabled = on;
            if (on) {
                Refused = false;
                if (Current) {
                    Push({Kind::Description, Current, {}, {}, 0});
                    Push({Kind::Status, Current, RunActive ? RunningText : StoppedText, {}, 0});
                }
            } else {
                // Offline is queued after everything already handed over, so earlier frames are
                // still sent and acknowledged before the connection closes; with no run yet, the
                // step has no context.
                Push({Kind::Offline, Current, {}, {}, 0});
            }
        }
        Wake();
    }

    bool IsEnabled()
    {
        std::lock_guard lock(Mutex);
        return Enabled;
    }

    std::uint64_t Pending()
    {
        std::lock_guard lock(Mutex);
        // Frames accepted and neither acknowledged nor discarded.
        return IntakeFrames + OutboxFrames.load();
    }

    // Fixed at construction, so it is read from any thread without the lock.
    const MqttSettings Settings;
    std::atomic<bool> FConnected{false};

private:
    // Called with the lock held.
    void Push(Incoming step)
    {
        // Only frames count toward the queue bound; descriptions and statuses are never refused.
        if (step.FKind == Kind::Frame)
            ++IntakeFrames;
        Intake.push_back(std::move(step));
    }

    // Called with the lock held: a run of dropped frames is over; the thread reports it.
    void CloseDropEpisode()
    {
        if (Dropped.Frames > 0)
            DropReports.push_back(Dropped);
        Dropped = {};
    }

    void Wake()
    {
        const std::uint64_t one = 1;
        if (WakeFd < 0)
            return;
        // Any nonzero counter makes the fd readable; Wait's single read clears it whatever its
        // value.
        [[maybe_unused]] const auto written = ::write(WakeFd, &one, sizeof one);
    }

    // ---- The publisher's thread ----

    void Run()
    {
        // A write to a broker that went away fails with EPIPE on this thread instead of
        // ending the program.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        // Blocked only for this thread, so the rest of the process keeps its own SIGPIPE handling.
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

        for (;;) {
            // The intake is taken before the stop test, so steps handed over before the stop, such
            // as a final "stopped", are still flushed.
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
            std::lock_guard lock(Mutex);
            // Swapping keeps the lock short; formatting runs after it is released.
            taken.swap(Intake);
            // Frames pass from the intake count to the outbox count under the lock, so Pending and
            // the bound never count them twice or lose them.
            OutboxFrames += IntakeFrames;
            IntakeFrames = 0;
            Reports.insert(Reports.end(), DropReports.begin(), DropReports.end());
            DropReports.clear();
            stop = Stopping;
            // A new run or a switch-on lifts a refusal.
            if (!Refused)
                RefusedHere = false;
        }
        for (Incoming &step : taken)
            Outbox.push_back(Format(step));
        // The deadline is set once, at the first stop seen. A FlushTimeoutMs of 0 or less ends the
        // flush at once.
        if (stop && !FlushDeadline)
            FlushDeadline = Clock::now() + milliseconds(std::max(Settings.FlushTimeoutMs, 0));
        return stop;
    }

    static Outgoing Format(const Incoming &step)
    {
        Outgoing message;
        message.FKind = step.FKind;
        message.Run = step.Run;
        // Only an Offline step queued before any run has no context; it gets no topic.
        if (!step.Run)
            return message;
        switch (step.FKind) {
        case Kind::Description:
            message.Topic = step.Run->Topics.Run;
            message.Payload = step.Run->Payloads.Description();
            message.Retain = true;
            break;
        case Kind::Status:
            message.Topic = step.Run->Topics.Status;
            message.Payload = step.Status;
            message.Retain = true;
            break;
        case Kind::Frame:
            message.Topic = step.Run->Topics.Frame;
            message.Payload = step.Run->Payloads.Frame(step.Frame, step.Seq);
            break;
        case Kind::Offline:
            break;
        }
        return message;
    }

    void ReportDrops()
    {
        for (const DropReport &report : Reports) {
            Notify(MqttNotice::Kind::Dropped, report.Frames,
                   QStringLiteral("Очередь публикации на брокер MQTT %1 была полна: %2 кадров (seq %3–%4) не "
                                  "опубликованы, измерение продолжается.")
                       .arg(Endpoint(Settings), QString::number(report.Frames), QString::number(report.FirstSeq),
                            QString::number(report.LastSeq)));
        }
        Reports.clear();
    }

    // At the end: go on while frames wait, the broker has (or is getting) the connection and
    // the time allows.
    bool KeepFlushing() const
    {
        // Also ends when no client exists, so frames waiting through an outage are reported as
        // unsent by Shutdown.
        if (Outbox.empty() || !Mosq || Clock::now() >= *FlushDeadline)
            return false;
        return true;
    }

    // Connects, sends and takes the next step of the outbox as far as it can without waiting.
    void Advance()
    {
        const auto now = Clock::now();
        // After a refusal, whatever arrives is thrown away at once, so nothing piles up until the
        // refusal is lifted.
        if (RefusedHere) {
            DiscardOutbox();
            return;
        }
        if (!Mosq) {
            // An "off" at the head with no connection has nothing to close.
            while (!Outbox.empty() && Outbox.front().FKind == Kind::Offline)
                Outbox.pop_front();
            // The connection is opened for the head message's run; its status topic becomes the
            // will and marks the connection.
            if (!Outbox.empty() && now >= RetryAt)
                StartConnect(Outbox.front().Run);
            return;
        }
        if (!IsConnected) {
            // E.g. ConnectTimeoutMs 5000 with no acknowledgement after 5 s reports "5 с" and
            // schedules a retry; the timeout is at least 1 ms.
            if (now - AttemptStart > milliseconds(std::max(Settings.ConnectTimeoutMs, 1)))
                Failed(QStringLiteral("брокер не ответил за %1 с").arg(Settings.ConnectTimeoutMs / 1000.0));
            return;
        }
        SendWindowful();
    }

    // Sends unsent messages in order while fewer than SendWindow wait for their acknowledgement.
    void SendWindowful()
    {
        // Inflight never exceeds SendWindow, the same maximum given to the library with
        // MOSQ_OPT_SEND_MAXIMUM.
        for (std::size_t i = 0; i < Outbox.size() && Inflight < SendWindow; ++i) {
            Outgoing &message = Outbox[i];
            if (message.Acked || message.Mid != 0)
                continue;
            // A connection serves one status topic, its will. A message for a different one waits
            // until nothing is in flight, then the connection is closed cleanly and RetryAt set to
            // now, so the next Advance reconnects for the new head.
            if (message.FKind == Kind::Offline || (message.Run && message.Run->Topics.Status != ConnectionStatus)) {
                // Off, or another module's topics: everything before must be acknowledged first.
                if (Inflight > 0)
                    return;
                if (message.FKind == Kind::Offline) {
                    // The Offline step is removed before closing; the next message that arrives
                    // opens a new connection.
                    Outbox.erase(Outbox.begin() + qsizetype(i));
                    CloseConnection();
                    return;
                }
                CloseConnection();
                RetryAt = Clock::now();
                return;
            }
            int mid = 0;
            // The library assigns mid, which Acknowledged later matches against the outbox.
            const int rc = mosquitto_publish(Mosq, &mid, message.Topic.constData(), int(message.Payload.size()),
                                             message.Payload.constData(), 1, message.Retain);
            if (rc != MOSQ_ERR_SUCCESS) {
                // A failed publish is transient: the client is destroyed and every unacknowledged
                // message is sent again on the next connection.
                Failed(ErrorText(rc));
                return;
            }
            message.Mid = mid;
            ++Inflight;
        }
    }

    void StartConnect(const std::shared_ptr<const RunContext> &run)
    {
        AttemptStart = Clock::now();
        ConnectionStatus = run ? run->Topics.Status : QByteArray();
        FRefusal = Refusal::None;
        LastLibraryError.clear();
        // A clean session; the engine itself is the user data through which the static callbacks
        // find it.
        Mosq = mosquitto_new(FClientId.constData(), true, this);
        if (!Mosq) {
            Failed(QStringLiteral("нет памяти для клиента MQTT"));
            return;
        }
        mosquitto_connect_callback_set(Mosq, &Engine::OnConnect);
        mosquitto_publish_callback_set(Mosq, &Engine::OnPublish);
        mosquitto_log_callback_set(Mosq, &Engine::OnLog);
        mosquitto_int_option(Mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_int_option(Mosq, MOSQ_OPT_SEND_MAXIMUM, SendWindow);
        mosquitto_int_option(Mosq, MOSQ_OPT_TCP_NODELAY, 1);
        // If the connection dies without a disconnect, the broker sets the status topic to a
        // retained "offline".
        mosquitto_will_set(Mosq, ConnectionStatus.constData(), int(OfflineText.size()), OfflineText.constData(), 1, true);
        if (!Settings.User.isEmpty()) {
            const QByteArray user = Settings.User.toUtf8();
            const QByteArray password = Settings.Password.toUtf8();
            // An empty password is passed as null, which sends the user name alone.
            mosquitto_username_pw_set(Mosq, user.constData(), Settings.Password.isEmpty() ? nullptr : password.constData());
        }
        if (Settings.Tls) {
            int rc = MOSQ_ERR_SUCCESS;
            if (Settings.CaFile.isEmpty())
                rc = mosquitto_int_option(Mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            else
                rc = mosquitto_tls_set(Mosq, Settings.CaFile.toLocal8Bit().constData(), nullptr, nullptr, nullptr, nullptr);
            // A certificate problem would fail the same way every time, so it is a refusal and not
            // retried.
            if (rc != MOSQ_ERR_SUCCESS) {
                Refuse(QStringLiteral("не могу взять сертификаты ЦС '%1' для TLS: %2")
                           .arg(Settings.CaFile.isEmpty() ? QStringLiteral("системные") : Settings.CaFile, ErrorText(rc)));
                return;
            }
        }
        // Only starts the connection: its acknowledgement arrives through Wait's read step and
        // OnConnect. An immediate error, such as a name lookup failure, is a transient failure.
        const int rc = mosquitto_connect_async(Mosq, Settings.Host.toUtf8().constData(), Settings.Port, KeepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS)
            Failed(ErrorText(rc));
    }

    // The broker accepted: the retained state it should hold is restored, then the outbox goes on.
    void Connected()
    {
        IsConnected = true;
        FConnected = true;
        // The backoff starts again from FirstRetry after every successful connection.
        RetryDelay = FirstRetry;
        const QString where = Endpoint(Settings);
        Notify(MqttNotice::Kind::Connected, 0,
               OutageReported ? QStringLiteral("Связь с брокером MQTT %1 восстановлена.").arg(where)
                              : QStringLiteral("Публикация на брокер MQTT %1.").arg(where));
        OutageReported = false;
        // A broker that restarted without keeping its retained messages gets them back.
        if (Delivered.StatusTopic == ConnectionStatus && !Delivered.Status.isEmpty()) {
            if (!Delivered.Description.isEmpty())
                PublishUntracked(Delivered.DescriptionTopic, Delivered.Description);
            PublishUntracked(Delivered.StatusTopic, Delivered.Status == OfflineText ? OnlineText : Delivered.Status);
        } else {
            PublishUntracked(ConnectionStatus, OnlineText);
        }
    }

    void PublishUntracked(const QByteArray &topic, const QByteArray &payload)
    {
        // Untracked: not in the outbox, so they are not resent after a failure. Their
        // acknowledgements match no message in Acknowledged and are ignored.
        mosquitto_publish(Mosq, nullptr, topic.constData(), int(payload.size()), payload.constData(), 1, true);
    }

    void Acknowledged(int mid)
    {
        // Sent messages lead the outbox; the first unsent one ends the search.
        for (Outgoing &message : Outbox) {
            if (message.Acked)
                continue;
            if (message.Mid == 0)
                break;
            if (message.Mid == mid) {
                message.Acked = true;
                --Inflight;
                break;
            }
        }
        // Frames free their place in the bound. A description or status becomes the broker's known
        // retained state, used after a reconnect.
        while (!Outbox.empty() && Outbox.front().Acked) {
            const Outgoing &message = Outbox.front();
            if (message.FKind == Kind::Frame) {
                --OutboxFrames;
            } else if (message.FKind == Kind::Description) {
                Delivered.DescriptionTopic = message.Topic;
                Delivered.Description = message.Payload;
            } else if (message.FKind == Kind::Status) {
                Delivered.StatusTopic = message.Topic;
                Delivered.Status = message.Payload;
            }
            Outbox.pop_front();
        }
    }

    // A transient failure: the connection is dropped and tried again later; the first of an
    // outage is reported.
    void Failed(const QString &reason)
    {
        // The first failure waits FirstRetry; later ones wait 1 s, 2 s, 4 s… up to RetryMaxMs (at
        // least 1 ms). Only the first failure of an outage is reported, and Connected clears the
        // flag.
        DropConnection();
        RetryAt = Clock::now() + RetryDelay;
        RetryDelay = std::min(RetryDelay * 2, milliseconds(std::max(Settings.RetryMaxMs, 1)));
        if (!OutageReported) {
            OutageReported = true;
            Notify(MqttNotice::Kind::Lost, 0,
                   QStringLiteral("Брокер MQTT %1 недоступен (%2): кадры ждут в очереди (не больше %3), попытки — "
                                  "не чаще раза в %4 с.")
                       .arg(Endpoint(Settings), reason, QString::number(Settings.QueueFrames),
                            QString::number(Settings.RetryMaxMs / 1000.0)));
        }
    }

    // A refusal: one notice, no further attempt until the next run or the next switch-on.
    void Refuse(const QString &reason)
    {
        DropConnection();
        {
            // The shared flag stops callers from queuing frames and End from queuing "stopped".
            // Refuse runs only on the thread and never with the lock already held.
            std::lock_guard lock(Mutex);
            Refused = true;
        }
        RefusedHere = true;
        const std::uint64_t waiting = FramesInOutbox();
        QString text = QStringLiteral("Брокер MQTT %1: %2. Публикация остановлена до следующего запуска, измерение "
                                      "продолжается.")
                           .arg(Endpoint(Settings), reason);
        if (waiting > 0)
            text += QStringLiteral(" Не опубликовано кадров: %1.").arg(waiting);
        Notify(MqttNotice::Kind::Refused, waiting, text);
        DiscardOutbox();
    }

    std::uint64_t FramesInOutbox() const
    {
        return std::uint64_t(std::count_if(Outbox.begin(), Outbox.end(),
                                           [](const Outgoing &message) { return message.FKind == Kind::Frame; }));
    }

    void DiscardOutbox()
    {
        // Discarded frames leave the bound and Pending as if they had been acknowledged.
        OutboxFrames -= FramesInOutbox();
        Outbox.clear();
    }

    // A clean end of the connection: the status says "offline", as the last will would.
    void CloseConnection()
    {
        if (!Mosq)
            return;
        if (IsConnected) {
            // The retained "offline" is recorded as delivered without waiting for its
            // acknowledgement, so a later connection to the same topic republishes the status as
            // "online".
            PublishUntracked(ConnectionStatus, OfflineText);
            Delivered.StatusTopic = ConnectionStatus;
            Delivered.Status = OfflineText;
            mosquitto_disconnect(Mosq);
            // The two packets go out before the socket closes; a broker that went away meanwhile
            // has the last will.
            const auto until = Clock::now() + milliseconds(1000);
            // Writes are pumped for at most one second, polling 100 ms at a time, and stop on a
            // poll or write error.
            while (mosquitto_want_write(Mosq) && Clock::now() < until) {
                pollfd fd{mosquitto_socket(Mosq), POLLOUT, 0};
                if (fd.fd < 0 || ::poll(&fd, 1, 100) < 0 || mosquitto_loop_write(Mosq, 1) != MOSQ_ERR_SUCCESS)
                    break;
            }
        }
        DropConnection();
    }

    void DropConnection()
    {
        if (Mosq) {
            mosquitto_destroy(Mosq);
            Mosq = nullptr;
        }
        IsConnected = false;
        FConnected = false;
        Inflight = 0;
        for (Outgoing &message : Outbox)
            message.Mid = 0;
    }

    // Sleeps until the callers hand something over, the socket has work, or a timer is due.
    void Wait()
    {
        const auto now = Clock::now();
        // The sleep ends at the earliest of one second, the retry time, the connect timeout and
        // the flush deadline. The clamp keeps each poll between 0 and 1000 ms.
        auto until = now + IdleTick;
        if (!Mosq && !Outbox.empty() && !RefusedHere)
            until = std::min(until, std::max(RetryAt, now));
        if (Mosq && !IsConnected)
            until = std::min(until, AttemptStart + milliseconds(std::max(Settings.ConnectTimeoutMs, 1)));
        if (FlushDeadline)
            until = std::min(until, std::max(*FlushDeadline, now));
        pollfd fds[2] = {{WakeFd, POLLIN, 0}, {-1, 0, 0}};
        nfds_t count = 1;
        const int socket = Mosq ? mosquitto_socket(Mosq) : -1;
        if (socket >= 0) {
            fds[1] = {socket, short(POLLIN | (mosquitto_want_write(Mosq) ? POLLOUT : 0)), 0};
            count = 2;
        }
        const auto wait = std::chrono::duration_cast<milliseconds>(until - now).count();
        const int ready = ::poll(fds, count, int(std::clamp<long long>(wait, 0, 1000)));
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            std::uint64_t value = 0;
            // One read empties the eventfd counter, however many wakes were written.
            [[maybe_unused]] const auto read = ::read(WakeFd, &value, sizeof value);
        }
        if (!Mosq)
            return;
        // Errors and hang-ups also go through the read step, so the library reports the lost
        // connection through its return code.
        if (count == 2 && ready > 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) {
            const int rc = mosquitto_loop_read(Mosq, 1);
            if (!Check(rc))
                return;
        }
        // Mosq is checked again because the read step may have failed or been refused and
        // destroyed the client.
        if (Mosq && count == 2 && ready > 0 && (fds[1].revents & POLLOUT)) {
            const int rc = mosquitto_loop_write(Mosq, 1);
            if (!Check(rc))
                return;
        }
        // Runs the library's keep-alive pings and timeouts on every pass.
        if (Mosq)
            Check(mosquitto_loop_misc(Mosq));
    }

    // The outcome of a step of the library: a refusal, a failure, or on.
    bool Check(int rc)
    {
        // OnConnect's verdict, set during the read step, is checked before the return code, so a
        // rejected connection is never retried as a mere loss.
        if (FRefusal == Refusal::Credentials) {
            Refuse(QStringLiteral("подключение отклонено — %1").arg(RefusalText));
            return false;
        }
        if (FRefusal == Refusal::Other) {
            Refuse(QStringLiteral("подключение отклонено — %1").arg(RefusalText));
            return false;
        }
        // NO_CONN counts as no error, so housekeeping before the socket exists is not treated as a
        // failure.
        if (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN)
            return true;
        // A TLS error before the broker accepts would repeat on every try, so it is a refusal; the
        // last error logged by the library usually says more than the code.
        if ((rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_TLS_HANDSHAKE) && !IsConnected) {
            const QString reason = LastLibraryError.isEmpty() ? ErrorText(rc) : LastLibraryError;
            Refuse(QStringLiteral("защищённое соединение (TLS) не установлено — %1").arg(reason));
            return false;
        }
        // A refusal left unclassified, such as an unavailable server, comes back as CONN_REFUSED
        // and is retried with the CONNACK text as the reason.
        Failed(rc == MOSQ_ERR_CONN_REFUSED ? RefusalText : ErrorText(rc));
        return false;
    }

    void Shutdown()
    {
        CloseConnection();
        // Counted after the clean close; these frames never reached the broker.
        const std::uint64_t unsent = FramesInOutbox();
        if (unsent > 0)
            Notify(MqttNotice::Kind::Unsent, unsent,
                   QStringLiteral("%1 кадров не отправлены на брокер MQTT %2: связи с ним не было до конца работы.")
                       .arg(QString::number(unsent), Endpoint(Settings)));
        DiscardOutbox();
    }

    void Notify(MqttNotice::Kind kind, std::uint64_t frames, const QString &text)
    {
        if (Notices)
            Notices(MqttNotice{kind, frames, text});
    }

    // Runs on the engine's thread, inside mosquitto_loop_read. An unavailable server sets no
    // refusal, so that case alone is retried.
    static void OnConnect(mosquitto *, void *self, int rc)
    {
        auto *engine = static_cast<Engine *>(self);
        if (rc == 0) {
            engine->Connected();
            return;
        }
        engine->RefusalText = ConnackText(rc);
        if (rc == CONNACK_REFUSED_BAD_USERNAME_PASSWORD || rc == CONNACK_REFUSED_NOT_AUTHORIZED)
            engine->FRefusal = Refusal::Credentials;
        else if (rc != CONNACK_REFUSED_SERVER_UNAVAILABLE)
            engine->FRefusal = Refusal::Other;
    }

    static void OnPublish(mosquitto *, void *self, int mid) { static_cast<Engine *>(self)->Acknowledged(mid); }

    static void OnLog(mosquitto *, void *self, int level, const char *text)
    {
        // Only error-level lines are kept, to explain a TLS failure.
        if (level == MOSQ_LOG_ERR && text)
            static_cast<Engine *>(self)->LastLibraryError = QString::fromUtf8(text);
    }

    const NoticeHandler Notices;
    QByteArray FClientId;
    int WakeFd = -1;

    // Shared with the callers, under the lock.
    std::mutex Mutex;
    // Steps handed over by the callers and not yet taken by the thread.
    std::deque<Incoming> Intake;
    std::size_t IntakeFrames = 0;
    std::shared_ptr<const RunContext> Current;
    bool RunActive = false;
    bool Enabled = true;
    bool Refused = false;
    bool Stopping = false;
    std::uint64_t NextSeq = 0;
    DropReport Dropped;
    std::vector<DropReport> DropReports;
    // Written by the thread, read by the callers for the bound.
    std::atomic<std::size_t> OutboxFrames{0};

    // The thread's own.
    std::deque<Outgoing> Outbox;
    std::vector<DropReport> Reports;
    mosquitto *Mosq = nullptr;
    bool IsConnected = false;
    QByteArray ConnectionStatus;
    int Inflight = 0;
    Clock::time_point AttemptStart{};
    Clock::time_point RetryAt{};
    milliseconds RetryDelay = FirstRetry;
    bool OutageReported = false;
    bool RefusedHere = false;
    std::optional<Clock::time_point> FlushDeadline;
    // Reset at each StartConnect and set only by OnConnect.
    enum class Refusal { None, Credentials, Other } FRefusal = Refusal::None;
    QString RefusalText;
    QString LastLibraryError;
    // The retained status and description that the broker last acknowledged, with their topics.
    struct {
        QByteArray StatusTopic, Status, DescriptionTopic, Description;
    } Delivered;

    std::thread Thread;
};

MqttPublisher::MqttPublisher(MqttSettings settings, NoticeHandler notices)
    : FEngine(std::make_unique<Engine>(std::move(settings), std::move(notices)))
{
}

// Destroying the engine stops its thread, so this can block for the flush timeout plus the close
// wait.
MqttPublisher::~MqttPublisher() = default;

void MqttPublisher::RunBegins(const TRunPlan &plan)
{
    FEngine->Begin(plan);
}

void MqttPublisher::FrameArrived(const TRunFrame &frame)
{
    FEngine->Frame(frame);
}

// The end record itself is not used; only the "stopped" status is queued.
void MqttPublisher::RunEnds(const TRunEnd &)
{
    FEngine->End();
}

void MqttPublisher::SetEnabled(bool enabled)
{
    FEngine->SetEnabled(enabled);
}

bool MqttPublisher::Enabled() const
{
    return FEngine->IsEnabled();
}

std::uint64_t MqttPublisher::Pending() const
{
    return FEngine->Pending();
}

bool MqttPublisher::Connected() const
{
    // Read from the atomic without taking the lock.
    return FEngine->FConnected.load();
}

const MqttSettings &MqttPublisher::Settings() const
{
    return FEngine->Settings;
}
