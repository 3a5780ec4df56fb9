/*
 * Checks how the settings file's application and module sections are written with their defaults,
 * read back with fallbacks, and saved over an existing file. Each test writes a code page 1251
 * file into its own QTemporaryDir, opens it through IniFile and hands it to a Load or Save
 * function, so no test sees another's file. Data-driven tests pair a _data slot that adds rows
 * with the slot of the same name that QFETCHes them. A save needs IniFile::Flush before a fresh
 * IniFile reads the path, and several tests also check that keys a save does not own survive it.
 */
#include "IniFile.h"
#include "IniTestSupport.h"
#include "SettingsKeys.h"
#include "StoredSettings.h"

#include <QTemporaryDir>
#include <QTest>

#include <optional>

// These declarations let QTest::addColumn and QFETCH carry values of these types in the
// data-driven rows below.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(Qt::CheckState)
Q_DECLARE_METATYPE(VisibleRateBox)

namespace {

// The default file as the operators' Windows machines have it, line for line.
const QString DefaultApplicationHalf = QStringLiteral("[Приложение. Общие]\n"
                                                      "Сохранение настроек=0\n"
                                                      "Top    основной панели=-1\n"
                                                      "Left   основной панели=-1\n"
                                                      "Источник загрузки корректировочных коэфф.=0\n"
                                                      "\n"
                                                      "[Приложение. Обнаружение]\n"
                                                      "Серийный номер QVX крейта=\n"
                                                      "Слот модуля=-1\n");

// Starts with a blank line, so when appended to the application half it leaves one empty line
// between the sections. The six precision keys are the three kinds DC, AC and FR for each of the
// two ranges. The first letter of the acquisition time key is the one that the "Cyrillic M" row of
// maxAcqTime treats as a different key.
const QString DefaultModuleHalf = QStringLiteral("\n"
                                                 "[Модуль QVXM]\n"
                                                 "АЦП. Метод расчёта=fft\n"
                                                 "АЦП. Тип амплитуды=rms\n"
                                                 "АЦП. Mаксимальное время сбора данных, с=0.75\n"
                                                 "АЦП. Индекс частоты работы АЦП в одноканальном режиме=4\n"
                                                 "АЦП. Индекс частоты работы АЦП в многоканальном режиме=4\n"
                                                 "АЦП. Индекс источника тока=1\n"
                                                 "АЦП. Групповое управление каналами=1\n"
                                                 "АЦП. Управление каналом 1=1\n"
                                                 "АЦП. Управление каналом 2=1\n"
                                                 "АЦП. Управление каналом 3=1\n"
                                                 "АЦП. Управление каналом 4=1\n"
                                                 "АЦП. Управление каналом 5=1\n"
                                                 "АЦП. Управление каналом 6=1\n"
                                                 "АЦП. Управление каналом 7=0\n"
                                                 "АЦП. Управление каналом 8=0\n"
                                                 "АЦП. Управление каналом 9=0\n"
                                                 "АЦП. Управление каналом 10=0\n"
                                                 "АЦП. Управление каналом 11=0\n"
                                                 "АЦП. Управление каналом 12=0\n"
                                                 "АЦП. Управление каналом 13=0\n"
                                                 "АЦП. Управление каналом 14=0\n"
                                                 "АЦП. Управление каналом 15=0\n"
                                                 "АЦП. Управление каналом 16=0\n"
                                                 "АЦП. Групповое управление входным диапазоном каналов=1\n"
                                                 "АЦП. Управление входным диапазоном канала 1=1\n"
                                                 "АЦП. Управление входным диапазоном канала 2=1\n"
                                                 "АЦП. Управление входным диапазоном канала 3=1\n"
                                                 "АЦП. Управление входным диапазоном канала 4=1\n"
                                                 "АЦП. Управление входным диапазоном канала 5=1\n"
                                                 "АЦП. Управление входным диапазоном канала 6=1\n"
                                                 "АЦП. Управление входным диапазоном канала 7=1\n"
                                                 "АЦП. Управление входным диапазоном канала 8=1\n"
                                                 "АЦП. Управление входным диапазоном канала 9=1\n"
                                                 "АЦП. Управление входным диапазоном канала 10=1\n"
                                                 "АЦП. Управление входным диапазоном канала 11=1\n"
                                                 "АЦП. Управление входным диапазоном канала 12=1\n"
                                                 "АЦП. Управление входным диапазоном канала 13=1\n"
                                                 "АЦП. Управление входным диапазоном канала 14=1\n"
                                                 "АЦП. Управление входным диапазоном канала 15=1\n"
                                                 "АЦП. Управление входным диапазоном канала 16=1\n"
                                                 "АЦП. Групповое управление методом вычисления параметров=1\n"
                                                 "АЦП. Управление методом вычисления параметров для канала 1=1\n"
                                                 "АЦП. Управление методом вычисления параметров для канала 2=1\n"
                                                 "АЦП. Управление методом вычисления параметров для канала 3=1\n"
                                                 "АЦП. Управление методом вычисления параметров для канала 4=1\n"
                                                 "АЦП. Управление методом вычисления параметров для канала 5=1\n"
                                                 "АЦП. Управление методом вычисления параметров для канала 6=1\n"
                                                 "АЦП. Управление методом вычисления параметров для канала 7=1\n"
                                                 "АЦП. Управление методом вычисления параметров для канала 8=1\n"
                                                 "АЦП. Управление методом вычисления параметров для канала 9=1\n"
                                                 "АЦП. Управление методом вычисления параметров для канала 10=1\n"
                                                 "АЦП. Управление методом вычисления параметров для канала 11=1\n"
                                                 "АЦП. Управление методом вычисления параметров для канала 12=1\n"
                                                 "АЦП. Управление методом вычисления параметров для канала 13=1\n"
                                                 "АЦП. Управление методом вычисления параметров для канала 14=1\n"
                                                 "АЦП. Управление методом вычисления параметров для канала 15=1\n"
                                                 "АЦП. Управление методом вычисления параметров для канала 16=1\n"
                                                 "АЦП. Входной диапазон 35.00 В. DC precision=4\n"
                                                 "АЦП. Входной диапазон 35.00 В. AC precision=4\n"
                                                 "АЦП. Входной диапазон 35.00 В. FR precision=4\n"
                                                 "АЦП. Входной диапазон 70.00 В. DC precision=4\n"
                                                 "АЦП. Входной диапазон 70.00 В. AC precision=4\n"
                                                 "АЦП. Входной диапазон 70.00 В. FR precision=4\n");

// Every test uses the same file name, each inside its own temporary directory.
QString iniPath(const QTemporaryDir &dir)
{
    return dir.filePath(QStringLiteral("Qvxm_Metr.ini"));
}

// Loads a module section with the given key lines, each line given in UTF-8.
ModuleSettings loadModuleSection(const QString &keyLines)
{
    // The directory lives until the return, which comes after the load, so the file still exists
    // while IniFile and LoadModuleSettings use it.
    QTemporaryDir dir;
    writeBytes(iniPath(dir), cp1251(QStringLiteral("[Модуль QVXM]\n") + keyLines));
    return LoadModuleSettings(IniFile(iniPath(dir)));
}

// Builds one line per value and numbers the channels from 1: stem "K " with {0, 1} gives "K 1=0\n"
// and then "K 2=1\n".
QString perChannelLines(const QString &keyStem, const QList<int> &values)
{
    QString lines;
    for (int n = 1; n <= values.size(); ++n)
        lines += keyStem + QString::number(n) + u'=' + QString::number(values[n - 1]) + u'\n';
    return lines;
}

} // namespace

class TestStoredSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaultFileByteForByte();
    void defaultFileLoadsAsTheOperatorSeesIt();
    void defaultsOverwriteOperatorValuesButKeepUnknownKeys();
    void emptyModuleSectionGivesFallbacks();
    void maxAcqTime_data();
    void maxAcqTime();
    void precision_data();
    void precision();
    void groupIndicesSelectPerChannelKeys_data();
    void groupIndicesSelectPerChannelKeys();
    void channelsOnOff_data();
    void channelsOnOff();
    void outOfListIndicesSelectNothing();
    void saveWritesLocationOnlyWhenSelected_data();
    void saveWritesLocationOnlyWhenSelected();
    void savedModuleSettingsLoadBack();
};

// Each half flushed on its own, as the operation does; names, order and values to the byte.
void TestStoredSettings::defaultFileByteForByte()
{
    // The IniFile starts on a path with no file yet. The first Flush must write exactly the
    // application half and the second must add the module half after it, so the key order in the
    // file is the order the Write functions use.
    QTemporaryDir dir;
    IniFile ini(iniPath(dir));
    WriteDefaultApplicationSettings(ini);
    ini.Flush();
    QCOMPARE(readBytes(iniPath(dir)), cp1251(DefaultApplicationHalf));
    WriteDefaultModuleSettings(ini);
    ini.Flush();
    QCOMPARE(readBytes(iniPath(dir)), cp1251(DefaultApplicationHalf + DefaultModuleHalf));
}

// First start: the defaults as read back into the window.
void TestStoredSettings::defaultFileLoadsAsTheOperatorSeesIt()
{
    QTemporaryDir dir;
    writeBytes(iniPath(dir), cp1251(DefaultApplicationHalf + DefaultModuleHalf));
    const IniFile ini(iniPath(dir));

    // Stored values come through as read: save flag 0 is false, and the position -1 and the empty
    // serial stay as the file writes them.
    QCOMPARE(LoadAutoSave(ini), false);
    QCOMPARE(LoadWindowPosition(ini).Top, -1);
    QCOMPARE(LoadWindowPosition(ini).Left, -1);
    QCOMPARE(LoadModuleLocation(ini).CrateSerial, QString());
    QCOMPARE(LoadModuleLocation(ini).Slot, -1);

    const ModuleSettings m = LoadModuleSettings(ini);
    QCOMPARE(m.CalcMethod, QStringLiteral("fft"));
    QCOMPARE(m.AmplitudeType, QStringLiteral("rms"));
    QCOMPARE(m.MaxAcqTime, 0.75);
    QCOMPARE(m.SingleChannelRateIndex, 4);
    QCOMPARE(m.MultiChannelRateIndex, 4);
    QCOMPARE(m.CurrentIndex, 1);
    // The group key is on, so channels 7 to 16 are on although their own keys say off.
    QCOMPARE(m.AllChannelsKey, true);
    // With all 16 channels on, the all-channels box is Qt::Checked, and since more than one
    // channel is on, the multi-channel rate box shows.
    QCOMPARE(m.EnabledChannelCount, 16);
    QCOMPARE(m.AllChannelsState, Qt::Checked);
    QCOMPARE(m.FVisibleRateBox, VisibleRateBox::MultiChannel);
    // Group range and method keys of 1 become the common indices, and every channel then takes
    // index 1 as its own.
    QCOMPARE(m.CommonRangeIndex, 1);
    QCOMPARE(m.CommonMethodIndex, 1);
    for (const ChannelSettings &c : m.Channels) {
        QVERIFY(c.Enabled);
        QCOMPARE(c.RangeIndex, 1);
        QCOMPARE(c.MethodIndex, 1);
    }
    // Precision is indexed by kind and then by range, and all six stored keys hold 4.
    for (const auto &kind : m.Precision) {
        for (const quint16 places : kind)
            QCOMPARE(places, quint16(4));
    }
}

// Writing the defaults over an operator's file replaces the values the defaults own: serial A123,
// slot 7, method sum and channel 9 on. A key the defaults do not know is kept.
void TestStoredSettings::defaultsOverwriteOperatorValuesButKeepUnknownKeys()
{
    QTemporaryDir dir;
    const QString path = iniPath(dir);
    writeBytes(path,
               cp1251(QStringLiteral("[Приложение. Обнаружение]\n"
                                     "Серийный номер QVX крейта=A123\n"
                                     "Слот модуля=7\n"
                                     "Заметка оператора=не трогать\n"
                                     "[Модуль QVXM]\n"
                                     "АЦП. Метод расчёта=sum\n"
                                     "АЦП. Управление каналом 9=1\n")));
    IniFile ini(path);
    WriteDefaultApplicationSettings(ini);
    WriteDefaultModuleSettings(ini);
    ini.Flush();

    const IniFile reread(path);
    QCOMPARE(LoadModuleLocation(reread).CrateSerial, QString());
    QCOMPARE(LoadModuleLocation(reread).Slot, -1);
    QCOMPARE(reread.ReadString(SettingsKeys::DiscoverySection, QStringLiteral("Заметка оператора"), QString()),
             QStringLiteral("не трогать"));
    QCOMPARE(LoadModuleSettings(reread).CalcMethod, QStringLiteral("fft"));
    // Because the fallback is true, a pass shows that the key is present and holds 0, not that it
    // is missing.
    QCOMPARE(reread.ReadBool(SettingsKeys::ModuleSection, SettingsKeys::ChannelEnabledKey(9), true), false);
}

// An existing file without the module keys: every fallback of the tables.
void TestStoredSettings::emptyModuleSectionGivesFallbacks()
{
    // An empty file has no keys at all, so each value here is the code's fallback. MaxAcqTime
    // falls back to 1.0, while the default file stores 0.75, and that difference is how the two
    // tests tell file values from fallbacks.
    QTemporaryDir dir;
    writeBytes(iniPath(dir), QByteArray());
    const IniFile ini(iniPath(dir));
    QCOMPARE(LoadAutoSave(ini), false);
    QCOMPARE(LoadWindowPosition(ini).Top, -1);
    QCOMPARE(LoadModuleLocation(ini).Slot, -1);

    const ModuleSettings m = LoadModuleSettings(ini);
    QCOMPARE(m.CalcMethod, QStringLiteral("fft"));
    QCOMPARE(m.AmplitudeType, QStringLiteral("rms"));
    QCOMPARE(m.MaxAcqTime, 1.0);
    QCOMPARE(m.SingleChannelRateIndex, 4);
    QCOMPARE(m.MultiChannelRateIndex, 4);
    QCOMPARE(m.CurrentIndex, 1);
    // With neither group nor channel keys present, all 16 channels read as on.
    QCOMPARE(m.EnabledChannelCount, 16);
    // Precision[2][1] is the third kind on the second range, and it also falls back to 4.
    QCOMPARE(m.Precision[2][1], quint16(4));
}

// A comma decimal and an empty value both fall back to 1.0, just as a missing key does. Key names
// match without regard to case, Cyrillic letters included.
void TestStoredSettings::maxAcqTime_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<double>("seconds");
    QTest::newRow("stored") << "АЦП. Mаксимальное время сбора данных, с=2.5\n" << 2.5;
    QTest::newRow("missing") << "" << 1.0;
    QTest::newRow("comma") << "АЦП. Mаксимальное время сбора данных, с=0,75\n" << 1.0;
    QTest::newRow("empty") << "АЦП. Mаксимальное время сбора данных, с=\n" << 1.0;
    QTest::newRow("other case") << "ацп. mАКСИМАЛЬНОЕ ВРЕМЯ СБОРА ДАННЫХ, С=0.5\n" << 0.5;
    // The same words with a Cyrillic "М" are another key.
    QTest::newRow("Cyrillic M") << "АЦП. Максимальное время сбора данных, с=0.5\n" << 1.0;
}

void TestStoredSettings::maxAcqTime()
{
    QFETCH(QString, line);
    QFETCH(double, seconds);
    QCOMPARE(loadModuleSection(line).MaxAcqTime, seconds);
}

// Values outside 0..10 expect the following: 12 and -1 read as 10, 65536 reads as 0, the
// hexadecimal 0x3 reads as 3, and text that is not a number keeps the fallback 4.
void TestStoredSettings::precision_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("places");
    QTest::newRow("four") << "4" << 4;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("ten") << "10" << 10;
    QTest::newRow("twelve") << "12" << 10;
    QTest::newRow("minus one") << "-1" << 10;
    QTest::newRow("wraps to zero") << "65536" << 0;
    QTest::newRow("hex") << "0x3" << 3;
    QTest::newRow("junk") << "три" << 4;
}

// Only the 70 mV AC key is stored, so the other five keep the fallback.
void TestStoredSettings::precision()
{
    QFETCH(QString, stored);
    QFETCH(int, places);
    const ModuleSettings m =
        loadModuleSection(QStringLiteral("АЦП. Входной диапазон 70.00 В. AC precision=") + stored + u'\n');
    // PrecisionKind::Ac cast to an index picks the kind row of the table, and [1] is the second
    // range, the one whose key the row writes.
    const auto ac = static_cast<size_t>(SettingsKeys::PrecisionKind::Ac);
    QCOMPARE(m.Precision[ac][1], quint16(places));
    // The same kind on the first range and the same range of another kind must both keep 4, so one
    // key sets exactly one cell.
    QCOMPARE(m.Precision[ac][0], quint16(4));
    QCOMPARE(m.Precision[static_cast<size_t>(SettingsKeys::PrecisionKind::Dc)][1], quint16(4));
}

// A group index of -1 means per channel, so the common index is -1 and each channel keeps its
// stored key. A group index of 0 or 1 becomes the common index, and every channel takes it
// whatever its own key says. An index outside the list (2 for range, 7 for method) reads as -1,
// which means per channel. Missing group keys fall back to 1, which also overrides the channel
// keys.
void TestStoredSettings::groupIndicesSelectPerChannelKeys_data()
{
    QTest::addColumn<QString>("groupRange");
    QTest::addColumn<QString>("groupMethod");
    QTest::addColumn<int>("commonRange");
    QTest::addColumn<int>("commonMethod");
    QTest::addColumn<QList<int>>("ranges");
    QTest::addColumn<QList<int>>("methods");

    // These equal the per-channel values the test writes, so rows that expect them prove the
    // channel keys were read.
    const QList<int> storedRanges{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    const QList<int> storedMethods{1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0};
    const QList<int> allZero(16, 0);
    const QList<int> allOne(16, 1);
    QTest::newRow("both per channel") << "-1"
                                      << "-1" << -1 << -1 << storedRanges << storedMethods;
    QTest::newRow("both common") << "0"
                                 << "1" << 0 << 1 << allZero << allOne;
    QTest::newRow("range per channel") << "-1"
                                       << "0" << -1 << 0 << storedRanges << allZero;
    QTest::newRow("outside the list") << "2"
                                      << "7" << -1 << -1 << storedRanges << storedMethods;
    QTest::newRow("missing group keys") << ""
                                        << "" << 1 << 1 << allOne << allOne;
}

void TestStoredSettings::groupIndicesSelectPerChannelKeys()
{
    QFETCH(QString, groupRange);
    QFETCH(QString, groupMethod);
    QFETCH(int, commonRange);
    QFETCH(int, commonMethod);
    QFETCH(QList<int>, ranges);
    QFETCH(QList<int>, methods);

    // An empty row value leaves the group key out of the file, so the fallback is tested rather
    // than an empty value.
    QString lines;
    if (!groupRange.isEmpty())
        lines += QStringLiteral("АЦП. Групповое управление входным диапазоном каналов=") + groupRange + u'\n';
    if (!groupMethod.isEmpty())
        lines += QStringLiteral("АЦП. Групповое управление методом вычисления параметров=") + groupMethod + u'\n';
    lines += perChannelLines(QStringLiteral("АЦП. Управление входным диапазоном канала "),
                             {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1});
    lines += perChannelLines(QStringLiteral("АЦП. Управление методом вычисления параметров для канала "),
                             {1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0});

    const ModuleSettings m = loadModuleSection(lines);
    QCOMPARE(m.CommonRangeIndex, commonRange);
    QCOMPARE(m.CommonMethodIndex, commonMethod);
    for (int c = 0; c < 16; ++c) {
        QCOMPARE(m.Channels[c].RangeIndex, ranges[c]);
        QCOMPARE(m.Channels[c].MethodIndex, methods[c]);
    }
}

// With the group key 1, every channel is on whatever its own key says. With 0, each channel key
// counts, and a missing one counts as on. The box reads Checked for 16 on, Unchecked for none and
// PartiallyChecked in between. The rate box goes by the count: 0 gives none, 1 gives single, 2 or
// more give multi.
void TestStoredSettings::channelsOnOff_data()
{
    QTest::addColumn<QString>("groupKey");
    QTest::addColumn<QList<int>>("stored"); // -1: key absent
    QTest::addColumn<int>("count");
    QTest::addColumn<Qt::CheckState>("state");
    QTest::addColumn<VisibleRateBox>("rateBox");

    QList<int> one(16, 0);
    // Index 9 is channel 10, the one checked to be on when exactly one channel is on.
    one[9] = 1;
    QList<int> mixed(16, 1);
    mixed[3] = 0;
    QList<int> missingSome(16, 0);
    // Channels 1 and 2 have no key and the rest are 0, so the expected count is 2.
    missingSome[0] = -1;
    missingSome[1] = -1;
    QTest::newRow("group on ignores channel keys")
        << "1" << QList<int>(16, 0) << 16 << Qt::Checked << VisibleRateBox::MultiChannel;
    QTest::newRow("group off, all channels on")
        << "0" << QList<int>(16, 1) << 16 << Qt::Checked << VisibleRateBox::MultiChannel;
    QTest::newRow("group off, mixed") << "0" << mixed << 15 << Qt::PartiallyChecked << VisibleRateBox::MultiChannel;
    QTest::newRow("group off, one on") << "0" << one << 1 << Qt::PartiallyChecked << VisibleRateBox::SingleChannel;
    QTest::newRow("group off, none on") << "0" << QList<int>(16, 0) << 0 << Qt::Unchecked << VisibleRateBox::None;
    QTest::newRow("missing channel keys are on")
        << "0" << missingSome << 2 << Qt::PartiallyChecked << VisibleRateBox::MultiChannel;
    // A group value that is not a number reads as on, so all 16 channels are on.
    QTest::newRow("group key junk is on")
        << "да" << QList<int>(16, 0) << 16 << Qt::Checked << VisibleRateBox::MultiChannel;
}

void TestStoredSettings::channelsOnOff()
{
    QFETCH(QString, groupKey);
    QFETCH(QList<int>, stored);
    QFETCH(int, count);
    QFETCH(Qt::CheckState, state);
    QFETCH(VisibleRateBox, rateBox);

    QString lines = QStringLiteral("АЦП. Групповое управление каналами=") + groupKey + u'\n';
    for (int n = 1; n <= 16; ++n) {
        // An entry of -1 writes no key for that channel.
        if (stored[n - 1] >= 0)
            lines += QStringLiteral("АЦП. Управление каналом %1=%2\n").arg(n).arg(stored[n - 1]);
    }
    const ModuleSettings m = loadModuleSection(lines);
    QCOMPARE(m.EnabledChannelCount, count);
    QCOMPARE(m.AllChannelsState, state);
    QCOMPARE(m.FVisibleRateBox, rateBox);
    // Counting the Enabled flags ties the per-channel data to EnabledChannelCount.
    int on = 0;
    for (const ChannelSettings &c : m.Channels)
        on += c.Enabled ? 1 : 0;
    QCOMPARE(on, count);
    if (count == 1)
        QVERIFY(m.Channels[9].Enabled);
}

// Rate indices 8 and -3 are outside the rate list and read as -1, meaning no selection. Supply
// current 5 is kept with the default list sizes. With SupplyCurrents set to 5, the valid indices
// are 0 to 4, so 5 also reads as -1. Each index is checked against the size passed in.
void TestStoredSettings::outOfListIndicesSelectNothing()
{
    const ModuleSettings m =
        loadModuleSection(QStringLiteral("АЦП. Индекс частоты работы АЦП в одноканальном режиме=8\n"
                                         "АЦП. Индекс частоты работы АЦП в многоканальном режиме=-3\n"
                                         "АЦП. Индекс источника тока=5\n"));
    QCOMPARE(m.SingleChannelRateIndex, -1);
    QCOMPARE(m.MultiChannelRateIndex, -1);
    QCOMPARE(m.CurrentIndex, 5);

    SettingsListSizes fewer;
    fewer.SupplyCurrents = 5;
    QTemporaryDir dir;
    writeBytes(iniPath(dir), cp1251(QStringLiteral("[Модуль QVXM]\nАЦП. Индекс источника тока=5\n")));
    QCOMPARE(LoadModuleSettings(IniFile(iniPath(dir)), fewer).CurrentIndex, -1);
}

// The stored A123 and 5 change only for what was chosen. Without a crate neither key is written,
// even when a slot is given, and a crate alone writes only the serial.
void TestStoredSettings::saveWritesLocationOnlyWhenSelected_data()
{
    QTest::addColumn<std::optional<QString>>("crate");
    QTest::addColumn<std::optional<int>>("slot");
    QTest::addColumn<QString>("storedSerial");
    QTest::addColumn<int>("storedSlot");
    QTest::newRow("no crate") << std::optional<QString>() << std::optional<int>() << "A123" << 5;
    QTest::newRow("no crate, stray slot") << std::optional<QString>() << std::optional<int>(9) << "A123" << 5;
    QTest::newRow("crate only") << std::optional<QString>(QStringLiteral("B77")) << std::optional<int>() << "B77" << 5;
    QTest::newRow("crate and module") << std::optional<QString>(QStringLiteral("B77")) << std::optional<int>(12)
                                      << "B77" << 12;
}

void TestStoredSettings::saveWritesLocationOnlyWhenSelected()
{
    QFETCH(std::optional<QString>, crate);
    QFETCH(std::optional<int>, slot);
    QFETCH(QString, storedSerial);
    QFETCH(int, storedSlot);

    QTemporaryDir dir;
    const QString path = iniPath(dir);
    writeBytes(path,
               cp1251(QStringLiteral("[Приложение. Обнаружение]\nСерийный номер QVX крейта=A123\nСлот модуля=5\n")));
    IniFile ini(path);
    // AutoSave and the window position are written in every row, whatever the location.
    ApplicationSettingsToSave app;
    app.AutoSave = true;
    app.WindowTop = 15;
    app.WindowLeft = -20;
    app.CrateSerial = crate;
    app.ModuleSlot = slot;
    SaveApplicationSettings(ini, app);
    ini.Flush();

    const IniFile reread(path);
    QCOMPARE(LoadModuleLocation(reread).CrateSerial, storedSerial);
    QCOMPARE(LoadModuleLocation(reread).Slot, storedSlot);
    QCOMPARE(LoadAutoSave(reread), true);
    QCOMPARE(LoadWindowPosition(reread).Top, 15);
    QCOMPARE(LoadWindowPosition(reread).Left, -20);
}

// A save writes the channel set-up and leaves the keys it does not own as the file had them.
void TestStoredSettings::savedModuleSettingsLoadBack()
{
    QTemporaryDir dir;
    const QString path = iniPath(dir);
    writeBytes(path,
               cp1251(QStringLiteral("[Модуль QVXM]\n"
                                     "АЦП. Метод расчёта=sum\n"
                                     "АЦП. Тип амплитуды=amp\n"
                                     "АЦП. Mаксимальное время сбора данных, с=2.5\n"
                                     "АЦП. Входной диапазон 35.00 В. DC precision=7\n")));
    // Calculation method, amplitude type, acquisition time and precision are not part of this
    // save, so the values stored above must come back unchanged.
    ModuleSettingsToSave save;
    save.SingleChannelRateIndex = 7;
    save.MultiChannelRateIndex = 3;
    save.CurrentIndex = 5;
    // AllChannels false together with common indices of -1 makes the load take each channel's own
    // enabled, range and method keys, so the round trip shows them.
    save.AllChannels = false;
    save.CommonRangeIndex = -1;
    save.CommonMethodIndex = -1;
    for (int c = 0; c < 16; ++c)
        save.Channels[c] = {c % 3 != 0, c % 2, (c / 2) % 2};
    {
        IniFile ini(path);
        SaveModuleSettings(ini, save);
        ini.Flush();
    }

    const ModuleSettings m = LoadModuleSettings(IniFile(path));
    QCOMPARE(m.SingleChannelRateIndex, 7);
    QCOMPARE(m.MultiChannelRateIndex, 3);
    QCOMPARE(m.CurrentIndex, 5);
    QCOMPARE(m.AllChannelsKey, false);
    for (int c = 0; c < 16; ++c) {
        QCOMPARE(m.Channels[c].Enabled, save.Channels[c].Enabled);
        QCOMPARE(m.Channels[c].RangeIndex, save.Channels[c].RangeIndex);
        QCOMPARE(m.Channels[c].MethodIndex, save.Channels[c].MethodIndex);
    }
    QCOMPARE(m.CalcMethod, QStringLiteral("sum"));
    QCOMPARE(m.AmplitudeType, QStringLiteral("amp"));
    QCOMPARE(m.MaxAcqTime, 2.5);
    // Precision[0][0] is the DC kind on the first range, the key stored as 7 above.
    QCOMPARE(m.Precision[0][0], quint16(7));
}

// QTEST_GUILESS_MAIN gives the tests a QCoreApplication with no GUI, and the .moc include supplies
// the meta-object code for the Q_OBJECT class defined in this .cpp file.
QTEST_GUILESS_MAIN(TestStoredSettings)
#include "tst_storedsettings.moc"
