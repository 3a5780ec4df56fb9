// The chart window's section of the settings file: what a stored section reads as (a key that is
// missing or out of its range keeps its default), and that a save reads back as it was.
#include "ChartSettings.h"
#include "IniFile.h"
#include "IniTestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

// QtTest calls each private slot in turn, and it calls load once for every row that load_data
// adds, with QFETCH reading that row's columns.
class TestChartSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void load_data();
    void load();
    void saveReadsBack();
};

void TestChartSettings::load_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("span");
    // Hidden channels are a bit mask with channel n at bit n - 1, so the stored list "1,16" gives
    // bits 0 and 15, which is 0x8001.
    QTest::addColumn<quint32>("hidden");
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("decibels");
    const QString head = QStringLiteral("[Графики]\n");
    QTest::newRow("no section: the defaults") << QString() << QRect() << 0 << 0 << 0u << 1 << false;
    // The stored channel 16 reads as 15, so SignalChannel counts from 0 while the file counts from
    // 1. A negative left edge is kept as stored.
    QTest::newRow("everything stored")
        << head
            + QStringLiteral("Окно. Слева=-20\nОкно. Сверху=30\nОкно. Ширина=800\nОкно. Высота=500\nВкладка=2\n"
                             "Тренд. Интервал=3\nТренд. Скрытые каналы=1,16\nКанал осциллограммы и спектра=16\n"
                             "Спектр. Амплитуда в дБ=1\n")
        << QRect(-20, 30, 800, 500) << 2 << 3 << 0x8001u << 15 << true;
    // Each bad key falls back on its own. A width of 0 drops the whole rectangle, tab 3 and span
    // -1 read as 0, and "да" is not a number, so dB stays off. Stored channel 0 keeps the default
    // 1. Of "0, 17, x,3", only 3 is a channel, which gives bit 2, 0x4.
    QTest::newRow("out of range keeps the defaults")
        << head
            + QStringLiteral("Окно. Слева=10\nОкно. Сверху=10\nОкно. Ширина=0\nОкно. Высота=500\nВкладка=3\n"
                             "Тренд. Интервал=-1\nТренд. Скрытые каналы=0, 17, x,3\nКанал осциллограммы и спектра=0\n"
                             "Спектр. Амплитуда в дБ=да\n")
        << QRect() << 0 << 0 << 0x4u << 1 << false;
    QTest::newRow("a place without its size is none")
        << head + QStringLiteral("Окно. Слева=10\nОкно. Сверху=10\nОкно. Высота=500\n") << QRect() << 0 << 0 << 0u << 1
        << false;
}

void TestChartSettings::load()
{
    QFETCH(QString, section);
    QFETCH(QRect, geometry);
    QFETCH(int, tab);
    QFETCH(int, span);
    QFETCH(quint32, hidden);
    QFETCH(int, channel);
    QFETCH(bool, decibels);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Qvxm_Metr.ini"));
    // The row's section is appended after an application section whose save flag is 1, and the
    // whole text is encoded in code page 1251.
    writeBytes(path, cp1251(QStringLiteral("[Приложение. Общие]\nСохранение настроек=1\n") + section));
    const ChartSettings s = LoadChartSettings(IniFile(path));
    QCOMPARE(s.Geometry, geometry);
    QCOMPARE(s.Tab, tab);
    QCOMPARE(s.TrendSpan, span);
    QCOMPARE(s.HiddenChannels, hidden);
    QCOMPARE(s.SignalChannel, channel);
    QCOMPARE(s.Decibels, decibels);
}

void TestChartSettings::saveReadsBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Qvxm_Metr.ini"));
    const QByteArray other = cp1251(QStringLiteral("[Модуль QVXM]\nАЦП. Метод расчёта=fft\n"));
    writeBytes(path, other);
    ChartSettings s;
    s.Geometry = QRect(100, 50, 1024, 700);
    s.Tab = 1;
    s.TrendSpan = 2;
    s.FrequencyAxis = true;
    // Bits 2 and 9 are channels 3 and 10, so the file holds the list "3,10", as the last check
    // reads back.
    s.HiddenChannels = (1u << 2) | (1u << 9);
    s.SignalChannel = 9;
    s.Decibels = true;
    s.LogFrequency = true;
    {
        IniFile ini(path);
        SaveChartSettings(ini, s);
        ini.Flush();
    }
    QCOMPARE(LoadChartSettings(IniFile(path)), s);
    // The other section, written first, must stay as the file's first bytes, so the chart section
    // goes after it.
    QVERIFY(readBytes(path).startsWith(other));
    QCOMPARE(IniFile(path).ReadString(SettingsKeys::ChartSection, SettingsKeys::ChartHiddenChannels, QString()),
             QStringLiteral("3,10"));
}

// QTEST_APPLESS_MAIN runs the slots without creating any application object.
QTEST_APPLESS_MAIN(TestChartSettings)
#include "tst_chartsettings.moc"
