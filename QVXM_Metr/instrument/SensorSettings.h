#pragma once

#include "ModuleFacts.h"
#include "SettingsKeys.h"

#include <QString>

#include <array>
#include <optional>

class IniFile;

// The sensors on the channels' bridges, as the operator describes them: a section of its own in
// "Qvxm_Metr.ini", one group of keys per channel ("Канал 1. Способ" ...), so that the sections
// and keys of the settings operations stay as they are.
namespace SettingsKeys {
inline const QString SensorSection = QStringLiteral("Датчики");

// "Канал 3. " followed by one of these.
inline const QString SensorScaling = QStringLiteral("Способ");
inline const QString SensorName = QStringLiteral("Название");
inline const QString SensorUnit = QStringLiteral("Единица");
inline const QString SensorSensitivity = QStringLiteral("Чувствительность, мВ/В");
inline const QString SensorRatedLoad = QStringLiteral("Номинальная нагрузка");
inline const QString SensorBridgeResistance = QStringLiteral("Сопротивление моста, Ом");
inline const QString SensorPoint1Millivolts = QStringLiteral("Точка 1, мВ");
inline const QString SensorPoint1Value = QStringLiteral("Точка 1, значение");
inline const QString SensorPoint2Millivolts = QStringLiteral("Точка 2, мВ");
inline const QString SensorPoint2Value = QStringLiteral("Точка 2, значение");
inline const QString SensorFactor = QStringLiteral("Множитель");
inline const QString SensorOffset = QStringLiteral("Смещение");

// Channel numbers run from 1 to 16.
QString SensorKey(int channelNumber, const QString &field);
} // namespace SettingsKeys

// How a channel's millivolts become the sensor's unit.
enum class SensorScaling {
    None, // no sensor: the channel reads in mV
    Sheet, // from the sensor's sheet and the run's supply current
    TwoPoints, // through two pairs (mV, value)
    Factor, // value = factor × mV + offset
    Unknown, // the file names a way this program does not know
};

// The stored texts of the ways: "нет", "паспорт", "две точки", "множитель".
QString SensorScalingText(SensorScaling scaling);
// Any letter case; an empty or missing text is no sensor, any other unknown text is Unknown.
SensorScaling SensorScalingFromText(const QString &text);

// One channel's sensor. A field that was never entered is empty; which fields a way needs, and
// what makes a description unusable, is the scaling's business (acquisition/SensorScale.h).
struct SensorDescription {
    SensorScaling Scaling = SensorScaling::None;
    QString Name; // may be empty
    QString Unit; // "кН", "бар", "µm/m"

    // Sheet: output at the rated load per volt of excitation, the rated load in the unit, the
    // bridge's input resistance.
    std::optional<double> Sensitivity; // mV/V
    std::optional<double> RatedLoad;
    std::optional<double> BridgeResistance; // Ω

    // Two points.
    std::optional<double> Point1Millivolts;
    std::optional<double> Point1Value;
    std::optional<double> Point2Millivolts;
    std::optional<double> Point2Value;

    // Factor and offset; no offset is 0.
    std::optional<double> Factor; // unit per mV
    std::optional<double> Offset;

    bool operator==(const SensorDescription &) const = default;
};

using SensorTable = std::array<SensorDescription, MultimeterChannels>;

// The section as stored; a value that is no number reads as not entered.
SensorTable LoadSensors(const IniFile &ini);

// Writes the table into the image so that LoadSensors gives it back; the caller flushes. A
// channel with an empty description that the file never described gets no key, so a file
// without sensors gets no section. A channel's way, name and unit are written, then every
// number it holds, of any way (a sensor switched off keeps its numbers for later); a number
// left empty empties a key the file has and adds none. Throws IniError as IniFile's writes do.
void SaveSensors(IniFile &ini, const SensorTable &sensors);
