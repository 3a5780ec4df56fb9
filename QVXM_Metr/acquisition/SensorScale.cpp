/*
 * Turns a sensor description into one line, value = Factor × mV + Offset, and formats readings
 * with it. SensorProblem checks in a fixed order: scaling kind, name, unit, then the numbers of
 * that kind. It then asks SensorScaleAt for a line at 1 mA, so the two agree on what can serve.
 * SensorScaleAt calls back into SensorProblem only to word a missing field. ChannelSensorAt joins
 * both checks into a run's TChannelSensor, whose Value and Decimals drive SensorValueText.
 */
#include "SensorScale.h"

#include "ReadingFormat.h"

#include <algorithm>
#include <cmath>

namespace {

bool HasLineBreak(const QString &text)
{
    // A line feed or a carriage return alone is enough to refuse a text that must be one line.
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// The first field of the list that is not entered, by its name in the message.
QString Missing(std::initializer_list<std::pair<const std::optional<double> *, const char *>> fields)
{
    // Fields are tested in the order given, so the message names the first gap in the list, not
    // all of them.
    for (const auto &[field, message] : fields)
        if (!*field)
            return QString::fromUtf8(message);
    return {};
}

} // namespace

QString SensorProblem(const SensorDescription &sensor)
{
    // No sensor has nothing to check, so it passes before name and unit are looked at.
    if (sensor.Scaling == SensorScaling::None)
        return {};
    if (sensor.Scaling == SensorScaling::Unknown)
        return QStringLiteral("Способ пересчёта в файле настроек этой программе неизвестен.");
    if (HasLineBreak(sensor.Name))
        return QStringLiteral("Название датчика должно быть в одну строку.");
    // A unit made only of spaces counts as missing.
    if (sensor.Unit.trimmed().isEmpty())
        return QStringLiteral("Не указана единица измерения.");
    if (HasLineBreak(sensor.Unit))
        return QStringLiteral("Единица измерения должна быть в одну строку.");

    switch (sensor.Scaling) {
    case SensorScaling::Sheet: {
        const QString missing = Missing({{&sensor.Sensitivity, "Не указана чувствительность датчика, мВ/В."},
                                         {&sensor.RatedLoad, "Не указана номинальная нагрузка датчика."},
                                         {&sensor.BridgeResistance, "Не указано сопротивление моста, Ом."}});
        if (!missing.isEmpty())
            return missing;
        if (*sensor.Sensitivity == 0.0)
            return QStringLiteral("Чувствительность равна нулю: у датчика нулевой диапазон.");
        if (*sensor.RatedLoad == 0.0)
            return QStringLiteral("Номинальная нагрузка равна нулю: у датчика нулевой диапазон.");
        // The negated comparison refuses a NaN resistance along with zero and negative ones.
        if (!(*sensor.BridgeResistance > 0.0))
            return QStringLiteral("Сопротивление моста должно быть больше нуля.");
        break;
    }
    case SensorScaling::TwoPoints: {
        const QString missing = Missing({{&sensor.Point1Millivolts, "Не указаны милливольты точки 1."},
                                         {&sensor.Point1Value, "Не указано значение точки 1."},
                                         {&sensor.Point2Millivolts, "Не указаны милливольты точки 2."},
                                         {&sensor.Point2Value, "Не указано значение точки 2."}});
        if (!missing.isEmpty())
            return missing;
        // Equal millivolts would make the factor's denominator zero.
        if (*sensor.Point1Millivolts == *sensor.Point2Millivolts)
            return QStringLiteral("У двух точек одинаковые милливольты: нулевой диапазон.");
        if (*sensor.Point1Value == *sensor.Point2Value)
            return QStringLiteral("У двух точек одинаковые значения: нулевой диапазон.");
        break;
    }
    case SensorScaling::Factor:
        if (!sensor.Factor)
            return QStringLiteral("Не указан множитель.");
        if (*sensor.Factor == 0.0)
            return QStringLiteral("Множитель равен нулю: нулевой диапазон.");
        break;
    case SensorScaling::None:
    case SensorScaling::Unknown:
        break;
    }
    // Numbers that are each fine may still give no line (a span of 1e-300 mV); a sheet is
    // tried at 1 mA, which only shifts its factor by the decades of the current.
    QString problem;
    // SensorScaleAt only calls SensorProblem when a field is missing, and that case has already
    // returned above, so the two calls cannot loop.
    if (!SensorScaleAt(sensor, 1.0, &problem))
        return problem;
    return {};
}

std::optional<TSensorScale> SensorScaleAt(const SensorDescription &sensor, double supplyCurrentMa, QString *problem)
{
    // The reason is stored only when the caller passed somewhere to keep it.
    const auto refuse = [problem](const QString &why) -> std::optional<TSensorScale> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    TSensorScale line;
    switch (sensor.Scaling) {
    case SensorScaling::None:
        return std::nullopt;
    case SensorScaling::Sheet: {
        if (!sensor.Sensitivity || !sensor.RatedLoad || !sensor.BridgeResistance)
            return refuse(SensorProblem(sensor));
        // The negated test also refuses a NaN current.
        if (!(supplyCurrentMa > 0.0))
            return refuse(QStringLiteral("Ток питания датчиков не больше нуля: пересчёт по паспорту невозможен."));
        // Excitation in volts: mA × Ω / 1000; the output at the rated load in mV: mV/V × V.
        const double excitation = supplyCurrentMa * *sensor.BridgeResistance / 1000.0;
        line.Factor = *sensor.RatedLoad / (*sensor.Sensitivity * excitation);
        break;
    }
    case SensorScaling::TwoPoints:
        if (!sensor.Point1Millivolts || !sensor.Point1Value || !sensor.Point2Millivolts || !sensor.Point2Value)
            return refuse(SensorProblem(sensor));
        // Example: the points (1 mV, 3) and (3 mV, 7) give a factor of 4/2 = 2 and an offset of 3
        // − 2×1 = 1.
        line.Factor =
            (*sensor.Point2Value - *sensor.Point1Value) / (*sensor.Point2Millivolts - *sensor.Point1Millivolts);
        line.Offset = *sensor.Point1Value - line.Factor * *sensor.Point1Millivolts;
        break;
    case SensorScaling::Factor:
        if (!sensor.Factor)
            return refuse(SensorProblem(sensor));
        line.Factor = *sensor.Factor;
        line.Offset = sensor.Offset.value_or(0.0);
        break;
    case SensorScaling::Unknown:
        return refuse(SensorProblem(sensor));
    }
    // Numbers that are each fine may overflow or vanish together.
    if (!std::isfinite(line.Factor) || !std::isfinite(line.Offset) || line.Factor == 0.0)
        return refuse(QStringLiteral("Числа датчика дают бесконечный или нулевой множитель."));
    return line;
}

double TChannelSensor::Value(double millivolts, int method) const
{
    // Any method other than 1 follows the full line with its offset.
    if (method == 1)
        return std::fabs(Scale.Factor) * millivolts;
    return Scale.Factor * millivolts + Scale.Offset;
}

int TChannelSensor::Decimals(int millivoltDecimals) const
{
    const double size = std::fabs(Scale.Factor);
    // Example: with 3 mV places, a factor of 0.01 gives −2 decades and so 5 places; a factor of
    // 250 gives 2 decades and so 1 place. A zero or non-finite factor counts as 0 decades.
    const int decades = size > 0.0 && std::isfinite(size) ? int(std::floor(std::log10(size))) : 0;
    return std::clamp(millivoltDecimals - decades, 0, MaxValuePrecision);
}

QString TChannelSensor::Caption() const
{
    const QString name = Name.trimmed();
    // A name of only spaces is treated as no name.
    return name.isEmpty() ? Unit : name + QStringLiteral(", ") + Unit;
}

TChannelSensor ChannelSensorAt(const SensorDescription &sensor, double supplyCurrentMa)
{
    TChannelSensor channel;
    // This check comes first because it refuses an empty unit or multi-line text, which
    // SensorScaleAt on its own would accept.
    if (!SensorProblem(sensor).isEmpty())
        return channel;
    const std::optional<TSensorScale> line = SensorScaleAt(sensor, supplyCurrentMa);
    if (!line)
        return channel;
    channel.Present = true;
    channel.Name = sensor.Name.trimmed();
    channel.Unit = sensor.Unit.trimmed();
    channel.Scaling = sensor.Scaling;
    channel.Scale = *line;
    return channel;
}

QString SensorValueText(const TChannelSensor &sensor, double volts, int method, int millivoltDecimals)
{
    // The reading comes in volts and the line works in mV, hence the multiplication by 1000 before
    // it is applied.
    return QString::fromStdString(
        FormatFixed(sensor.Value(volts * 1000.0, method), sensor.Decimals(millivoltDecimals)));
}
