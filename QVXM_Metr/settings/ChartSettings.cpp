/*
 * Loads and saves the chart window's settings in the chart section of the settings file. Each
 * loaded value is checked and falls back to the ChartSettings default when invalid. Hidden
 * channels are a bitmask in memory and a comma list of 1-based channel numbers in the file.
 */
#include "ChartSettings.h"

#include "IniFile.h"

#include <QStringList>

namespace {

// A stored value outside low through high also gives the fallback, so an edited file cannot select
// a tab or span that does not exist.
int readInRange(const IniFile &ini, const QString &key, int low, int high, int fallback)
{
    const int value = ini.readInteger(SettingsKeys::ChartSection, key, fallback);
    return value >= low && value <= high ? value : fallback;
}

} // namespace

QString channelListText(std::uint32_t channels)
{
    QStringList numbers;
    // Bit c stands for channel c + 1, and only bits 0 to 15 are listed. For example, 0x5 gives
    // "1,3".
    for (int c = 0; c < 16; ++c)
        if (channels & (1u << c))
            numbers << QString::number(c + 1);
    return numbers.join(QLatin1Char(','));
}

std::uint32_t channelListFromText(const QString &text)
{
    std::uint32_t channels = 0;
    for (const QString &item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int number = item.trimmed().toInt(&ok);
        // Non-numbers and numbers outside 1 to 16 are skipped, and repeats set the same bit, so "
        // 2,x,17,2" gives 0x2.
        if (ok && number >= 1 && number <= 16)
            channels |= 1u << (number - 1);
    }
    return channels;
}

ChartSettings loadChartSettings(const IniFile &ini)
{
    using namespace SettingsKeys;
    ChartSettings s;
    const int width = ini.readInteger(ChartSection, ChartWidth, 0);
    const int height = ini.readInteger(ChartSection, ChartHeight, 0);
    // Geometry is restored only when all four keys are present and the size is positive; otherwise
    // it keeps its default.
    if (width > 0 && height > 0 && ini.value(ChartSection, ChartLeft) && ini.value(ChartSection, ChartTop))
        s.Geometry = QRect(ini.readInteger(ChartSection, ChartLeft, 0), ini.readInteger(ChartSection, ChartTop, 0),
                           width, height);
    s.Tab = readInRange(ini, ChartTab, 0, ChartSettings::TabCount - 1, s.Tab);
    s.TrendSpan = readInRange(ini, ChartTrendSpan, 0, ChartSettings::SpanCount - 1, s.TrendSpan);
    s.FrequencyAxis = ini.readBool(ChartSection, ChartFrequencyAxis, s.FrequencyAxis);
    s.HiddenChannels = channelListFromText(ini.readString(ChartSection, ChartHiddenChannels, QString()));
    // The file holds 1 to 16. The fallback is shifted up and the result shifted down, so the
    // 0-based default survives a missing or bad value.
    s.SignalChannel = readInRange(ini, ChartSignalChannel, 1, 16, s.SignalChannel + 1) - 1;
    s.Decibels = ini.readBool(ChartSection, ChartDecibels, s.Decibels);
    s.LogFrequency = ini.readBool(ChartSection, ChartLogFrequency, s.LogFrequency);
    return s;
}

void saveChartSettings(IniFile &ini, const ChartSettings &s)
{
    using namespace SettingsKeys;
    // An empty geometry writes nothing, leaving whatever the file already holds for these keys.
    if (!s.Geometry.isEmpty()) {
        ini.writeInteger(ChartSection, ChartLeft, s.Geometry.left());
        ini.writeInteger(ChartSection, ChartTop, s.Geometry.top());
        ini.writeInteger(ChartSection, ChartWidth, s.Geometry.width());
        ini.writeInteger(ChartSection, ChartHeight, s.Geometry.height());
    }
    ini.writeInteger(ChartSection, ChartTab, s.Tab);
    ini.writeInteger(ChartSection, ChartTrendSpan, s.TrendSpan);
    ini.writeBool(ChartSection, ChartFrequencyAxis, s.FrequencyAxis);
    ini.writeString(ChartSection, ChartHiddenChannels, channelListText(s.HiddenChannels));
    // The file counts channels from 1, as the operator does.
    ini.writeInteger(ChartSection, ChartSignalChannel, s.SignalChannel + 1);
    ini.writeBool(ChartSection, ChartDecibels, s.Decibels);
    ini.writeBool(ChartSection, ChartLogFrequency, s.LogFrequency);
}
