#include "OverRange.h"

#include <rfft/Simd.h>

using rfft::load2;
using rfft::max2;
using rfft::min2;
using rfft::v2d;

SampleExtremes ExtremesOf(const double *samples, std::size_t count)
{
    SampleExtremes e;
    std::size_t i = 0;
    if (count >= 8) {
        // Four pairs of lanes each, so that no compare waits on the one before.
        v2d lo0 = load2(samples), lo1 = load2(samples + 2), lo2 = load2(samples + 4), lo3 = load2(samples + 6);
        v2d hi0 = lo0, hi1 = lo1, hi2 = lo2, hi3 = lo3;
        for (i = 8; i + 8 <= count; i += 8) {
            const v2d x0 = load2(samples + i);
            const v2d x1 = load2(samples + i + 2);
            const v2d x2 = load2(samples + i + 4);
            const v2d x3 = load2(samples + i + 6);
            lo0 = min2(lo0, x0);
            lo1 = min2(lo1, x1);
            lo2 = min2(lo2, x2);
            lo3 = min2(lo3, x3);
            hi0 = max2(hi0, x0);
            hi1 = max2(hi1, x1);
            hi2 = max2(hi2, x2);
            hi3 = max2(hi3, x3);
        }
        const v2d lo = min2(min2(lo0, lo1), min2(lo2, lo3));
        const v2d hi = max2(max2(hi0, hi1), max2(hi2, hi3));
        e.Min = lo[0] < lo[1] ? lo[0] : lo[1];
        e.Max = hi[0] > hi[1] ? hi[0] : hi[1];
    }
    for (; i < count; ++i) {
        if (samples[i] < e.Min)
            e.Min = samples[i];
        if (samples[i] > e.Max)
            e.Max = samples[i];
    }
    return e;
}
