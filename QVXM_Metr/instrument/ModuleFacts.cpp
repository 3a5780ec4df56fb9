/*
 * Chooses the rate box for a count of enabled channels and turns a channel reading into its shown
 * texts, taking the decimals from a kind-by-range precision table and the formatting from
 * MillivoltsText and KilohertzText.
 */
#include "ModuleFacts.h"

#include "ReadingFormat.h"

#include <cstddef>

// Fails the build if a precision kind is added without a row in DisplayPrecisions.
static_assert(SettingsKeys::PrecisionKinds.size() == std::tuple_size_v<DisplayPrecisions>,
              "one row of decimals per kind of shown value");

VisibleRateBox RateBoxFor(int enabledChannels)
{
    if (enabledChannels <= 0)
        return VisibleRateBox::None;
    return enabledChannels == 1 ? VisibleRateBox::SingleChannel : VisibleRateBox::MultiChannel;
}

int ReadingDecimals(const DisplayPrecisions &precisions, SettingsKeys::PrecisionKind kind, int rangeIndex)
{
    // Any index but 1, including -1 for an unselected box, reads column 0.
    const std::size_t column = rangeIndex == 1 ? 1 : 0;
    return precisions[static_cast<std::size_t>(kind)][column];
}

QString ShownVoltage(const ChannelReading &reading, int method, int rangeIndex, const DisplayPrecisions &precisions)
{
    const bool dc = method == 0;
    const int decimals =
        ReadingDecimals(precisions, dc ? SettingsKeys::PrecisionKind::Dc : SettingsKeys::PrecisionKind::Ac, rangeIndex);
    return QString::fromStdString(MillivoltsText(dc ? reading.DcValue : reading.AcValue, decimals));
}

QString ShownFrequency(const ChannelReading &reading, int rangeIndex, const DisplayPrecisions &precisions)
{
    const int decimals = ReadingDecimals(precisions, SettingsKeys::PrecisionKind::Frequency, rangeIndex);
    return QString::fromStdString(KilohertzText(reading.Frequency, decimals));
}
