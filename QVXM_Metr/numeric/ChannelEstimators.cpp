/*
 * Turns one channel's frame of samples into its DC or AC reading, either from window-weighted
 * time-domain moments or from the analyzer's amplitude spectrum. ComputeChannel picks the
 * estimator and scales AC afterwards. Both estimators read the buffers and window constants that
 * the caller set in ChannelFrame, and the spectral path checks the stop flag between its steps.
 */
#include "ChannelEstimators.h"

#include "MomentKernel.h"
#include "RealFft.h"

#include <cmath>
#include <cstddef>

namespace {
bool Terminated(const ChannelFrame &frame)
{
    // A frame without a flag is never stopped.
    return frame.Terminated != nullptr && frame.Terminated->load(std::memory_order_relaxed);
}

// Sums of x*w and of x*(x*w) in one sweep.
Moments WeightedMoments(const double *x, const double *w, std::size_t n)
{
    // The kernel takes whole blocks of 8. For example, n = 1030 sends 1024 samples through the
    // lanes and adds the last 6 one by one.
    const std::size_t n8 = n - n % 8;
    MomentLanes lanes;
    AccumulateMoments(lanes, x, w, n8);
    Moments sums = FoldMoments(lanes);
    for (std::size_t i = n8; i < n; ++i)
        AddMoments(sums, x[i], w[i]);
    return sums;
}

// Sum of x*w over n samples: the first of the kernel's two sums.
double WeightedSum(const double *x, const double *w, std::size_t n)
{
    return WeightedMoments(x, w, n).Xw;
}

} // namespace

ChannelOutcome ComputeTimeDomain(const ChannelFrame &frame, int channelMethod, ChannelReading &reading)
{
    // Source, when set, is read instead of Samples and is never written.
    const double *x = frame.Source != nullptr ? frame.Source : frame.Samples;
    if ((channelMethod != 0 && channelMethod != 1) || frame.Length == 0 || x == nullptr || frame.Window == nullptr) {
        return ChannelOutcome::NotComputed;
    }
    const double s = frame.CoherentSum;
    if (channelMethod == 0) {
        // DC is the window-weighted mean: the sum of x*w over CoherentSum, the window's N*a0.
        reading.DcValue = WeightedSum(x, frame.Window, frame.Length) / s;
        return ChannelOutcome::Computed;
    }
    const Moments sums = WeightedMoments(x, frame.Window, frame.Length);
    // m1 and m2 are the weighted mean and mean square, and their difference is the variance. For
    // example, a constant 2 V gives 4 - 2*2 = 0, so AC is 0.
    const double m1 = sums.Xw / s;
    const double m2 = sums.Xxw / s;
    // Rounding can leave the difference slightly negative for a constant input.
    reading.AcValue = std::sqrt(std::fabs(m2 - m1 * m1));
    return ChannelOutcome::Computed;
}

ChannelOutcome ComputeSpectral(const ChannelFrame &frame, int channelMethod, ChannelReading &reading)
{
    if ((channelMethod != 0 && channelMethod != 1) || frame.Analyzer == nullptr || frame.Samples == nullptr
        || frame.Window == nullptr || frame.Spectrum == nullptr || frame.Amplitudes == nullptr
        || frame.Analyzer->Length() == 0) {
        return ChannelOutcome::NotComputed;
    }
    TREALFFT &fft = *frame.Analyzer;
    // With Source, the windowed copy lands in Samples; without it, Samples is windowed in place
    // and its raw values are lost.
    if (frame.Source != nullptr) {
        fft.ApplyWindow(frame.Source, frame.Window, frame.Samples);
    } else {
        fft.ApplyWindow(frame.Samples, frame.Window);
    }
    // A stop seen after any step drops the frame, so it costs at most one further step.
    if (Terminated(frame)) {
        return ChannelOutcome::Aborted;
    }
    // A null Work uses the analyzer's own scratch.
    if (frame.Work != nullptr) {
        fft.Transform(frame.Samples, frame.Spectrum, frame.Work);
    } else {
        fft.Transform(frame.Samples, frame.Spectrum);
    }
    if (Terminated(frame)) {
        return ChannelOutcome::Aborted;
    }
    fft.CalcAmplitudeSpectr(frame.Spectrum, frame.Amplitudes);
    if (Terminated(frame)) {
        return ChannelOutcome::Aborted;
    }
    const std::int32_t peak = fft.FindPeak(frame.Amplitudes, PeakSearchFloor);
    if (Terminated(frame)) {
        return ChannelOutcome::Aborted;
    }

    const double *a = frame.Amplitudes;
    const std::int64_t half = fft.Length() / 2;
    const double p = frame.PowerGain;
    if (channelMethod == 0) {
        // DC is the DC bin's square plus half the square of each further main-lobe bin below k and
        // below N/2, over the power gain; the root takes a[0]'s sign.
        const std::int64_t k = fft.Descriptor().MainLobeBins;
        double s = a[0] * a[0];
        for (std::int64_t i = 1; i < k && i < half; ++i) {
            s += 0.5 * a[i] * a[i];
        }
        const double value = std::sqrt(s / p);
        reading.DcValue = a[0] < 0.0 ? -value : value;
        return ChannelOutcome::Computed;
    }

    const std::int64_t w = fft.Descriptor().PeakHalfWidth;
    double e = 0.0;
    double m = 0.0;
    if (peak >= 0) {
        // These are the 2W bins from peak-W to peak+W-1, kept only above bin W and below N/2. With
        // no peak, e stays 0.
        for (std::int64_t i = peak - w; i < peak + w; ++i) {
            if (i > w && i < half) {
                const double pi = 0.5 * a[i] * a[i];
                e += pi;
                m += static_cast<double>(i) * pi;
            }
        }
    }
    // The negated test also sends a NaN ratio to NoSignal.
    if (!(e / p > 0.0)) {
        return ChannelOutcome::NoSignal;
    }
    reading.AcValue = std::sqrt(e / p);
    // Frequency is the power-weighted centre bin times the bin width FrameRate/N. For example,
    // centre 100.5 at 10240 Hz and N = 1024 gives 1005 Hz.
    reading.Frequency = (m / e) * frame.FrameRate / static_cast<double>(fft.Length());
    return ChannelOutcome::Computed;
}

ChannelOutcome ComputeChannel(const ChannelFrame &frame, std::string_view calcMethod, std::string_view amplitudeType,
                              int channelMethod, ChannelReading &reading)
{
    // Only the exact text "fft" picks the spectral estimator.
    const ChannelOutcome outcome = calcMethod == "fft" ? ComputeSpectral(frame, channelMethod, reading)
                                                       : ComputeTimeDomain(frame, channelMethod, reading);
    // Only a computed AC value is scaled. For example, 1 V RMS becomes about 1.414 V for any
    // amplitude type but "rms".
    if (outcome == ChannelOutcome::Computed && channelMethod == 1 && amplitudeType != "rms") {
        reading.AcValue *= std::sqrt(2.0);
    }
    return outcome;
}
