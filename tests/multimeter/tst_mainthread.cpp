// The acquisition worker with a host of its own and no window: frames against the scenario's
// truth, every failure the simulator can produce reported once with the run ended cleanly, and
// a next run that works.
#include "AcquisitionHost.h"
#include "FrameFanOut.h"
#include "MainThread.h"
#include "MultimeterTestSupport.h"

#include <QElapsedTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <stdexcept>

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
};

QTEST_GUILESS_MAIN(TestMainThread)
#include "tst_mainthread.moc"
