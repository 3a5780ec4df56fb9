// The sensor scaling without a window: each way of describing a sensor against values worked
// out by hand (negative spans, AC readings, a change of the supply current for a sheet), the
// reasons a description cannot serve, and the digits a value in the unit is shown with.
#include "SensorScale.h"

#include <QtTest>

#include <cmath>
#include <limits>

// Registers SensorDescription as a metatype so it can be a QTest data column and be taken back
// with QFETCH.
Q_DECLARE_METATYPE(SensorDescription)

namespace {

// Builds a sensor described by its sheet: sensitivity in mV/V, rated load and bridge resistance in
// Ω. The name is fixed and the unit defaults to кН, so rows differ only in the three numbers.
SensorDescription Sheet(double sensitivity, double ratedLoad, double resistance, const QString &unit = "кН")
{
    SensorDescription sensor;
    sensor.Scaling = SensorScaling::Sheet;
    sensor.Name = QStringLiteral("Сила");
    sensor.Unit = unit;
    sensor.Sensitivity = sensitivity;
    sensor.RatedLoad = ratedLoad;
    sensor.BridgeResistance = resistance;
    return sensor;
}

// Two-point description: each point pairs a reading in mV with the value in бар at that reading.
// No name is set.
SensorDescription TwoPoints(double mv1, double value1, double mv2, double value2)
{
    SensorDescription sensor;
    sensor.Scaling = SensorScaling::TwoPoints;
    sensor.Unit = QStringLiteral("бар");
    sensor.Point1Millivolts = mv1;
    sensor.Point1Value = value1;
    sensor.Point2Millivolts = mv2;
    sensor.Point2Value = value2;
    return sensor;
}

// Either number may be nullopt, so refusal rows can leave one out and scaling rows can run without
// an offset.
SensorDescription Factor(std::optional<double> factor, std::optional<double> offset)
{
    SensorDescription sensor;
    sensor.Scaling = SensorScaling::Factor;
    sensor.Unit = QStringLiteral("мкм/м");
    sensor.Factor = factor;
    sensor.Offset = offset;
    return sensor;
}

// Takes the sensor by value, applies the change to that copy and returns it. A refusal row can
// then break one field of a valid description without touching the shared base.
template <class Change> SensorDescription With(SensorDescription sensor, Change change)
{
    change(sensor);
    return sensor;
}

} // namespace

class TestSensorScale : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The method column is passed straight to TChannelSensor::Value. In these rows 0 keeps the
    // sign and any offset, and 1 gives the size of the reading times the factor.
    void scalings_data()
    {
        QTest::addColumn<SensorDescription>("sensor");
        QTest::addColumn<double>("currentMa");
        QTest::addColumn<double>("millivolts");
        QTest::addColumn<int>("method");
        QTest::addColumn<double>("expected");

        // 2 mV/V at 10 kN on 350 Ω: 1 mA excites 0.35 V, so 10 kN gives 0.7 mV.
        QTest::newRow("sheet at 1 mA") << Sheet(2, 10, 350) << 1.0 << 0.35 << 0 << 5.0;
        // Twice the current, twice the output per kN: the same 0.35 mV is half the load.
        QTest::newRow("sheet at 2 mA") << Sheet(2, 10, 350) << 2.0 << 0.35 << 0 << 2.5;
        // 7 mA excites 2.45 V: 10 kN gives 4.9 mV.
        QTest::newRow("sheet at 7 mA") << Sheet(2, 10, 350) << 7.0 << 2.45 << 0 << 5.0;
        // At 7 mA, 10 kN gives 4.9 mV, so -4.9 mV reads as -10 kN: the sign of the reading carries
        // through.
        QTest::newRow("sheet, negative millivolts") << Sheet(2, 10, 350) << 7.0 << -4.9 << 0 << -10.0;
        // A bridge wired the other way round: its sheet says -2 mV/V.
        QTest::newRow("sheet, negative sensitivity") << Sheet(-2, 10, 350) << 1.0 << 0.35 << 0 << -5.0;
        // A negative rated load flips the sign just as a negative sensitivity does: 0.35 mV at 1
        // mA reads -5 kN.
        QTest::newRow("sheet, negative rated load") << Sheet(2, -10, 350) << 1.0 << 0.35 << 0 << -5.0;
        // The reversed bridge two rows up read -5 kN. Under method 1 only the size is kept, so it
        // reads +5.
        QTest::newRow("sheet, AC reads the size") << Sheet(-2, 10, 350) << 1.0 << 0.35 << 1 << 5.0;

        // Slope 100 / 10 = 10 bar per mV through the origin, so 2.5 mV is 25 bar.
        QTest::newRow("two points, rising") << TwoPoints(0, 0, 10, 100) << 0.0 << 2.5 << 0 << 25.0;
        // Slope (10 - 50) / (-3 - 1) = 10 bar/mV, 40 bar at 0 mV.
        QTest::newRow("two points, negative span in mV") << TwoPoints(1, 50, -3, 10) << 0.0 << -1.0 << 0 << 30.0;
        // The line falls 10 bar per mV from 100 bar at 0 mV, so 2.5 mV gives 100 - 25 = 75.
        QTest::newRow("two points, falling values") << TwoPoints(0, 100, 10, 0) << 0.0 << 2.5 << 0 << 75.0;
        // Method 1 drops the 100 bar at 0 mV and keeps the size of -10 × 2.5, giving 25 rather
        // than 75.
        QTest::newRow("two points, falling, AC") << TwoPoints(0, 100, 10, 0) << 0.0 << 2.5 << 1 << 25.0;
        // 100 bar/mV through (10, 0): -1000 bar at 0 mV, outside the two points.
        QTest::newRow("two points, beyond the points") << TwoPoints(10, 0, 20, 1000) << 0.0 << 0.0 << 0 << -1000.0;
        // A supply current of 25 mA leaves a two-point line as it is: still 25 bar at 2.5 mV.
        QTest::newRow("two points ignore the current") << TwoPoints(0, 0, 10, 100) << 25.0 << 2.5 << 0 << 25.0;

        // -0.5 × 4 + 3 = 1.
        QTest::newRow("factor and offset") << Factor(-0.5, 3.0) << 0.0 << 4.0 << 0 << 1.0;
        // Method 1 drops the offset and keeps the size: |-0.5 × 4| = 2.
        QTest::newRow("factor and offset, AC drops the offset") << Factor(-0.5, 3.0) << 0.0 << 4.0 << 1 << 2.0;
        // A missing offset counts as zero: 2 × 3 = 6.
        QTest::newRow("factor, no offset") << Factor(2.0, std::nullopt) << 0.0 << 3.0 << 0 << 6.0;
    }
    // Each row must pass SensorProblem, give a present channel in the description's own unit, and
    // hit the expected value.
    void scalings()
    {
        QFETCH(SensorDescription, sensor);
        QFETCH(double, currentMa);
        QFETCH(double, millivolts);
        QFETCH(int, method);
        QFETCH(double, expected);

        QCOMPARE(SensorProblem(sensor), QString());
        const TChannelSensor channel = ChannelSensorAt(sensor, currentMa);
        QVERIFY(channel.Present);
        QCOMPARE(channel.Unit, sensor.Unit);
        const double value = channel.Value(millivolts, method);
        // The tolerance is 1e-12 of the expected size, but never below 1e-12 absolute. A near miss
        // prints with 17 significant digits so the last bits show.
        QVERIFY2(std::fabs(value - expected) <= 1e-12 * std::max(1.0, std::fabs(expected)),
                 qPrintable(QStringLiteral("%1 instead of %2").arg(value, 0, 'g', 17).arg(expected)));
    }

    // Each row pairs a description that cannot serve with the exact text SensorProblem must give
    // for it.
    void refusals_data()
    {
        QTest::addColumn<SensorDescription>("sensor");
        QTest::addColumn<QString>("problem");

        // A valid sheet. Most rows change one field of a copy of it through With.
        const SensorDescription sheet = Sheet(2, 10, 350);
        QTest::newRow("no unit") << With(sheet, [](auto &s) { s.Unit.clear(); }) << "Не указана единица измерения.";
        // A unit of blanks only counts as no unit and gets the same message.
        QTest::newRow("blank unit") << With(sheet, [](auto &s) { s.Unit = "  "; }) << "Не указана единица измерения.";
        QTest::newRow("unit over two lines")
            << With(sheet, [](auto &s) { s.Unit = "к\nН"; }) << "Единица измерения должна быть в одну строку.";
        QTest::newRow("no sensitivity") << With(sheet, [](auto &s) { s.Sensitivity.reset(); })
                                        << "Не указана чувствительность датчика, мВ/В.";
        QTest::newRow("zero sensitivity")
            << Sheet(0, 10, 350) << "Чувствительность равна нулю: у датчика нулевой диапазон.";
        QTest::newRow("zero rated load") << Sheet(2, 0, 350)
                                         << "Номинальная нагрузка равна нулю: у датчика нулевой диапазон.";
        QTest::newRow("no resistance") << With(sheet, [](auto &s) { s.BridgeResistance.reset(); })
                                       << "Не указано сопротивление моста, Ом.";
        QTest::newRow("zero resistance") << Sheet(2, 10, 0) << "Сопротивление моста должно быть больше нуля.";
        QTest::newRow("negative resistance") << Sheet(2, 10, -350) << "Сопротивление моста должно быть больше нуля.";
        // Equal millivolts at both points would put a zero in the slope's denominator.
        QTest::newRow("same millivolts") << TwoPoints(5, 0, 5, 100)
                                         << "У двух точек одинаковые милливольты: нулевой диапазон.";
        QTest::newRow("same values") << TwoPoints(0, 7, 10, 7) << "У двух точек одинаковые значения: нулевой диапазон.";
        QTest::newRow("second value missing")
            << With(TwoPoints(0, 0, 10, 100), [](auto &s) { s.Point2Value.reset(); }) << "Не указано значение точки 2.";
        // A zero factor is refused like a zero span, while a negative one is accepted in the
        // scaling rows.
        QTest::newRow("zero factor") << Factor(0.0, 1.0) << "Множитель равен нулю: нулевой диапазон.";
        QTest::newRow("no factor") << Factor(std::nullopt, 1.0) << "Не указан множитель.";
        // Each number fine, their slope beyond any double.
        QTest::newRow("slope overflows") << TwoPoints(0, 0, 1e-310, 1e300)
                                         << "Числа датчика дают бесконечный или нулевой множитель.";
        // A description whose way is Unknown cannot be scaled, and its text names the settings
        // file as the source of the way.
        QTest::newRow("unknown way") << With(sheet, [](auto &s) { s.Scaling = SensorScaling::Unknown; })
                                     << "Способ пересчёта в файле настроек этой программе неизвестен.";
    }
    // A refused description must also give no present channel, even at 7 mA, which is a usable
    // current for a sheet.
    void refusals()
    {
        QFETCH(SensorDescription, sensor);
        QFETCH(QString, problem);
        QCOMPARE(SensorProblem(sensor), problem);
        QVERIFY(!ChannelSensorAt(sensor, 7.0).Present);
    }

    // No sensor stays in mV; a sheet has no line without a current.
    void noLine()
    {
        // A default-built description passes SensorProblem, so an empty problem text alone does
        // not mean a scale exists.
        const SensorDescription none;
        QCOMPARE(SensorProblem(none), QString());
        QVERIFY(!SensorScaleAt(none, 7.0));
        QVERIFY(!ChannelSensorAt(none, 7.0).Present);

        // SensorScaleAt reports its reason only through the optional pointer. This sheet passes
        // SensorProblem, and only the current of 0 mA stops it.
        QString problem;
        QVERIFY(!SensorScaleAt(Sheet(2, 10, 350), 0.0, &problem));
        QCOMPARE(problem, QStringLiteral("Ток питания датчиков не больше нуля: пересчёт по паспорту невозможен."));
        QVERIFY(!ChannelSensorAt(Sheet(2, 10, 350), 0.0).Present);
    }

    // The last digit of a value in the unit stands for what the last digit of the mV stands for.
    void valueText_data()
    {
        // The factor and offset are set directly on the channel. The reading is in volts, not mV,
        // and millivoltDecimals is how many places the mV text has.
        QTest::addColumn<double>("factor");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("volts");
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("millivoltDecimals");
        QTest::addColumn<QString>("text");

        // 10 / 0.7 ≈ 14.3 kN per mV, so the last mV digit (0.0001 mV) is about 0.0014 kN, which
        // needs three places. 0.35 mV gives 5.000.
        QTest::newRow("10 kN per 0.7 mV: one place fewer") << 10.0 / 0.7 << 0.0 << 0.00035 << 0 << 4 << "5.000";
        QTest::newRow("factor 1") << 1.0 << 0.0 << 0.00035 << 0 << 4 << "0.3500";
        // At 0.5 per mV, 0.0001 mV is 0.00005, which needs five places: 0.35 × 0.5 = 0.17500.
        QTest::newRow("factor 0.5: one place more") << 0.5 << 0.0 << 0.00035 << 0 << 4 << "0.17500";
        QTest::newRow("factor 0.001: three more") << 0.001 << 0.0 << 0.00035 << 0 << 4 << "0.0003500";
        // At 1e6 per mV, 0.0001 mV is 100 units, so no places are left: 0.35 mV gives 350000.
        QTest::newRow("factor 1e6: none") << 1e6 << 0.0 << 0.00035 << 0 << 4 << "350000";
        // 1 V is 1000 mV, times 1e-12 is 1e-9. A factor of 1e-12 would ask for sixteen places, but
        // the text stops at ten.
        QTest::newRow("at most ten places") << 1e-12 << 0.0 << 1.0 << 0 << 4 << "0.0000000010";
        // -2 × 0.35 + 1 = 0.3. Under method 1 the offset is dropped and the size kept: 0.7.
        QTest::newRow("negative factor, DC") << -2.0 << 1.0 << 0.00035 << 0 << 4 << "0.3000";
        QTest::newRow("negative factor, AC") << -2.0 << 1.0 << 0.00035 << 1 << 4 << "0.7000";
        // A NaN reading has no value, and the text is the row of dashes.
        QTest::newRow("no value") << 2.0 << 0.0 << std::numeric_limits<double>::quiet_NaN() << 0 << 4 << "--------";
    }
    void valueText()
    {
        QFETCH(double, factor);
        QFETCH(double, offset);
        QFETCH(double, volts);
        QFETCH(int, method);
        QFETCH(int, millivoltDecimals);
        QFETCH(QString, text);
        // The channel is built by hand with Present set, so only SensorValueText and the scale are
        // tested, not any description.
        TChannelSensor sensor;
        sensor.Present = true;
        sensor.Scale = {factor, offset};
        QCOMPARE(SensorValueText(sensor, volts, method, millivoltDecimals), text);
    }

    // Caption is the unit alone while the name is empty, and "name, unit" once a name is set.
    void caption()
    {
        TChannelSensor sensor;
        sensor.Unit = QStringLiteral("кН");
        QCOMPARE(sensor.Caption(), QStringLiteral("кН"));
        sensor.Name = QStringLiteral("Сила");
        QCOMPARE(sensor.Caption(), QStringLiteral("Сила, кН"));
    }
};

// Runs without widgets: only a core application is created.
QTEST_GUILESS_MAIN(TestSensorScale)
#include "tst_sensorscale.moc"
