/*
 * Maps each channel's sensor description to keys of one settings section and back. Each key is the
 * channel number and a field name joined by sensorKey, the scaling way is stored as one of four
 * words, and NumberFields tells which optional numbers belong to each way. loadSensors reads the
 * numbers of all three numbered ways whatever way is chosen, so values of an unselected way
 * survive a load and save. saveSensors writes them back, skips default channels the file never
 * had, and blanks existing keys whose value is now empty.
 */
#include "SensorSettings.h"

#include "IniFile.h"
#include "IniValueFormat.h"

#include <utility>
#include <vector>

namespace SettingsKeys {

// Channel 3 and field "Имя" give "Канал 3. Имя"; the number carries no leading zeros.
QString sensorKey(int channelNumber, const QString &field)
{
    return QStringLiteral("Канал ") + QString::number(channelNumber) + QStringLiteral(". ") + field;
}

} // namespace SettingsKeys

namespace {

namespace K = SettingsKeys;

struct ScalingName {
    SensorScaling scaling;
    const char16_t *text;
};
// One table serves both directions: reading matches its words case-insensitively, writing emits
// them exactly as here; Unknown has no entry and so no text.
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
        return {{K::SensorSensitivity, &SensorDescription::sensitivity},
                {K::SensorRatedLoad, &SensorDescription::ratedLoad},
                {K::SensorBridgeResistance, &SensorDescription::bridgeResistance}};
    case SensorScaling::TwoPoints:
        return {{K::SensorPoint1Millivolts, &SensorDescription::point1Millivolts},
                {K::SensorPoint1Value, &SensorDescription::point1Value},
                {K::SensorPoint2Millivolts, &SensorDescription::point2Millivolts},
                {K::SensorPoint2Value, &SensorDescription::point2Value}};
    case SensorScaling::Factor:
        return {{K::SensorFactor, &SensorDescription::factor}, {K::SensorOffset, &SensorDescription::offset}};
    // These two ways carry no numbers, so the function falls through to an empty list.
    case SensorScaling::None:
    case SensorScaling::Unknown:
        break;
    }
    return {};
}

} // namespace

QString sensorScalingText(SensorScaling scaling)
{
    for (const ScalingName &name : ScalingNames)
        if (name.scaling == scaling)
            return QString::fromUtf16(name.text);
    // Reached only for Unknown or a value outside the table, giving an empty string.
    return {};
}

SensorScaling sensorScalingFromText(const QString &text)
{
    // Surrounding spaces are ignored, so "  Паспорт " gives Sheet; an empty or missing value
    // counts as None, while any other word gives Unknown, which saveSensors then leaves as the
    // file has it.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return SensorScaling::None;
    for (const ScalingName &name : ScalingNames)
        if (trimmed.compare(QString::fromUtf16(name.text), Qt::CaseInsensitive) == 0)
            return name.scaling;
    return SensorScaling::Unknown;
}

SensorTable loadSensors(const IniFile &ini)
{
    SensorTable sensors;
    for (int n = 1; n <= K::ChannelCount; ++n) {
        SensorDescription &sensor = sensors[std::size_t(n - 1)];
        // Absent keys come back as std::nullopt; the lambda captures n, so every key it builds
        // belongs to the current channel.
        const auto text = [&](const QString &field) { return ini.value(K::SensorSection, K::sensorKey(n, field)); };
        sensor.scaling = sensorScalingFromText(text(K::SensorScaling).value_or(QString()));
        sensor.name = text(K::SensorName).value_or(QString());
        sensor.unit = text(K::SensorUnit).value_or(QString());
        // All three ways are read regardless of sensor.scaling, so the numbers of the other ways
        // stay in memory and are written back on save.
        for (const SensorScaling scaling : {SensorScaling::Sheet, SensorScaling::TwoPoints, SensorScaling::Factor}) {
            for (const auto &[key, field] : NumberFields(scaling)) {
                const std::optional<QString> stored = text(key);
                // Present text goes through parseDouble; an absent key leaves the field empty.
                sensor.*field = stored ? IniValueFormat::parseDouble(*stored) : std::nullopt;
            }
        }
    }
    return sensors;
}

void saveSensors(IniFile &ini, const SensorTable &sensors)
{
    for (int n = 1; n <= K::ChannelCount; ++n) {
        const SensorDescription &sensor = sensors[std::size_t(n - 1)];
        const auto has = [&](const QString &field) {
            return ini.value(K::SensorSection, K::sensorKey(n, field)).has_value();
        };
        // A channel still equal to a default description is skipped unless the file already holds
        // its scaling key, so saving adds no blank channel entries; once that key exists the
        // channel is rewritten even when it is default.
        if (sensor == SensorDescription() && !has(K::SensorScaling))
            continue;
        // An unknown way read from the file is kept as the file has it.
        if (sensor.scaling != SensorScaling::Unknown)
            ini.writeString(K::SensorSection, K::sensorKey(n, K::SensorScaling), sensorScalingText(sensor.scaling));
        // Name and unit are written for every channel that is not skipped, even when they are
        // empty.
        ini.writeString(K::SensorSection, K::sensorKey(n, K::SensorName), sensor.name);
        ini.writeString(K::SensorSection, K::sensorKey(n, K::SensorUnit), sensor.unit);
        for (const SensorScaling scaling : {SensorScaling::Sheet, SensorScaling::TwoPoints, SensorScaling::Factor}) {
            for (const auto &[key, field] : NumberFields(scaling)) {
                const std::optional<double> value = sensor.*field;
                // An empty value is written as a blank string only where the key already exists:
                // absent keys stay absent, and an existing key is cleared to an empty value.
                if (value)
                    ini.writeDouble(K::SensorSection, K::sensorKey(n, key), *value);
                else if (has(key))
                    ini.writeString(K::SensorSection, K::sensorKey(n, key), QString());
            }
        }
    }
}
