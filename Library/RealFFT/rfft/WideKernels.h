#pragma once

// The wide forward transforms (four doubles per vector, fused multiply-add). Each lives in a
// translation unit of its own that alone is compiled for its instruction set, and is reached
// only through RealTransform once the processor is known to have that set.

#include <atomic>
#include <cstdint>

namespace rfft::detail {
inline constexpr int kWideMaxBits = 31;
// Shortest length the wide kernel takes; shorter ones run the portable kernel.
inline constexpr int kWideMinBits = 5;

// Read-only tables of one transform length, owned by RealTransform.
struct WideTables {
    int bits = 0;
    const std::int32_t *bitRev = nullptr;
    // The table passes' cosines: block p at 2^(p-1) - 4 holds cos(i pi / 2^p), i < 2^(p-1).
    const double *cosTable = nullptr;
    // Sines of the last table block, then per pass above the table limit its fine rotations
    // (period cosines, then period sines).
    const double *fine = nullptr;
    // Per pass before the last: its twiddles (table passes) or fine rotations (passes above the
    // table limit), each value twice, as the two halves' lanes read them.
    const double *dupCos[kWideMaxBits] = {};
    const double *dupSin[kWideMaxBits] = {};
};

// True when this build carries the wide kernel at all (x86-64 with GCC or Clang).
bool wide_kernel_built();

// Transform of 2^t.bits values, t.bits >= kWideMinBits; w is scratch of the same length. The
// abort flag is read between passes as by the portable kernel. One code, built for AVX2 + FMA
// and for AVX-512 (F, VL, DQ).
void forward_avx2_fma(const WideTables &t, double *f, const double *x, double *w, const std::atomic<bool> *abortFlag);
void forward_avx512vl(const WideTables &t, double *f, const double *x, double *w, const std::atomic<bool> *abortFlag);
} // namespace rfft::detail
