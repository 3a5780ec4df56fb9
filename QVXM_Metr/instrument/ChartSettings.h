#pragma once

#include <QRect>
#include <QString>

#include <cstdint>

class IniFile;

// The chart window's geometry and choices: a section of their own in "Qvxm_Metr.ini", so that the
// sections and keys of the settings operations stay as they are.
namespace SettingsKeys {
inline const QString ChartSection = QStringLiteral("Графики");
inline const QString ChartLeft = QStringLiteral("Окно. Слева");
inline const QString ChartTop = QStringLiteral("Окно. Сверху");
inline const QString ChartWidth = QStringLiteral("Окно. Ширина");
inline const QString ChartHeight = QStringLiteral("Окно. Высота");
inline const QString ChartTab = QStringLiteral("Вкладка");
inline const QString ChartTrendSpan = QStringLiteral("Тренд. Интервал");
inline const QString ChartFrequencyAxis = QStringLiteral("Тренд. Ось частоты");
inline const QString ChartHiddenChannels = QStringLiteral("Тренд. Скрытые каналы");
inline const QString ChartSignalChannel = QStringLiteral("Канал осциллограммы и спектра");
inline const QString ChartDecibels = QStringLiteral("Спектр. Амплитуда в дБ");
inline const QString ChartLogFrequency = QStringLiteral("Спектр. Логарифмическая шкала частоты");
} // namespace SettingsKeys

struct ChartSettings {
    // Tabs and spans in the order of their selectors.
    static constexpr int TabCount = 3;
    static constexpr int SpanCount = 4;

    QRect Geometry; // the window without its frame; empty when none is stored
    int Tab = 0; // 0 trend, 1 waveform, 2 spectrum
    int TrendSpan = 0; // 0 1 min, 1 10 min, 2 1 h, 3 everything kept
    bool FrequencyAxis = false; // AC channels' frequency on the trend's right axis
    std::uint32_t HiddenChannels = 0; // bit c: channel c's curves hidden in the trend
    int SignalChannel = 1; // 0..15: the channel of the waveform and the spectrum
    bool Decibels = false; // spectrum amplitude in dB rather than mV
    bool LogFrequency = false; // spectrum frequency axis logarithmic

    bool operator==(const ChartSettings &) const = default;
};

// The stored choices; a key that is missing or out of its range keeps the default.
ChartSettings LoadChartSettings(const IniFile &ini);
// Writes every key into the image; the caller flushes. Throws IniError as IniFile's writes do.
void SaveChartSettings(IniFile &ini, const ChartSettings &settings);

// Hidden channels as the file holds them: their numbers 1..16, "," between, in order ("3,10").
QString ChannelListText(std::uint32_t channels);
std::uint32_t ChannelListFromText(const QString &text);
