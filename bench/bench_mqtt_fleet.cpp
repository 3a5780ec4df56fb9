// A fleet of benches on one broker: sixteen publishers, each on its own thread fed with frames
// of the default set-up (sixteen AC channels under "fft") at a fixed rate, publish to one
// mosquitto started here on a loopback port; one subscriber counts what arrives. Reported:
// frames per second delivered, latency from the frame's time stamp to the subscriber (median
// and 99th percentile, milliseconds), frames lost and repeated, and the broker's CPU per frame
// and in all, and the CPU of this process (publishers, feeders, subscriber) per frame. Frames
// lost must be 0.
#include "MqttPublisher.h"
#include "MqttTestSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace mqtttest;

namespace {

constexpr int Benches = 16;

TRunPlan FleetPlan(int bench)
{
    TRunPlan plan = DemoPlan();
    plan.CrateSerial = QStringLiteral("QVX-%1").arg(2301 + bench / 16);
    plan.Slot = bench % 16 + 1;
    plan.ModuleSerial = QStringLiteral("QVXM-%1").arg(210457 + bench);
    plan.Enabled.fill(true);
    plan.Method.fill(1);
    plan.Range.fill(1);
    plan.ActiveChannels = 16;
    plan.Start = QDateTime::currentDateTime();
    return plan;
}

TRunFrame FleetFrame(std::uint64_t n)
{
    TRunFrame frame;
    frame.Number = n;
    frame.Time = QDateTime::currentDateTime();
    frame.Readings.Enabled.fill(true);
    frame.Readings.Method.fill(1);
    frame.Readings.Range.fill(1);
    frame.Readings.Spectral = true;
    for (int c = 0; c < 16; ++c) {
        ChannelReading &reading = frame.Readings.Readings[std::size_t(c)];
        reading.AcValue = 0.010 + 0.001 * c + 1e-7 * double(n % 1000);
        reading.Frequency = 50.0 + 25.0 * c;
    }
    return frame;
}

// CPU seconds a process has used so far, from /proc.
double CpuSeconds(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0.0;
    const QByteArray text = file.readAll();
    // Fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0.0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// Counts frame messages per bench as they arrive: latency, gaps, repeats.
class Counter {
public:
    explicit Counter(std::uint16_t port)
    {
        mosq = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(mosq, [](mosquitto *m, void *, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, "qvxm/+/+/frame", 1);
        });
        mosquitto_subscribe_callback_set(mosq,
                                         [](mosquitto *, void *self, int, int, const int *) {
                                             static_cast<Counter *>(self)->subscribed = true;
                                         });
        mosquitto_message_callback_set(mosq, &Counter::OnMessage);
        mosquitto_connect(mosq, "127.0.0.1", port, 30);
        mosquitto_loop_start(mosq);
    }
    ~Counter()
    {
        mosquitto_disconnect(mosq);
        mosquitto_loop_stop(mosq, false);
        mosquitto_destroy(mosq);
    }

    std::atomic<bool> subscribed{false};
    std::atomic<std::uint64_t> received{0};

    struct Totals {
        std::uint64_t unique = 0, repeated = 0, lost = 0;
        std::vector<double> latencies;
    };
    Totals totals(std::uint64_t expectedPerBench) const
    {
        std::lock_guard lock(mutex);
        Totals t;
        t.latencies = latencies;
        for (const auto &[topic, seen] : seqs) {
            t.unique += seen.size();
            t.lost += expectedPerBench - std::min<std::uint64_t>(expectedPerBench, seen.size());
        }
        t.lost += expectedPerBench * std::uint64_t(std::max(0, Benches - int(seqs.size())));
        t.repeated = repeats;
        return t;
    }

private:
    static void OnMessage(mosquitto *, void *self, const mosquitto_message *message)
    {
        const QDateTime now = QDateTime::currentDateTime();
        auto *counter = static_cast<Counter *>(self);
        const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
        // "seq":N, and "time":"yyyy-MM-dd HH:mm:ss.zzz" as the payload writes them.
        const qsizetype seqAt = payload.indexOf("\"seq\":") + 6;
        const std::uint64_t seq = payload.mid(seqAt, payload.indexOf(',', seqAt) - seqAt).toULongLong();
        const qsizetype timeAt = payload.indexOf("\"time\":\"") + 8;
        const QDateTime stamp = QDateTime::fromString(QString::fromLatin1(payload.mid(timeAt, 23)),
                                                      QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        std::lock_guard lock(counter->mutex);
        if (!counter->seqs[QByteArray(message->topic)].insert(seq).second) {
            ++counter->repeats;
            return;
        }
        counter->latencies.push_back(double(stamp.msecsTo(now)));
        ++counter->received;
    }

    mosquitto *mosq = nullptr;
    mutable std::mutex mutex;
    std::map<QByteArray, std::set<std::uint64_t>> seqs;
    std::vector<double> latencies;
    std::uint64_t repeats = 0;
};

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

// Args: frames per second per bench, seconds of feeding.
void BM_Fleet(benchmark::State &state)
{
    const int rate = int(state.range(0));
    const int seconds = int(state.range(1));
    const std::uint64_t perBench = std::uint64_t(rate) * std::uint64_t(seconds);
    for (auto _ : state) {
        Broker broker;
        if (!broker.start()) {
            state.SkipWithError(qPrintable(broker.error()));
            return;
        }
        Counter counter(broker.port());
        if (!WaitUntil([&] { return counter.subscribed.load(); }, 10000)) {
            state.SkipWithError("the subscriber did not subscribe");
            return;
        }
        MqttSettings settings;
        QString error;
        ParseMqttUrl(broker.url(), settings, error);
        // Frames a publisher said it dropped (full queue) or could not send.
        std::atomic<std::uint64_t> reported{0};
        const auto notices = [&reported](const MqttNotice &notice) {
            if (notice.What == MqttNotice::Kind::Dropped || notice.What == MqttNotice::Kind::Unsent)
                reported += notice.Frames;
        };
        std::vector<std::unique_ptr<MqttPublisher>> publishers;
        for (int b = 0; b < Benches; ++b)
            publishers.push_back(std::make_unique<MqttPublisher>(settings, notices));

        const double cpuBefore = CpuSeconds(broker.pid());
        const double ownBefore = CpuSeconds(::getpid());
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> feeders;
        for (int b = 0; b < Benches; ++b) {
            feeders.emplace_back([&, b] {
                MqttPublisher &publisher = *publishers[std::size_t(b)];
                publisher.RunBegins(FleetPlan(b));
                // Paced by the clock: frame n is due at start + n / rate.
                for (std::uint64_t n = 1; n <= perBench; ++n) {
                    std::this_thread::sleep_until(start + std::chrono::microseconds(std::int64_t(n) * 1000000 / rate));
                    publisher.FrameArrived(FleetFrame(n));
                }
                publisher.RunEnds({});
            });
        }
        for (std::thread &feeder : feeders)
            feeder.join();
        WaitUntil([&] { return counter.received.load() >= perBench * Benches; }, 60000);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = CpuSeconds(broker.pid()) - cpuBefore;
        const double own = CpuSeconds(::getpid()) - ownBefore;
        publishers.clear();

        const Counter::Totals totals = counter.totals(perBench);
        state.counters["frames_per_s"] = double(totals.unique) / wall;
        state.counters["latency_p50_ms"] = Percentile(totals.latencies, 0.50);
        state.counters["latency_p99_ms"] = Percentile(totals.latencies, 0.99);
        state.counters["lost"] = double(totals.lost);
        state.counters["repeated"] = double(totals.repeated);
        state.counters["reported_dropped"] = double(reported.load());
        state.counters["broker_cpu_pct"] = 100.0 * cpu / wall;
        state.counters["broker_us_per_frame"] = totals.unique ? 1e6 * cpu / double(totals.unique) : 0.0;
        // The sixteen publishers, their feeders and the subscriber together.
        state.counters["fleet_us_per_frame"] = totals.unique ? 1e6 * own / double(totals.unique) : 0.0;
    }
}
// What a frame costs the caller of FrameArrived: the hand-over alone, with no broker there (the
// queue takes every frame; the publisher's thread keeps trying to connect meanwhile).
void BM_FrameArrived(benchmark::State &state)
{
    MqttSettings settings;
    QString error;
    ParseMqttUrl(QStringLiteral("mqtt://127.0.0.1:") + QString::number(FreePort()), settings, error);
    settings.QueueFrames = 1 << 30;
    MqttPublisher publisher(settings, MqttPublisher::NoticeHandler());
    publisher.RunBegins(FleetPlan(0));
    const TRunFrame frame = FleetFrame(1);
    for (auto _ : state)
        publisher.FrameArrived(frame);
    state.SetItemsProcessed(state.iterations());
}
// A bounded count: every frame stays queued, about 1.4 KB each.
BENCHMARK(BM_FrameArrived)->Iterations(100000)->Repetitions(3)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_Fleet)->Args({100, 10})->Args({400, 10})->Args({1000, 10})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
