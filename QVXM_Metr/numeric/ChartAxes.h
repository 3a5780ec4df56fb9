#pragma once

// The axes of the chart window's three views, without a widget: the trend's time spans and the
// range that follows the newest frame, the waveform's time of each sample, and the spectrum's
// amplitude scales.

#include <cstddef>
#include <cstdint>

// Time spans of the trend, in the order of its selector.
enum class TrendSpan : std::uint8_t { Minute = 0, TenMinutes = 1, Hour = 2, Everything = 3 };
inline constexpr int TrendSpanCount = 4;

// Seconds the span shows; 0 for everything kept.
double TrendSpanSeconds(TrendSpan span);
// A stored index as a span; an index outside the list gives the first one.
TrendSpan TrendSpanFromIndex(int index);

struct AxisRange {
    double Lower = 0.0;
    double Upper = 0.0;
};

// The time range (seconds since the run began) that follows the newest frame: the last `span`
// seconds, or the first `span` seconds until the run is that long, so that the curves grow from
// the left; everything kept from its oldest to its newest frame, at least a minute wide.
AxisRange FollowRange(TrendSpan span, double oldest, double newest);

// Milliseconds from the frame's first sample to sample k at `sampleRate` samples per second, and
// the whole axis of `count` samples into `out`; nothing but zeros without a rate.
double SampleTimeMs(std::size_t k, double sampleRate);
void WaveformTimesMs(std::size_t count, double sampleRate, double *out);

// The spectrum's amplitude of one bin for display, in millivolts: the analyzer's amplitude of
// the windowed samples (volts) divided by the window's coherent gain a0, so that a sine's peak
// reads about its amplitude. The DC bin's sign is dropped.
double DisplayAmplitudeMv(double windowedVolts, double coherentGain);
// 20 log10 of millivolts (dB relative to 1 mV), never below the floor, which zero reaches.
inline constexpr double DecibelFloor = -200.0;
double DecibelsOfMv(double millivolts);
