/*
 * Stores the per-channel sensor descriptions in their own ini section and reads them back.
 * SensorKey builds each key from a channel number and a field, ScalingNames maps each way to its
 * stored text in both directions, and NumberFields lists the pointer-to-member fields of each way,
 * so that LoadSensors and SaveSensors walk the same keys in the same order. Both walk the numbers
 * of all three ways, whatever the channel's own way is.
 */
#include "SensorSettings.h"

#include "IniFile.h"
#include "IniValueFormat.h"

#include <utility>
#include <vector>

namespace SettingsKeys {

QString SensorKey(int channelNumber, const QString &field)
{
    // SensorKey(3, SensorScaling) gives "Канал 3. Способ".
    return QStringLiteral("Канал ") + QString::number(channelNumber) + QStringLiteral(". ") + field;
}

} // namespace SettingsKeys

namespace {

namespace K = SettingsKeys;

struct ScalingName {
    SensorScaling Scaling;
    const char16_t *Text;
};
// Unknown has no entry, so SensorScalingText gives an empty string for it.
constexpr std::array<ScalingName, 4> ScalingNames{{{SensorScaling::None, u"нет"},
                                                   {SensorScaling::Sheet, u"паспорт"},
                                                   {SensorScaling::TwoPoints, u"две точки"},
                                                   {SensorScaling::Factor, u"множитель"}}};

using NumberField = std::optional<double> SensorDescription::*;

// The numbers of each way, in the order the file lists them.
std::vector<std::pair<QString, NumberField>> NumberFields(SensorScaling scaling)
{
    switch (scaling) {
    case SensorScaling::Sheet:
        return {{K::SensorSensitivity, &SensorDescription::Sensitivity},
                {K::SensorRatedLoad, &SensorDescription::RatedLoad},
                {K::SensorBridgeResistance, &SensorDescription::BridgeResistance}};
    case SensorScaling::TwoPoints:
        return {{K::SensorPoint1Millivolts, &SensorDescription::Point1Millivolts},
                {K::SensorPoint1Value, &SensorDescription::Point1Value},
                {K::SensorPoint2Millivolts, &SensorDescription::Point2Millivolts},
                {K::SensorPoint2Value, &SensorDescription::Point2Value}};
    case SensorScaling::Factor:
        return {{K::SensorFactor, &SensorDescription::Factor}, {K::SensorOffset, &SensorDescription::Offset}};
    case SensorScaling::None:
    case SensorScaling::Unknown:
        break;
    }
    // None and Unknown carry no numbers.
    return {};
}

} // namespace

QString SensorScalingText(SensorScaling scaling)
{
    for (const ScalingName &name : ScalingNames)
        if (name.Scaling == scaling)
            return QString::fromUtf16(name.Text);
    return {};
}

SensorScaling SensorScalingFromText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return SensorScaling::None;
    // The comparison is case-insensitive after trimming, so " Паспорт " reads as Sheet.
    for (const ScalingName &name : ScalingNames)
        if (trimmed.compare(QString::fromUtf16(name.Text), Qt::CaseInsensitive) == 0)
            return name.Scaling;
    return SensorScaling::Unknown;
}

SensorTable LoadSensors(const IniFile &ini)
{
    SensorTable sensors;
    for (int n = 1; n <= MultimeterChannels; ++n) {
        SensorDescription &sensor = sensors[std::size_t(n - 1)];
        const auto text = [&](const QString &field) { return ini.Value(K::SensorSection, K::SensorKey(n, field)); };
        sensor.Scaling = SensorScalingFromText(text(K::SensorScaling).value_or(QString()));
        sensor.Name = text(K::SensorName).value_or(QString());
        sensor.Unit = text(K::SensorUnit).value_or(QString());
        // Numbers of every way are read, not just those of the stored way, so a channel switched
        // to another way keeps them.
        for (const SensorScaling scaling : {SensorScaling::Sheet, SensorScaling::TwoPoints, SensorScaling::Factor}) {
            for (const auto &[key, field] : NumberFields(scaling)) {
                const std::optional<QString> stored = text(key);
                // A missing key reads as not entered; a present one, including an emptied one,
                // goes through ParseDouble.
                sensor.*field = stored ? IniValueFormat::ParseDouble(*stored) : std::nullopt;
            }
        }
    }
    return sensors;
}

void SaveSensors(IniFile &ini, const SensorTable &sensors)
{
    for (int n = 1; n <= MultimeterChannels; ++n) {
        const SensorDescription &sensor = sensors[std::size_t(n - 1)];
        const auto has = [&](const QString &field) {
            return ini.Value(K::SensorSection, K::SensorKey(n, field)).has_value();
        };
        // A channel left at the default description is skipped only if the file has no way key for
        // it, so a channel that the file once described is still rewritten when it is cleared.
        if (sensor == SensorDescription() && !has(K::SensorScaling))
            continue;
        // An unknown way read from the file is kept as the file has it.
        if (sensor.Scaling != SensorScaling::Unknown)
            ini.WriteString(K::SensorSection, K::SensorKey(n, K::SensorScaling), SensorScalingText(sensor.Scaling));
        // Name and unit are written even when empty, so a cleared name replaces the stored one.
        ini.WriteString(K::SensorSection, K::SensorKey(n, K::SensorName), sensor.Name);
        ini.WriteString(K::SensorSection, K::SensorKey(n, K::SensorUnit), sensor.Unit);
        for (const SensorScaling scaling : {SensorScaling::Sheet, SensorScaling::TwoPoints, SensorScaling::Factor}) {
            for (const auto &[key, field] : NumberFields(scaling)) {
                const std::optional<double> value = sensor.*field;
                // An empty number overwrites an existing key with an empty text rather than
                // leaving it, so a stale number is not read back.
                if (value)
                    ini.WriteDouble(K::SensorSection, K::SensorKey(n, key), *value);
                else if (has(key))
                    ini.WriteString(K::SensorSection, K::SensorKey(n, key), QString());
            }
        }
    }
}
