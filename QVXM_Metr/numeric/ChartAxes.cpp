/*
 * Maps the trend selector's spans to seconds and to a time range that follows the newest frame,
 * gives each waveform sample its time, and scales spectrum amplitudes to millivolts and decibels.
 */
#include "ChartAxes.h"

#include <algorithm>
#include <cmath>

double TrendSpanSeconds(TrendSpan span)
{
    switch (span) {
    case TrendSpan::Minute:
        return 60.0;
    case TrendSpan::TenMinutes:
        return 600.0;
    case TrendSpan::Hour:
        return 3600.0;
    case TrendSpan::Everything:
        break;
    }
    // Everything falls through to 0, which FollowRange reads as no fixed span.
    return 0.0;
}

TrendSpan TrendSpanFromIndex(int index)
{
    return index >= 0 && index < TrendSpanCount ? static_cast<TrendSpan>(index) : TrendSpan::Minute;
}

AxisRange FollowRange(TrendSpan span, double oldest, double newest)
{
    const double seconds = TrendSpanSeconds(span);
    if (seconds > 0.0) {
        // For a minute span, newest = 45 s gives 0..60 and 100 s gives 40..100; everything kept
        // from 5 s to 30 s gives 5..65.
        if (newest <= seconds)
            return {0.0, seconds};
        return {newest - seconds, newest};
    }
    constexpr double Narrowest = 60.0;
    return {oldest, std::max(newest, oldest + Narrowest)};
}

double SampleTimeMs(std::size_t k, double sampleRate)
{
    // Each time from its own index, not by adding a step: a million samples carry no drift.
    return sampleRate > 0.0 ? static_cast<double>(k) * 1000.0 / sampleRate : 0.0;
}

void WaveformTimesMs(std::size_t count, double sampleRate, double *out)
{
    for (std::size_t k = 0; k < count; ++k)
        out[k] = SampleTimeMs(k, sampleRate);
}

double DisplayAmplitudeMv(double windowedVolts, double coherentGain)
{
    // For example, 0.5 V at a0 = 0.5 reads 1000 mV; a gain of 0 or less gives 0.
    return coherentGain > 0.0 ? std::fabs(windowedVolts) * 1000.0 / coherentGain : 0.0;
}

double DecibelsOfMv(double millivolts)
{
    // NaN and values at or below zero give the floor; 1000 mV gives 60 dB.
    if (!(millivolts > 0.0))
        return DecibelFloor;
    return std::max(DecibelFloor, 20.0 * std::log10(millivolts));
}
