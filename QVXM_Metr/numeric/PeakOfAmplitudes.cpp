#include "PeakOfAmplitudes.h"

#include "RealFft.h"

SpectrumPeak FindSpectrumPeak(const double *amplitudes, std::size_t bins, std::uint32_t peakHalfWidth,
                              double sampleRate)
{
    SpectrumPeak result;
    if (amplitudes == nullptr || bins == 0)
        return result;
    // The same search and the same sums, in the same order, as the estimator: the frequencies then
    // agree to the last bit, not merely within a tolerance.
    double best = TREALFFT::LowestPeakFloor;
    std::int64_t peak = -1;
    for (std::size_t i = peakHalfWidth; i < bins; ++i) {
        if (amplitudes[i] > best) {
            best = amplitudes[i];
            peak = static_cast<std::int64_t>(i);
        }
    }
    if (peak < 0)
        return result;
    const std::int64_t half = static_cast<std::int64_t>(bins);
    const std::int64_t w = peakHalfWidth;
    double e = 0.0;
    double m = 0.0;
    for (std::int64_t i = peak - w; i < peak + w; ++i) {
        if (i > w && i < half) {
            const double pi = 0.5 * amplitudes[i] * amplitudes[i];
            e += pi;
            m += static_cast<double>(i) * pi;
        }
    }
    if (!(e > 0.0))
        return result;
    result.Bin = peak;
    result.Frequency = (m / e) * sampleRate / static_cast<double>(2 * bins);
    result.Amplitude = amplitudes[peak];
    result.Power = e;
    return result;
}
