// The acquisition worker with a host of its own and no window: frames against the scenario's
// truth, every failure the simulator can produce reported once with the run ended cleanly, a
// next run that works, and the run's plan and frames as its receivers get them.
#include "AcquisitionHost.h"
#include "FrameFanOut.h"
#include "MainThread.h"
#include "MultimeterTestSupport.h"
#include "QueuedReceiver.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

Q_DECLARE_METATYPE(qvxsim::ModuleFaults)

using namespace mmtest;

namespace {

// Records every step the worker hands over; its module context is the demo module, opened.
class FakeHost : public QObject, public TAcquisitionHost {
public:
    TModuleContext context;
    TAcquisitionRequest request = demoRequest(0xFFFF);
    std::function<void()> onRead; // runs when the worker reads the settings; may throw
    int begins = 0;
    int ends = 0;
    int resets = 0;
    double acquisitionTimeMs = -1.0;
    QList<TFrameReadings> frames;
    QStringList reports;
    std::array<bool, 16> lastReset{};

    TFrameFanOut receivers{this};

    QObject *StepContext() override { return this; }
    TModuleContext &Module() override { return context; }
    TFrameFanOut &FrameReceivers() override { return receivers; }
    void BeginRunUi() override { ++begins; }
    TAcquisitionRequest ReadAcquisitionRequest() override
    {
        if (onRead)
            onRead();
        return request;
    }
    void RunBegins(const TRunPlan &plan) override { acquisitionTimeMs = plan.FrameTimeMs; }
    void ShowReadings(const TFrameReadings &readings) override { frames.append(readings); }
    void ResetIndicators(const std::array<bool, 16> &enabled) override
    {
        ++resets;
        lastReset = enabled;
    }
    void ReportMessage(const QString &text) override { reports.append(text); }
    void EndRunUi() override { ++ends; }
};

// One run of a worker on the host: started, and stopped as the window stops it.
struct Run {
    FakeHost &host;
    std::unique_ptr<TMainThread> worker;
    explicit Run(FakeHost &h) : host(h), worker(std::make_unique<TMainThread>(&h, 0, 0))
    {
        host.begins = host.ends = host.resets = 0;
        host.frames.clear();
        host.reports.clear();
        worker->start();
    }
    ~Run() { stop(); }
    bool waitFrames(int count, int timeoutMs = 20000)
    {
        return QTest::qWaitFor([&] { return host.frames.size() >= count || host.ends > 0; }, timeoutMs)
            && host.frames.size() >= count;
    }
    bool waitEnd(int timeoutMs = 20000)
    {
        return QTest::qWaitFor([&] { return host.ends > 0; }, timeoutMs);
    }
    // Terminated, and the worker's last steps served until its thread is gone.
    bool stop()
    {
        worker->Terminated = true;
        return QTest::qWaitFor([&] { return worker->isFinished(); }, 20000);
    }
};

void verifyReadings(const FakeHost &host, const qvxsim::ModuleScenario &module, const TFrameReadings &frame,
                    bool spectral)
{
    QCOMPARE(frame.Spectral, spectral);
    QCOMPARE(frame.DisplayScale, 2.5);
    const double amplitudeScale = host.request.AmplitudeType == QLatin1String("rms") ? 1.0 : std::sqrt(2.0);
    for (int c = 0; c < MultimeterChannels; ++c) {
        QCOMPARE(frame.Enabled[c], host.request.Enabled[c]);
        const ChannelReading &r = frame.Readings[c];
        if (!frame.Enabled[c]) {
            QCOMPARE(r.DcValue, 0.0);
            QCOMPARE(r.AcValue, 0.0);
            continue;
        }
        const int method = host.request.Method[c];
        const double shown = (method == 0 ? r.DcValue : r.AcValue) * 1000.0;
        const double truth = truthMv(module, c, method) * (method == 1 ? amplitudeScale : 1.0);
        QVERIFY2(std::fabs(shown - truth) <= toleranceMv(module, c, method) * amplitudeScale,
                 qPrintable(QStringLiteral("channel %1: %2 mV, truth %3 mV").arg(c).arg(shown, 0, 'f', 6).arg(truth)));
        const double hz = module.channels[std::size_t(c)].FrequencyHz;
        if (spectral && method == 1)
            QVERIFY2(std::fabs(r.Frequency - hz) <= FrequencyToleranceHz,
                     qPrintable(QStringLiteral("channel %1: %2 Hz, truth %3 Hz").arg(c).arg(r.Frequency).arg(hz)));
        else
            QCOMPARE(r.Frequency, 0.0);
    }
}

// A receiver that notes every step it gets, from whichever thread it runs on; a frame may be
// held until the test lets it go.
class StepLog : public TFrameReceiver {
public:
    struct Steps {
        QList<TRunPlan> plans;
        QList<TRunFrame> frames;
        QList<TRunEnd> ends;
        QStringList order; // "plan", "frame N", "end"
        QSet<QThread *> threads; // on which the steps ran
    };
    std::atomic<bool> holdFrames{false};
    std::atomic<int> held{0}; // frames waiting in FrameArrived

    void RunBegins(const TRunPlan &plan) override
    {
        const std::lock_guard lock(mutex);
        steps.plans.append(plan);
        steps.order << QStringLiteral("plan");
        steps.threads << QThread::currentThread();
    }
    void FrameArrived(const TRunFrame &frame) override
    {
        ++held;
        while (holdFrames.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --held;
        const std::lock_guard lock(mutex);
        steps.frames.append(frame);
        steps.order << QStringLiteral("frame %1").arg(frame.Number);
        steps.threads << QThread::currentThread();
    }
    void RunEnds(const TRunEnd &end) override
    {
        const std::lock_guard lock(mutex);
        steps.ends.append(end);
        steps.order << QStringLiteral("end");
        steps.threads << QThread::currentThread();
    }
    Steps Taken()
    {
        const std::lock_guard lock(mutex);
        return steps;
    }
    void Clear()
    {
        const std::lock_guard lock(mutex);
        steps = {};
    }

private:
    std::mutex mutex;
    Steps steps;
};

bool SameReadings(const TFrameReadings &a, const TFrameReadings &b)
{
    return std::memcmp(a.Readings.data(), b.Readings.data(), sizeof a.Readings) == 0 && a.Enabled == b.Enabled;
}

} // namespace

class TestMainThread : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void framesMatchTheScenario_data()
    {
        QTest::addColumn<uint>("channels");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("amplitude");
        QTest::addColumn<double>("maxAcqTime");
        QTest::newRow("16 channels, fft") << 0xFFFFu << "fft"
                                          << "rms" << 0.75;
        QTest::newRow("16 channels, sum") << 0xFFFFu << "sum"
                                          << "rms" << 0.75;
        QTest::newRow("odd channels, fft, amp") << 0xAAAAu << "fft"
                                                << "amp" << 0.75;
        QTest::newRow("channel 7, fft") << 0x0080u << "fft"
                                        << "rms" << 0.5;
        QTest::newRow("channels 2 and 9, sum") << 0x0204u << "sum"
                                               << "rms" << 0.5;
    }
    void framesMatchTheScenario()
    {
        QFETCH(uint, channels);
        QFETCH(QString, method);
        QFETCH(QString, amplitude);
        QFETCH(double, maxAcqTime);
        Sim sim;
        FakeHost host;
        QVERIFY(openDemoModule(host.context));
        host.request = demoRequest(channels, qPrintable(method), maxAcqTime);
        host.request.AmplitudeType = amplitude;
        Run run(host);
        QVERIFY(run.waitFrames(2));
        QVERIFY(host.reports.isEmpty());
        QCOMPARE(host.begins, 1);
        QCOMPARE(host.acquisitionTimeMs, run.worker->Run.Geometry.AcquisitionTimeMs());
        QVERIFY(!host.context.MultimeterStopped);
        for (int f = 0; f < 2; ++f)
            verifyReadings(host, sim.module(), host.frames[f], method == QLatin1String("fft"));
        QVERIFY(run.stop());
        QVERIFY(host.reports.isEmpty());
        QCOMPARE(host.ends, 1);
        QVERIFY(host.resets >= 1);
        for (int c = 0; c < MultimeterChannels; ++c)
            QCOMPARE(host.lastReset[c], host.request.Enabled[c]);
        QVERIFY(host.context.MultimeterStopped);
        QVERIFY(!host.context.Qvxm.Running);
        QVERIFY(!sim->moduleStats(Crate, Slot).running);
        QVERIFY(!run.worker->Run.RcvBuffer && !run.worker->Run.Analyzer);
    }

    // Each failure: one report with its text, no reading of the failed frame, the end of the run
    // (and only then a worker that waits to be terminated), and a next run that works.
    void failures_data()
    {
        QTest::addColumn<qvxsim::ModuleFaults>("faults");
        QTest::addColumn<uint>("channels");
        QTest::addColumn<double>("maxAcqTime");
        QTest::addColumn<int>("framesShown");
        QTest::addColumn<QString>("report");
        const auto after = [](int qvxsim::ModuleFaults::*field, int frames) {
            qvxsim::ModuleFaults f;
            f.*field = frames;
            return f;
        };
        const auto wiring = [](std::uint8_t bits) {
            qvxsim::ModuleFaults f;
            f.wiring = bits;
            return f;
        };
        qvxsim::ModuleFaults stopFails;
        stopFails.stopFails = true;
        const QString wiringHead = QStringLiteral("Неправильное подключение измерительных цепей к модулю QVXM.\n");
        QTest::newRow("receive error") << after(&qvxsim::ModuleFaults::recvErrorAfterFrames, 1) << 0xFFFFu << 0.5 << 1
                                       << "Не могу получить данные с модуля!";
        QTest::newRow("receive error in the first frame") << after(&qvxsim::ModuleFaults::recvErrorAfterFrames, 0)
                                                          << 0xFFFFu << 0.5 << 0 << "Не могу получить данные с модуля!";
        QTest::newRow("short frame") << after(&qvxsim::ModuleFaults::shortFrameAfterFrames, 1) << 0xFFFFu << 0.5 << 1
                                     << "Принято неправильное кол-во данных с модуля!";
        QTest::newRow("dropped connection") << after(&qvxsim::ModuleFaults::dropAfterFrames, 1) << 0xFFFFu << 0.5 << 1
                                            << "Не могу получить данные с модуля!";
        QTest::newRow("failing stop") << stopFails << 0xFFFFu << 0.5 << 0
                                      << "Не могу выполнить останов сбора данных!!!";
        QTest::newRow("reference channel open")
            << wiring(0x04) << 0xFFFFu << 0.5 << 0
            << wiringHead + "Обрыв канала измерения напряжения на опорном датчике!!!";
        QTest::newRow("reference channel short") << wiring(0x08) << 0xFFFFu << 0.5 << 0
                                                 << wiringHead + "КЗ канала измерения напряжения на опорном датчике!!!";
        QTest::newRow("line U open") << wiring(0x20) << 0xFFFFu << 0.5 << 0 << wiringHead + "Обрыв линии U_!!!";
        QTest::newRow("all three wiring faults")
            << wiring(0x2C) << 0xFFFFu << 0.5 << 0
            << wiringHead + "Обрыв канала измерения напряжения на опорном датчике!!!";
        QTest::newRow("no channel") << qvxsim::ModuleFaults() << 0u << 0.5 << 0
                                    << "Необходимо выбрать не менне одного активного канала!";
        QTest::newRow("acquisition time 0") << qvxsim::ModuleFaults() << 0xFFFFu << 0.0 << 0
                                            << "Недопустимое значение параметра \"АЦП. Mаксимальное время сбора "
                                               "данных, с\" в файле настроек: 0!\nВремя сбора данных должно быть "
                                               "больше нуля.";
    }
    void failures()
    {
        QFETCH(qvxsim::ModuleFaults, faults);
        QFETCH(uint, channels);
        QFETCH(double, maxAcqTime);
        QFETCH(int, framesShown);
        QFETCH(QString, report);
        Sim sim;
        FakeHost host;
        QVERIFY(openDemoModule(host.context));
        host.request = demoRequest(channels, "fft", maxAcqTime);
        sim.setFaults(faults);
        {
            Run run(host);
            QVERIFY(run.waitEnd());
            QCOMPARE(host.reports, QStringList{report});
            QCOMPARE(run.worker->ReportText, report);
            QCOMPARE(host.frames.size(), framesShown);
            QVERIFY(host.context.MultimeterStopped);
            QVERIFY(!run.worker->isFinished()); // it waits until it is told to end
            QVERIFY(!run.worker->Run.RcvBuffer);
            QVERIFY(run.stop());
            QCOMPARE(host.reports.size(), 1);
            QCOMPARE(host.ends, 1);
        }
        // The operator mends the cause and starts again.
        sim.setFaults({});
        host.request = demoRequest(0xFFFF);
        Run next(host);
        QVERIFY(next.waitFrames(1));
        QVERIFY(host.reports.isEmpty());
        verifyReadings(host, sim.module(), host.frames[0], true);
    }

    // An exception on the way into the run is reported, and the end of the run still follows.
    void exceptionBeforeTheFirstFrame()
    {
        Sim sim;
        FakeHost host;
        QVERIFY(openDemoModule(host.context));
        host.onRead = [] { throw std::runtime_error("settings unreadable"); };
        Run run(host);
        QVERIFY(run.waitEnd());
        QCOMPARE(host.reports,
                 QStringList{QStringLiteral("Опаньки!!!\nПоймали неустранимое исключение в потоке "
                                            "'MainThread'!!!\nСрочно сообщите разработчику!")});
        QVERIFY(host.context.MultimeterStopped);
        QVERIFY(run.stop());
    }

    // A server that stops answering in the middle of a frame: the receive gives up after its
    // timeout and the library's bound, the run ends with one report, and once the server answers
    // again the next run reopens the lost connection and measures.
    void serverHangsMidFrame()
    {
        Sim sim(qvxsim::Scenario::builtIn(), false);
        FakeHost host;
        QVERIFY(openDemoModule(host.context));
        host.request = demoRequest(0x0001, "sum", 1.0); // one channel: frames of one second
        host.request.SingleChannelRate = 2000.0;
        {
            Run run(host);
            QVERIFY(run.waitFrames(1));
            QTest::qWait(300); // well into the next frame's receive
            qvxsim::ServerFaults hang;
            hang.hang = true;
            sim->setServerFaults(hang);
            QElapsedTimer clock;
            clock.start();
            QVERIFY(run.waitEnd(RecvTimeoutMs + 10000));
            qInfo("report %lld ms after the server stopped answering", clock.elapsed());
            QCOMPARE(host.reports, QStringList{QStringLiteral("Не могу получить данные с модуля!")});
            QCOMPARE(host.frames.size(), 1);
            sim->setServerFaults({});
            QVERIFY(run.stop());
        }
        QVERIFY(QTest::qWaitFor([&] { return !sim->moduleStats(Crate, Slot).open; }, 10000));
        Run next(host);
        QVERIFY2(next.waitFrames(1), qPrintable(host.reports.join(QLatin1Char('|'))));
        QVERIFY(host.reports.isEmpty());
        QCOMPARE(QVXM_IsOpened(&host.context.Qvxm), QVX_OK);
    }

    // A receiver on the GUI thread, one behind a queue and one called directly each get the run's
    // plan once, then every frame the host shows, in order and as shown, then the end, on the
    // thread of their delivery (the direct one on the worker's); a kept signal comes with each
    // frame only while it is asked for.
    void receiversGetEveryStep_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("signalChannel");
        QTest::newRow("fft, no signal asked for") << "fft" << -1;
        QTest::newRow("fft, channel 4's signal") << "fft" << 3;
        QTest::newRow("sum, channel 9's signal") << "sum" << 8;
        QTest::newRow("fft, a channel not in the run") << "fft" << 1;
    }
    void receiversGetEveryStep()
    {
        QFETCH(QString, method);
        QFETCH(int, signalChannel);
        Sim sim;
        FakeHost host;
        QVERIFY(openDemoModule(host.context));
        host.request = demoRequest(0xFFFD, qPrintable(method), 0.25); // channel 2 off
        StepLog onGui;
        StepLog queued;
        TQueuedReceiver queue(queued, {});
        StepLog direct;
        host.receivers.AddGuiReceiver(&onGui);
        host.receivers.AddQueuedReceiver(&queue);
        host.receivers.AddDirectReceiver(&direct);
        host.receivers.RequestSignal(signalChannel);
        std::uint64_t shown = 0;
        QThread *workerThread = nullptr;
        {
            Run run(host);
            workerThread = run.worker.get();
            QVERIFY(run.waitFrames(3));
            QVERIFY(run.stop());
            shown = std::uint64_t(host.frames.size());
            QCOMPARE(run.worker->Plan.FrameTimeMs, host.acquisitionTimeMs);
        }
        QVERIFY(QTest::qWaitFor([&] { return !queued.Taken().ends.isEmpty(); }, 10000));
        QCOMPARE(onGui.Taken().threads, QSet<QThread *>{QThread::currentThread()});
        QCOMPARE(direct.Taken().threads, QSet<QThread *>{workerThread});
        QVERIFY(!queued.Taken().threads.contains(QThread::currentThread())
                && !queued.Taken().threads.contains(workerThread));
        const std::uint32_t n = onGui.Taken().plans.value(0).SamplesPerChannel;
        for (StepLog *log : {&onGui, &queued, &direct}) {
            const StepLog::Steps steps = log->Taken();
            QCOMPARE(steps.plans.size(), 1);
            QCOMPARE(steps.ends.size(), 1);
            QCOMPARE(steps.order.first(), QStringLiteral("plan"));
            QCOMPARE(steps.order.last(), QStringLiteral("end"));
            const TRunPlan &plan = steps.plans[0];
            QCOMPARE(plan.ModuleSerial, QString::fromLatin1(host.context.Qvxm.ModuleSerial));
            QCOMPARE(plan.Slot, int(Slot));
            QCOMPARE(plan.CalcMethod, method);
            QCOMPARE(plan.ActiveChannels, 15u);
            QVERIFY(!plan.Enabled[1] && plan.Enabled[0]);
            QVERIFY(std::fabs(plan.AdcRate - 20000.0) <= 10.0 && std::fabs(plan.SupplyCurrent - 7.0) <= 0.01);
            QCOMPARE(std::uint64_t(steps.frames.size()), shown);
            QCOMPARE(steps.ends[0].Why, TRunEnd::Reason::Stopped);
            QCOMPARE(steps.ends[0].Frames, shown);
            for (qsizetype f = 0; f < steps.frames.size(); ++f) {
                const TRunFrame &frame = steps.frames[f];
                QCOMPARE(frame.Number, std::uint64_t(f + 1));
                QVERIFY(SameReadings(frame.Readings, host.frames[f]));
                if (signalChannel < 0 || !plan.Enabled[signalChannel]) {
                    QVERIFY(!frame.Signal);
                    continue;
                }
                QVERIFY(frame.Signal);
                QCOMPARE(frame.Signal->Channel, signalChannel);
                QCOMPARE(frame.Signal->SampleRate, plan.FrameRate);
                QCOMPARE(frame.Signal->Samples.size(), std::size_t(n));
                QCOMPARE(frame.Signal->Amplitude.size(), method == QLatin1String("fft") ? std::size_t(n / 2) : 0u);
            }
        }
        host.receivers.RemoveReceiver(&onGui);
        host.receivers.RemoveReceiver(&queue);
        host.receivers.RemoveReceiver(&direct);
    }

    // A queued receiver that does not return from a frame holds up neither the frame cycle nor
    // the GUI thread: frames go on to the host and the GUI receiver, a 5 ms timer keeps ticking,
    // the queue fills to its bound and says so once; what it took is delivered in order once the
    // receiver moves again, then its end, and the next run begins afresh.
    void stuckQueuedReceiverHoldsNothingUp()
    {
        Sim sim;
        FakeHost host;
        QVERIFY(openDemoModule(host.context));
        host.request = demoRequest(0x0003, "fft", 0.05);
        StepLog onGui;
        StepLog stuck;
        stuck.holdFrames = true;
        std::atomic<int> overflows{0};
        std::atomic<std::uint64_t> overflowFrame{0};
        constexpr std::size_t Bound = 2;
        TQueuedReceiver queue(
            stuck,
            [&](std::uint64_t frame) {
                ++overflows;
                overflowFrame = frame;
            },
            Bound);
        // Let go on every way out, so that a failed check ends the test instead of the queue's wait.
        const std::unique_ptr<StepLog, void (*)(StepLog *)> letGo(&stuck,
                                                                  [](StepLog *log) { log->holdFrames = false; });
        host.receivers.AddGuiReceiver(&onGui);
        host.receivers.AddQueuedReceiver(&queue);
        int ticks = 0;
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start();
        {
            Run run(host);
            QVERIFY(QTest::qWaitFor([&] { return stuck.held == 1; }, 20000));
            const int ticksBefore = ticks;
            const qsizetype shownBefore = host.frames.size();
            // Past the bound, while the receiver is still in its first frame.
            QVERIFY(run.waitFrames(int(shownBefore) + int(Bound) + 3));
            QCOMPARE(stuck.held.load(), 1);
            QVERIFY(stuck.Taken().frames.isEmpty());
            QVERIFY2(ticks > ticksBefore, qPrintable(QString::number(ticks - ticksBefore)));
            QCOMPARE(onGui.Taken().frames.size(), host.frames.size());
            QCOMPARE(overflows.load(), 1);
            QCOMPARE(overflowFrame.load(), std::uint64_t(Bound + 2));
            QVERIFY(run.stop());
        }
        QCOMPARE(overflows.load(), 1);
        stuck.holdFrames = false;
        QVERIFY(QTest::qWaitFor([&] { return !stuck.Taken().ends.isEmpty(); }, 10000));
        StepLog::Steps steps = stuck.Taken();
        QCOMPARE(steps.order, (QStringList{"plan", "frame 1", "frame 2", "frame 3", "end"}));
        QCOMPARE(steps.ends[0].Why, TRunEnd::Reason::Failed);
        QCOMPARE(steps.ends[0].Message, QString::fromUtf8(QueueOverflowReport));
        QCOMPARE(steps.ends[0].Frames, std::uint64_t(Bound + 1));

        // The next run is the receiver's again from its plan on.
        stuck.Clear();
        {
            Run next(host);
            QVERIFY(next.waitFrames(2));
            QVERIFY(next.stop());
        }
        QVERIFY(QTest::qWaitFor([&] { return !stuck.Taken().ends.isEmpty(); }, 10000));
        steps = stuck.Taken();
        QCOMPARE(steps.order.first(), QStringLiteral("plan"));
        QCOMPARE(steps.frames.size(), host.frames.size());
        QCOMPARE(steps.ends[0].Why, TRunEnd::Reason::Stopped);
        QCOMPARE(overflows.load(), 1);
        host.receivers.RemoveReceiver(&onGui);
        host.receivers.RemoveReceiver(&queue);
    }
};

QTEST_GUILESS_MAIN(TestMainThread)
#include "tst_mainthread.moc"
