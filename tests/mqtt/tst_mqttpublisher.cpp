// The broker publisher against Debian's mosquitto started here on a free loopback port, read
// back by a subscriber on the same client library: the frames as the jsonl rows, the retained
// description and status for a late subscriber, a broker restart in the middle of a run, a full
// queue, refusals, and a broker that is not there when the run starts.
#include "MqttPayload.h"
#include "MqttPublisher.h"
#include "MqttTestSupport.h"
#include "ReadingRecorder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <mutex>

using namespace mqtttest;

namespace {

// Notices as the publisher's thread gives them.
class Notices {
public:
    MqttPublisher::NoticeHandler handler()
    {
        return [this](const MqttNotice &notice) {
            qDebug("notice: %s", qPrintable(notice.Text));
            std::lock_guard lock(mutex);
            list.push_back(notice);
        };
    }
    std::vector<MqttNotice> all() const
    {
        std::lock_guard lock(mutex);
        return list;
    }
    std::vector<MqttNotice> of(MqttNotice::Kind kind) const
    {
        std::vector<MqttNotice> selected;
        for (const MqttNotice &notice : all())
            if (notice.What == kind)
                selected.push_back(notice);
        return selected;
    }
    QString text() const
    {
        QStringList lines;
        for (const MqttNotice &notice : all())
            lines << notice.Text;
        return lines.join(QLatin1Char('\n'));
    }

private:
    mutable std::mutex mutex;
    std::vector<MqttNotice> list;
};

MqttSettings SettingsFor(const QString &url)
{
    MqttSettings settings;
    QString error;
    if (!ParseMqttUrl(url, settings, error))
        qFatal("%s", qPrintable(error));
    // Quick attempts, so that a storm would show within the tests' few seconds.
    settings.RetryMaxMs = 300;
    settings.ConnectTimeoutMs = 2000;
    return settings;
}

const QByteArray Prefix = "qvxm/QVX-2301/2/";
const QByteArray StatusTopic = Prefix + "status";
const QByteArray RunTopic = Prefix + "run";
const QByteArray FrameTopic = Prefix + "frame";

QJsonObject Json(const QByteArray &payload)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qWarning("not a JSON object: %s", payload.constData());
    return document.object();
}

// The sequence numbers of the frame messages in arrival order.
std::vector<qint64> Seqs(const std::vector<Message> &frames)
{
    std::vector<qint64> seqs;
    for (const Message &message : frames)
        seqs.push_back(Json(message.payload).value(QStringLiteral("seq")).toInteger());
    return seqs;
}

// Every number from 1 to `last` arrived, first arrivals in order; a repeat carries the same bytes.
bool NoGap(const std::vector<Message> &frames, qint64 last, QString &why)
{
    std::map<qint64, QByteArray> seen;
    qint64 highest = 0;
    for (const Message &message : frames) {
        const qint64 seq = Json(message.payload).value(QStringLiteral("seq")).toInteger();
        const auto found = seen.find(seq);
        if (found != seen.end()) {
            if (found->second != message.payload) {
                why = QStringLiteral("seq %1 arrived twice with different contents").arg(seq);
                return false;
            }
            continue;
        }
        if (seq != highest + 1) {
            why = QStringLiteral("seq %1 after %2").arg(seq).arg(highest);
            return false;
        }
        highest = seq;
        seen.emplace(seq, message.payload);
    }
    if (highest != last) {
        why = QStringLiteral("last seq %1 of %2").arg(highest).arg(last);
        return false;
    }
    return true;
}

bool HasFrames(const std::vector<Message> &messages, std::size_t count)
{
    return std::size_t(std::count_if(messages.begin(), messages.end(),
                                     [](const Message &m) { return m.topic == FrameTopic; }))
        >= count;
}

// A broker that has seen the subscriber's session and is then stopped: what is published once
// it is back is kept for the subscriber even before that one has reconnected.
struct Outage {
    Broker broker;
    std::unique_ptr<Subscriber> subscriber;

    bool begin(const QByteArray &filter)
    {
        if (!broker.start())
            return false;
        subscriber = std::make_unique<Subscriber>(broker.port(), filter, true);
        if (!subscriber->waitSubscribed())
            return false;
        broker.stop(SIGTERM);
        return true;
    }
};

} // namespace

class TestMqttPublisher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each frame message is the frame's jsonl row with the run's identifier and sequence number
    // in front, in order, between "running" and "stopped"; the last will is not used on a clean end.
    void framesArriveAsTheJsonlRows()
    {
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        Subscriber subscriber(broker.port(), "qvxm/#");
        QVERIFY(subscriber.waitSubscribed());
        const TRunPlan plan = DemoPlan();
        constexpr int Frames = 6;
        {
            Notices notices;
            MqttPublisher publisher(SettingsFor(broker.url()), notices.handler());
            publisher.RunBegins(plan);
            for (int n = 1; n <= Frames; ++n)
                publisher.FrameArrived(DemoFrame(plan, std::uint64_t(n)));
            publisher.RunEnds({});
            QVERIFY2(subscriber.waitFor([](const auto &m) { return HasFrames(m, Frames); }, 20000),
                     qPrintable(notices.text()));
        }
        QVERIFY(subscriber.waitFor([](const auto &m) { return !m.empty() && m.back().payload == "offline"; }, 10000));

        // The rows as qvxm_meter --format jsonl prints them for these channels.
        const RecordingTable rows(plan, RecordingFormat::Jsonl, {});
        const QString runId = MqttRunId(plan);
        QCOMPARE(runId, QStringLiteral("QVXM-0210457_") + plan.Start.toUTC().toString("yyyyMMdd'T'HHmmss.zzz'Z'"));
        const std::vector<Message> frames = subscriber.on(FrameTopic);
        QCOMPARE(int(frames.size()), Frames);
        for (int n = 1; n <= Frames; ++n) {
            const TRunFrame frame = DemoFrame(plan, std::uint64_t(n));
            const QByteArray row = rows.Row(frame.Readings, frame.Number, frame.Time);
            const QByteArray head = "{\"run\":\"" + runId.toUtf8() + "\",\"seq\":" + QByteArray::number(n) + ',';
            QCOMPARE(frames[std::size_t(n - 1)].payload, head + row.mid(1));
            QVERIFY(!frames[std::size_t(n - 1)].retained);
            const QJsonObject object = Json(frames[std::size_t(n - 1)].payload);
            QCOMPARE(object.value("frame").toInteger(), n);
            QCOMPARE(object.value("ch4_kHz").isNull(), n % 5 == 0);
        }

        QStringList statuses;
        for (const Message &message : subscriber.on(StatusTopic))
            statuses << QString::fromUtf8(message.payload);
        QCOMPARE(statuses, (QStringList{"online", "running", "stopped", "offline"}));
        // Order across topics: description, "running", the frames, "stopped".
        QStringList order;
        for (const Message &message : subscriber.messages())
            order << QString::fromUtf8(message.topic.mid(Prefix.size()));
        order.removeAll(QStringLiteral("frame"));
        QCOMPARE(order, (QStringList{"status", "run", "status", "status", "status"}));
        const std::vector<Message> all = subscriber.messages();
        const auto firstFrame = std::find_if(all.begin(), all.end(), [](const Message &m) { return m.topic == FrameTopic; });
        QCOMPARE(std::prev(firstFrame)->payload, QByteArray("running"));
        QCOMPARE(std::next(firstFrame, Frames)->payload, QByteArray("stopped"));
    }

    // A subscriber that comes after the run finds the run's description and its status kept by
    // the broker; the description is the plan in numbers.
    void lateSubscriberFindsDescriptionAndStatus()
    {
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        const TRunPlan plan = DemoPlan();
        Notices notices;
        MqttPublisher publisher(SettingsFor(broker.url()), notices.handler());
        publisher.RunBegins(plan);
        publisher.FrameArrived(DemoFrame(plan, 1));
        publisher.RunEnds({});
        QVERIFY2(WaitUntil([&] { return publisher.Pending() == 0 && publisher.Connected(); }, 20000),
                 qPrintable(notices.text()));
        // "stopped" may still be on its way: the late subscriber then has "running" kept and
        // "stopped" live.
        Subscriber late(broker.port(), Prefix + "#");
        QVERIFY(late.waitFor(
            [](const auto &m) {
                return std::any_of(m.begin(), m.end(), [](const Message &x) { return x.payload == "stopped"; })
                    && std::any_of(m.begin(), m.end(), [](const Message &x) { return x.topic == RunTopic; });
            },
            10000));
        QVERIFY(late.on(StatusTopic).front().retained);
        QCOMPARE(late.on(StatusTopic).back().payload, QByteArray("stopped"));
        QVERIFY(late.on(FrameTopic).empty());

        const std::vector<Message> description = late.on(RunTopic);
        QCOMPARE(int(description.size()), 1);
        QVERIFY(description[0].retained);
        const QJsonObject run = Json(description[0].payload);
        QCOMPARE(run.value("run").toString(), MqttRunId(plan));
        QCOMPARE(run.value("start").toString(), QStringLiteral("2025-01-31 14:05:07.250"));
        QCOMPARE(run.value("crate").toString(), QStringLiteral("QVX-2301"));
        QCOMPARE(run.value("slot").toInteger(), 2);
        QCOMPARE(run.value("module").toString(), QStringLiteral("QVXM-0210457"));
        QCOMPARE(run.value("firmware").toString(), QStringLiteral("16909060"));
        QCOMPARE(run.value("adc_rate_Hz").toDouble(), 5000.0);
        QCOMPARE(run.value("frame_rate_Hz").toDouble(), 312.5);
        QCOMPARE(run.value("supply_current_mA").toDouble(), 7.0);
        QCOMPARE(run.value("method").toString(), QStringLiteral("fft"));
        QCOMPARE(run.value("amplitude").toString(), QStringLiteral("rms"));
        QCOMPARE(run.value("compensation").toBool(true), false);
        QCOMPARE(run.value("frame_time_ms").toDouble(), 750.0);
        QCOMPARE(run.value("samples_per_channel").toInteger(), 234);
        const QJsonArray channels = run.value("channels").toArray();
        QCOMPARE(channels.size(), 4);
        const char *modes[] = {"DC", "AC", "DC", "AC"};
        const double ranges[] = {35, 35, 70, 70};
        for (int c = 0; c < 4; ++c) {
            const QJsonObject channel = channels[c].toObject();
            QCOMPARE(channel.value("channel").toInteger(), c + 1);
            QCOMPARE(channel.value("mode").toString(), QString::fromLatin1(modes[c]));
            QCOMPARE(channel.value("range_mV").toDouble(), ranges[c]);
        }
        QStringList fields;
        for (const QJsonValue &field : run.value("fields").toArray())
            fields << field.toString();
        QCOMPARE(fields, (QStringList{"run", "seq", "time", "frame", "ch1_mV", "ch1_overload", "ch2_mV", "ch2_kHz",
                                      "ch2_overload", "ch3_mV", "ch3_overload", "ch4_mV", "ch4_kHz", "ch4_overload"}));
    }

    // The broker stops (SIGTERM, as a service restart) and comes back in the middle of a run fed
    // in real time: the subscriber, whose session the broker keeps, sees every sequence number in
    // order; the outage is reported once and its end once.
    void brokerRestartLeavesNoGap()
    {
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        Subscriber subscriber(broker.port(), FrameTopic, true);
        QVERIFY(subscriber.waitSubscribed());
        const TRunPlan plan = DemoPlan();
        Notices notices;
        MqttPublisher publisher(SettingsFor(broker.url()), notices.handler());
        publisher.RunBegins(plan);
        std::uint64_t n = 0;
        // Twenty frames a second, as a fast bench gives them.
        const auto feed = [&](int frames) {
            for (int i = 0; i < frames; ++i) {
                publisher.FrameArrived(DemoFrame(plan, ++n));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        };
        feed(20);
        QVERIFY2(WaitUntil([&] { return publisher.Connected(); }, 10000), qPrintable(notices.text()));
        broker.stop(SIGTERM);
        feed(40);
        QVERIFY(!publisher.Connected());
        QVERIFY(publisher.Pending() > 0);
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        feed(20);
        publisher.RunEnds({});

        QString why;
        QVERIFY2(subscriber.waitFor([&](const auto &m) { return NoGap(m, qint64(n), why); }, 30000),
                 qPrintable(why + QLatin1Char('\n') + notices.text()));
        QCOMPARE(int(notices.of(MqttNotice::Kind::Lost).size()), 1);
        QCOMPARE(int(notices.of(MqttNotice::Kind::Connected).size()), 2);
        QVERIFY(notices.of(MqttNotice::Kind::Connected).back().Text.contains(QStringLiteral("восстановлена")));
        QVERIFY(notices.of(MqttNotice::Kind::Dropped).empty());
    }

    // Past the bound, frames are dropped but numbered: the subscriber sees the gap, and one
    // notice says how many once the queue takes frames again.
    void fullQueueSaysHowManyDropped()
    {
        Outage outage;
        QVERIFY2(outage.begin(FrameTopic), qPrintable(outage.broker.error()));
        MqttSettings settings = SettingsFor(outage.broker.url());
        settings.QueueFrames = 10;
        Notices notices;
        MqttPublisher publisher(settings, notices.handler());
        const TRunPlan plan = DemoPlan();
        publisher.RunBegins(plan);
        for (std::uint64_t n = 1; n <= 25; ++n)
            publisher.FrameArrived(DemoFrame(plan, n));
        QCOMPARE(publisher.Pending(), std::uint64_t(10));

        QVERIFY2(outage.broker.start(), qPrintable(outage.broker.error()));
        QVERIFY2(WaitUntil([&] { return publisher.Pending() == 0; }, 30000), qPrintable(notices.text()));
        QVERIFY(notices.of(MqttNotice::Kind::Dropped).empty());
        publisher.FrameArrived(DemoFrame(plan, 26));
        publisher.RunEnds({});
        QVERIFY(outage.subscriber->waitFor([](const auto &m) { return HasFrames(m, 11); }, 30000));
        // First arrivals only: a repeat after a reconnection is allowed.
        std::vector<qint64> seqs;
        for (const qint64 seq : Seqs(outage.subscriber->messages()))
            if (std::find(seqs.begin(), seqs.end(), seq) == seqs.end())
                seqs.push_back(seq);
        QCOMPARE(seqs, (std::vector<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 26}));
        const std::vector<MqttNotice> dropped = notices.of(MqttNotice::Kind::Dropped);
        QCOMPARE(int(dropped.size()), 1);
        QCOMPARE(dropped[0].Frames, std::uint64_t(15));
        QVERIFY2(dropped[0].Text.contains(QStringLiteral("15 кадров (seq 11–25)")), qPrintable(dropped[0].Text));
    }

    // A refusal gives one notice and no further attempt in the run, while frames keep being
    // taken; the right credentials from a file or the environment publish.
    void refusalIsOneNotice_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("fromFile");
        QTest::addColumn<QString>("notice"); // empty: accepted
        QTest::newRow("wrong password from a file") << "mqtt" << "wrong" << true << "имя пользователя или пароль не приняты";
        QTest::newRow("wrong password from the environment") << "mqtt" << "wrong" << false
                                                             << "имя пользователя или пароль не приняты";
        QTest::newRow("TLS to a plain listener") << "mqtts" << "secret" << true << "TLS";
        QTest::newRow("right password from a file") << "mqtt" << "secret" << true << "";
        QTest::newRow("right password from the environment") << "mqtt" << "secret" << false << "";
    }
    void refusalIsOneNotice()
    {
        QFETCH(QString, scheme);
        QFETCH(QString, password);
        QFETCH(bool, fromFile);
        QFETCH(QString, notice);
        Broker broker({"bench", "secret"});
        QVERIFY2(broker.start(), qPrintable(broker.error()));

        MqttSettings settings = SettingsFor(scheme + QStringLiteral("://127.0.0.1:") + QString::number(broker.port()));
        QString error;
        if (fromFile) {
            QTemporaryDir dir;
            QFile file(dir.filePath("credentials"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("bench\r\n" + password.toUtf8() + "\n");
            file.close();
            QVERIFY2(ReadMqttCredentials(file.fileName(), settings, error), qPrintable(error));
        } else {
            QProcessEnvironment environment;
            environment.insert(MqttDefaults::UserVariable, QStringLiteral("bench"));
            environment.insert(MqttDefaults::PasswordVariable, password);
            TakeMqttCredentialsFromEnvironment(environment, settings);
        }
        QCOMPARE(settings.User, QStringLiteral("bench"));
        QCOMPARE(settings.Password, password);

        Notices notices;
        MqttPublisher publisher(settings, notices.handler());
        const TRunPlan plan = DemoPlan();
        publisher.RunBegins(plan);
        publisher.FrameArrived(DemoFrame(plan, 1));
        if (notice.isEmpty()) {
            QVERIFY2(WaitUntil([&] { return publisher.Connected() && publisher.Pending() == 0; }, 20000),
                     qPrintable(notices.text() + broker.log()));
            QVERIFY(notices.of(MqttNotice::Kind::Refused).empty());
            return;
        }
        QVERIFY2(WaitUntil([&] { return !notices.of(MqttNotice::Kind::Refused).empty(); }, 20000),
                 qPrintable(notices.text()));
        // The measurement goes on: frames are still taken, and nothing more is tried in this run
        // for longer than many retry pauses.
        for (std::uint64_t n = 2; n <= 40; ++n) {
            publisher.FrameArrived(DemoFrame(plan, n));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const std::vector<MqttNotice> refused = notices.of(MqttNotice::Kind::Refused);
        QCOMPARE(int(refused.size()), 1);
        QVERIFY2(refused[0].Text.contains(notice), qPrintable(refused[0].Text));
        QVERIFY2(refused[0].Text.contains(QStringLiteral("измерение продолжается")), qPrintable(refused[0].Text));
        QVERIFY(notices.of(MqttNotice::Kind::Lost).empty());
        QVERIFY2(broker.connections() == 1, qPrintable(broker.log()));
        QCOMPARE(publisher.Pending(), std::uint64_t(0));

        // The next run tries once more.
        publisher.RunEnds({});
        publisher.RunBegins(plan);
        QVERIFY(WaitUntil([&] { return notices.of(MqttNotice::Kind::Refused).size() == 2; }, 20000));
        QCOMPARE(broker.connections(), 2);
    }

    // No broker when the run starts: frames are taken at once and go out in order when one
    // comes, also when the port takes the connection and never answers.
    void noBrokerDoesNotHoldFrames_data()
    {
        QTest::addColumn<bool>("silentListener");
        QTest::newRow("nothing listens") << false;
        QTest::newRow("a listener that never answers") << true;
    }
    void noBrokerDoesNotHoldFrames()
    {
        QFETCH(bool, silentListener);
        Outage outage;
        QVERIFY2(outage.begin(FrameTopic), qPrintable(outage.broker.error()));
        int silent = -1;
        if (silentListener) {
            silent = ::socket(AF_INET, SOCK_STREAM, 0);
            const int on = 1;
            ::setsockopt(silent, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(outage.broker.port());
            QVERIFY(::bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
            QVERIFY(::listen(silent, 16) == 0);
        }

        Notices notices;
        MqttPublisher publisher(SettingsFor(outage.broker.url()), notices.handler());
        const TRunPlan plan = DemoPlan();
        constexpr std::uint64_t Frames = 30;
        const auto duration = [](const std::function<void()> &step) {
            const auto start = std::chrono::steady_clock::now();
            step();
            return std::chrono::steady_clock::now() - start;
        };
        auto longest = duration([&] { publisher.RunBegins(plan); });
        for (std::uint64_t n = 1; n <= Frames; ++n) {
            longest = std::max(longest, duration([&] { publisher.FrameArrived(DemoFrame(plan, n)); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Half the connection time-out (2 s) that a step waiting for the network would take.
        QVERIFY2(longest < std::chrono::milliseconds(1000),
                 qPrintable(QString::number(std::chrono::duration<double, std::milli>(longest).count()) + " ms"));
        QCOMPARE(publisher.Pending(), Frames);
        QVERIFY(!publisher.Connected());

        // Closing the silent port resets what waited there, the subscriber's attempt included.
        if (silent >= 0)
            ::close(silent);
        QVERIFY2(outage.broker.start(), qPrintable(outage.broker.error()));
        publisher.RunEnds({});
        QString why;
        QVERIFY2(outage.subscriber->waitFor([&](const auto &m) { return NoGap(m, qint64(Frames), why); }, 30000),
                 qPrintable(why + QLatin1Char('\n') + notices.text()));
        QCOMPARE(int(notices.of(MqttNotice::Kind::Lost).size()), 1);
    }
};

QTEST_GUILESS_MAIN(TestMqttPublisher)
#include "tst_mqttpublisher.moc"
