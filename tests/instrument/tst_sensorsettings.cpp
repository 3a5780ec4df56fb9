// The sensors' own section of the settings file: written and read back as it was, every line
// outside it byte for byte as before, and nothing at all for a table without sensors.
#include "IniFile.h"
#include "IniTestSupport.h"
#include "SensorSettings.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

namespace K = SettingsKeys;

// A file as an operator's program leaves it: code page 1251, CRLF, a comment, a key this
// program does not know, and the recording's section.
const QString Original = QStringLiteral("; настройки стенда\n"
                                        "[Приложение. Общие]\n"
                                        "Сохранение настроек=1\n"
                                        "Top    основной панели=120\n"
                                        "[Модуль QVXM]\n"
                                        "АЦП. Метод расчёта=fft\n"
                                        "АЦП. Индекс источника тока=1\n"
                                        "Ключ другой программы = как есть  \n"
                                        "[Запись показаний]\n"
                                        "Папка=/home/оператор/записи\n");

SensorTable TwoSensors()
{
    SensorTable sensors;
    SensorDescription &force = sensors[0];
    force.Scaling = SensorScaling::Sheet;
    force.Name = QStringLiteral("Сила на штоке; ось X");
    force.Unit = QStringLiteral("кН");
    force.Sensitivity = 2.0;
    force.RatedLoad = 10.0;
    force.BridgeResistance = 350.0;
    SensorDescription &pressure = sensors[2];
    pressure.Scaling = SensorScaling::TwoPoints;
    pressure.Unit = QStringLiteral("бар");
    pressure.Point1Millivolts = -0.125;
    pressure.Point1Value = 0.0;
    pressure.Point2Millivolts = 12.5;
    pressure.Point2Value = 250.0;
    SensorDescription &strain = sensors[15];
    strain.Scaling = SensorScaling::Factor;
    strain.Name = QStringLiteral("Тензорезистор");
    strain.Unit = QStringLiteral("мкм/м");
    strain.Factor = -1e-5;
    return sensors;
}

// The lines of `bytes` outside the section "[Датчики]".
QList<QByteArray> LinesOutsideSensors(const QByteArray &bytes)
{
    const QByteArray header = cp1251(QStringLiteral("[Датчики]"));
    QList<QByteArray> kept;
    bool inside = false;
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.startsWith('['))
            inside = line.startsWith(header);
        if (!inside)
            kept << line;
    }
    return kept;
}

} // namespace

class TestSensorSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writtenAndReadBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(K::FileName);
        const QByteArray before = cp1251(Original);
        writeBytes(path, before);

        // A table without sensors adds nothing.
        {
            IniFile ini(path);
            SaveSensors(ini, SensorTable{});
            ini.Flush();
        }
        QCOMPARE(readBytes(path), before);
        QCOMPARE(LoadSensors(IniFile(path)), SensorTable{});

        // Sensors go into a section of their own at the end; every byte before it stays.
        const SensorTable sensors = TwoSensors();
        {
            IniFile ini(path);
            SaveSensors(ini, sensors);
            ini.Flush();
        }
        const QByteArray written = readBytes(path);
        QVERIFY(written.startsWith(before));
        QCOMPARE(LoadSensors(IniFile(path)), sensors);
        const IniFile ini(path);
        QCOMPARE(ini.Value(K::SensorSection, QStringLiteral("Канал 1. Способ")), QStringLiteral("паспорт"));
        QCOMPARE(ini.Value(K::SensorSection, QStringLiteral("Канал 3. Способ")), QStringLiteral("две точки"));
        QCOMPARE(ini.Value(K::SensorSection, QStringLiteral("Канал 3. Точка 1, мВ")), QStringLiteral("-0.125"));
        QCOMPARE(ini.Value(K::SensorSection, QStringLiteral("Канал 16. Множитель")), QStringLiteral("-1e-05"));
        // No key for a channel without a sensor, none for a number never entered.
        QVERIFY(!ini.Value(K::SensorSection, QStringLiteral("Канал 2. Способ")));
        QVERIFY(!ini.Value(K::SensorSection, QStringLiteral("Канал 16. Смещение")));
        QCOMPARE(ini.FileEncoding(), IniFile::Encoding::Cp1251);
    }

    // A second save changes the section only: a sensor switched off keeps its numbers for later,
    // a number emptied reads as not entered, an unknown way is left as the file has it.
    void rewrittenInPlace()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(K::FileName);
        writeBytes(path, cp1251(Original));
        {
            IniFile ini(path);
            SaveSensors(ini, TwoSensors());
            ini.WriteString(K::SensorSection, QStringLiteral("Канал 5. Способ"), QStringLiteral("по таблице"));
            ini.WriteString(K::SensorSection, QStringLiteral("Канал 5. Единица"), QStringLiteral("Н·м"));
            ini.Flush();
        }
        const QByteArray first = readBytes(path);

        SensorTable sensors = LoadSensors(IniFile(path));
        QCOMPARE(sensors[4].Scaling, SensorScaling::Unknown);
        sensors[0].Scaling = SensorScaling::None;
        sensors[2].Point2Value.reset();
        sensors[15].Offset = 7.5;
        {
            IniFile ini(path);
            SaveSensors(ini, sensors);
            ini.Flush();
        }
        const QByteArray second = readBytes(path);
        QCOMPARE(LinesOutsideSensors(second), LinesOutsideSensors(first));
        const SensorTable read = LoadSensors(IniFile(path));
        QCOMPARE(read, sensors);
        QCOMPARE(read[0].Scaling, SensorScaling::None);
        QCOMPARE(read[0].BridgeResistance, std::optional<double>(350.0));
        QCOMPARE(read[2].Point2Value, std::optional<double>());
        QCOMPARE(IniFile(path).Value(K::SensorSection, QStringLiteral("Канал 5. Способ")),
                 QStringLiteral("по таблице"));
    }

    // What a hand-edited section may hold.
    void readingByHand_data()
    {
        QTest::addColumn<QString>("scaling");
        QTest::addColumn<QString>("factor");
        QTest::addColumn<int>("expectedScaling");
        QTest::addColumn<std::optional<double>>("expectedFactor");

        QTest::newRow("way in capitals") << "МНОЖИТЕЛЬ"
                                         << "2.5" << int(SensorScaling::Factor) << std::optional<double>(2.5);
        QTest::newRow("empty way: no sensor") << ""
                                              << "2.5" << int(SensorScaling::None) << std::optional<double>(2.5);
        QTest::newRow("comma in a number: not entered")
            << "множитель"
            << "2,5" << int(SensorScaling::Factor) << std::optional<double>();
        QTest::newRow("unknown way") << "таблица"
                                     << "" << int(SensorScaling::Unknown) << std::optional<double>();
    }
    void readingByHand()
    {
        QFETCH(QString, scaling);
        QFETCH(QString, factor);
        QFETCH(int, expectedScaling);
        QFETCH(std::optional<double>, expectedFactor);
        QTemporaryDir dir;
        const QString path = dir.filePath(K::FileName);
        writeBytes(path,
                   cp1251(QStringLiteral("[датчики]\nКанал 2. Способ=") + scaling
                          + QStringLiteral("\nКАНАЛ 2. множитель=") + factor + QStringLiteral("\n")));
        const SensorTable sensors = LoadSensors(IniFile(path));
        QCOMPARE(int(sensors[1].Scaling), expectedScaling);
        QCOMPARE(sensors[1].Factor, expectedFactor);
    }
};

QTEST_GUILESS_MAIN(TestSensorSettings)
#include "tst_sensorsettings.moc"
