#pragma once

#include "rfft/OwnedArray.h"
#include "rfft/Oscillator.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace rfft {
struct TableTwiddles;
struct RotatedTwiddles;
namespace detail {
struct WideTables;
}

// The instruction sets a transform can run on. The build stays portable: the wide kernels are
// compiled for their own target only and picked at run time when the processor has them.
enum class Kernel {
    Portable, // two doubles per vector (SSE2 on x86-64)
    Avx2Fma, // four doubles per vector, fused multiply-add
    Avx512Vl, // the same built for AVX-512 VL: twice the registers
};

// Radix-2 decimation-in-time FFT of real input, length a power of two.
// forward() output, unscaled: f[k] = sum x[n] cos(2 pi k n / N) for k = 0 .. N/2,
// f[N/2 + k] = sum x[n] sin(2 pi k n / N) for k = 1 .. N/2 - 1.
class RealTransform {
public:
    static constexpr int MAX_LENGTH_BITS = 30;
    static constexpr int TABLE_PASS_LIMIT = 12;

    // The abort flag, when given, is read between passes; once it reads true, forward() returns
    // at once and leaves f incomplete. A kernel the processor lacks falls back to the portable one.
    explicit RealTransform(std::int32_t length, const std::atomic<bool> *abortFlag = nullptr,
                           Kernel kernel = best_kernel());
    ~RealTransform();

    RealTransform(const RealTransform &) = delete;
    RealTransform &operator=(const RealTransform &) = delete;

    // The widest kernel this processor runs.
    static Kernel best_kernel();
    static bool supports(Kernel kernel);

    void forward(double *f, const double *x);
    // The same with the caller's scratch of get_length() doubles instead of the own work buffer,
    // so that several threads can share one transform's tables.
    void forward(double *f, const double *x, double *work) const;

    double *work_buffer() { return _buffer.data(); }
    std::int32_t get_length() const { return _length; }
    Kernel kernel() const { return _kernel; }
    int get_bits() const { return _bits; }
    const OwnedArray<std::int32_t> &bit_rev_table() const { return _br_lut; }
    const OwnedArray<double> &cos_table() const { return _trigo_lut; }

private:
    bool aborted() const;
    void init_br_lut();
    void init_trigo_lut();
    void init_trigo_osc();
    void init_wide_tables();
    void forward_portable(double *f, const double *x, double *w) const;

    void do_bit_rev_pass_1_2_3(double *df, const double *sf) const;
    // Passes first .. end-1 on both interleaved halves, every block of `positions` positions.
    void do_passes(double *df, std::ptrdiff_t positions, int first, int end) const;
    void do_last_pass(double *df, const double *sf) const;
    TableTwiddles table_twiddles(int level) const;
    RotatedTwiddles rotated_twiddles(int pass) const;

    std::int32_t _length = 0;
    std::int32_t _bits = 0;
    OwnedArray<std::int32_t> _br_lut;
    OwnedArray<double> _trigo_lut;
    OwnedArray<double> _buffer;
    OwnedArray<Oscillator> _trigo_osc;
    // Passes above the table limit: the coarse sines of the last table block, then the fine
    // rotations produced by each pass's oscillator.
    OwnedArray<double> _fine;
    const std::atomic<bool> *_abortFlag = nullptr;
    Kernel _kernel = Kernel::Portable;
    // The wide kernels' twiddles, each value twice so that one load gives both halves' lanes.
    OwnedArray<double> _wide;
    std::unique_ptr<detail::WideTables> _wideTables;
};
} // namespace rfft
