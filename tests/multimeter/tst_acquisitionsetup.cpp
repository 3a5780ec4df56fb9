// The acquisition set-up without a window: the frame geometry from the module's figures, the
// module configuration through the library against an in-process simulator, the run's buffers,
// its frame against the estimators on each channel alone, with the over-range marks and one
// channel's signal kept with it, and the copy of the channels out of an interleaved frame.
#include "EntryRules.h"
#include "FrameReceiver.h"
#include "MultimeterTestSupport.h"
#include "ReadingFormat.h"
#include "SettingsKeys.h"
#include "qvxmodel.h"

#include <QtTest>

#include <algorithm>
#include <bit>
#include <limits>
#include <chrono>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

using namespace mmtest;

namespace {

const QString NoChannel = QStringLiteral("Необходимо выбрать не менне одного активного канала!");
const QString WiringHead = QStringLiteral("Неправильное подключение измерительных цепей к модулю QVXM.\n");
const QString Conversion = QStringLiteral("Ошибка преобразования строки в число!!!\nТекущий сепаратор '.'.");

// Fails the allocation whose number (from 1) is FailAt, counting every call.
int AllocationCount = 0;
int FailAt = 0;
void *FailingAllocator(std::size_t bytes)
{
    return ++AllocationCount == FailAt ? nullptr : std::malloc(bytes);
}

// A run on the demo module as the set-up leaves it, with the frame length given and raw words
// of random codes in its receive buffer.
struct DemoRun {
    Sim sim;
    TModuleContext context;
    TAcquisitionRequest request;
    TFrameGeometry g;
    TMultimeterRun run;

    // Empty when ready, else what went wrong.
    QString prepare(const QString &method, uint mask, uint samples, int lanes)
    {
        if (!sim.ok() || !openDemoModule(context))
            return QStringLiteral("no simulator or no module");
        request = demoRequest(mask, qPrintable(method));
        // A channel that measures nothing keeps an empty reading.
        request.Method[3] = -1;
        const QString plan = PlanAcquisition(context.Qvxm, request, g);
        if (!plan.isEmpty())
            return plan;
        g.SamplesPerChannel = samples;
        g.TotalValues = samples * g.ActiveChannels;
        g.RecvWords = samples * std::uint32_t(context.Qvxm.WordsPerFrame);
        run.Lanes = lanes;
        run.Assign(request, g);
        const QString allocated = run.Allocate(nullptr);
        if (!allocated.isEmpty())
            return allocated;
        std::mt19937_64 rng(mask * 31 + samples);
        std::uniform_int_distribution<std::int32_t> code(-(1 << 22), 1 << 22);
        for (std::uint32_t k = 0; k < samples; ++k)
            for (std::uint32_t p = 0; p < g.ActiveChannels; ++p)
                qvx::model::packValue(code(rng), context.Qvxm.ChannelTable[p].Channel, 0,
                                      run.RcvBuffer.get() + (std::size_t(k) * g.ActiveChannels + p) * 2);
        return run.Convert(context.Qvxm) ? QString() : QStringLiteral("conversion failed");
    }
};

} // namespace

class TestAcquisitionSetup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void frameGeometry_data()
    {
        QTest::addColumn<uint>("channels");
        QTest::addColumn<double>("frameRate");
        QTest::addColumn<double>("adcRate");
        QTest::addColumn<QString>("method");
        QTest::addColumn<double>("maxAcqTime");
        QTest::addColumn<QString>("usedMethod");
        QTest::addColumn<uint>("chunk");
        QTest::addColumn<uint>("samples");
        QTest::addColumn<QString>("timeMs");
        // Two channels at 10 000 Hz give the module a frame rate of 5000 Hz.
        QTest::newRow("sum, 2 channels") << 2u << 5000.0 << 10000.0 << "sum" << 1.0 << "sum" << 1000u << 5000u
                                         << "1000.0";
        QTest::newRow("fft, 2 channels") << 2u << 5000.0 << 10000.0 << "fft" << 1.0 << "fft" << 1000u << 8192u
                                         << "1638.4";
        // 2^24 values are a whole number of 16-channel frames: N stops at 2^20 however long the time.
        QTest::newRow("fft, 16 channels at the limit")
            << 16u << 1250.0 << 20000.0 << "fft" << 1e9 << "fft" << 2000u << (1u << 20) << "838860.8";
        QTest::newRow("fft, one channel")
            << 1u << 50000.0 << 50000.0 << "fft" << 1.0 << "fft" << 5000u << 65536u << "1310.7";
        // 100 values are 200 words, less than the 1000 words of one receive block.
        QTest::newRow("frame shorter than a block")
            << 2u << 5000.0 << 10000.0 << "sum" << 0.01 << "sum" << 200u << 50u << "10.0";
        // An unknown method is the time domain, with the frame measured in conversions.
        QTest::newRow("unknown method") << 2u << 5000.0 << 10000.0 << "spectrum" << 0.5 << "sum" << 1000u << 5000u
                                        << "1000.0";
    }
    void frameGeometry()
    {
        QFETCH(uint, channels);
        QFETCH(double, frameRate);
        QFETCH(double, adcRate);
        QFETCH(QString, method);
        QFETCH(double, maxAcqTime);
        QFETCH(QString, usedMethod);
        QFETCH(uint, chunk);
        QFETCH(uint, samples);
        QFETCH(QString, timeMs);
        TFrameGeometry g;
        g.ActiveChannels = channels;
        g.CalcMethod = method;
        const std::int32_t wordsPerFrame = 2 * std::int32_t(channels);
        QCOMPARE(DeriveFrameGeometry(frameRate, wordsPerFrame, adcRate, maxAcqTime, g), QString());
        QCOMPARE(g.CalcMethod, usedMethod);
        QCOMPARE(g.SamplesPerChannel, samples);
        QCOMPARE(g.TotalValues, samples * channels);
        QCOMPARE(g.RecvWords, samples * uint(wordsPerFrame));
        QCOMPARE(g.RecvChunk, chunk);
        QCOMPARE(g.AdcRate, adcRate);
        QCOMPARE(g.FrameRate, frameRate);
        QCOMPARE(QString::fromStdString(FormatFixed(g.AcquisitionTimeMs(), 1)), timeMs);
    }

    // Settings that would give an empty frame, or one past what the buffers may hold, are
    // refused before anything is allocated, with a report that names the setting.
    void refusedFrames_data()
    {
        QTest::addColumn<uint>("channels");
        QTest::addColumn<QString>("method");
        QTest::addColumn<double>("maxAcqTime");
        QTest::addColumn<QString>("reportPart");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("zero") << 2u << "fft" << 0.0 << "больше нуля";
        QTest::newRow("negative") << 2u << "sum" << -1.0 << "больше нуля";
        QTest::newRow("NaN") << 2u << "fft" << nan << "больше нуля";
        QTest::newRow("infinite") << 2u << "sum" << inf << "больше нуля";
        QTest::newRow("1e9 s, time domain") << 2u << "sum" << 1e9 << "больше 16777216";
        QTest::newRow("1e9 s, unknown method") << 2u << "x" << 1e9 << "больше 16777216";
        // Three channels stop the doubling at 2^23 samples, past the limit.
        QTest::newRow("1e9 s, spectral, 3 channels") << 3u << "fft" << 1e9 << "больше 16777216";
        QTest::newRow("shorter than one sample") << 2u << "sum" << 1e-6 << "ни одного отсчёта";
    }
    void refusedFrames()
    {
        QFETCH(uint, channels);
        QFETCH(QString, method);
        QFETCH(double, maxAcqTime);
        QFETCH(QString, reportPart);
        TFrameGeometry g;
        g.ActiveChannels = channels;
        g.CalcMethod = method;
        const QString report = DeriveFrameGeometry(5000.0, 2 * std::int32_t(channels), 10000.0, maxAcqTime, g);
        QVERIFY2(report.contains(SettingsKeys::MaxAcqTime), qPrintable(report));
        QVERIFY2(report.contains(reportPart), qPrintable(report));
        QCOMPARE(g.TotalValues, 0u);
        QCOMPARE(g.RecvWords, 0u);
    }

    // The set-up through the library against the demo module, one configuration per row.
    void plan_data()
    {
        QTest::addColumn<uint>("channels");
        QTest::addColumn<uint>("wide"); // channels on the 70 mV range
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("multiRate");
        QTest::addColumn<QString>("singleRate");
        QTest::addColumn<double>("isrcFirst"); // supply-current pair of the module, 0 = its own
        QTest::addColumn<double>("isrcStep");
        QTest::addColumn<int>("wiring");
        QTest::addColumn<QString>("report");
        const QString ok;
        QTest::newRow("channels 3 and 9") << 0x0208u << 0x0200u << "7"
                                          << "10000"
                                          << "x" << 0.0 << 0.0 << 0 << ok;
        // The multi-channel text is not a number, so only the single-channel one can be read.
        QTest::newRow("one channel") << 0x0010u << 0x0010u << "7"
                                     << "x"
                                     << "50000" << 0.0 << 0.0 << 0 << ok;
        QTest::newRow("no channel") << 0u << 0u << "7"
                                    << "10000"
                                    << "x" << 0.0 << 0.0 << 0 << NoChannel;
        QTest::newRow("current 7.003 mA") << 0x3u << 0u << "7"
                                          << "10000"
                                          << "" << 0.003 << 0.5 << 0 << ok;
        QTest::newRow("current 6.98 mA") << 0x3u << 0u << "7"
                                         << "10000"
                                         << "" << -0.02 << 0.5 << 0
                                         << QStringLiteral("Ошибка вычисление силы тока питания датчиков!!!");
        // The module's top aggregate rate is 20 000 Hz and its top single rate 50 000 Hz.
        QTest::newRow("20009 Hz") << 0x3u << 0u << "7"
                                  << "20009"
                                  << "" << 0.0 << 0.0 << 0 << ok;
        QTest::newRow("20011 Hz") << 0x3u << 0u << "7"
                                  << "20011"
                                  << "" << 0.0 << 0.0 << 0 << QStringLiteral("Ошибка вычисление частоты работы АЦП!!!");
        QTest::newRow("50011 Hz, one channel")
            << 0x1u << 0u << "7"
            << ""
            << "50011" << 0.0 << 0.0 << 0 << QStringLiteral("Ошибка вычисление частоты работы АЦП!!!");
        QTest::newRow("current not a number") << 0x3u << 0u << "x"
                                              << "10000"
                                              << "" << 0.0 << 0.0 << 0 << Conversion;
        QTest::newRow("rate with a comma") << 0x3u << 0u << "7"
                                           << "10000,5"
                                           << "" << 0.0 << 0.0 << 0 << Conversion;
        QTest::newRow("reference channel open")
            << 0x3u << 0u << "7"
            << "10000"
            << "" << 0.0 << 0.0 << 0x04
            << WiringHead + QStringLiteral("Обрыв канала измерения напряжения на опорном датчике!!!");
        QTest::newRow("reference channel short")
            << 0x3u << 0u << "7"
            << "10000"
            << "" << 0.0 << 0.0 << 0x08
            << WiringHead + QStringLiteral("КЗ канала измерения напряжения на опорном датчике!!!");
        QTest::newRow("line U open") << 0x3u << 0u << "7"
                                     << "10000"
                                     << "" << 0.0 << 0.0 << 0x20 << WiringHead + QStringLiteral("Обрыв линии U_!!!");
        QTest::newRow("short and line U open")
            << 0x3u << 0u << "7"
            << "10000"
            << "" << 0.0 << 0.0 << 0x28
            << WiringHead + QStringLiteral("КЗ канала измерения напряжения на опорном датчике!!!");
        QTest::newRow("other check failure")
            << 0x3u << 0u << "7"
            << "10000"
            << "" << 0.0 << 0.0 << 0x01 << QStringLiteral("Не могу выполнить функцию QVXM_InitMeasParams()!!!");
    }
    void plan()
    {
        QFETCH(uint, channels);
        QFETCH(uint, wide);
        QFETCH(QString, current);
        QFETCH(QString, multiRate);
        QFETCH(QString, singleRate);
        QFETCH(double, isrcFirst);
        QFETCH(double, isrcStep);
        QFETCH(int, wiring);
        QFETCH(QString, report);
        qvxsim::Scenario scenario = qvxsim::Scenario::builtIn();
        auto &module = scenario.crates[0].modules[1];
        QCOMPARE(module.slot, Slot);
        if (isrcStep != 0.0)
            qvx::model::setCoefPair(module.coefficients, qvx::model::kISrcPair, {isrcFirst, isrcStep});
        module.faults.wiring = std::uint8_t(wiring);
        Sim sim(scenario);
        QVERIFY(sim.ok());
        TModuleContext context;
        QVERIFY(openDemoModule(context));
        TQVXM &m = context.Qvxm;
        m.MultiChannelParam = 77.0; // a single-channel set-up must leave it alone

        TAcquisitionRequest request = demoRequest(channels, "fft", 1.0);
        for (int c = 0; c < MultimeterChannels; ++c)
            request.Range[c] = (wide >> c & 1u) ? 1 : 0;
        // The texts as the window turns them into numbers.
        request.Current = EntryRules::RunValue(current, EntryRules::EntryKind::SupplyCurrent);
        request.MultiChannelRate = EntryRules::RunValue(multiRate, EntryRules::EntryKind::MultiChannelRate);
        request.SingleChannelRate = EntryRules::RunValue(singleRate, EntryRules::EntryKind::SingleChannelRate);
        request.Compensation = true;
        TFrameGeometry g;
        QCOMPARE(PlanAcquisition(m, request, g), report);

        const int count = qPopulationCount(channels);
        QCOMPARE(m.ChannelCount, count);
        QCOMPARE(g.ActiveChannels, uint(count));
        QCOMPARE(m.SingleChannelMode, std::uint8_t(count == 1));
        QCOMPARE(m.TareEnabled, std::uint8_t(1));
        int position = 0;
        for (int c = 0; c < MultimeterChannels; ++c) {
            if (!(channels >> c & 1u)) {
                QCOMPARE(g.ChannelPos[c], NoFramePosition);
                continue;
            }
            QCOMPARE(g.ChannelPos[c], std::uint16_t(position));
            QCOMPARE(m.ChannelTable[position].Channel, std::uint8_t(c));
            QCOMPARE(m.ChannelTable[position].Range, std::uint8_t(wide >> c & 1u));
            ++position;
        }
        if (!report.isEmpty()) {
            QCOMPARE(g.RecvWords, 0u);
            return;
        }
        QVERIFY(!m.Running);
        QCOMPARE(m.MultiChannelParam, count == 1 ? 77.0 : 10.0);
        QCOMPARE(sim->moduleStats(Crate, Slot).tareEnabled, std::uint8_t(1));
        QCOMPARE(g.AdcRate, (count == 1 ? singleRate : multiRate).toDouble());
        QCOMPARE(g.FrameRate, m.FrameRate);
        QCOMPARE(g.RecvWords, std::uint32_t(m.WordsPerFrame) * g.SamplesPerChannel);
        QVERIFY(g.SamplesPerChannel / g.FrameRate >= 1.0);
        if (QByteArray(QTest::currentDataTag()) == "channels 3 and 9") {
            // The worked example through the module itself.
            QCOMPARE(g.FrameRate, 5000.0);
            QCOMPARE(g.RecvChunk, 1000u);
            QCOMPARE(g.SamplesPerChannel, 8192u);
            QCOMPARE(g.TotalValues, 16384u);
        }
    }

    void stopFailingBeforeTheSetUp()
    {
        Sim sim;
        TModuleContext context;
        QVERIFY(openDemoModule(context));
        TFrameGeometry g;
        QCOMPARE(PlanAcquisition(context.Qvxm, demoRequest(0x3u), g), QString());
        QCOMPARE(QVXM_Start(&context.Qvxm), QVX_OK);
        qvxsim::ModuleFaults faults;
        faults.stopFails = true;
        sim.setFaults(faults);
        QCOMPARE(PlanAcquisition(context.Qvxm, demoRequest(0x3u), g), QStringLiteral("QVXM_Stop() --> BAD!!!"));
        sim.setFaults({});
        QCOMPARE(PlanAcquisition(context.Qvxm, demoRequest(0x3u), g), QString());
        QVERIFY(!context.Qvxm.Running);
    }

    // Each buffer that cannot be had is reported by its own name, in the order of allocation.
    void allocationFailures_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("failAt");
        QTest::addColumn<QString>("buffer");
        const char *names[] = {"RcvBuffer", "Data", "DataPerChannel", "Window", "FftAdcDataPerChannel",
                               "AmplitudeSpectr"};
        for (int i = 0; i < 6; ++i)
            QTest::newRow(names[i]) << "fft" << i + 1 << names[i];
        // The time-domain method reads the channels in the frame itself: no channel buffer.
        QTest::newRow("Window, time domain") << "sum" << 3 << "Window";
        // A helper lane without its buffers is left out, and the run goes on in one lane.
        QTest::newRow("helper lane's buffers") << "fft" << 8 << "";
        QTest::newRow("none") << "fft" << 0 << "";
    }
    void allocationFailures()
    {
        QFETCH(QString, method);
        QFETCH(int, failAt);
        QFETCH(QString, buffer);
        TFrameGeometry g;
        g.ActiveChannels = 2;
        g.CalcMethod = method;
        QCOMPARE(DeriveFrameGeometry(5000.0, 4, 10000.0, 0.1, g), QString());
        TMultimeterRun run;
        run.Lanes = 2;
        TAcquisitionRequest request = demoRequest(0x3u, qPrintable(method));
        run.Assign(request, g);
        AllocationCount = 0;
        FailAt = failAt;
        const QString report = run.Allocate(nullptr, &FailingAllocator);
        QCOMPARE(report, buffer.isEmpty() ? QString() : QStringLiteral("Не могу выделить память под ") + buffer + "!");
        QCOMPARE(run.Analyzer != nullptr, buffer.isEmpty());
        if (buffer.isEmpty())
            QCOMPARE(run.LaneCount(), failAt == 0 ? 2 : 1);
        run.Release();
        QCOMPARE(run.AllocatedBytes(), std::size_t(0));
        QVERIFY(!run.RcvBuffer && !run.Window);
    }

    // A frame converted and computed by the run gives every channel exactly what the library's
    // conversion of the whole frame and the estimator on that channel's own copy give: the
    // samples, the readings and the kept spectrum bit for bit; exactly the channels with a sample
    // at a limit code of their range (in a middle block, and in the last row of a part block) are
    // over range.
    void frameMatchesEachChannelAlone_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<uint>("mask");
        QTest::addColumn<uint>("samples");
        QTest::addColumn<int>("lanes");
        for (const char *method : {"fft", "sum"})
            for (uint mask : {0x0001u, 0x0006u, 0x8A1Fu, 0xFFFFu})
                for (int lanes : {1, 2})
                    // Not a whole number of conversion blocks under "sum".
                    QTest::addRow("%s, channels %04x, %d lane(s)", method, mask, lanes)
                        << QString::fromLatin1(method) << mask << (method == std::string_view("fft") ? 2048u : 1003u)
                        << lanes;
    }
    void frameMatchesEachChannelAlone()
    {
        QFETCH(QString, method);
        QFETCH(uint, mask);
        QFETCH(uint, samples);
        QFETCH(int, lanes);
        DemoRun demo;
        QCOMPARE(demo.prepare(method, mask, samples, lanes), QString());
        const TFrameGeometry &g = demo.g;
        TMultimeterRun &run = demo.run;
        QCOMPARE(run.LaneCount(), std::min(lanes, int(g.ActiveChannels)));
        // The first frame position's highest code in the last row, the last one's lowest in a middle row.
        const std::uint32_t last = g.ActiveChannels - 1;
        qvx::model::packValue(qvx::model::kCodeMax, demo.context.Qvxm.ChannelTable[0].Channel, 0,
                              run.RcvBuffer.get() + (std::size_t(samples - 1) * g.ActiveChannels) * 2);
        qvx::model::packValue(qvx::model::kCodeMin, demo.context.Qvxm.ChannelTable[last].Channel, 0,
                              run.RcvBuffer.get() + (std::size_t(samples / 2) * g.ActiveChannels + last) * 2);
        QVERIFY(run.Convert(demo.context.Qvxm));
        // The last channel's signal is kept, whichever lane computes it.
        const int kept = 31 - std::countl_zero(mask);
        TFrameSignal signal;
        signal.Channel = kept;
        TFrameReadings readings;
        QCOMPARE(run.ComputeFrame(readings, nullptr, &signal), ChannelOutcome::Computed);
        QCOMPARE(signal.Amplitude.size(), method == QLatin1String("fft") ? std::size_t(samples / 2) : 0);
        QVERIFY(std::memcmp(signal.Samples.data(), run.ChannelSamples(kept), samples * sizeof(double)) == 0);

        std::vector<double> interleaved(g.TotalValues);
        std::uint32_t count = g.RecvWords;
        QCOMPARE(QVXM_ProcessData(&demo.context.Qvxm, run.RcvBuffer.get(), interleaved.data(), &count, nullptr, nullptr,
                                  0),
                 QVX_OK);
        // The spectral method's own analyzer; its descriptor comes with its window.
        TREALFFT analyzer(method == QLatin1String("fft") ? samples : 0, nullptr);
        std::vector<double> copy(samples + 16);
        analyzer.MakeWindow(copy.data(), RunWindowType);
        std::vector<double> spectrum(samples + 16);
        std::vector<double> amplitudes(samples / 2 + 16);
        ChannelFrame input;
        input.Samples = copy.data();
        input.Window = run.Window.get();
        input.Length = samples;
        input.CoherentSum = run.CoherentSum;
        input.PowerGain = run.PowerGain;
        input.FrameRate = g.FrameRate;
        input.Analyzer = &analyzer;
        input.Spectrum = spectrum.data();
        input.Amplitudes = amplitudes.data();
        for (int c = 0; c < MultimeterChannels; ++c) {
            const std::uint16_t p = g.ChannelPos[c];
            if (p == NoFramePosition) {
                QVERIFY(!run.ChannelSamples(c));
                continue;
            }
            for (std::uint32_t k = 0; k < samples; ++k)
                copy[k] = interleaved[p + std::size_t(g.ActiveChannels) * k];
            QVERIFY(std::memcmp(copy.data(), run.ChannelSamples(c), samples * sizeof(double)) == 0);
            ChannelReading alone;
            ComputeChannel(input, method.toStdString(), "rms", demo.request.Method[c], alone);
            if (c == kept && !signal.Amplitude.empty())
                QVERIFY(std::memcmp(amplitudes.data(), signal.Amplitude.data(), samples / 2 * sizeof(double)) == 0);
            QVERIFY2(std::memcmp(&alone, &readings.Readings[c], sizeof alone) == 0, qPrintable(QString::number(c)));
            QCOMPARE(readings.Overload[c], p == 0 || p == last);
        }
        // A stop request is seen before any channel.
        std::atomic<bool> stop{true};
        QCOMPARE(run.ComputeFrame(readings, &stop), ChannelOutcome::Aborted);
    }

    // A stop raised while the lanes work ends the frame as aborted, and the next frame is whole
    // again and the same as before.
    void stopDuringAFrame_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("lanes");
        for (const char *method : {"fft", "sum"})
            for (int lanes : {1, 2})
                QTest::addRow("%s, %d lane(s)", method, lanes) << QString::fromLatin1(method) << lanes;
    }
    void stopDuringAFrame()
    {
        QFETCH(QString, method);
        QFETCH(int, lanes);
        DemoRun demo;
        // Frames of some tens of milliseconds, which a stop from another thread meets even on a busy
        // machine; the time-domain method reads the flag between channels only.
        QCOMPARE(demo.prepare(method, 0xFFFFu, method == QLatin1String("fft") ? 1u << 17 : 1u << 18, lanes), QString());
        TFrameReadings whole;
        const auto start = std::chrono::steady_clock::now();
        QCOMPARE(demo.run.ComputeFrame(whole, nullptr), ChannelOutcome::Computed);
        const auto frameTime = std::chrono::steady_clock::now() - start;
        // The stopping thread is running before the frame begins, and raises the flag a quarter of
        // a frame after it does; a late scheduler may still let a frame finish first.
        bool aborted = false;
        for (int attempt = 0; attempt < 10 && !aborted; ++attempt) {
            std::atomic<bool> stop{false};
            std::atomic<bool> begun{false};
            TFrameReadings readings;
            std::thread stopper([&stop, &begun, frameTime] {
                while (!begun.load())
                    std::this_thread::yield();
                std::this_thread::sleep_for(frameTime / 4);
                stop = true;
            });
            begun = true;
            aborted = demo.run.ComputeFrame(readings, &stop) == ChannelOutcome::Aborted;
            stopper.join();
        }
        QVERIFY(aborted);
        TFrameReadings again;
        QCOMPARE(demo.run.ComputeFrame(again, nullptr), ChannelOutcome::Computed);
        QVERIFY(std::memcmp(&again.Readings, &whole.Readings, sizeof whole.Readings) == 0);
    }

    // A channel's signal kept for a receiver costs the readings nothing, bit for bit: its samples
    // are the channel's converted values, and under "fft" its spectrum is the one the channel's
    // estimate was made from.
    void keptSignal_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("channel");
        QTest::newRow("fft, first channel") << "fft" << 0;
        QTest::newRow("fft, last channel") << "fft" << 11;
        QTest::newRow("sum, a middle channel") << "sum" << 6;
    }
    void keptSignal()
    {
        QFETCH(QString, method);
        QFETCH(int, channel);
        TFrameGeometry g;
        g.ActiveChannels = 5;
        g.CalcMethod = method;
        QCOMPARE(DeriveFrameGeometry(4000.0, 10, 20000.0, 0.2, g), QString());
        // Channels 1, 4, 7, 9, 12 take frame positions 0..4; DC and AC in turn.
        TAcquisitionRequest request = demoRequest(0x0949u, qPrintable(method));
        int position = 0;
        for (int c = 0; c < MultimeterChannels; ++c)
            if (request.Enabled[c])
                g.ChannelPos[c] = std::uint16_t(position++);
        TMultimeterRun run;
        run.Assign(request, g);
        QCOMPARE(run.Allocate(nullptr), QString());
        const std::uint32_t n = g.SamplesPerChannel;
        std::mt19937_64 rng(std::uint64_t(channel) * 31 + n);
        std::normal_distribution<double> noise(0.0, 0.001);
        const std::size_t stride = run.ChannelStride();
        for (std::uint32_t k = 0; k < n; ++k)
            for (std::uint32_t p = 0; p < g.ActiveChannels; ++p)
                run.Data[p * stride + k] = 0.002 * p + 0.01 * std::sin(0.05 * (p + 1) * k) + noise(rng);
        const std::vector<double> frame(run.Data.get(), run.Data.get() + g.ActiveChannels * stride);

        TFrameReadings plain;
        QCOMPARE(run.ComputeFrame(plain, nullptr), ChannelOutcome::Computed);
        std::copy(frame.begin(), frame.end(), run.Data.get());
        TFrameSignal signal;
        signal.Channel = channel;
        TFrameReadings withSignal;
        QCOMPARE(run.ComputeFrame(withSignal, nullptr, &signal), ChannelOutcome::Computed);
        QVERIFY(std::memcmp(plain.Readings.data(), withSignal.Readings.data(), sizeof plain.Readings) == 0);

        QCOMPARE(signal.SampleRate, g.FrameRate);
        QCOMPARE(signal.BinWidth, g.FrameRate / n);
        QCOMPARE(signal.Samples.size(), std::size_t(n));
        const std::uint16_t p = g.ChannelPos[channel];
        for (std::uint32_t k = 0; k < n; ++k)
            QVERIFY(std::memcmp(&signal.Samples[k], &frame[p * stride + k], sizeof(double)) == 0);
        if (method != QLatin1String("fft")) {
            QVERIFY(signal.Amplitude.empty());
            return;
        }
        // The channel's estimate made alone on its own copy leaves the same spectrum.
        std::vector<double> samples = signal.Samples;
        std::vector<double> spectrum(n + 16);
        std::vector<double> amplitudes(n / 2 + 16);
        ChannelFrame alone;
        alone.Samples = samples.data();
        alone.Window = run.Window.get();
        alone.Length = n;
        alone.PowerGain = run.PowerGain;
        alone.FrameRate = g.FrameRate;
        alone.Analyzer = run.Analyzer.get();
        alone.Spectrum = spectrum.data();
        alone.Amplitudes = amplitudes.data();
        ChannelReading reading;
        QCOMPARE(ComputeChannel(alone, "fft", "rms", request.Method[channel], reading), ChannelOutcome::Computed);
        QCOMPARE(signal.Amplitude.size(), std::size_t(n / 2));
        QVERIFY(std::memcmp(signal.Amplitude.data(), amplitudes.data(), n / 2 * sizeof(double)) == 0);
        QVERIFY(std::memcmp(&reading, &withSignal.Readings[channel], sizeof reading) == 0);
    }

    // The one-sweep copy equals the copy of each channel on its own, bit for bit.
    void copyOut_data()
    {
        QTest::addColumn<uint>("channels");
        QTest::addColumn<uint>("samples");
        for (uint channels : {1u, 2u, 3u, 7u, 16u})
            for (uint samples : {1u, 9u, 1003u})
                QTest::addRow("%u x %u", channels, samples) << channels << samples;
    }
    void copyOut()
    {
        QFETCH(uint, channels);
        QFETCH(uint, samples);
        std::mt19937_64 rng(channels * 1000 + samples);
        std::vector<double> frame(std::size_t(channels) * samples);
        for (double &v : frame)
            v = std::bit_cast<double>(rng()); // any bit pattern, NaNs and signed zeros included
        std::vector<double> swept(frame.size() + 16, 1.0);
        CopyOutChannels(frame.data(), channels, samples, swept.data());
        std::vector<double> perChannel(samples);
        for (uint p = 0; p < channels; ++p) {
            for (uint k = 0; k < samples; ++k)
                perChannel[k] = frame[p + channels * std::size_t(k)];
            QVERIFY(std::memcmp(perChannel.data(), swept.data() + std::size_t(p) * samples, samples * sizeof(double))
                    == 0);
        }
        QCOMPARE(swept[frame.size()], 1.0); // nothing written past the frame
    }
};

QTEST_GUILESS_MAIN(TestAcquisitionSetup)
#include "tst_acquisitionsetup.moc"
