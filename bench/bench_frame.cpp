// One whole frame of sixteen channels. First the estimators alone, per channel on samples copied
// out of the interleaved frame:
//  - spectral: window, transform, amplitude spectrum, peak search and the AC estimate, ours
//    against the same pipeline on FFTW's real-to-complex transform; or
//  - time domain: the window-weighted mean and deviation, against a plain loop that only reads
//    the same samples and window (the memory-bandwidth floor).
// Then the acquisition worker's own frame (TMultimeterRun), which holds the frame channel after
// channel: its conversion of the raw words against the library's conversion alone, its
// time-domain frame against one read of the frame, its spectral frame against the single-thread
// FFTW pipeline that copies the channels out of the interleaved frame first, and both from the
// raw words (conversion included on either side). The worker's frames are timed on the wall
// clock: they may use more than one thread.
// Run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true for medians;
// the ratio tables at the end are ours / reference. The over-range detection (the extremes of each
// channel, which the worker takes while it converts) is timed against the conversion it rides on.
#include "RatioReporter.h"

#include "ChannelEstimators.h"
#include "Multimeter.h"
#include "OverRange.h"
#include "RealFft.h"
#include "qvxmapi.h"
#include "qvxmodel.h"

#include <benchmark/benchmark.h>
#include <rfft/Simd.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {
constexpr int kChannels = 16;
constexpr double kFrameRate = 100000.0;

struct FftwFree {
    void operator()(void *p) const { fftw_free(p); }
};

// The frame and the per-run buffers of the worker.
struct Frame {
    explicit Frame(std::uint32_t length)
        : n(length), data(static_cast<std::size_t>(n) * kChannels), channel(n + 16), window(n + 16)
    {
        std::mt19937_64 rng(7);
        std::normal_distribution<double> noise(0.0, 1e-4);
        for (std::uint32_t k = 0; k < n; ++k) {
            for (int c = 0; c < kChannels; ++c) {
                const double f = 1000.0 + 137.0 * c;
                data[c + kChannels * static_cast<std::size_t>(k)] =
                    0.01 * std::sin(2.0 * std::numbers::pi * f * k / kFrameRate) + noise(rng);
            }
        }
    }

    void copyChannel(int c)
    {
        const double *src = data.data() + c;
        for (std::uint32_t k = 0; k < n; ++k) {
            channel[k] = src[kChannels * static_cast<std::size_t>(k)];
        }
    }

    std::uint32_t n;
    std::vector<double> data;
    std::vector<double> channel;
    std::vector<double> window;
};

void BM_SpectralFrame(benchmark::State &state)
{
    const auto n = static_cast<std::uint32_t>(state.range(0));
    Frame frame(n);
    std::atomic<bool> terminated{false};
    TREALFFT fft(n, &terminated);
    fft.MakeWindow(frame.window.data(), wtCosineSum5);
    std::vector<double> spectrum(n + 16);
    std::vector<double> amplitudes(n / 2 + 16);
    ChannelFrame input;
    input.Samples = frame.channel.data();
    input.Window = frame.window.data();
    input.Length = n;
    input.PowerGain = PowerGain(fft.Descriptor());
    input.FrameRate = kFrameRate;
    input.Analyzer = &fft;
    input.Spectrum = spectrum.data();
    input.Amplitudes = amplitudes.data();
    input.Terminated = &terminated;
    ChannelReading readings[kChannels];
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            frame.copyChannel(c);
            ComputeChannel(input, "fft", "rms", 1, readings[c]);
        }
        benchmark::DoNotOptimize(readings);
    }
}

void BM_SpectralFrameFftw(benchmark::State &state)
{
    const auto n = static_cast<std::uint32_t>(state.range(0));
    Frame frame(n);
    WindowDescriptor descriptor;
    MakeWindow(wtCosineSum5, frame.window.data(), n, descriptor, nullptr);
    const double powerGain = PowerGain(descriptor);
    std::unique_ptr<double[], FftwFree> samples(fftw_alloc_real(n));
    std::unique_ptr<fftw_complex[], FftwFree> spectrum(fftw_alloc_complex(n / 2 + 1));
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), samples.get(), spectrum.get(), FFTW_MEASURE);
    std::vector<double> amplitudes(n / 2 + 16);
    const std::uint32_t half = n / 2;
    const std::int64_t w = descriptor.PeakHalfWidth;
    ChannelReading readings[kChannels];
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            frame.copyChannel(c);
            const double *x = frame.channel.data();
            const double *win = frame.window.data();
            double *s = samples.get();
            for (std::uint32_t i = 0; i < n; ++i) {
                s[i] = win[i] * x[i];
            }
            fftw_execute(plan);
            const fftw_complex *f = spectrum.get();
            amplitudes[0] = f[0][0] / n;
            for (std::uint32_t k = 1; k < half; ++k) {
                amplitudes[k] = std::sqrt(f[k][0] * f[k][0] + f[k][1] * f[k][1]) / half;
            }
            std::int64_t peak = -1;
            double best = -60000000.0;
            for (std::uint32_t k = static_cast<std::uint32_t>(w); k < half; ++k) {
                if (amplitudes[k] > best) {
                    best = amplitudes[k];
                    peak = k;
                }
            }
            double e = 0.0;
            double m = 0.0;
            for (std::int64_t i = peak - w; peak >= 0 && i < peak + w; ++i) {
                if (i > w && i < half) {
                    const double p = 0.5 * amplitudes[i] * amplitudes[i];
                    e += p;
                    m += i * p;
                }
            }
            readings[c].AcValue = std::sqrt(e / powerGain);
            readings[c].Frequency = m / e * kFrameRate / n;
        }
        benchmark::DoNotOptimize(readings);
    }
    fftw_destroy_plan(plan);
}

void BM_TimeDomainFrame(benchmark::State &state)
{
    const auto n = static_cast<std::uint32_t>(state.range(0));
    Frame frame(n);
    WindowDescriptor descriptor;
    MakeWindow(wtCosineSum5, frame.window.data(), n, descriptor, nullptr);
    ChannelFrame input;
    input.Samples = frame.channel.data();
    input.Window = frame.window.data();
    input.Length = n;
    input.CoherentSum = CoherentSum(descriptor, n);
    ChannelReading readings[kChannels];
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            frame.copyChannel(c);
            ComputeChannel(input, "sum", "rms", 1, readings[c]);
        }
        benchmark::DoNotOptimize(readings);
    }
}

// The time-domain estimator alone on a channel already copied out, against the bandwidth floor.
void BM_TimeDomainEstimator(benchmark::State &state)
{
    const auto n = static_cast<std::uint32_t>(state.range(0));
    Frame frame(n);
    frame.copyChannel(0);
    WindowDescriptor descriptor;
    MakeWindow(wtCosineSum5, frame.window.data(), n, descriptor, nullptr);
    ChannelFrame input;
    input.Samples = frame.channel.data();
    input.Window = frame.window.data();
    input.Length = n;
    input.CoherentSum = CoherentSum(descriptor, n);
    ChannelReading reading;
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            ComputeChannel(input, "sum", "rms", 1, reading);
            benchmark::DoNotOptimize(reading);
        }
    }
}

using rfft::v2d;

// Reads the samples and the window once and adds them up: nothing can read them faster.
void BM_MemoryBandwidth(benchmark::State &state)
{
    const auto n = static_cast<std::uint32_t>(state.range(0));
    Frame frame(n);
    frame.copyChannel(0);
    MakeWindow(wtCosineSum5, frame.window.data(), n, *std::make_unique<WindowDescriptor>(), nullptr);
    const double *x = frame.channel.data();
    const double *w = frame.window.data();
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            v2d s0{}, s1{}, s2{}, s3{};
            for (std::uint32_t i = 0; i + 8 <= n; i += 8) {
                v2d a, b, d, e, g, h, k, l;
                __builtin_memcpy(&a, x + i, 16);
                __builtin_memcpy(&b, x + i + 2, 16);
                __builtin_memcpy(&d, x + i + 4, 16);
                __builtin_memcpy(&e, x + i + 6, 16);
                __builtin_memcpy(&g, w + i, 16);
                __builtin_memcpy(&h, w + i + 2, 16);
                __builtin_memcpy(&k, w + i + 4, 16);
                __builtin_memcpy(&l, w + i + 6, 16);
                s0 += a + g;
                s1 += b + h;
                s2 += d + k;
                s3 += e + l;
            }
            const v2d s = (s0 + s1) + (s2 + s3);
            benchmark::DoNotOptimize(s);
        }
    }
}

// A module record as the set-up leaves it for sixteen channels on the 70 mV range, and the frame
// as the module's raw words: what the library's conversion needs, without a server.
struct RawFrame {
    explicit RawFrame(const Frame &frame) : words(frame.data.size() * qvx::model::kWordsPerValue)
    {
        QVXM_Init(&module);
        module.ChannelCount = kChannels;
        module.WordsPerFrame = kChannels * qvx::model::kWordsPerValue;
        for (int p = 0; p < kChannels; ++p) {
            module.ChannelTable[p].Channel = std::uint8_t(p);
            module.ChannelTable[p].Range = 1;
        }
        const qvx::model::CoefficientArea area = qvx::model::defaultCoefficientArea(1);
        std::memcpy(module.CoefficientArea, area.data(), area.size());
        module.Configured = 1;
        const qvx::model::CoefPair adc = qvx::model::coefPair(area, 1);
        for (std::size_t i = 0; i < frame.data.size(); ++i) {
            bool clipped = false;
            const std::int32_t code = qvx::model::codeOf(frame.data[i] * 1000.0, 1, adc, clipped);
            qvx::model::packValue(code, std::uint8_t(i % kChannels), 0, words.data() + 2 * i);
        }
    }
    TQVXM module{};
    std::vector<std::uint32_t> words;
};

// The worker's run on the frame's raw words, as TMultimeterRun holds it.
std::unique_ptr<TMultimeterRun> WorkerRun(std::uint32_t n, const char *method, const RawFrame &raw)
{
    TFrameGeometry g;
    g.ActiveChannels = kChannels;
    g.SamplesPerChannel = n;
    g.TotalValues = n * kChannels;
    g.RecvWords = std::uint32_t(raw.words.size());
    g.FrameRate = kFrameRate;
    g.AdcRate = kFrameRate * kChannels;
    g.CalcMethod = QString::fromLatin1(method);
    for (int c = 0; c < kChannels; ++c)
        g.ChannelPos[c] = std::uint16_t(c);
    TAcquisitionRequest request;
    request.AmplitudeType = QStringLiteral("rms");
    request.Method.fill(1);
    request.Range.fill(1);
    auto run = std::make_unique<TMultimeterRun>();
    run->Assign(request, g);
    if (!run->Allocate(nullptr).isEmpty())
        std::abort();
    std::copy(raw.words.begin(), raw.words.end(), run->RcvBuffer.get());
    return run;
}

// The conversion of the raw words as the worker makes it (channel after channel), against the
// library's conversion of the whole frame into the interleaved order it gives.
void BM_WorkerConvert(benchmark::State &state)
{
    const auto n = static_cast<std::uint32_t>(state.range(0));
    RawFrame raw{Frame(n)};
    const auto run = WorkerRun(n, "sum", raw);
    for (auto _ : state) {
        if (!run->Convert(raw.module))
            std::abort();
        benchmark::DoNotOptimize(run->Data.get());
        benchmark::ClobberMemory();
    }
}

void BM_LibraryConvert(benchmark::State &state)
{
    const auto n = static_cast<std::uint32_t>(state.range(0));
    RawFrame raw{Frame(n)};
    std::vector<double> data(std::size_t(n) * kChannels);
    for (auto _ : state) {
        std::uint32_t count = std::uint32_t(raw.words.size());
        if (QVXM_ProcessData(&raw.module, raw.words.data(), data.data(), &count, nullptr, nullptr, 0) != QVX_OK)
            std::abort();
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
}

// The worker's time-domain frame on the converted frame.
void BM_WorkerTimeDomainFrame(benchmark::State &state)
{
    const auto n = static_cast<std::uint32_t>(state.range(0));
    RawFrame raw{Frame(n)};
    const auto run = WorkerRun(n, "sum", raw);
    run->Convert(raw.module);
    TFrameReadings readings;
    for (auto _ : state) {
        run->ComputeFrame(readings, nullptr);
        benchmark::DoNotOptimize(readings);
    }
}

// The worker's spectral frame on the converted frame: each channel windowed out of it, then
// transformed.
void BM_WorkerSpectralFrame(benchmark::State &state)
{
    const auto n = static_cast<std::uint32_t>(state.range(0));
    RawFrame raw{Frame(n)};
    const auto run = WorkerRun(n, "fft", raw);
    run->Convert(raw.module);
    TFrameReadings readings;
    for (auto _ : state) {
        run->ComputeFrame(readings, nullptr);
        benchmark::DoNotOptimize(readings);
    }
}

// The same from the raw words: conversion and frame.
void BM_WorkerSpectralFromWords(benchmark::State &state)
{
    const auto n = static_cast<std::uint32_t>(state.range(0));
    RawFrame raw{Frame(n)};
    const auto run = WorkerRun(n, "fft", raw);
    TFrameReadings readings;
    for (auto _ : state) {
        run->Convert(raw.module);
        run->ComputeFrame(readings, nullptr);
        benchmark::DoNotOptimize(readings);
    }
}

// The spectral pipeline on FFTW in one thread, per channel from a copy of the whole frame made in
// one sweep (as the worker made it before it held the frame channel after channel); with the
// library's conversion of the whole frame in front when `fromWords`.
void SpectralFrameFftw(benchmark::State &state, bool fromWords)
{
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const Frame frame(n);
    RawFrame raw(frame);
    std::vector<double> data = frame.data;
    std::vector<double> channels(frame.data.size());
    WindowDescriptor descriptor;
    std::vector<double> window(n);
    MakeWindow(wtCosineSum5, window.data(), n, descriptor, nullptr);
    const double powerGain = PowerGain(descriptor);
    std::unique_ptr<double[], FftwFree> samples(fftw_alloc_real(n));
    std::unique_ptr<fftw_complex[], FftwFree> spectrum(fftw_alloc_complex(n / 2 + 1));
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), samples.get(), spectrum.get(), FFTW_MEASURE);
    std::vector<double> amplitudes(n / 2 + 16);
    const std::uint32_t half = n / 2;
    const std::int64_t w = descriptor.PeakHalfWidth;
    ChannelReading readings[kChannels];
    for (auto _ : state) {
        if (fromWords) {
            std::uint32_t count = std::uint32_t(raw.words.size());
            if (QVXM_ProcessData(&raw.module, raw.words.data(), data.data(), &count, nullptr, nullptr, 0) != QVX_OK)
                std::abort();
        }
        CopyOutChannels(data.data(), kChannels, n, channels.data());
        for (int c = 0; c < kChannels; ++c) {
            const double *x = channels.data() + std::size_t(c) * n;
            double *s = samples.get();
            for (std::uint32_t i = 0; i < n; ++i) {
                s[i] = window[i] * x[i];
            }
            fftw_execute(plan);
            const fftw_complex *f = spectrum.get();
            amplitudes[0] = f[0][0] / n;
            for (std::uint32_t k = 1; k < half; ++k) {
                amplitudes[k] = std::sqrt(f[k][0] * f[k][0] + f[k][1] * f[k][1]) / half;
            }
            std::int64_t peak = -1;
            double best = -60000000.0;
            for (std::uint32_t k = static_cast<std::uint32_t>(w); k < half; ++k) {
                if (amplitudes[k] > best) {
                    best = amplitudes[k];
                    peak = k;
                }
            }
            double e = 0.0;
            double m = 0.0;
            for (std::int64_t i = peak - w; peak >= 0 && i < peak + w; ++i) {
                if (i > w && i < half) {
                    const double p = 0.5 * amplitudes[i] * amplitudes[i];
                    e += p;
                    m += i * p;
                }
            }
            readings[c].AcValue = std::sqrt(e / powerGain);
            readings[c].Frequency = m / e * kFrameRate / n;
        }
        benchmark::DoNotOptimize(readings);
    }
    fftw_destroy_plan(plan);
}

void BM_WorkerSpectralFrameFftw(benchmark::State &state)
{
    SpectralFrameFftw(state, false);
}

void BM_SpectralFromWordsFftw(benchmark::State &state)
{
    SpectralFrameFftw(state, true);
}

// The over-range extremes as the worker's conversion takes them, block by block over each
// channel's rows of the frame held channel after channel; here the rows come from memory, not
// from a block just spread, so this is an upper bound of what the detection adds to the
// conversion (BM_WorkerConvert, which includes it).
void BM_Detection(benchmark::State &state)
{
    const auto n = static_cast<std::uint32_t>(state.range(0));
    RawFrame raw{Frame(n)};
    const auto run = WorkerRun(n, "sum", raw);
    if (!run->Convert(raw.module))
        std::abort();
    const std::size_t stride = run->ChannelStride();
    constexpr std::uint32_t rows = 256;
    SampleExtremes extremes[kChannels];
    for (auto _ : state) {
        for (std::uint32_t row = 0; row < n; row += rows) {
            const std::uint32_t count = std::min(rows, n - row);
            for (int c = 0; c < kChannels; ++c) {
                const SampleExtremes e = ExtremesOf(run->Data.get() + std::size_t(c) * stride + row, count);
                extremes[c].Min = e.Min < extremes[c].Min ? e.Min : extremes[c].Min;
                extremes[c].Max = e.Max > extremes[c].Max ? e.Max : extremes[c].Max;
            }
        }
        benchmark::DoNotOptimize(extremes);
    }
}

// Reads the interleaved frame once and adds it up: the floor for anything that looks at every value.
void BM_ReadFrameOnce(benchmark::State &state)
{
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const Frame frame(n);
    const double *x = frame.data.data();
    const std::size_t count = frame.data.size();
    for (auto _ : state) {
        v2d s0{}, s1{}, s2{}, s3{};
        for (std::size_t i = 0; i + 8 <= count; i += 8) {
            v2d a, b, d, e;
            __builtin_memcpy(&a, x + i, 16);
            __builtin_memcpy(&b, x + i + 2, 16);
            __builtin_memcpy(&d, x + i + 4, 16);
            __builtin_memcpy(&e, x + i + 6, 16);
            s0 += a;
            s1 += b;
            s2 += d;
            s3 += e;
        }
        const v2d s = (s0 + s1) + (s2 + s3);
        benchmark::DoNotOptimize(s);
    }
}

BENCHMARK(BM_SpectralFrame)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectralFrameFftw)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeDomainFrame)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeDomainEstimator)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryBandwidth)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerConvert)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryConvert)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerTimeDomainFrame)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFrameOnce)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerSpectralFrame)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WorkerSpectralFrameFftw)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerSpectralFromWords)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpectralFromWordsFftw)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Detection)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"BM_SpectralFrame", "BM_SpectralFrameFftw"},
                            {"BM_TimeDomainEstimator", "BM_MemoryBandwidth"},
                            {"BM_TimeDomainFrame", "BM_ReadFrameOnce"},
                            {"BM_WorkerConvert", "BM_LibraryConvert"},
                            {"BM_WorkerTimeDomainFrame", "BM_ReadFrameOnce"},
                            {"BM_WorkerSpectralFrame", "BM_WorkerSpectralFrameFftw"},
                            {"BM_WorkerSpectralFromWords", "BM_SpectralFromWordsFftw"},
                            {"BM_Detection", "BM_WorkerConvert"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
