// Every kernel of the transform that this processor runs, not only the one it picks: each against
// the long-double reference, the same transform shared by threads with work buffers of their own,
// and the abort flag.
#include "DirectDft.h"

#include <rfft/RealTransform.h>

#include <QtTest>

#include <atomic>
#include <cfloat>
#include <thread>

Q_DECLARE_METATYPE(rfft::Kernel)

namespace {
const std::pair<const char *, rfft::Kernel> kKernels[] = {
    {"portable", rfft::Kernel::Portable},
    {"avx2", rfft::Kernel::Avx2Fma},
    {"avx512", rfft::Kernel::Avx512Vl},
};

// The bound of the transform's own test: a wide margin over eps log2 N.
long double tolerance(int bits)
{
    return 2.0L * static_cast<long double>(DBL_EPSILON) * static_cast<long double>(bits + 1);
}

void addKernelColumn()
{
    QTest::addColumn<rfft::Kernel>("kernel");
}

bool skipUnsupported(rfft::Kernel kernel)
{
    return !rfft::RealTransform::supports(kernel);
}
} // namespace

class TestFftKernels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void matchesReference_data();
    void matchesReference();
    void sharedByThreads_data();
    void sharedByThreads();
    void abortLeavesOutputUntouched_data();
    void abortLeavesOutputUntouched();
};

// Lengths that take each path of the wide kernels: the shortest they take, an odd and an even
// count of inner passes, the last pass from the table and from the oscillators (with a fine period
// of 2 at 2^14), sweeps beyond the cache blocks.
void TestFftKernels::matchesReference_data()
{
    addKernelColumn();
    QTest::addColumn<int>("bits");
    for (const auto &[name, kernel] : kKernels) {
        for (int bits : {3, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 18, 19}) {
            QTest::addRow("%s N=2^%d", name, bits) << kernel << bits;
        }
    }
}

void TestFftKernels::matchesReference()
{
    QFETCH(rfft::Kernel, kernel);
    QFETCH(int, bits);
    if (skipUnsupported(kernel)) {
        QSKIP("this processor lacks the instruction set");
    }
    const std::size_t n = std::size_t(1) << bits;
    rfft::RealTransform fft(static_cast<std::int32_t>(n), nullptr, kernel);
    for (const reference::Input input : {reference::Input::Random, reference::Input::Tone}) {
        const std::vector<double> x = reference::makeInput(input, n, 500 + bits);
        std::vector<double> f(n, 0.0);
        fft.forward(f.data(), x.data());
        const long double error = reference::relativeError(f, reference::referenceSpectrum(x));
        QVERIFY2(error <= tolerance(bits), qPrintable(QString("relative error %1, bound %2")
                                                          .arg(double(error))
                                                          .arg(double(tolerance(bits)))));
    }
}

void TestFftKernels::sharedByThreads_data()
{
    addKernelColumn();
    for (const auto &[name, kernel] : kKernels) {
        QTest::newRow(name) << kernel;
    }
}

// One transform's tables read by two threads at once, each with its own scratch, give what one
// thread alone gives, bit for bit.
void TestFftKernels::sharedByThreads()
{
    QFETCH(rfft::Kernel, kernel);
    if (skipUnsupported(kernel)) {
        QSKIP("this processor lacks the instruction set");
    }
    const std::size_t n = std::size_t(1) << 16;
    const rfft::RealTransform fft(static_cast<std::int32_t>(n), nullptr, kernel);
    const std::vector<double> x1 = reference::makeInput(reference::Input::Random, n, 1);
    const std::vector<double> x2 = reference::makeInput(reference::Input::Random, n, 2);
    std::vector<double> work(n);
    std::vector<double> alone1(n);
    std::vector<double> alone2(n);
    fft.forward(alone1.data(), x1.data(), work.data());
    fft.forward(alone2.data(), x2.data(), work.data());

    std::vector<double> f1(n);
    std::vector<double> f2(n);
    auto run = [&fft, n](const std::vector<double> &x, std::vector<double> &f) {
        std::vector<double> own(n);
        for (int round = 0; round < 20; ++round) {
            fft.forward(f.data(), x.data(), own.data());
        }
    };
    std::thread other(run, std::cref(x2), std::ref(f2));
    run(x1, f1);
    other.join();
    QVERIFY(f1 == alone1);
    QVERIFY(f2 == alone2);
}

void TestFftKernels::abortLeavesOutputUntouched_data()
{
    addKernelColumn();
    for (const auto &[name, kernel] : kKernels) {
        QTest::newRow(name) << kernel;
    }
}

void TestFftKernels::abortLeavesOutputUntouched()
{
    QFETCH(rfft::Kernel, kernel);
    if (skipUnsupported(kernel)) {
        QSKIP("this processor lacks the instruction set");
    }
    std::atomic<bool> abort{true};
    const std::size_t n = std::size_t(1) << 15;
    rfft::RealTransform fft(static_cast<std::int32_t>(n), &abort, kernel);
    const std::vector<double> x = reference::makeInput(reference::Input::Random, n, 9);
    std::vector<double> f(n, 123.0);
    fft.forward(f.data(), x.data());
    QVERIFY(std::all_of(f.begin(), f.end(), [](double v) { return v == 123.0; }));
    abort = false;
    fft.forward(f.data(), x.data());
    QVERIFY(std::any_of(f.begin(), f.end(), [](double v) { return v != 123.0; }));
}

QTEST_APPLESS_MAIN(TestFftKernels)
#include "tst_fftkernels.moc"
