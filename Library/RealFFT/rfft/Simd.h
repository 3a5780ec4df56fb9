#pragma once

#include <cstring>

namespace rfft {

// Two doubles side by side in one register: SSE2 on x86-64, plain pairs where there is none.
// The one vector type of the engine, the estimators and the benchmarks.
typedef double v2d __attribute__((vector_size(16)));

// From memory of any alignment.
inline v2d load2(const double *p)
{
    v2d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Lane by lane; a NaN in `a` gives `b`.
inline v2d min2(v2d a, v2d b)
{
    return a < b ? a : b;
}

inline v2d max2(v2d a, v2d b)
{
    return a > b ? a : b;
}

} // namespace rfft
