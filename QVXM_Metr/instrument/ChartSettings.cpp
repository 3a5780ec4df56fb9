/*
 * Loads and saves the chart window's choices in their own section of the settings file. Loading
 * keeps each default when its key is missing or out of range; saving writes every key, except that
 * an empty geometry is not written. Hidden channels are stored as a comma list of 1-based numbers,
 * converted by ChannelListText and ChannelListFromText.
 */
#include "ChartSettings.h"

#include "IniFile.h"
#include "ModuleFacts.h"

#include <QStringList>

namespace {

int ReadInRange(const IniFile &ini, const QString &key, int low, int high, int fallback)
{
    const int value = ini.ReadInteger(SettingsKeys::ChartSection, key, fallback);
    // A value out of range is treated like a missing key and gives the fallback.
    return value >= low && value <= high ? value : fallback;
}

} // namespace

QString ChannelListText(std::uint32_t channels)
{
    QStringList numbers;
    // Bits above the channel count are never listed.
    for (int c = 0; c < MultimeterChannels; ++c)
        if (channels & (1u << c))
            numbers << QString::number(c + 1);
    return numbers.join(QLatin1Char(','));
}

std::uint32_t ChannelListFromText(const QString &text)
{
    std::uint32_t channels = 0;
    // Empty items are skipped, and items that are not numbers or lie outside 1..channel count are
    // ignored, so "3,,x,10,99" sets bits 2 and 9.
    for (const QString &item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int number = item.trimmed().toInt(&ok);
        if (ok && number >= 1 && number <= MultimeterChannels)
            channels |= 1u << (number - 1);
    }
    return channels;
}

ChartSettings LoadChartSettings(const IniFile &ini)
{
    using namespace SettingsKeys;
    ChartSettings s;
    const int width = ini.ReadInteger(ChartSection, ChartWidth, 0);
    const int height = ini.ReadInteger(ChartSection, ChartHeight, 0);
    // Left and top may validly be 0, so their keys are checked for presence rather than value; the
    // geometry is kept only when it also has a positive size.
    if (width > 0 && height > 0 && ini.Value(ChartSection, ChartLeft) && ini.Value(ChartSection, ChartTop))
        s.Geometry = QRect(ini.ReadInteger(ChartSection, ChartLeft, 0), ini.ReadInteger(ChartSection, ChartTop, 0),
                           width, height);
    s.Tab = ReadInRange(ini, ChartTab, 0, ChartSettings::TabCount - 1, s.Tab);
    s.TrendSpan = ReadInRange(ini, ChartTrendSpan, 0, ChartSettings::SpanCount - 1, s.TrendSpan);
    s.FrequencyAxis = ini.ReadBool(ChartSection, ChartFrequencyAxis, s.FrequencyAxis);
    s.HiddenChannels = ChannelListFromText(ini.ReadString(ChartSection, ChartHiddenChannels, QString()));
    // The fallback is the default plus one, so subtracting one gives the default back. Stored 5
    // gives index 4; stored 0 or 17 keeps the default index 1.
    s.SignalChannel = ReadInRange(ini, ChartSignalChannel, 1, MultimeterChannels, s.SignalChannel + 1) - 1;
    s.Decibels = ini.ReadBool(ChartSection, ChartDecibels, s.Decibels);
    s.LogFrequency = ini.ReadBool(ChartSection, ChartLogFrequency, s.LogFrequency);
    return s;
}

void SaveChartSettings(IniFile &ini, const ChartSettings &s)
{
    using namespace SettingsKeys;
    // An empty geometry writes nothing, so any window keys from an earlier save stay in the file
    // unchanged.
    if (!s.Geometry.isEmpty()) {
        ini.WriteInteger(ChartSection, ChartLeft, s.Geometry.left());
        ini.WriteInteger(ChartSection, ChartTop, s.Geometry.top());
        ini.WriteInteger(ChartSection, ChartWidth, s.Geometry.width());
        ini.WriteInteger(ChartSection, ChartHeight, s.Geometry.height());
    }
    ini.WriteInteger(ChartSection, ChartTab, s.Tab);
    ini.WriteInteger(ChartSection, ChartTrendSpan, s.TrendSpan);
    ini.WriteBool(ChartSection, ChartFrequencyAxis, s.FrequencyAxis);
    ini.WriteString(ChartSection, ChartHiddenChannels, ChannelListText(s.HiddenChannels));
    // The file counts channels from 1, as the operator does.
    ini.WriteInteger(ChartSection, ChartSignalChannel, s.SignalChannel + 1);
    ini.WriteBool(ChartSection, ChartDecibels, s.Decibels);
    ini.WriteBool(ChartSection, ChartLogFrequency, s.LogFrequency);
}
