#pragma once

#include <rfft/Simd.h>

#include <cstddef>

// The time-domain estimator's kernel: the window-weighted sums of x*w and of x*(x*w), the
// product x*w rounded to double before the second one. Each sum runs in four pairs of lanes,
// sample i in lane i mod 8, so that the adds do not wait on each other; every caller that forms
// the sums through here gets them bit for bit alike, however it feeds the samples.

struct MomentLanes {
    rfft::v2d Xw[4] = {};
    rfft::v2d Xxw[4] = {};
};

// Adds samples 0 .. rows-1 of `x` with the window values `w` to the lanes; `rows` is a multiple
// of 8, and a sweep fed in several calls continues where the last call stopped.
inline void AccumulateMoments(MomentLanes &lanes, const double *x, const double *w, std::size_t rows)
{
    using rfft::load2;
    using rfft::v2d;
    v2d a0 = lanes.Xw[0], a1 = lanes.Xw[1], a2 = lanes.Xw[2], a3 = lanes.Xw[3];
    v2d b0 = lanes.Xxw[0], b1 = lanes.Xxw[1], b2 = lanes.Xxw[2], b3 = lanes.Xxw[3];
    for (std::size_t i = 0; i < rows; i += 8) {
        const v2d x0 = load2(x + i);
        const v2d x1 = load2(x + i + 2);
        const v2d x2 = load2(x + i + 4);
        const v2d x3 = load2(x + i + 6);
        const v2d p0 = x0 * load2(w + i);
        const v2d p1 = x1 * load2(w + i + 2);
        const v2d p2 = x2 * load2(w + i + 4);
        const v2d p3 = x3 * load2(w + i + 6);
        a0 += p0;
        a1 += p1;
        a2 += p2;
        a3 += p3;
        b0 += x0 * p0;
        b1 += x1 * p1;
        b2 += x2 * p2;
        b3 += x3 * p3;
    }
    lanes = {{a0, a1, a2, a3}, {b0, b1, b2, b3}};
}

// The two sums of a sweep: the lanes folded pairwise, then the samples past the last multiple
// of 8 added one at a time with AddMoments.
struct Moments {
    double Xw = 0.0;
    double Xxw = 0.0;
};

inline Moments FoldMoments(const MomentLanes &lanes)
{
    const rfft::v2d xw = (lanes.Xw[0] + lanes.Xw[1]) + (lanes.Xw[2] + lanes.Xw[3]);
    const rfft::v2d xxw = (lanes.Xxw[0] + lanes.Xxw[1]) + (lanes.Xxw[2] + lanes.Xxw[3]);
    return {xw[0] + xw[1], xxw[0] + xxw[1]};
}

inline void AddMoments(Moments &sums, double x, double w)
{
    const double product = x * w;
    sums.Xw += product;
    sums.Xxw += x * product;
}
