#pragma once

#include "ChannelEstimators.h"
#include "SettingsKeys.h"
#include "qvxmapi.h"

#include <QString>

#include <array>
#include <cstdint>

// What the window and qvxm_meter know of the QVXM module and of the way its readings are shown,
// each fact once: the channels, the multiplexer's settling time, which rate box a set of channels
// takes, and the decimals and texts of a shown reading.

// Input channels of the module, and the channel panels that show them.
inline constexpr int MultimeterChannels = QVXM_CHANNELS;

// Settling time of the multiplexer before each conversion of the multi-channel mode, in
// microseconds: what the set-up writes into the module record and what a rate is searched with.
inline constexpr double MultiplexerSettlingUs = 10.0;

// The display scale a frame is shown with: a voltage field's hint shows the value times this
// times 0.4, so at 2.5 the hint repeats the shown value.
inline constexpr double FrameDisplayScale = 2.5;

// The rate box that applies: the single-channel box for exactly one enabled channel, the
// multi-channel box for more, neither for none.
enum class VisibleRateBox { None, SingleChannel, MultiChannel };
VisibleRateBox RateBoxFor(int enabledChannels);

// Decimal places per kind (0 DC, 1 AC, 2 frequency) and input range, as the panels use them.
using DisplayPrecisions = std::array<std::array<std::uint16_t, 2>, 3>;

// The decimals of a value of `kind` on the range with item index `rangeIndex`; an index outside
// the range table takes those of the first range.
int ReadingDecimals(const DisplayPrecisions &precisions, SettingsKeys::PrecisionKind kind, int rangeIndex);

// A channel's voltage in millivolts as its panel shows it: the DC value for method 0, the AC
// value otherwise; and its frequency in kilohertz.
QString ShownVoltage(const ChannelReading &reading, int method, int rangeIndex, const DisplayPrecisions &precisions);
QString ShownFrequency(const ChannelReading &reading, int rangeIndex, const DisplayPrecisions &precisions);
