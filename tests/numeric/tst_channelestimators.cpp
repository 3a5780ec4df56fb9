/*
 * Tests ComputeChannel, the per-channel estimator, on synthetic frames. The cases cover DC level,
 * sine amplitude as peak or RMS, frequency between bins, frames with no signal, an unknown channel
 * method, termination, and reading from a separate source with scratch given by the caller. Each
 * test builds a Run, which sizes the buffers with 16 spare elements, fills the window and wires
 * every pointer into one ChannelFrame. sine() or std::fill then writes the samples, and compute()
 * clears the reading before each ComputeChannel call. Readings are checked against known values
 * and against the text from MillivoltsText and KilohertzText.
 */
#include "ChannelEstimators.h"
#include "ReadingFormat.h"
#include "RealFft.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

namespace {
// The buffers of one run, as the acquisition worker holds them, with window type 6.
struct Run {
    // The initializer list sizes the vectors from n, which works because n is declared before them
    // and members initialize in declaration order.
    Run(std::uint32_t length, double frameRate)
        : n(length), samples(n + 16), window(n + 16), spectrum(n + 16), amplitudes(n / 2 + 16)
    {
        // The time-domain method takes any length, the spectral one powers of two.
        if ((n & (n - 1)) == 0) {
            // The analyzer is built only for powers of two; otherwise fft stays null and so does
            // frame.Analyzer. For n = 1000, 1000 & 999 = 992, so there is no analyzer; for n = 1,
            // 1 & 0 = 0, so one is built.
            fft = std::make_unique<TREALFFT>(n, &terminated);
            fft->MakeWindow(window.data(), wtCosineSum5);
        }
        WindowDescriptor descriptor;
        // The free MakeWindow runs for every length, so the descriptor behind CoherentSum and
        // PowerGain exists even when there is no analyzer.
        MakeWindow(wtCosineSum5, window.data(), n, descriptor, &terminated);
        frame.Samples = samples.data();
        frame.Window = window.data();
        frame.Length = n;
        frame.CoherentSum = CoherentSum(descriptor, n);
        frame.PowerGain = PowerGain(descriptor);
        frame.FrameRate = frameRate;
        frame.Analyzer = fft.get();
        frame.Spectrum = spectrum.data();
        frame.Amplitudes = amplitudes.data();
        // The frame and the analyzer both hold the address of terminated, so setting the member is
        // seen by the estimator.
        frame.Terminated = &terminated;
    }

    // The argument of sin is 2π·frequency·i/FrameRate, so 50 Hz at 2048 Hz over 4096 samples makes
    // 100 cycles and lands on bin 100.
    void sine(double amplitude, double frequency, double offset = 0.0, double phase = 0.3)
    {
        for (std::uint32_t i = 0; i < n; ++i) {
            samples[i] =
                offset + amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / frame.FrameRate + phase);
        }
    }

    ChannelOutcome compute(const char *method, const char *amplitudeType, int channelMethod)
    {
        // Clearing the reading lets tests compare fields the estimator leaves alone with 0.0, such
        // as Frequency under "sum" or AcValue in DC mode.
        reading = ChannelReading{};
        return ComputeChannel(frame, method, amplitudeType, channelMethod, reading);
    }

    std::uint32_t n;
    std::atomic<bool> terminated{false};
    std::vector<double> samples;
    std::vector<double> window;
    std::vector<double> spectrum;
    std::vector<double> amplitudes;
    std::unique_ptr<TREALFFT> fft;
    ChannelFrame frame;
    ChannelReading reading;
};
} // namespace

class TestChannelEstimators : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dcLevel_data();
    void dcLevel();
    void sineAmplitude_data();
    void sineAmplitude();
    void frequencyBetweenBins_data();
    void frequencyBetweenBins();
    void noSignal_data();
    void noSignal();
    void constantUnderTimeDomainAc();
    void unknownChannelMethodComputesNothing();
    void terminationAbandonsSpectralChannel();
    void readOnlySourceAndOwnScratch_data();
    void readOnlySourceAndOwnScratch();
};

void TestChannelEstimators::dcLevel_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<double>("level");
    QTest::addColumn<QString>("shown");
    // Shown values are millivolts to four decimals: 1.25 V gives 1250.0000.
    QTest::newRow("sum +1.25 V") << "sum" << 1.25 << "1250.0000";
    QTest::newRow("sum -1.25 V") << "sum" << -1.25 << "-1250.0000";
    QTest::newRow("fft +1.25 V") << "fft" << 1.25 << "1250.0000";
    QTest::newRow("fft -1.25 V") << "fft" << -1.25 << "-1250.0000";
    // Only the exact text "fft" selects the spectral path; "FFT" goes to the time-domain one.
    QTest::newRow("other text is time domain") << "FFT" << 0.5 << "500.0000";
}

void TestChannelEstimators::dcLevel()
{
    QFETCH(QString, method);
    QFETCH(double, level);
    QFETCH(QString, shown);
    Run run(4096, 10000.0);
    std::fill(run.samples.begin(), run.samples.end(), level);
    // Channel method 0 asks for the DC value only.
    QCOMPARE(run.compute(method.toLatin1().constData(), "amp", 0), ChannelOutcome::Computed);
    QVERIFY2(std::fabs(run.reading.DcValue - level) <= 1e-13,
             qPrintable(QString::number(run.reading.DcValue, 'g', 17)));
    QCOMPARE(run.reading.AcValue, 0.0);
    QCOMPARE(run.reading.Frequency, 0.0);
    QCOMPARE(QString::fromStdString(MillivoltsText(run.reading.DcValue, 4)), shown);
}

void TestChannelEstimators::sineAmplitude_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("amplitudeType");
    QTest::addColumn<double>("expected");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("frequencyShown");
    // A 1 V sine has an RMS of 1/√2, which shows as 707.1068 mV.
    const double rms = 1.0 / std::sqrt(2.0);
    QTest::newRow("sum rms") << "sum"
                             << "rms" << rms << "707.1068"
                             << "";
    QTest::newRow("sum amp") << "sum"
                             << "amp" << 1.0 << "1000.0000"
                             << "";
    QTest::newRow("fft rms") << "fft"
                             << "rms" << rms << "707.1068"
                             << "0.0500";
    QTest::newRow("fft amp") << "fft"
                             << "amp" << 1.0 << "1000.0000"
                             << "0.0500";
    QTest::newRow("fft other text as amp") << "fft"
                                           << "peak" << 1.0 << "1000.0000"
                                           << "0.0500";
}

// A 1 V sine at 50 Hz on bin 100 of 4096 samples, riding on a 0.2 V offset.
void TestChannelEstimators::sineAmplitude()
{
    QFETCH(QString, method);
    QFETCH(QString, amplitudeType);
    QFETCH(double, expected);
    QFETCH(QString, shown);
    QFETCH(QString, frequencyShown);
    // At 2048 Hz with 4096 samples a bin is 0.5 Hz, and 50 Hz reads 0.0500 in kilohertz.
    Run run(4096, 2048.0);
    run.sine(1.0, 50.0, 0.2);
    QCOMPARE(run.compute(method.toLatin1().constData(), amplitudeType.toLatin1().constData(), 1),
             ChannelOutcome::Computed);
    QVERIFY2(std::fabs(run.reading.AcValue - expected) <= 1e-12,
             qPrintable(QString::number(run.reading.AcValue, 'g', 17)));
    QCOMPARE(QString::fromStdString(MillivoltsText(run.reading.AcValue, 4)), shown);
    if (method == "fft") {
        QVERIFY(std::fabs(run.reading.Frequency - 50.0) <= 1e-10);
        QCOMPARE(QString::fromStdString(KilohertzText(run.reading.Frequency, 4)), frequencyShown);
    } else {
        QCOMPARE(run.reading.Frequency, 0.0);
    }
    // In AC mode DcValue stays zero, and the 0.2 V offset must not enter AcValue.
    QCOMPARE(run.reading.DcValue, 0.0);
}

void TestChannelEstimators::frequencyBetweenBins_data()
{
    QTest::addColumn<double>("offset");
    for (double offset : {0.0, 0.1, 0.25, 0.37, 0.5, 0.75, 0.9}) {
        // Row names read like "bin 100+0.37".
        QTest::addRow("bin 100%+.2f", offset) << offset;
    }
}

// Off a bin the summed span (W below the peak, W-1 above) still holds the main lobe of window
// type 6 but for a sliver: the RMS stays within 1e-8 relative, the frequency within 1e-7 bin.
void TestChannelEstimators::frequencyBetweenBins()
{
    QFETCH(double, offset);
    const std::uint32_t n = 4096;
    const double frameRate = 4096.0;
    Run run(n, frameRate);
    const double frequency = 100.0 + offset; // one bin = 1 Hz
    run.sine(0.5, frequency, -0.1, 1.1);
    QCOMPARE(run.compute("fft", "rms", 1), ChannelOutcome::Computed);
    const double rmsError = std::fabs(run.reading.AcValue / (0.5 / std::sqrt(2.0)) - 1.0);
    const double binError = std::fabs(run.reading.Frequency - frequency);
    qInfo("offset %.2f bin: RMS relative error %.2e, frequency error %.2e bin", offset, rmsError, binError);
    QVERIFY(rmsError <= 1e-8);
    QVERIFY(binError <= 1e-7);

    // The time-domain estimator sees no bins: the window keeps leakage negligible.
    run.sine(0.5, frequency, -0.1, 1.1);
    QCOMPARE(run.compute("sum", "rms", 1), ChannelOutcome::Computed);
    QVERIFY(std::fabs(run.reading.AcValue / (0.5 / std::sqrt(2.0)) - 1.0) <= 1e-6);
}

void TestChannelEstimators::noSignal_data()
{
    QTest::addColumn<quint32>("n");
    QTest::addColumn<bool>("zeros");
    QTest::newRow("all zero frame") << 1024u << true;
    // With 125 Hz at 1000 Hz, N = 8 puts the sine on bin 1, and N = 4 and N = 1 are shorter still.
    // Each of these rows must report NoSignal.
    QTest::newRow("N = 8") << 8u << false;
    QTest::newRow("N = 4") << 4u << false;
    QTest::newRow("N = 1") << 1u << false;
}

void TestChannelEstimators::noSignal()
{
    QFETCH(quint32, n);
    QFETCH(bool, zeros);
    Run run(n, 1000.0);
    if (zeros) {
        std::fill(run.samples.begin(), run.samples.end(), 0.0);
    } else {
        run.sine(1.0, 125.0, 0.0);
    }
    QCOMPARE(run.compute("fft", "rms", 1), ChannelOutcome::NoSignal);
    QCOMPARE(run.reading.AcValue, 0.0);
    QCOMPARE(run.reading.Frequency, 0.0);
    // The report text is compared exactly, as it is shown to the user.
    QCOMPARE(QString::fromUtf8(NoSignalReport),
             QString::fromUtf8("Опаньки!!! Судя по всему на вход модуля не был подан сигнал!!!"));
}

void TestChannelEstimators::constantUnderTimeDomainAc()
{
    // 1000 is not a power of two, so only the time-domain method can run. A constant 0.3 V must
    // give a finite AC value near zero.
    Run run(1000, 1000.0);
    std::fill(run.samples.begin(), run.samples.end(), 0.3);
    QCOMPARE(run.compute("sum", "rms", 1), ChannelOutcome::Computed);
    QVERIFY(std::isfinite(run.reading.AcValue));
    QVERIFY(run.reading.AcValue < 1e-7);
}

void TestChannelEstimators::unknownChannelMethodComputesNothing()
{
    Run run(64, 1000.0);
    run.sine(1.0, 100.0, 0.5);
    const std::vector<double> before = run.samples;
    for (const char *method : {"sum", "fft"}) {
        // Channel method 2 is neither DC nor AC, so nothing is computed for either method, and the
        // reading stays zero.
        QCOMPARE(run.compute(method, "amp", 2), ChannelOutcome::NotComputed);
        QCOMPARE(run.reading.DcValue, 0.0);
        QCOMPARE(run.reading.AcValue, 0.0);
    }
    // An unknown method also leaves the samples as they were.
    QVERIFY(run.samples == before);
}

void TestChannelEstimators::terminationAbandonsSpectralChannel()
{
    Run run(1024, 1000.0);
    run.sine(1.0, 100.0);
    // The flag is set before the call, so the spectral path returns Aborted and leaves AcValue at
    // zero.
    run.terminated = true;
    QCOMPARE(run.compute("fft", "rms", 1), ChannelOutcome::Aborted);
    QCOMPARE(run.reading.AcValue, 0.0);
}

// Samples read from a source that is only read, and the transform's scratch given by the caller,
// change nothing in the readings, bit for bit.
void TestChannelEstimators::readOnlySourceAndOwnScratch_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("channelMethod");
    for (const char *method : {"fft", "sum"}) {
        for (int channelMethod : {0, 1}) {
            // This gives the four rows "fft DC", "fft AC", "sum DC" and "sum AC".
            QTest::addRow("%s %s", method, channelMethod == 0 ? "DC" : "AC") << method << channelMethod;
        }
    }
}

void TestChannelEstimators::readOnlySourceAndOwnScratch()
{
    QFETCH(QString, method);
    QFETCH(int, channelMethod);
    const std::string calc = method.toStdString();
    Run run(4096, 10000.0);
    run.sine(0.01, 440.0, 0.002);
    // The untouched samples are kept to serve as the read-only source of the second pass.
    const std::vector<double> source = run.samples;
    QCOMPARE(run.compute(calc.c_str(), "rms", channelMethod), ChannelOutcome::Computed);
    const ChannelReading inPlace = run.reading;

    std::fill(run.samples.begin(), run.samples.end(), -1.0);
    std::vector<double> work(run.n, -1.0);
    run.frame.Source = source.data();
    run.frame.Work = work.data();
    QCOMPARE(run.compute(calc.c_str(), "rms", channelMethod), ChannelOutcome::Computed);
    // The whole reading is compared byte for byte, not field by field within a tolerance.
    QVERIFY(std::memcmp(&inPlace, &run.reading, sizeof inPlace) == 0);
    if (calc == "fft") {
        // The windowed samples went to the buffer, and the transform used the scratch.
        QCOMPARE(run.samples[run.n / 2], source[run.n / 2] * run.window[run.n / 2]);
        QVERIFY(std::any_of(work.begin(), work.end(), [](double v) { return v != -1.0; }));
    }
}

QTEST_APPLESS_MAIN(TestChannelEstimators)
#include "tst_channelestimators.moc"
