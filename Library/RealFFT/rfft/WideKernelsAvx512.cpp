// The forward transform on four doubles per vector with fused multiply-add, built for AVX-512
// (F, VL, DQ): the same 256-bit vectors, but 32 registers, so that the butterflies' operands stay
// in registers instead of being read again from memory.
// The kernel's code (WideKernels.inc) is included below the target switch, inside an anonymous
// namespace and after every header, so no function built for this instruction set can be picked
// by the linker for code that runs on any processor.
#include "rfft/WideKernels.h"

#include "rfft/RealTransform.h"
#include "rfft/Simd.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RFFT_WIDE_KERNEL 1
#include <immintrin.h>
#endif

#if RFFT_WIDE_KERNEL
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma,avx512f,avx512vl,avx512dq"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma,avx512f,avx512vl,avx512dq")
#endif

namespace rfft::detail {
namespace {
#include "rfft/WideKernels.inc"
} // namespace

void forward_avx512vl(const WideTables &t, double *f, const double *x, double *w, const std::atomic<bool> *abortFlag)
{
    run_forward(t, f, x, w, abortFlag);
}
} // namespace rfft::detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else // no wide kernel in this build

namespace rfft::detail {
void forward_avx512vl(const WideTables &, double *, const double *, double *, const std::atomic<bool> *) {}
} // namespace rfft::detail
#endif
