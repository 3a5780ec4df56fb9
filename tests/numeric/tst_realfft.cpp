/*
 * Checks window generation, the window descriptor and its gains, abort handling, length changes,
 * amplitude spectra and peak search. Each cosine-sum window is compared with its closed form
 * evaluated in long double from the descriptor's own coefficients. kTable, indexed by window type,
 * gives the expected term count, main-lobe bins, peak half-width and ENBW. Spectra are checked
 * against the known lines of a windowed cosine or constant, and FindPeak against hand-made
 * amplitude lists whose outcome depends on the descriptor's half-width.
 */
#include "DirectDft.h"
#include "RealFft.h"

#include <QtTest>

#include <atomic>
#include <cfloat>
#include <limits>
#include <thread>

namespace {
// The window as its closed form, in long double.
long double closedForm(const double *a, int terms, std::uint32_t i, std::uint32_t n)
{
    // Sums a_k cos(2πki/N) over the first `terms` coefficients, the periodic form whose peak falls
    // at i = N/2.
    long double w = 0.0L;
    for (int k = 0; k < terms; ++k) {
        w += static_cast<long double>(a[k])
            * std::cos(2.0L * std::numbers::pi_v<long double> * k * i / static_cast<long double>(n));
    }
    return w;
}

// One expected descriptor per window type: term count, main-lobe bins, peak half-width and
// equivalent noise bandwidth.
struct TableRow {
    int terms;
    std::uint32_t k;
    std::uint32_t w;
    double enbw;
};

// Indexed directly by the window type number; windowMatchesClosedForm reads rows 1 to 8, and type
// 9 has no row.
const TableRow kTable[9] = {{1, 1, 1, 1.0},     {2, 2, 15, 1.5},     {2, 3, 15, 1.36},
                            {3, 3, 15, 1.73},   {3, 3, 15, 1.70371}, {4, 4, 4, 1.97611},
                            {5, 5, 5, 2.21535}, {7, 7, 7, 2.63025},  {9, 9, 9, 2.98588}};
} // namespace

class TestRealFft : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowMatchesClosedForm_data();
    void windowMatchesClosedForm();
    void hannOfEight();
    void unknownTypeWritesNothing();
    void abortStopsWindowGeneration();
    void lengthChanges();
    void amplitudeSpectrumOfWindowedCosine();
    void amplitudeSpectrumOfConstant();
    void singleSample();
    void missingBuffersAreRefused();
    void peakSearch_data();
    void peakSearch();
};

void TestRealFft::windowMatchesClosedForm_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<quint32>("n");
    for (int type = 1; type <= 8; ++type) {
        for (quint32 n : {16u, 64u, 1000u, 4096u}) {
            QTest::addRow("type %d N=%u", type, n) << type << n;
        }
    }
}

// Values, descriptor and both gains of every cosine-sum window.
void TestRealFft::windowMatchesClosedForm()
{
    QFETCH(int, type);
    QFETCH(quint32, n);
    std::vector<double> w(n + 16, -7.0);
    WindowDescriptor d;
    std::fill(std::begin(d.Coefs), std::end(d.Coefs), 9.0);
    MakeWindow(type, w.data(), n, d, nullptr);

    const TableRow &row = kTable[type];
    QCOMPARE(int(d.TermCount), row.terms);
    QCOMPARE(d.MainLobeBins, row.k);
    QCOMPARE(d.PeakHalfWidth, row.w);
    QCOMPARE(d.Enbw, row.enbw);
    for (int k = row.terms; k < WindowCoefSlots; ++k) {
        QCOMPARE(d.Coefs[k], 0.0);
    }

    long double sum = 0.0L;
    long double squares = 0.0L;
    for (quint32 i = 0; i < n; ++i) {
        const long double expected = closedForm(d.Coefs, d.TermCount, i, n);
        QVERIFY2(
            std::fabs(w[i] - expected) <= 8 * DBL_EPSILON,
            qPrintable(
                QString("i=%1 got %2 expected %3").arg(i).arg(w[i], 0, 'g', 17).arg(double(expected), 0, 'g', 17)));
        sum += w[i];
        squares += static_cast<long double>(w[i]) * w[i];
    }
    QCOMPARE(w[n], -7.0);
    // The coefficients are normalised so the centre sample is 1.
    QVERIFY(std::fabs(w[n / 2] - 1.0) <= 4 * DBL_EPSILON);
    // The gains equal the sums they stand for once N exceeds M - 1 and 2 (M - 1) respectively.
    QVERIFY(std::fabs(CoherentSum(d, n) - sum) <= 4 * DBL_EPSILON * n);
    // The squared window has cosine terms up to 2(M - 1), which alias onto the mean when N ≤ 2(M -
    // 1). For the nine-term row at N = 16, 2 × 8 = 16 is not below N, so the check is skipped.
    if (n > 2u * (row.terms - 1)) {
        QVERIFY(std::fabs(PowerGain(d) - squares / n) <= 4 * DBL_EPSILON);
    }
}

void TestRealFft::hannOfEight()
{
    double w[8];
    WindowDescriptor d;
    MakeWindow(wtHann, w, 8, d, nullptr);
    // Hann is 0.5 - 0.5 cos(2πi/8).
    const double expected[8] = {0.0, 0.14644660940672624, 0.5, 0.85355339059327373,
                                1.0, 0.85355339059327373, 0.5, 0.14644660940672624};
    for (int i = 0; i < 8; ++i) {
        QVERIFY(std::fabs(w[i] - expected[i]) <= 2 * DBL_EPSILON);
    }
    // Coherent sum 8 × 0.5 = 4; power gain a0² + a1²/2 = 0.25 + 0.125 = 0.375.
    QCOMPARE(CoherentSum(d, 8), 4.0);
    QCOMPARE(PowerGain(d), 0.375);
}

void TestRealFft::unknownTypeWritesNothing()
{
    std::vector<double> w(32, 5.0);
    WindowDescriptor d;
    // A valid window first fills the descriptor, so the zeroing by the unknown type 9 becomes
    // observable.
    MakeWindow(wtCosineSum5, w.data(), 32, d, nullptr);
    std::fill(w.begin(), w.end(), 5.0);
    MakeWindow(9, w.data(), 32, d, nullptr);
    QVERIFY(std::all_of(w.begin(), w.end(), [](double v) { return v == 5.0; }));
    QCOMPARE(d.MainLobeBins, 0u);
    QCOMPARE(d.PeakHalfWidth, 0u);
    QCOMPARE(d.Enbw, 0.0);
    QCOMPARE(int(d.TermCount), 0);
    QCOMPARE(d.Coefs[0], 0.0);

    // The rectangular window is all ones with gains 1 per sample.
    MakeWindow(wtRectangular, w.data(), 32, d, nullptr);
    QVERIFY(std::all_of(w.begin(), w.end(), [](double v) { return v == 1.0; }));
    QCOMPARE(CoherentSum(d, 32), 32.0);
    QCOMPARE(PowerGain(d), 1.0);
}

void TestRealFft::abortStopsWindowGeneration()
{
    // 2^24 samples take long enough that the flag can be raised while generation is still running.
    const std::uint32_t n = 1u << 24;
    std::vector<double> w(n, -1.0);
    WindowDescriptor d;
    std::atomic<bool> abort{true};
    // With the flag already raised, no sample is written, yet the descriptor is still filled in.
    MakeWindow(wtCosineSum5, w.data(), n, d, &abort);
    QVERIFY(std::all_of(w.begin(), w.end(), [](double v) { return v == -1.0; }));
    QCOMPARE(int(d.TermCount), 5);

    // Raised while the window is generated: the chunk in progress completes, the tail is left.
    bool stoppedEarly = false;
    // Up to five attempts, because the worker may finish before the flag is raised.
    for (int attempt = 0; attempt < 5 && !stoppedEarly; ++attempt) {
        abort = false;
        std::atomic<bool> started{false};
        // The started flag keeps the main thread from raising abort before the worker has begun.
        std::thread worker([&] {
            started = true;
            MakeWindow(wtCosineSum5, w.data(), n, d, &abort);
        });
        while (!started) {
            std::this_thread::yield();
        }
        abort = true;
        worker.join();
        // An untouched last sample proves that this attempt stopped before the end.
        stoppedEarly = w[n - 1] == -1.0;
    }
    QVERIFY(stoppedEarly);
    // Whole chunks: every value is either generated or untouched, the border on a chunk edge.
    const auto firstUntouched = std::find(w.begin(), w.end(), -1.0) - w.begin();
    // The first untouched sample lies on a multiple of 0x40000, so generation stops only between
    // whole chunks.
    QCOMPARE(firstUntouched % 0x40000, 0);
    QVERIFY(std::all_of(w.begin() + firstUntouched, w.end(), [](double v) { return v == -1.0; }));
}

void TestRealFft::lengthChanges()
{
    std::atomic<bool> abort{false};
    TREALFFT fft(64, &abort);
    const rfft::RealTransform *engine = fft.Fft();
    QVERIFY(engine != nullptr);
    // A zero length is refused, and the old engine and length stay in place.
    QVERIFY(!fft.SetLength(0));
    QCOMPARE(fft.Fft(), engine);
    QCOMPARE(fft.Length(), 64u);
    // Setting the current length succeeds and keeps the same engine object.
    QVERIFY(fft.SetLength(64));
    QCOMPARE(fft.Fft(), engine);
    // 100 is refused, while 64 and 1024 are accepted.
    QVERIFY(!fft.SetLength(100));
    QCOMPARE(fft.Length(), 64u);

    QVERIFY(fft.SetLength(1024));
    QCOMPARE(fft.Length(), 1024u);
    QCOMPARE(fft.Fft()->get_length(), 1024);
    // The new engine still honours the abort flag.
    std::vector<double> x(1024, 1.0);
    std::vector<double> f(1024, 3.0);
    // Transform still returns true when the flag is raised but leaves f unchanged, so its return
    // value does not report an abort.
    abort = true;
    QVERIFY(fft.Transform(x.data(), f.data()));
    QVERIFY(std::all_of(f.begin(), f.end(), [](double v) { return v == 3.0; }));
    abort = false;
    QVERIFY(fft.Transform(x.data(), f.data()));
    // Bin 0 is the sum of 1024 ones.
    QCOMPARE(f[0], 1024.0);
}

// A windowed cosine of amplitude U exactly on bin m: A[m] = U a0, A[m +- k] = U |a_k| / 2.
void TestRealFft::amplitudeSpectrumOfWindowedCosine()
{
    const std::uint32_t n = 1024;
    const double u = 0.8;
    const int m = 100;
    TREALFFT fft(n, nullptr);
    std::vector<double> w(n);
    fft.MakeWindow(w.data(), wtCosineSum5);
    std::vector<double> x(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        // The phase offset of 0.3 must not change the amplitudes.
        x[i] = u * std::cos(2.0 * std::numbers::pi * m * i / n + 0.3);
    }
    std::vector<double> f(n);
    std::vector<double> a(n / 2);
    fft.ApplyWindow(x.data(), w.data());
    QVERIFY(fft.Transform(x.data(), f.data()));
    QVERIFY(fft.CalcAmplitudeSpectr(f.data(), a.data()));
    const WindowDescriptor &d = fft.Descriptor();
    QVERIFY(std::fabs(a[m] - u * d.Coefs[0]) < 1e-14);
    for (int k = 1; k < 5; ++k) {
        QVERIFY(std::fabs(a[m + k] - u * std::fabs(d.Coefs[k]) / 2) < 1e-14);
        QVERIFY(std::fabs(a[m - k] - u * std::fabs(d.Coefs[k]) / 2) < 1e-14);
    }
    // Five coefficients reach only ±4 bins, so bins m ± 5 are empty.
    QVERIFY(a[m + 5] < 1e-14 && a[m - 5] < 1e-14);
    // The window's peak bin is the cosine's bin.
    QCOMPARE(fft.FindPeak(a.data(), -67108864.0), m);
}

void TestRealFft::amplitudeSpectrumOfConstant()
{
    const std::uint32_t n = 256;
    TREALFFT fft(n, nullptr);
    std::vector<double> w(n);
    fft.MakeWindow(w.data(), wtCosineSum7);
    std::vector<double> x(n, -2.0);
    std::vector<double> f(n);
    std::vector<double> a(n / 2);
    fft.ApplyWindow(x.data(), w.data());
    fft.Transform(x.data(), f.data());
    fft.CalcAmplitudeSpectr(f.data(), a.data());
    const WindowDescriptor &d = fft.Descriptor();
    // Bin 0 keeps the sign of the constant, -2 a0, while the other bins hold magnitudes.
    QVERIFY(std::fabs(a[0] - (-2.0) * d.Coefs[0]) < 1e-14);
    for (int k = 1; k < 7; ++k) {
        // Bin k collects both sidelobes of the zero-frequency line: twice 2|a_k|/2, which gives
        // 2|a_k|.
        QVERIFY(std::fabs(a[k] - 2.0 * std::fabs(d.Coefs[k])) < 1e-14);
    }
}

void TestRealFft::singleSample()
{
    // A one-point transform is the identity, and its amplitude is the value itself.
    TREALFFT fft(1, nullptr);
    const double x[1] = {0.25};
    double f[1] = {};
    double a[1] = {};
    QVERIFY(fft.Transform(x, f));
    QCOMPARE(f[0], 0.25);
    QVERIFY(fft.CalcAmplitudeSpectr(f, a));
    QCOMPARE(a[0], 0.25);
    // No bin of a one-bin spectrum is searched, so FindPeak gives -1.
    QCOMPARE(fft.FindPeak(a, -67108864.0), -1);
}

void TestRealFft::missingBuffersAreRefused()
{
    double buffer[8] = {};
    // A zero length builds no engine, and both calls then return false.
    TREALFFT empty(0, nullptr);
    QVERIFY(empty.Fft() == nullptr);
    QVERIFY(!empty.Transform(buffer, buffer + 4));
    QVERIFY(!empty.CalcAmplitudeSpectr(buffer, buffer + 4));
    TREALFFT fft(4, nullptr);
    // A null input or output buffer is refused with false.
    QVERIFY(!fft.Transform(nullptr, buffer));
    QVERIFY(!fft.Transform(buffer, nullptr));
    QVERIFY(!fft.CalcAmplitudeSpectr(nullptr, buffer));
    QVERIFY(!fft.CalcAmplitudeSpectr(buffer, nullptr));
}

void TestRealFft::peakSearch_data()
{
    QTest::addColumn<quint32>("n");
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<double>>("amplitudes");
    QTest::addColumn<double>("floor");
    QTest::addColumn<int>("expected");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Sixteen equal values with the five-term window's half-width of 5: the search starts at bin 5
    // and keeps the lowest of the equal values.
    QTest::newRow("all equal from W on") << 32u << int(wtCosineSum5) << QList<double>(16, 0.5) << -67108864.0 << 5;
    // With N = 8 only N/2 = 4 bins exist, so a half-width of 5 or 4 leaves nothing to search and
    // the result is -1.
    QTest::newRow("W above N/2") << 8u << int(wtCosineSum5) << QList<double>(4, 1.0) << -67108864.0 << -1;
    QTest::newRow("W equal to N/2") << 8u << int(wtBlackmanNuttall) << QList<double>(4, 1.0) << -67108864.0 << -1;
    // The 9s below bin 5 are skipped, and the maximum of 3 at bin 7 is found.
    QTest::newRow("bins below W ignored")
        << 32u << int(wtCosineSum5) << QList<double>{9, 9, 9, 9, 9, 1, 2, 3, 2, 1, 0, 0, 0, 0, 0, 0} << -67108864.0
        << 7;
    // Bins 5, 7 and 8 all hold 4, and the lowest index wins.
    QTest::newRow("lowest of equal maxima")
        << 32u << int(wtBlackmanNuttall) << QList<double>{0, 0, 0, 0, 1, 4, 2, 4, 4, 0, 0, 0, 0, 0, 0, 0} << 0.0 << 5;
    // NaN at bins 4 and 6 never becomes the peak; the 1 at bin 5 does.
    QTest::newRow("NaN never kept") << 16u << int(wtBlackmanNuttall) << QList<double>{0, 0, 0, 0, nan, 1, nan, 0}
                                    << -1.0 << 5;
    // The values of -6.1e7 lie above the floor that is passed, yet the result is -1, so the floor
    // in use is higher than the one given.
    QTest::newRow("floor never below -6e7")
        << 16u << int(wtBlackmanNuttall) << QList<double>(8, -61000000.0) << -67108864.0 << -1;
    // The largest value, 3, is below the floor of 5.
    QTest::newRow("given floor above values")
        << 16u << int(wtBlackmanNuttall) << QList<double>{0, 0, 0, 0, 1, 2, 3, 2} << 5.0 << -1;
}

void TestRealFft::peakSearch()
{
    QFETCH(quint32, n);
    QFETCH(int, type);
    QFETCH(QList<double>, amplitudes);
    QFETCH(double, floor);
    QFETCH(int, expected);
    TREALFFT fft(n, nullptr);
    // A null buffer is given; the search reads only the descriptor's half-width.
    fft.MakeWindow(nullptr, type);
    QCOMPARE(fft.FindPeak(amplitudes.constData(), floor), expected);
}

QTEST_APPLESS_MAIN(TestRealFft)
#include "tst_realfft.moc"
