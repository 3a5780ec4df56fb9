// Our forward transform against FFTW's real-to-complex transform (FFTW_MEASURE, planning not
// timed), one thread, N = 2^10 ... 2^24. Run with --benchmark_repetitions=N for medians; the ratio
// table at the end is ours / FFTW.
#include "RatioReporter.h"

#include <rfft/RealTransform.h>

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <memory>
#include <random>
#include <vector>

namespace {
// Buffers from fftw_malloc must go back through fftw_free, so unique_ptr uses this deleter instead
// of delete[].
struct FftwFree {
    void operator()(void *p) const { fftw_free(p); }
};
using FftwDoubles = std::unique_ptr<double[], FftwFree>;

FftwDoubles fftwDoubles(std::size_t n)
{
    // fftw_malloc aligns the block for FFTW's SIMD code, and both FFTW arrays come from here.
    return FftwDoubles(static_cast<double *>(fftw_malloc(n * sizeof(double))));
}

void fillRandom(double *x, std::size_t n)
{
    // The seed is fixed, so every benchmark and every run transforms the same values in [-1, 1).
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = dist(rng);
    }
}

// The transform object is built outside the timed loop, so only forward(f, x) is measured.
void RunRfft(benchmark::State &state, rfft::Kernel kernel)
{
    const auto n = static_cast<std::int32_t>(state.range(0));
    rfft::RealTransform fft(n, nullptr, kernel);
    std::vector<double> x(static_cast<std::size_t>(n));
    std::vector<double> f(static_cast<std::size_t>(n));
    fillRandom(x.data(), x.size());
    for (auto _ : state) {
        fft.forward(f.data(), x.data());
        // These two calls stop the compiler from dropping a transform whose output is never read.
        benchmark::DoNotOptimize(f.data());
        benchmark::ClobberMemory();
    }
    // One item is one input sample, so items per second can be compared across sizes.
    state.SetItemsProcessed(state.iterations() * n);
}

// The kernel this processor picks, and the portable one that every processor runs.
void BM_Rfft(benchmark::State &state)
{
    RunRfft(state, rfft::RealTransform::best_kernel());
}

void BM_RfftPortable(benchmark::State &state)
{
    RunRfft(state, rfft::Kernel::Portable);
}

void BM_Fftw(benchmark::State &state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    FftwDoubles x = fftwDoubles(n);
    // A real-to-complex transform of n values gives n/2 + 1 complex outputs. For n = 1024 that is
    // 513 complex values, or 1026 doubles.
    FftwDoubles out = fftwDoubles(n + 2);
    // FFTW_MEASURE runs trial transforms that overwrite x, which is why x is filled only after
    // planning.
    fftw_plan plan =
        fftw_plan_dft_r2c_1d(static_cast<int>(n), x.get(), reinterpret_cast<fftw_complex *>(out.get()), FFTW_MEASURE);
    fillRandom(x.get(), n);
    for (auto _ : state) {
        fftw_execute(plan);
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

// Doubling from 2^10 to 2^24 gives 15 sizes for each of the three benchmarks.
BENCHMARK(BM_Rfft)->RangeMultiplier(2)->Range(1 << 10, 1 << 24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RfftPortable)->RangeMultiplier(2)->Range(1 << 10, 1 << 24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fftw)->RangeMultiplier(2)->Range(1 << 10, 1 << 24)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Each pair names ours first and FFTW second, which matches the ours / FFTW ratio table.
    RatioReporter reporter(std::vector<RatioReporter::Pair>{{"BM_Rfft", "BM_Fftw"}, {"BM_RfftPortable", "BM_Fftw"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
