/*
 * Builds the display texts of combo box items and channel panels from the value tables, padding
 * rates and currents so the items line up.
 */
#include "ValueTables.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace ValueTables {

// Pins the exact bit pattern of the fourth entry, so an edit of the literal that rounds to another
// double fails the build.
static_assert(std::bit_cast<std::uint64_t>(MultiChannelRates[3]) == 0x40CD4BFFFFFFFFFFULL,
              "the fourth multi-channel rate must be one step below 15000");

QString CommonRangeItemText(double millivolts)
{
    return QStringLiteral("  ") + FormatFixed(millivolts, 0) + QStringLiteral(" мВ");
}

QString ChannelRangeItemText(double millivolts)
{
    return QStringLiteral(" ") + FormatFixed(millivolts, 0) + QStringLiteral(" мВ");
}

QString RateItemText(double hertz)
{
    return (hertz <= RatePaddingLimitHz ? QStringLiteral("  ") : QStringLiteral(" ")) + FormatFixed(hertz, RateItemDecimals);
}

QString CurrentItemText(double milliamps)
{
    return (milliamps <= CurrentPaddingLimitMa ? QStringLiteral("     ") : QStringLiteral("    "))
        + FormatFixed(milliamps, CurrentItemDecimals);
}

QString ChannelCaption(int channelIndex)
{
    // The caption numbers channels from 1, while ChannelFrameName keeps the 0-based index: index 0
    // gives "Канал 1" and "QvxmAdcChannel0Frame".
    return QStringLiteral("Канал ") + QString::number(channelIndex + 1);
}

QString ChannelFrameName(int channelIndex)
{
    return QStringLiteral("QvxmAdcChannel") + QString::number(channelIndex) + QStringLiteral("Frame");
}

} // namespace ValueTables
