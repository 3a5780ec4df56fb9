/*
 * Converts between physical quantities and the module's integer settings: sampling rates to clock
 * dividers, supply currents to source codes, millivolts to signed 24-bit codes and back, and codes
 * to the two-word raw value format. Rates come from rounding the clock divided by the requested
 * rate and clamping to a divider range; the multi-channel choice also reserves settling clocks
 * inside each sync period. Calibration pairs live as little-endian doubles in 16-byte slots of a
 * coefficient area, which coefPair and setCoefPair read and write and which codeOf, voltsOf and
 * chooseCurrent consume.
 */
#include "qvxmodel.h"

#include "qvxcommon.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace qvx::model {

namespace {

// Rounds the clock over the rate, e.g. 1000 Hz gives 24000; 60000 Hz gives 400 and is raised to
// lo.
uint32_t nearestDivider(double hz, uint32_t lo, uint32_t hi)
{
    const double d = std::round(kClockHz / hz);
    if (!(d >= static_cast<double>(lo))) // also catches huge rates
        return lo;
    if (d > static_cast<double>(hi))
        return hi;
    return static_cast<uint32_t>(d);
}

bool validRate(double hz)
{
    return std::isfinite(hz) && hz > 0.0;
}

// Bytes go out least significant first whatever the host order, so the area has one fixed layout.
void putDouble(uint8_t *p, double v)
{
    const auto bits = std::bit_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

double getDouble(const uint8_t *p)
{
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= static_cast<uint64_t>(p[i]) << (8 * i);
    return std::bit_cast<double>(bits);
}

} // namespace

// Example: 10 us gives 10 * 24e6 * 1e-6 = 240 clocks.
bool settleClocks(double settleUs, uint32_t &clocks)
{
    if (!std::isfinite(settleUs) || settleUs < 0.0 || settleUs > kMaxSettleUs)
        return false;
    clocks = static_cast<uint32_t>(std::round(settleUs * kClockHz * 1e-6));
    return true;
}

// Example: 1000 Hz gives decimation 24000 and 1000 Hz for both rates; 60000 Hz is held at 480,
// i.e. 50 kHz.
int32_t chooseSingle(double hz, FilterChoice &out)
{
    if (!validRate(hz))
        return QVX_ERR_ARGUMENT;
    out = {};
    out.decimation = nearestDivider(hz, kMinDecimation, kMaxDecimation);
    out.filterRateHz = kClockHz / out.decimation;
    out.conversionRateHz = out.filterRateHz;
    return QVX_OK;
}

int32_t chooseMulti(double hz, double settleUs, FilterChoice &out)
{
    uint32_t settle = 0;
    if (!validRate(hz) || !settleClocks(settleUs, settle))
        return QVX_ERR_ARGUMENT;
    out = {};
    // The sync period must hold the settling clocks plus the minimum decimation, and the upper
    // limit adds settle so decimation never exceeds kMaxDecimation. Example: 1000 Hz with 240
    // settling clocks: lo = 1200, period 24000, decimation 23760, filter rate about 1010.1 Hz,
    // conversion rate 1000 Hz.
    const uint32_t lo = std::max(kMinSyncPeriod, settle + kMinDecimation);
    out.syncPeriod = nearestDivider(hz, lo, kMaxDecimation + settle);
    out.decimation = out.syncPeriod - settle;
    out.filterRateHz = kClockHz / out.decimation;
    // Reports the settling time after rounding to whole clocks, e.g. 240 clocks back to 10 us.
    out.settleUs = settle / (kClockHz * 1e-6);
    out.conversionRateHz = kClockHz / out.syncPeriod;
    return QVX_OK;
}

double currentOf(const CoefPair &pair, uint16_t code)
{
    return pair.first + pair.second * code;
}

int32_t chooseCurrent(const CoefPair &pair, double mA, uint16_t &code, double &achievedMa)
{
    if (!std::isfinite(mA) || !std::isfinite(pair.first) || !std::isfinite(pair.second) || !(pair.second > 0.0))
        return QVX_ERR_ARGUMENT;
    // Inverts currentOf and clamps to 0..4095. Example: pair {0.0125, 0.0078125} and 1 mA give
    // 126.4, so code 126 and 0.996875 mA achieved.
    const double c = std::round((mA - pair.first) / pair.second);
    code = static_cast<uint16_t>(std::clamp(c, 0.0, static_cast<double>(kISrcCodeMax)));
    achievedMa = currentOf(pair, code);
    return QVX_OK;
}

int32_t codeOf(double mv, int range, const CoefPair &adc, bool &clipped)
{
    const double fs = kRangeMv[static_cast<size_t>(range)];
    // Applies gain and offset to the input, then maps the range's full scale to 2^23. Example: 35
    // mV range, identity pair, 17.5 mV gives 4194304.
    const double c = std::round((mv * adc.first + adc.second) / fs * kCodeFullScale);
    // A code at either limit counts as clipped, and so does NaN, because both comparisons fail.
    clipped = !(c < kCodeMax && c > kCodeMin);
    if (std::isnan(c))
        return 0;
    return static_cast<int32_t>(std::clamp(c, static_cast<double>(kCodeMin), static_cast<double>(kCodeMax)));
}

double voltsOf(int32_t code, int range, const CoefPair &adc)
{
    const double fs = kRangeMv[static_cast<size_t>(range)];
    // A zero gain is treated as 1 so the division stays finite; the result is in volts.
    const double gain = adc.first != 0.0 ? adc.first : 1.0;
    return (code * fs / kCodeFullScale - adc.second) / gain * 1e-3;
}

// The 24-bit two's-complement code is split: its high 16 bits go into word 0 beside bit 31 and the
// channel, its low 8 bits into word 1 beside the flags. Example: code -1 gives 0xFFFF in word 0
// and 0xFF in word 1.
void packValue(int32_t code, uint8_t channel, uint8_t flags, uint32_t *words)
{
    const auto raw = static_cast<uint32_t>(code) & 0xFFFFFFu;
    words[0] = 0x80000000u | (uint32_t{channel} << 16) | (raw >> 8);
    words[1] = (uint32_t{channel} << 16) | (uint32_t{flags} << 8) | (raw & 0xFFu);
}

bool unpackValue(const uint32_t *words, uint8_t expectedChannel, int32_t &code, uint8_t &flags)
{
    const uint32_t w0 = words[0];
    const uint32_t w1 = words[1];
    // Word 0's top twelve bits must be exactly bit 31 and word 1's all clear; then both channel
    // nibbles must match.
    if ((w0 & 0xFFF00000u) != 0x80000000u || (w1 & 0xFFF00000u) != 0)
        return false;
    if (((w0 >> 16) & 0xFu) != expectedChannel || ((w1 >> 16) & 0xFu) != expectedChannel)
        return false;
    uint32_t raw = ((w0 & 0xFFFFu) << 8) | (w1 & 0xFFu);
    // Sign-extends from bit 23 so negative codes come back negative.
    if (raw & 0x800000u)
        raw |= 0xFF000000u;
    code = static_cast<int32_t>(raw);
    flags = static_cast<uint8_t>((w1 >> 8) & 0xFFu);
    return true;
}

CoefPair coefPair(const CoefficientArea &area, int index)
{
    // Pair i takes bytes 16*i to 16*i+15, first value then second.
    const uint8_t *p = area.data() + 16 * index;
    return {getDouble(p), getDouble(p + 8)};
}

void setCoefPair(CoefficientArea &area, int index, const CoefPair &pair)
{
    uint8_t *p = area.data() + 16 * index;
    putDouble(p, pair.first);
    putDouble(p + 8, pair.second);
}

CoefficientArea defaultCoefficientArea(uint32_t seed)
{
    // Small deterministic spread so that two modules never carry identical calibrations.
    auto spread = [seed](uint32_t k) {
        // Mixes seed and k into a value from -1 to 1 in steps of 0.001.
        uint32_t x = seed * 2654435761u + k * 40503u + 0x9E3779B9u;
        x ^= x >> 15;
        x *= 2246822519u;
        x ^= x >> 13;
        return (static_cast<double>(x % 2001u) - 1000.0) / 1000.0; // -1 .. 1
    };
    CoefficientArea area{};
    setCoefPair(area, 0, {1.0 + 0.002 * spread(0), 0.02 * spread(1)});
    setCoefPair(area, 1, {1.0 + 0.002 * spread(2), 0.03 * spread(3)});
    setCoefPair(area, 2, {1.0 + 0.001 * spread(4), 0.0});
    setCoefPair(area, 3, {1.0 + 0.003 * spread(5), 0.01 * spread(6)});
    setCoefPair(area, 4, {1.0 + 0.003 * spread(7), 0.01 * spread(8)});
    setCoefPair(area, 5, {1.0, 0.0});
    setCoefPair(area, kISrcPair, {0.0125 + 0.005 * spread(9), 0.0078125 + 0.00002 * spread(10)});
    const char tag[] = "QVXM calibration record";
    // The tag, with its terminating zero, follows the seven pairs at byte 112; the seed follows
    // little-endian 32 bytes later, and the remaining bytes stay zero.
    std::memcpy(area.data() + 16 * kCoefficientPairs, tag, sizeof tag);
    for (int i = 0; i < 4; ++i)
        area[16 * kCoefficientPairs + 32 + i] = static_cast<uint8_t>(seed >> (8 * i));
    return area;
}

bool tareCompensation(double offsetMv, double &compensationMv)
{
    if (!std::isfinite(offsetMv) || std::fabs(offsetMv) > kTareLimitMv)
        return false;
    // Rounds to 0.001 mV steps, e.g. 12.3456 gives 12.346; more than 50 mV either way is refused.
    compensationMv = std::round(offsetMv / kTareStepMv) * kTareStepMv;
    return true;
}

} // namespace qvx::model
