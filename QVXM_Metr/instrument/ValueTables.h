#pragma once

#include "ReadingFormat.h"

#include <QString>

#include <array>

// The value lists behind the entry fields, indexed by the item index of the matching combo box.
namespace ValueTables {

inline constexpr std::array<double, 2> InputRanges{35.0, 70.0}; // mV
inline constexpr std::array<double, 8> SingleChannelRates{2000.0,        5000.0,  10000.0,       15625.0,
                                                          20833.3333333, 31250.0, 41666.6666667, 50000.0}; // Hz
// The fourth rate is the largest double below 15000: the module's filter search treats
// 15000 itself as out of reach in the multi-channel mode.
inline constexpr std::array<double, 5> MultiChannelRates{2000.0, 5000.0, 10000.0, 14999.999999999998, 20000.0}; // Hz
inline constexpr std::array<double, 6> SupplyCurrents{5.0, 7.0, 10.0, 14.0, 21.0, 25.0}; // mA

// The value with a fixed number of decimals, always with "." as the separator.
inline QString FormatFixed(double value, int decimals)
{
    return QString::fromStdString(::FormatFixed(value, decimals));
}

// "  35 мВ": item of the common range selector.
QString CommonRangeItemText(double millivolts);
// " 35 мВ": item of a channel panel's range selector.
QString ChannelRangeItemText(double millivolts);
// A rate up to this many hertz is shown behind two blanks, a larger one behind one, so that the
// list items and the confirmed texts line up; the same limit for both.
inline constexpr double RatePaddingLimitHz = 9999.9999;
// A current up to this many milliamps is shown behind one blank more than a larger one.
inline constexpr double CurrentPaddingLimitMa = 9.99999;

// Decimals of a rate and of a current as the lists and the confirmed texts show them.
inline constexpr int RateItemDecimals = 4;
inline constexpr int CurrentItemDecimals = 2;

// Eleven characters: two blanks up to RatePaddingLimitHz, one above, then "0.0000".
QString RateItemText(double hertz);
// Nine characters: five blanks up to CurrentPaddingLimitMa, four above, then "0.00".
QString CurrentItemText(double milliamps);

// Items of the computation-method selectors; index 0 is DC, 1 is AC.
inline constexpr std::array<const char *, 2> ComputationMethodItems{"  DC", "  AC"};

// Caption of a channel's on/off box, channel index 0..15.
QString ChannelCaption(int channelIndex);

// Object name of channel panel i.
QString ChannelFrameName(int channelIndex);

} // namespace ValueTables
