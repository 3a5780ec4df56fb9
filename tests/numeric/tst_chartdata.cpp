// The chart window's data without a window: the trend's ring and its memory bound, the envelope
// the plot draws from it, the time spans, the waveform's time axis, and the spectrum's peak
// marker against the frequency that the spectral estimate (the channel panel's) gives.
#include "ChannelEstimators.h"
#include "ChartAxes.h"
#include "ReadingFormat.h"
#include "RealFft.h"
#include "SeriesEnvelope.h"
#include "PeakOfAmplitudes.h"
#include "TrendHistory.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Frame i of a ring test: time i seconds, series s holds 1000 s + i.
void AppendFrames(TrendHistory &history, std::size_t from, std::size_t count)
{
    std::vector<double> values(history.SeriesCount());
    for (std::size_t i = from; i < from + count; ++i) {
        for (std::size_t s = 0; s < values.size(); ++s)
            values[s] = 1000.0 * double(s) + double(i);
        history.Append(double(i), values.data());
    }
}

// One channel's frame run through the spectral estimator as the worker runs it (window type 6),
// keeping the amplitude spectrum that the chart receives.
struct SpectralChannel {
    SpectralChannel(std::uint32_t length, double frameRate)
        : n(length), samples(n + 16), window(n + 16), spectrum(n + 16), amplitudes(n / 2 + 16), fft(n, nullptr)
    {
        fft.SetLength(n);
        fft.MakeWindow(window.data(), wtCosineSum5);
        frame.Samples = samples.data();
        frame.Window = window.data();
        frame.Length = n;
        frame.PowerGain = PowerGain(fft.Descriptor());
        frame.FrameRate = frameRate;
        frame.Analyzer = &fft;
        frame.Spectrum = spectrum.data();
        frame.Amplitudes = amplitudes.data();
    }
    std::uint32_t n;
    std::vector<double> samples;
    std::vector<double> window;
    std::vector<double> spectrum;
    std::vector<double> amplitudes;
    TREALFFT fft;
    ChannelFrame frame;
};

} // namespace

class TestChartData : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ringKeepsNewestFrames_data();
    void ringKeepsNewestFrames();
    void memoryStaysWithinBound();
    void clockSetBackKeepsTimesSorted();
    void envelopeKeepsExtremes_data();
    void envelopeKeepsExtremes();
    void uniformEnvelopeKeepsExtremes_data();
    void uniformEnvelopeKeepsExtremes();
    void followRange_data();
    void followRange();
    void waveformTimeAxis_data();
    void waveformTimeAxis();
    void peakMarkerIsEstimatorFrequency_data();
    void peakMarkerIsEstimatorFrequency();
    void peakMarkerWithoutSignal();
    void displayAmplitude();
};

void TestChartData::ringKeepsNewestFrames_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("frames");
    QTest::newRow("part filled") << 8 << 5;
    QTest::newRow("exactly full") << 8 << 8;
    QTest::newRow("one past the bound") << 8 << 9;
    QTest::newRow("wrapped twice and a half") << 8 << 21;
    QTest::newRow("capacity of one") << 1 << 3;
}

void TestChartData::ringKeepsNewestFrames()
{
    QFETCH(int, capacity);
    QFETCH(int, frames);
    TrendHistory history(capacity);
    history.Reset(3);
    AppendFrames(history, 0, frames);
    const std::size_t held = std::min(capacity, frames);
    QCOMPARE(history.Size(), held);
    QCOMPARE(history.Dropped(), std::uint64_t(frames - held));
    // The oldest frames went; the rest are in order with their own values.
    for (std::size_t i = 0; i < held; ++i) {
        const double frame = double(frames - held + i);
        QCOMPARE(history.Time(i), frame);
        for (std::size_t s = 0; s < 3; ++s)
            QCOMPARE(history.Value(s, i), 1000.0 * double(s) + frame);
    }
    QCOMPARE(history.LowerBound(history.Newest()), held - 1);
    QCOMPARE(history.LowerBound(history.Newest() + 0.5), held);
    QCOMPARE(history.Nearest(history.Oldest() - 100.0), std::size_t(0));
    QCOMPARE(history.Nearest(history.Newest() - 0.4), held - 1);
    QCOMPARE(history.Nearest(history.Newest() + 100.0), held - 1);
}

// The bound the README states: the default ring of 2^17 frames with a voltage per channel and a
// frequency per AC channel (the demo's 16 channels, 8 of them AC), fed past its end.
void TestChartData::memoryStaysWithinBound()
{
    TrendHistory history;
    const std::size_t series = 24;
    history.Reset(series);
    const std::size_t bound = TrendHistory::BoundBytes(TrendHistory::DefaultCapacity, series);
    AppendFrames(history, 0, 1000);
    QVERIFY2(history.ReservedBytes() <= bound / 64, "a short run takes a small part of the bound");
    AppendFrames(history, 1000, TrendHistory::DefaultCapacity + 5000);
    QCOMPARE(history.Size(), TrendHistory::DefaultCapacity);
    QVERIFY2(history.ReservedBytes() <= bound, qPrintable(QString::number(history.ReservedBytes())));
    QCOMPARE(history.Time(0), double(6000));
    QCOMPARE(history.Newest(), double(TrendHistory::DefaultCapacity + 5999));
    QVERIFY(bound <= TrendHistory::BoundBytes(TrendHistory::DefaultCapacity, TrendHistory::MaxSeries));
    QCOMPARE(TrendHistory::BoundBytes(TrendHistory::DefaultCapacity, TrendHistory::MaxSeries),
             std::size_t(131072) * 33 * 8);
    history.Reset(series);
    QCOMPARE(history.ReservedBytes(), std::size_t(0));
    QVERIFY(history.Empty());
}

void TestChartData::clockSetBackKeepsTimesSorted()
{
    TrendHistory history(16);
    history.Reset(1);
    const double value = 1.0;
    for (double t : {10.0, 11.0, 5.0, 12.0, NaN, 13.0})
        history.Append(t, &value);
    QCOMPARE(history.Size(), std::size_t(6));
    for (std::size_t i = 1; i < history.Size(); ++i)
        QVERIFY(history.Time(i) >= history.Time(i - 1));
    QCOMPARE(history.Time(2), 11.0);
    QCOMPARE(history.LowerBound(12.0), std::size_t(3));
}

void TestChartData::envelopeKeepsExtremes_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("columns");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::newRow("few frames: all of them") << 50 << 60 << 100 << 10.0 << 30.0;
    QTest::newRow("a day into 1000 columns") << 100000 << 100010 << 1000 << 0.0 << 100000.0;
    QTest::newRow("an hour of it into 800 columns") << 100000 << 100010 << 800 << 40000.0 << 43600.0;
    QTest::newRow("range past the newest") << 5000 << 5010 << 64 << 4000.0 << 9000.0;
    // The ring has wrapped: the newest frames lie before the oldest in memory.
    QTest::newRow("wrapped ring, all it holds") << 100000 << 70001 << 900 << 29999.0 << 100000.0;
    QTest::newRow("wrapped ring, across its seam") << 100000 << 70001 << 300 << 60000.0 << 80000.0;
}

// Every frame's value lies between the envelope's lowest and highest of its column; a one-frame
// spike survives; the points are in time order; there are at most two per column and the edges.
void TestChartData::envelopeKeepsExtremes()
{
    QFETCH(int, frames);
    QFETCH(int, capacity);
    QFETCH(int, columns);
    QFETCH(double, from);
    QFETCH(double, to);
    TrendHistory history(capacity);
    history.Reset(2);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.01);
    const int spikeAt = int(from + (std::min(to, double(frames - 1)) - from) * 0.37);
    for (int i = 0; i < frames; ++i) {
        double v[2] = {5.0 + noise(random), i % 100 == 3 ? NaN : std::sin(i * 0.001)};
        if (i == spikeAt)
            v[0] = 50.0;
        history.Append(double(i), v);
    }
    std::vector<double> keys;
    std::vector<double> values;
    for (std::size_t s = 0; s < 2; ++s) {
        history.Envelope(s, from, to, columns, keys, values);
        QCOMPARE(keys.size(), values.size());
        QVERIFY(keys.size() <= std::size_t(2 * columns + 2));
        QVERIFY(std::is_sorted(keys.begin(), keys.end()));
        QVERIFY(keys.front() <= std::max(from, history.Oldest()) && keys.back() >= std::min(to, history.Newest()));
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        for (double v : values) {
            if (!std::isnan(v)) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
        }
        double trueLow = std::numeric_limits<double>::infinity();
        double trueHigh = -trueLow;
        for (std::size_t i = history.LowerBound(from); i < history.LowerBound(to); ++i) {
            const double v = history.Value(s, i);
            if (!std::isnan(v)) {
                trueLow = std::min(trueLow, v);
                trueHigh = std::max(trueHigh, v);
            }
        }
        QVERIFY(low <= trueLow && high >= trueHigh);
        if (s == 0)
            QCOMPARE(high, 50.0);
    }
    history.Envelope(2, from, to, columns, keys, values);
    QVERIFY(keys.empty());
}

void TestChartData::uniformEnvelopeKeepsExtremes_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<bool>("logarithmic");
    const double ms = 1000.0 / 1250.0;
    const double bin = 1250.0 / (1 << 20);
    QTest::newRow("default waveform, every sample") << 1024 << 0.0 << ms << 0.0 << 1023 * ms << false;
    QTest::newRow("largest waveform, whole frame") << (1 << 20) << 0.0 << ms << 0.0 << ((1 << 20) - 1) * ms << false;
    QTest::newRow("largest waveform, zoomed in") << (1 << 20) << 0.0 << ms << 300000.3 << 360000.7 << false;
    QTest::newRow("range past both ends") << 100000 << 0.0 << 1.0 << -500.0 << 2e5 << false;
    QTest::newRow("largest spectrum, logarithmic axis") << (1 << 19) << 0.0 << bin << bin << 625.0 << true;
    QTest::newRow("largest spectrum, a decade of it") << (1 << 19) << 0.0 << bin << 10.0 << 100.0 << true;
}

// Every sample in range lies between the lowest and highest picked; a one-sample spike survives;
// the picks are in order and reach past both ends of the range; two per column at most.
void TestChartData::uniformEnvelopeKeepsExtremes()
{
    QFETCH(int, count);
    QFETCH(double, first);
    QFETCH(double, step);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(bool, logarithmic);
    const std::size_t columns = 1000;
    std::vector<double> values(count);
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 0.05);
    for (int k = 0; k < count; ++k)
        values[k] = std::sin(k * 0.02) + noise(random) + (k % 977 == 5 ? NaN : 0.0);
    const auto key = [&](std::size_t k) { return first + double(k) * step; };
    std::size_t begin = 0;
    while (begin + 1 < std::size_t(count) && key(begin + 1) <= from)
        ++begin;
    std::size_t end = std::size_t(count) - 1;
    while (end > 0 && key(end - 1) >= to)
        --end;
    if (logarithmic)
        begin = std::max<std::size_t>(begin, 1);
    const std::size_t spike = begin + (end - begin) * 3 / 7;
    values[spike] = 9.0;

    std::vector<std::size_t> picked;
    UniformEnvelope(values.data(), values.size(), first, step, from, to, columns, logarithmic, picked);
    QVERIFY(!picked.empty());
    QVERIFY(std::adjacent_find(picked.begin(), picked.end(), std::greater_equal<>()) == picked.end());
    QCOMPARE(picked.front(), begin);
    QCOMPARE(picked.back(), end);
    const std::size_t n = end - begin + 1;
    QVERIFY(picked.size() == n || picked.size() <= 2 * columns + 2);
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (std::size_t k : picked)
        if (!std::isnan(values[k])) {
            low = std::min(low, values[k]);
            high = std::max(high, values[k]);
        }
    for (std::size_t k = begin; k <= end; ++k)
        if (!std::isnan(values[k]))
            QVERIFY2(values[k] >= low && values[k] <= high, qPrintable(QString::number(k)));
    QCOMPARE(high, 9.0);
    if (logarithmic)
        QVERIFY(key(picked.front()) > 0.0);
}

void TestChartData::followRange_data()
{
    QTest::addColumn<int>("span");
    QTest::addColumn<double>("oldest");
    QTest::addColumn<double>("newest");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::newRow("1 min, run younger than the span") << 0 << 0.0 << 42.0 << 0.0 << 60.0;
    QTest::newRow("1 min, run older") << 0 << 0.0 << 125.5 << 65.5 << 125.5;
    QTest::newRow("10 min") << 1 << 0.0 << 3600.0 << 3000.0 << 3600.0;
    QTest::newRow("1 h, opened late in the run") << 2 << 7000.0 << 9000.0 << 5400.0 << 9000.0;
    QTest::newRow("everything kept") << 3 << 12.0 << 90000.0 << 12.0 << 90000.0;
    QTest::newRow("everything, one frame: a minute wide") << 3 << 5.0 << 5.0 << 5.0 << 65.0;
    QTest::newRow("stored index out of the list") << 7 << 0.0 << 100.0 << 40.0 << 100.0;
}

void TestChartData::followRange()
{
    QFETCH(int, span);
    QFETCH(double, oldest);
    QFETCH(double, newest);
    QFETCH(double, lower);
    QFETCH(double, upper);
    const AxisRange range = FollowRange(TrendSpanFromIndex(span), oldest, newest);
    QCOMPARE(range.Lower, lower);
    QCOMPARE(range.Upper, upper);
}

void TestChartData::waveformTimeAxis_data()
{
    QTest::addColumn<quint32>("count");
    QTest::addColumn<double>("rate");
    QTest::newRow("default frame: 1024 samples at 1250 Hz") << 1024u << 1250.0;
    QTest::newRow("largest frame: 2^20 samples at 1250 Hz") << (1u << 20) << 1250.0;
    QTest::newRow("one channel at 50 kHz") << 65536u << 50000.0;
    QTest::newRow("no rate") << 16u << 0.0;
}

void TestChartData::waveformTimeAxis()
{
    QFETCH(quint32, count);
    QFETCH(double, rate);
    std::vector<double> times(count, -1.0);
    WaveformTimesMs(count, rate, times.data());
    QCOMPARE(times.front(), 0.0);
    if (rate == 0.0) {
        QVERIFY(std::all_of(times.begin(), times.end(), [](double t) { return t == 0.0; }));
        return;
    }
    // The last sample at (N-1)/rate, with no drift accumulated over a million steps.
    const double last = double(count - 1) / rate * 1000.0;
    QVERIFY2(std::fabs(times.back() - last) <= 1e-12 * last, qPrintable(QString::number(times.back(), 'g', 17)));
    for (std::uint32_t k : {1u, count / 2, count - 1})
        QVERIFY(std::fabs((times[k] - times[k - 1]) - 1000.0 / rate) <= 1e-9 * (1000.0 / rate) * k);
}

void TestChartData::peakMarkerIsEstimatorFrequency_data()
{
    QTest::addColumn<quint32>("n");
    QTest::addColumn<double>("frameRate");
    QTest::addColumn<double>("frequency");
    QTest::addColumn<double>("noise");
    // The demo's AC channels (50, 120, 25 Hz at 1250 Hz per channel) and sines between bins.
    QTest::newRow("demo 50 Hz, 1024 samples") << 1024u << 1250.0 << 50.0 << 0.0;
    QTest::newRow("120 Hz, 2048 samples, noisy") << 2048u << 1250.0 << 120.0 << 2e-4;
    QTest::newRow("between bins, 0.37") << 4096u << 4096.0 << 100.37 << 0.0;
    QTest::newRow("between bins, 0.5, noisy") << 4096u << 4096.0 << 250.5 << 1e-3;
    QTest::newRow("near Nyquist") << 8192u << 50000.0 << 24000.0 << 0.0;
    QTest::newRow("largest frame: 2^20 samples") << (1u << 20) << 1250.0 << 25.0 << 1e-4;
}

// A known sine through the real analyzer and estimator; the marker, computed from the amplitude
// spectrum alone (what the chart receives), names the estimator's frequency and AC value to the
// last bit, and that frequency is the sine's (within 1e-6 bin, or 0.02 bin under noise).
void TestChartData::peakMarkerIsEstimatorFrequency()
{
    QFETCH(quint32, n);
    QFETCH(double, frameRate);
    QFETCH(double, frequency);
    QFETCH(double, noise);
    SpectralChannel channel(n, frameRate);
    std::mt19937 random(11);
    std::normal_distribution<double> gauss(0.0, noise > 0.0 ? noise : 1.0);
    for (std::uint32_t i = 0; i < n; ++i)
        channel.samples[i] = 0.003 + 0.007 * std::sin(2.0 * std::numbers::pi * frequency * i / frameRate + 0.4)
            + (noise > 0.0 ? gauss(random) : 0.0);
    ChannelReading reading;
    QCOMPARE(ComputeChannel(channel.frame, "fft", "rms", 1, reading), ChannelOutcome::Computed);

    const SpectrumPeak peak = FindSpectrumPeak(channel.amplitudes.data(), n / 2,
                                               channel.fft.Descriptor().PeakHalfWidth, frameRate);
    QVERIFY(peak.Bin >= 0);
    QVERIFY2(peak.Frequency == reading.Frequency,
             qPrintable(QStringLiteral("%1 against %2").arg(peak.Frequency, 0, 'g', 17).arg(reading.Frequency, 0, 'g', 17)));
    QCOMPARE(QString::fromStdString(KilohertzText(peak.Frequency, 4)),
             QString::fromStdString(KilohertzText(reading.Frequency, 4)));
    const double binWidth = frameRate / n;
    const double tolerance = noise > 0.0 ? 0.02 : 1e-6;
    QVERIFY2(std::fabs(peak.Frequency - frequency) <= tolerance * binWidth,
             qPrintable(QString::number(peak.Frequency, 'g', 17)));
    QVERIFY(std::fabs(double(peak.Bin) - frequency / binWidth) <= 1.0);
    QCOMPARE(peak.Amplitude, channel.amplitudes[peak.Bin]);
    // The power around the peak is the estimator's too: the label's AC value is the panel's.
    QVERIFY(std::sqrt(peak.Power / channel.frame.PowerGain) == reading.AcValue);
}

// No bin above the window's half-width, or nothing around the peak: no marker, as the estimator
// finds no signal. A DC level alone is not a peak either: the search starts above its bins.
void TestChartData::peakMarkerWithoutSignal()
{
    SpectralChannel channel(1024, 1250.0);
    std::fill(channel.samples.begin(), channel.samples.end(), 0.0);
    ChannelReading reading;
    QCOMPARE(ComputeChannel(channel.frame, "fft", "rms", 1, reading), ChannelOutcome::NoSignal);
    const std::uint32_t w = channel.fft.Descriptor().PeakHalfWidth;
    QCOMPARE(FindSpectrumPeak(channel.amplitudes.data(), 512, w, 1250.0).Bin, std::int64_t(-1));
    QCOMPARE(FindSpectrumPeak(nullptr, 512, w, 1250.0).Bin, std::int64_t(-1));
    QCOMPARE(FindSpectrumPeak(channel.amplitudes.data(), w, w, 1250.0).Bin, std::int64_t(-1));

    std::fill(channel.samples.begin(), channel.samples.end(), 0.02);
    QCOMPARE(ComputeChannel(channel.frame, "fft", "rms", 0, reading), ChannelOutcome::Computed);
    const SpectrumPeak peak = FindSpectrumPeak(channel.amplitudes.data(), 512, w, 1250.0);
    QVERIFY(peak.Bin < 0 || peak.Amplitude < 1e-9 * channel.amplitudes[0]);
}

// A sine of 7 mV on a bin: after the window's coherent gain its peak reads 7 mV; the dB scale is
// relative to 1 mV and has a floor for zero.
void TestChartData::displayAmplitude()
{
    SpectralChannel channel(2048, 2048.0);
    for (std::uint32_t i = 0; i < channel.n; ++i)
        channel.samples[i] = 0.007 * std::sin(2.0 * std::numbers::pi * 300.0 * i / 2048.0 + 0.9);
    ChannelReading reading;
    QCOMPARE(ComputeChannel(channel.frame, "fft", "amp", 1, reading), ChannelOutcome::Computed);
    const double a0 = channel.fft.Descriptor().Coefs[0];
    QVERIFY(std::fabs(DisplayAmplitudeMv(channel.amplitudes[300], a0) - 7.0) <= 1e-9);
    QVERIFY(std::fabs(reading.AcValue * 1000.0 - 7.0) <= 1e-9);
    QCOMPARE(DisplayAmplitudeMv(-0.002, 0.5), 4.0);
    QCOMPARE(DisplayAmplitudeMv(0.002, 0.0), 0.0);
    QCOMPARE(DecibelsOfMv(1.0), 0.0);
    QCOMPARE(DecibelsOfMv(10.0), 20.0);
    QCOMPARE(DecibelsOfMv(0.0), DecibelFloor);
    QCOMPARE(DecibelsOfMv(1e-30), DecibelFloor);
}

QTEST_APPLESS_MAIN(TestChartData)
#include "tst_chartdata.moc"
