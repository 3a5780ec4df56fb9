/*
 * Finds a frame's smallest and largest sample in one pass for the over-range test. GCC vector
 * lanes holding pairs of doubles take the bulk, and a scalar loop takes the rest.
 */
#include "OverRange.h"

namespace {

typedef double v2d __attribute__((vector_size(16)));

inline v2d Load2(const double *p)
{
    v2d v;
    // Copying through memcpy lets a load start at any double, aligned or not.
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

inline v2d Min2(v2d a, v2d b)
{
    return a < b ? a : b;
}

inline v2d Max2(v2d a, v2d b)
{
    return a > b ? a : b;
}

} // namespace

SampleExtremes ExtremesOf(const double *samples, std::size_t count)
{
    SampleExtremes e;
    std::size_t i = 0;
    // The first 8 samples seed both sets of lanes, the loop takes the whole blocks of 8 after
    // them, and the scalar loop takes the rest. For example, count 21 seeds 0..7, sweeps 8..15 and
    // finishes 16..20 one by one.
    if (count >= 8) {
        // Four pairs of lanes each, so that no compare waits on the one before.
        v2d lo0 = Load2(samples), lo1 = Load2(samples + 2), lo2 = Load2(samples + 4), lo3 = Load2(samples + 6);
        v2d hi0 = lo0, hi1 = lo1, hi2 = lo2, hi3 = lo3;
        for (i = 8; i + 8 <= count; i += 8) {
            const v2d x0 = Load2(samples + i);
            const v2d x1 = Load2(samples + i + 2);
            const v2d x2 = Load2(samples + i + 4);
            const v2d x3 = Load2(samples + i + 6);
            lo0 = Min2(lo0, x0);
            lo1 = Min2(lo1, x1);
            lo2 = Min2(lo2, x2);
            lo3 = Min2(lo3, x3);
            hi0 = Max2(hi0, x0);
            hi1 = Max2(hi1, x1);
            hi2 = Max2(hi2, x2);
            hi3 = Max2(hi3, x3);
        }
        const v2d lo = Min2(Min2(lo0, lo1), Min2(lo2, lo3));
        const v2d hi = Max2(Max2(hi0, hi1), Max2(hi2, hi3));
        e.Min = lo[0] < lo[1] ? lo[0] : lo[1];
        e.Max = hi[0] > hi[1] ? hi[0] : hi[1];
    }
    // Fewer than 8 samples all go through here from the infinite defaults. An empty frame keeps
    // those defaults, which ReachesLimit never flags.
    for (; i < count; ++i) {
        if (samples[i] < e.Min)
            e.Min = samples[i];
        if (samples[i] > e.Max)
            e.Max = samples[i];
    }
    return e;
}
