#pragma once

// Over range: whether a channel's samples in a frame reached the limit of its input range.
//
// The module's converter clamps every code to the 24-bit span and marks a value clipped exactly
// when its code is the lowest (-2^23) or the highest (2^23 - 1) one; the conversion to volts is
// strictly monotonic in the code, so a converted sample is at a limit code exactly when it lies
// at or beyond the volts of that code. The rule therefore has no margin: a channel is over range
// in a frame when one of its samples is at either limit code, and a signal that stays within the
// range up to the last code below the limit is never flagged.

#include <cstddef>
#include <limits>

// Volts of the lowest and the highest code of a channel's range with the module's calibration.
// The defaults flag nothing.
struct RangeLimits {
    double Low = -std::numeric_limits<double>::infinity();
    double High = std::numeric_limits<double>::infinity();
};

// Smallest and largest sample of a frame; the defaults are those of no sample at all.
struct SampleExtremes {
    double Min = std::numeric_limits<double>::infinity();
    double Max = -std::numeric_limits<double>::infinity();
};

// One sweep over `count` contiguous samples.
SampleExtremes ExtremesOf(const double *samples, std::size_t count);

inline bool ReachesLimit(const SampleExtremes &extremes, const RangeLimits &limits)
{
    return extremes.Min <= limits.Low || extremes.Max >= limits.High;
}
