/*
 * Builds cosine-sum analysis windows from a fixed coefficient table and runs a frame through four
 * steps: window, real FFT, amplitude spectrum and peak search. The free MakeWindow fills a
 * WindowDescriptor from the table and, when given a buffer, writes the window values. CoherentSum
 * and PowerGain derive the window's gains from that descriptor alone. TREALFFT owns one transform
 * engine for its length and keeps the descriptor of the last window it made, and FindPeak takes
 * its starting bin from that descriptor. MakeWindow should therefore run before FindPeak, and
 * again after SetLength changes the length.
 */
#include "RealFft.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// One table row holds M terms, the K and W bin counts copied into WindowDescriptor, the noise
// bandwidth, and coefficients a0 onward, with unused slots left zero.
struct WindowTableEntry {
    std::uint16_t Terms;
    std::uint32_t MainLobeBins;
    std::uint32_t PeakHalfWidth;
    double Enbw;
    double Coefs[9];
};

// The rectangular window is the one-term sum a0 = 1, so that its gains come out right.
constexpr WindowTableEntry kWindows[WindowTypeCount] = {
    {1, 1, 1, 1.0, {1.0}},
    {2, 2, 15, 1.5, {0.5, -0.5}},
    {2, 3, 15, 1.36, {0.54, -0.46}},
    {3, 3, 15, 1.73, {0.42, -0.5, 0.08}},
    {3, 3, 15, 1.70371, {0.4243800934609435, -0.4973406350967378, 0.07827927144231873}},
    {4, 4, 4, 1.97611, {0.3635819267707608, -0.4891774371450171, 0.1365995139786921, -0.01064112210553003}},
    {5,
     5,
     5,
     2.21535,
     {0.3232153788877343, -0.471492143957626, 0.1755341299601972, -0.02849699010614994, 0.001261357088292677}},
    {7,
     7,
     7,
     2.63025,
     {0.2712203605850388, -0.4334446123274422, 0.2180041228929303, -0.06578534329560609, 0.01076186730534183,
      -0.0007700127105808265, 0.00001368088305992921}},
    {9,
     9,
     9,
     2.98588,
     {0.2384331152777942, -0.400554534864382, 0.2358242530472107, -0.09527918858383112, 0.02537395516617152,
      -0.004152432907505835, 0.000368560416329818, -0.0000138435559391703, 0.0000001161808358932861}},
};

// The chunk size bounds how many values are computed before a set abort flag is seen.
constexpr std::uint32_t kWindowChunk = 0x40000;
constexpr double kTwoPi = 6.283185307179586;

// A null flag means the work cannot be aborted.
bool Aborted(const std::atomic<bool> *flag)
{
    return flag != nullptr && flag->load(std::memory_order_relaxed);
}

// n & (n - 1) clears the lowest set bit, so only a single-bit n gives zero: 8 & 7 = 0, but 12 & 11
// = 8. Zero is excluded separately because 0 & (0 - 1) is also 0.
bool IsPow2(std::uint32_t n)
{
    return n != 0 && (n & (n - 1)) == 0;
}
} // namespace

void MakeWindow(int type, double *values, std::uint32_t n, WindowDescriptor &descriptor,
                const std::atomic<bool> *abortFlag)
{
    // Clearing all slots first means slots past TermCount never keep coefficients of an earlier
    // window.
    std::fill(std::begin(descriptor.Coefs), std::end(descriptor.Coefs), 0.0);
    if (type < 0 || type >= WindowTypeCount) {
        descriptor.MainLobeBins = 0;
        descriptor.PeakHalfWidth = 0;
        descriptor.Enbw = 0.0;
        descriptor.TermCount = 0;
        return;
    }
    const WindowTableEntry &entry = kWindows[type];
    descriptor.MainLobeBins = entry.MainLobeBins;
    descriptor.PeakHalfWidth = entry.PeakHalfWidth;
    descriptor.Enbw = entry.Enbw;
    descriptor.TermCount = entry.Terms;
    std::copy(entry.Coefs, entry.Coefs + entry.Terms, descriptor.Coefs);
    // A null buffer fills only the descriptor, so gains can be found without allocating a window.
    if (values == nullptr) {
        return;
    }
    // Every value of the one-term sum is a0 = 1, so no cosines are needed.
    if (type == wtRectangular) {
        std::fill(values, values + n, 1.0);
        return;
    }

    const double *a = entry.Coefs;
    const int terms = entry.Terms;
    const double length = static_cast<double>(n);
    // The step repeats the end computation below, and the last chunk may be shorter. For n =
    // 600000, chunks start at 0, 262144 and 524288, and the last one holds 75856 values.
    for (std::uint32_t start = 0; start < n; start += std::min(kWindowChunk, n - start)) {
        if (Aborted(abortFlag)) {
            return;
        }
        const std::uint32_t end = start + std::min(kWindowChunk, n - start);
        for (std::uint32_t i = start; i < end; ++i) {
            // The angle 2 pi i / n makes the window periodic, so w[n] would equal w[0]. For Hann
            // with n = 8, w[0] = 0.5 - 0.5 = 0 and w[4] = 0.5 + 0.5 = 1.
            const double c1 = std::cos(static_cast<double>(i) * kTwoPi / length);
            // Higher harmonics from the first by the product identities: c_k = cos(k x).
            double c[9];
            c[1] = c1;
            // Each harmonic comes from lower ones by 2 cos(px) cos(qx) = cos((p+q)x) +
            // cos((p-q)x). This needs one cosine call per sample instead of one per term.
            c[2] = 2.0 * c1 * c1 - 1.0;
            c[3] = 2.0 * c1 * c[2] - c1;
            c[4] = 2.0 * c[2] * c[2] - 1.0;
            c[5] = 2.0 * c[2] * c[3] - c1;
            c[6] = 2.0 * c[3] * c[3] - 1.0;
            c[7] = 2.0 * c[3] * c[4] - c1;
            c[8] = 2.0 * c[4] * c[4] - 1.0;
            // Every type reaching this point has at least two terms, so a0 and a1 are always used;
            // the loop adds a2 through a(M-1).
            double w = a[1] * c1 + a[0];
            for (int k = 2; k < terms; ++k) {
                w += a[k] * c[k];
            }
            values[i] = w;
        }
    }
}

// Each cosine term sums to zero over the n samples when n exceeds its harmonic number, which
// leaves n * a0. Hann with n = 1024 gives 512.
double CoherentSum(const WindowDescriptor &descriptor, std::uint32_t n)
{
    return static_cast<double>(n) * descriptor.Coefs[0];
}

// Cross terms average to zero and each cos^2 averages 1/2, leaving a0^2 + sum a_k^2 / 2. For Hann
// this is 0.25 + 0.125 = 0.375. The sum is accumulated in long double.
double PowerGain(const WindowDescriptor &descriptor)
{
    long double gain = static_cast<long double>(descriptor.Coefs[0]) * descriptor.Coefs[0];
    for (int k = 1; k < descriptor.TermCount && k < WindowCoefSlots; ++k) {
        gain += 0.5L * static_cast<long double>(descriptor.Coefs[k]) * descriptor.Coefs[k];
    }
    return static_cast<double>(gain);
}

// A zero length creates no engine. The transform and spectrum methods then return false until
// SetLength succeeds.
TREALFFT::TREALFFT(std::uint32_t length, const std::atomic<bool> *abortFlag) : AbortFlag(abortFlag), FLength(length)
{
    if (length > 0) {
        FFft = std::make_unique<rfft::RealTransform>(static_cast<std::int32_t>(length), abortFlag);
    }
}

// An unchanged length keeps the engine, and a changed one leaves FDescriptor as it was. Window
// buffers made for the old length no longer fit and need MakeWindow again.
bool TREALFFT::SetLength(std::uint32_t length)
{
    if (!IsPow2(length) || length > (1u << rfft::RealTransform::MAX_LENGTH_BITS)) {
        return false;
    }
    if (length != FLength || !FFft) {
        // The new engine keeps the abort flag, so a stop request is still honoured mid-transform.
        FFft = std::make_unique<rfft::RealTransform>(static_cast<std::int32_t>(length), AbortFlag);
        FLength = length;
    }
    return true;
}

void TREALFFT::MakeWindow(double *values, int type)
{
    ::MakeWindow(type, values, FLength, FDescriptor, AbortFlag);
}

void TREALFFT::ApplyWindow(double *samples, const double *window) const
{
    if (samples == nullptr || window == nullptr) {
        return;
    }
    // Reads and writes FLength values, so both buffers must hold that many.
    for (std::uint32_t i = 0; i < FLength; ++i) {
        samples[i] = window[i] * samples[i];
    }
}

void TREALFFT::ApplyWindow(const double *source, const double *window, double *samples) const
{
    if (source == nullptr || window == nullptr || samples == nullptr) {
        return;
    }
    for (std::uint32_t i = 0; i < FLength; ++i) {
        samples[i] = window[i] * source[i];
    }
}

bool TREALFFT::Transform(const double *samples, double *spectrum)
{
    // spectrum must hold FLength doubles. CalcAmplitudeSpectr reads real parts from its first half
    // and imaginary parts from its second half.
    if (samples == nullptr || spectrum == nullptr || FLength == 0 || !FFft) {
        return false;
    }
    FFft->forward(spectrum, samples);
    return true;
}

bool TREALFFT::Transform(const double *samples, double *spectrum, double *work) const
{
    if (samples == nullptr || spectrum == nullptr || work == nullptr || FLength == 0 || !FFft) {
        return false;
    }
    FFft->forward(spectrum, samples, work);
    return true;
}

bool TREALFFT::CalcAmplitudeSpectr(const double *spectrum, double *amplitudes) const
{
    if (spectrum == nullptr || amplitudes == nullptr || FLength == 0 || !FFft) {
        return false;
    }
    // Only bins 0 through N/2 - 1 are written. With N = 1, half is 0 and only the signed DC value
    // is set.
    const std::size_t half = FLength / 2;
    amplitudes[0] = spectrum[0] / static_cast<double>(FLength);
    if (half == 0) {
        return true;
    }
    // N/2 is a power of two, so multiplying by its reciprocal equals dividing by it.
    const double scale = 1.0 / static_cast<double>(half);
    // A cosine of amplitude A in bin k gives |f_k| = A N / 2, which the scale turns back into A.
    const double *re = spectrum;
    const double *im = spectrum + half;
    std::size_t k = 1;
#if defined(__SSE2__)
    const __m128d s = _mm_set1_pd(scale);
    // Bins are processed two at a time from bin 1. With N = 8 (half = 4), the pair loop takes bins
    // 1 and 2 and the scalar loop takes bin 3.
    for (; k + 1 < half; k += 2) {
        const __m128d r = _mm_loadu_pd(re + k);
        const __m128d q = _mm_loadu_pd(im + k);
        _mm_storeu_pd(amplitudes + k, _mm_mul_pd(_mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(r, r), _mm_mul_pd(q, q))), s));
    }
#endif
    for (; k < half; ++k) {
        amplitudes[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]) * scale;
    }
    return true;
}

std::int32_t TREALFFT::FindPeak(const double *amplitudes, double floor) const
{
    // Strict > keeps the lowest bin among equal maxima. NaN amplitudes never compare greater, so
    // they are passed over.
    double best = std::max(floor, LowestPeakFloor);
    std::int32_t peak = -1;
    if (amplitudes == nullptr) {
        return peak;
    }
    const std::uint32_t half = FLength / 2;
    // Starting at W skips the DC bin and its main-lobe spread. With W at or above N/2 the result
    // is -1. Before any MakeWindow, W is 0 and bin 0 is searched too.
    for (std::uint32_t i = FDescriptor.PeakHalfWidth; i < half; ++i) {
        if (amplitudes[i] > best) {
            best = amplitudes[i];
            peak = static_cast<std::int32_t>(i);
        }
    }
    return peak;
}
