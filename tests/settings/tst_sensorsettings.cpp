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
    force.scaling = SensorScaling::Sheet;
    force.name = QStringLiteral("Сила на штоке; ось X");
    force.unit = QStringLiteral("кН");
    force.sensitivity = 2.0;
    force.ratedLoad = 10.0;
    force.bridgeResistance = 350.0;
    SensorDescription &pressure = sensors[2];
    pressure.scaling = SensorScaling::TwoPoints;
    pressure.unit = QStringLiteral("бар");
    pressure.point1Millivolts = -0.125;
    pressure.point1Value = 0.0;
    pressure.point2Millivolts = 12.5;
    pressure.point2Value = 250.0;
    SensorDescription &strain = sensors[15];
    strain.scaling = SensorScaling::Factor;
    strain.name = QStringLiteral("Тензорезистор");
    strain.unit = QStringLiteral("мкм/м");
    strain.factor = -1e-5;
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
            saveSensors(ini, SensorTable{});
            ini.flush();
        }
        QCOMPARE(readBytes(path), before);
        QCOMPARE(loadSensors(IniFile(path)), SensorTable{});

        // Sensors go into a section of their own at the end; every byte before it stays.
        const SensorTable sensors = TwoSensors();
        {
            IniFile ini(path);
            saveSensors(ini, sensors);
            ini.flush();
        }
        const QByteArray written = readBytes(path);
        QVERIFY(written.startsWith(before));
        QCOMPARE(loadSensors(IniFile(path)), sensors);
        const IniFile ini(path);
        QCOMPARE(ini.value(K::SensorSection, QStringLiteral("Канал 1. Способ")), QStringLiteral("паспорт"));
        QCOMPARE(ini.value(K::SensorSection, QStringLiteral("Канал 3. Способ")), QStringLiteral("две точки"));
        QCOMPARE(ini.value(K::SensorSection, QStringLiteral("Канал 3. Точка 1, мВ")), QStringLiteral("-0.125"));
        QCOMPARE(ini.value(K::SensorSection, QStringLiteral("Канал 16. Множитель")), QStringLiteral("-1e-05"));
        // No key for a channel without a sensor, none for a number never entered.
        QVERIFY(!ini.value(K::SensorSection, QStringLiteral("Канал 2. Способ")));
        QVERIFY(!ini.value(K::SensorSection, QStringLiteral("Канал 16. Смещение")));
        QCOMPARE(ini.encoding(), IniFile::Encoding::Cp1251);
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
            saveSensors(ini, TwoSensors());
            ini.writeString(K::SensorSection, QStringLiteral("Канал 5. Способ"), QStringLiteral("по таблице"));
            ini.writeString(K::SensorSection, QStringLiteral("Канал 5. Единица"), QStringLiteral("Н·м"));
            ini.flush();
        }
        const QByteArray first = readBytes(path);

        SensorTable sensors = loadSensors(IniFile(path));
        QCOMPARE(sensors[4].scaling, SensorScaling::Unknown);
        sensors[0].scaling = SensorScaling::None;
        sensors[2].point2Value.reset();
        sensors[15].offset = 7.5;
        {
            IniFile ini(path);
            saveSensors(ini, sensors);
            ini.flush();
        }
        const QByteArray second = readBytes(path);
        QCOMPARE(LinesOutsideSensors(second), LinesOutsideSensors(first));
        const SensorTable read = loadSensors(IniFile(path));
        QCOMPARE(read, sensors);
        QCOMPARE(read[0].scaling, SensorScaling::None);
        QCOMPARE(read[0].bridgeResistance, std::optional<double>(350.0));
        QCOMPARE(read[2].point2Value, std::optional<double>());
        QCOMPARE(IniFile(path).value(K::SensorSection, QStringLiteral("Канал 5. Способ")),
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
        const SensorTable sensors = loadSensors(IniFile(path));
        QCOMPARE(int(sensors[1].scaling), expectedScaling);
        QCOMPARE(sensors[1].factor, expectedFactor);
    }
};

QTEST_GUILESS_MAIN(TestSensorSettings)
#include "tst_sensorsettings.moc"
