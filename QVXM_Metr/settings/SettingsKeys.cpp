/*
 * Builds the per-channel and per-range key names of the module section. Channel keys append the
 * channel number to a fixed prefix, and precision keys embed the range as InputRangeText formats
 * it, which is independent of any locale.
 */
#include "SettingsKeys.h"

#include <charconv>

namespace SettingsKeys {

QString ChannelEnabledKey(int channelNumber)
{
    return QStringLiteral("АЦП. Управление каналом ") + QString::number(channelNumber);
}

QString ChannelInputRangeKey(int channelNumber)
{
    return QStringLiteral("АЦП. Управление входным диапазоном канала ") + QString::number(channelNumber);
}

QString ChannelComputationMethodKey(int channelNumber)
{
    return QStringLiteral("АЦП. Управление методом вычисления параметров для канала ") + QString::number(channelNumber);
}

QString InputRangeText(double rangeMillivolts)
{
    // printf would take the decimal separator from the C library's locale.
    std::array<char, 400> buffer{};
    // to_chars with the fixed format and two decimals always writes '.' as the separator: 35 gives
    // "35.00" and 5 gives "5.00".
    const auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), rangeMillivolts, std::chars_format::fixed, 2);
    QString text = QString::fromLatin1(buffer.data(), end - buffer.data());
    // Shorter text is padded on the left to five characters, so "5.00" becomes " 5.00"; longer
    // text such as "100.00" is kept whole.
    return text.rightJustified(5, u' ');
}

QString PrecisionKey(PrecisionKind kind, double rangeMillivolts)
{
    QString suffix;
    switch (kind) {
    case PrecisionKind::Dc:
        suffix = QStringLiteral(" В. DC precision");
        break;
    case PrecisionKind::Ac:
        suffix = QStringLiteral(" В. AC precision");
        break;
    case PrecisionKind::Frequency:
        suffix = QStringLiteral(" В. FR precision");
        break;
    }
    return QStringLiteral("АЦП. Входной диапазон ") + InputRangeText(rangeMillivolts) + suffix;
}

} // namespace SettingsKeys
