/*
 * Tests IniFile reading and writing the program's settings file, directly and through the settings
 * loaders and savers. Typed reads must give the value or the fallback, and writes must produce
 * exact lines. A hand-edited file must keep its encoding, line breaks, name case, comments and
 * unknown lines, with only the changed values touched. Values that cannot be stored are refused,
 * and failures (read-only file, full disk, missing directory, a directory or an oversized file)
 * must name the path and leave the old file as it was. Each test writes raw bytes into a temporary
 * directory and opens an IniFile on that path. Writes reach the disk only on Flush, after which
 * the bytes are compared or the file is reopened.
 */
#include "IniFile.h"
#include "IniTestSupport.h"
#include "SettingsKeys.h"
#include "StoredSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <clocale>
#include <cstdio>
#include <cmath>
#include <csignal>
#include <limits>
#include <sys/resource.h>

namespace {

// Names for tests that need no real setting. They are Cyrillic, so the file's encoding always
// matters.
const QString Section = QStringLiteral("Раздел");
const QString Key = QStringLiteral("Ключ");

// Each test's file keeps the program's own name inside its own temporary directory.
// failedWriteKeepsPreviousFile relies on it being the only file there.
QString iniPath(const QTemporaryDir &dir)
{
    return dir.filePath(QStringLiteral("Qvxm_Metr.ini"));
}

// The mode bits only: Qt's "user" bits answer for the current user, who may be the superuser.
QFileDevice::Permissions modeBits(const QString &path)
{
    // What remains are the Owner, Group and Other bits, which are what the tests set with
    // setPermissions and compare against.
    return QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

} // namespace

// The slots are declared here and defined below, each data function feeding the slot of the same
// name.
class TestIniFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typedReads_data();
    void typedReads();
    void writesReadBack_data();
    void writesReadBack();
    void cp1251FileKeepsEverythingItDoesNotWrite();
    void utf8FileStaysUtf8_data();
    void utf8FileStaysUtf8();
    void plainAsciiFileTakesCp1251();
    void newLinesNeverMergeLineBreaks_data();
    void newLinesNeverMergeLineBreaks();
    void cp1251FileNeverReadsBackAsUtf8_data();
    void cp1251FileNeverReadsBackAsUtf8();
    void corruptFileLoadsWithFallbacks_data();
    void corruptFileLoadsWithFallbacks();
    void batchedWritesEqualKeyByKeyWrites();
    void unsafeWritesAreRefused();
    void unchangedFileIsNotRewritten();
    void readOnlyFileIsNeverReplaced();
    void failedWriteKeepsPreviousFile();
    void missingDirectoryIsReported();
    void unreadableFileIsReported();
    void permissionsSurviveAWrite();
    void decimalPointWhateverTheLocale();
};

// Each stored text read as integer, boolean and decimal; nullopt columns expect the fallback.
void TestIniFile::typedReads_data()
{
    // When isInteger or isDecimal is false, the number beside it is unused and the fallback is
    // expected instead.
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("isInteger");
    QTest::addColumn<int>("integer");
    QTest::addColumn<bool>("isDecimal");
    QTest::addColumn<double>("decimal");

    QTest::newRow("zero") << QByteArray("0") << true << 0 << true << 0.0;
    QTest::newRow("negative") << QByteArray("-1") << true << -1 << true << -1.0;
    QTest::newRow("blanks around") << QByteArray(" \t 42  ") << true << 42 << true << 42.0;
    QTest::newRow("plus sign") << QByteArray("+3") << true << 3 << true << 3.0;
    // Hex is read only as an integer, and as a decimal it gives the fallback.
    QTest::newRow("hex") << QByteArray("0x1F") << true << 31 << false << 0.0;
    QTest::newRow("hex upper") << QByteArray("0XfF") << true << 255 << false << 0.0;
    // 0xFFFFFFFF fits in 32 bits and reads as -1, its two's-complement int. One more digit, as in
    // the next row, no longer fits.
    QTest::newRow("hex all ones") << QByteArray("0xFFFFFFFF") << true << -1 << false << 0.0;
    QTest::newRow("hex too wide") << QByteArray("0x1FFFFFFFF") << false << 0 << false << 0.0;
    QTest::newRow("hex empty") << QByteArray("0x") << false << 0 << false << 0.0;
    QTest::newRow("int max") << QByteArray("2147483647") << true << 2147483647 << true << 2147483647.0;
    // One past the int maximum fails as an integer but is still a valid decimal.
    QTest::newRow("int overflow") << QByteArray("2147483648") << false << 0 << true << 2147483648.0;
    QTest::newRow("int min") << QByteArray("-2147483648") << true << std::numeric_limits<int>::min() << true
                             << -2147483648.0;
    QTest::newRow("trailing junk") << QByteArray("12abc") << false << 0 << false << 0.0;
    QTest::newRow("inner blank") << QByteArray("1 000") << false << 0 << false << 0.0;
    QTest::newRow("empty") << QByteArray("") << false << 0 << false << 0.0;
    QTest::newRow("word") << QByteArray("abc") << false << 0 << false << 0.0;
    QTest::newRow("two signs") << QByteArray("+-5") << false << 0 << false << 0.0;
    QTest::newRow("decimal point") << QByteArray("0.75") << false << 0 << true << 0.75;
    // A decimal comma is never accepted, in any locale (see decimalPointWhateverTheLocale).
    QTest::newRow("decimal comma") << QByteArray("0,75") << false << 0 << false << 0.0;
    QTest::newRow("leading point") << QByteArray(".5") << false << 0 << true << 0.5;
    QTest::newRow("exponent") << QByteArray("1e-3") << false << 0 << true << 0.001;
    // Infinity, NaN and 1e999, which overflows a double, are all refused as decimals.
    QTest::newRow("infinity") << QByteArray("inf") << false << 0 << false << 0.0;
    QTest::newRow("not a number") << QByteArray("nan") << false << 0 << false << 0.0;
    QTest::newRow("out of range") << QByteArray("1e999") << false << 0 << false << 0.0;
    // Cyrillic letters stored in code page 1251, the encoding this file is written in.
    QTest::newRow("Cyrillic letters") << cp1251(QStringLiteral("пять")) << false << 0 << false << 0.0;
    QTest::newRow("undefined byte") << QByteArray("1\x98") << false << 0 << false << 0.0;
}

void TestIniFile::typedReads()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, isInteger);
    QFETCH(int, integer);
    QFETCH(bool, isDecimal);
    QFETCH(double, decimal);

    QTemporaryDir dir;
    // The row's bytes go after "Ключ=" unconverted and end in CRLF, so blanks and odd bytes reach
    // the parser as they are.
    writeBytes(iniPath(dir), cp1251(QStringLiteral("[Раздел]\nКлюч=")) + stored + "\r\n");
    const IniFile ini(iniPath(dir));

    // No row holds 1234, so getting it back proves the text was refused.
    QCOMPARE(ini.ReadInteger(Section, Key, 1234), isInteger ? integer : 1234);
    // ReadBool goes by the integer reading, with any nonzero integer true. For a non-integer it
    // must return whichever fallback is passed, so it is checked with both.
    QCOMPARE(ini.ReadBool(Section, Key, true), isInteger ? integer != 0 : true);
    QCOMPARE(ini.ReadBool(Section, Key, false), isInteger ? integer != 0 : false);
    QCOMPARE(ini.ReadDouble(Section, Key, -7.5), isDecimal ? decimal : -7.5);
    // A missing key, and below it a missing section, give the fallback.
    QCOMPARE(ini.ReadInteger(Section, QStringLiteral("Другой ключ"), 99), 99);
    QCOMPARE(ini.ReadInteger(QStringLiteral("Другой раздел"), Key, 98), 98);
}

// A write lands as exactly this line and reads back as the same value from a fresh reader.
void TestIniFile::writesReadBack_data()
{
    // The type column picks the Write and Read pair. line is the expected bytes after the key
    // name.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("integer") << "int" << QVariant(-1) << QByteArray("=-1");
    QTest::newRow("integer min") << "int" << QVariant(std::numeric_limits<int>::min()) << QByteArray("=-2147483648");
    QTest::newRow("true") << "bool" << QVariant(true) << QByteArray("=1");
    QTest::newRow("false") << "bool" << QVariant(false) << QByteArray("=0");
    QTest::newRow("three quarters") << "double" << QVariant(0.75) << QByteArray("=0.75");
    // A whole double is written without a decimal point.
    QTest::newRow("whole") << "double" << QVariant(1.0) << QByteArray("=1");
    // Doubles get as many digits as they need to read back exactly: 0.1 + 0.2 needs seventeen.
    QTest::newRow("tenth sum") << "double" << QVariant(0.1 + 0.2) << QByteArray("=0.30000000000000004");
    // Small values are written in exponent form.
    QTest::newRow("small") << "double" << QVariant(1e-5) << QByteArray("=1e-05");
    QTest::newRow("large") << "double" << QVariant(1.7976931348623157e308) << QByteArray("=1.7976931348623157e+308");
    QTest::newRow("negative") << "double" << QVariant(-20833.3333333) << QByteArray("=-20833.3333333");
    // An empty string leaves nothing after the '='.
    QTest::newRow("empty text") << "string" << QVariant(QString()) << QByteArray("=");
    QTest::newRow("Cyrillic text") << "string" << QVariant(QStringLiteral("Ёжик в  тумане"))
                                   << cp1251(QStringLiteral("=Ёжик в  тумане"));
    // '=' and ';' inside a value are kept as they are, since only the first '=' ends the key.
    QTest::newRow("equals inside") << "string" << QVariant(QStringLiteral("a=b;c")) << QByteArray("=a=b;c");
}

void TestIniFile::writesReadBack()
{
    QFETCH(QString, type);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, line);

    QTemporaryDir dir;
    {
        // The writer lives in its own scope, so it is gone before the bytes are read back.
        IniFile ini(iniPath(dir));
        if (type == QLatin1String("int"))
            ini.WriteInteger(Section, Key, value.toInt());
        else if (type == QLatin1String("bool"))
            ini.WriteBool(Section, Key, value.toBool());
        else if (type == QLatin1String("double"))
            ini.WriteDouble(Section, Key, value.toDouble());
        else
            ini.WriteString(Section, Key, value.toString());
        ini.Flush();
    }
    // A file that did not exist must hold only the section header and this one line.
    QCOMPARE(readBytes(iniPath(dir)), cp1251(QStringLiteral("[Раздел]\nКлюч")) + line + "\r\n");

    // A fresh reader reads the value back. The fallbacks (7, the opposite boolean, "x") differ
    // from every row's value.
    const IniFile ini(iniPath(dir));
    if (type == QLatin1String("int"))
        QCOMPARE(ini.ReadInteger(Section, Key, 7), value.toInt());
    else if (type == QLatin1String("bool"))
        QCOMPARE(ini.ReadBool(Section, Key, !value.toBool()), value.toBool());
    else if (type == QLatin1String("double"))
        QCOMPARE(ini.ReadDouble(Section, Key, 7.0), value.toDouble());
    else
        QCOMPARE(ini.ReadString(Section, Key, QStringLiteral("x")), value.toString());
}

// A hand-edited file of the older Windows version: code page 1251, CRLF, names in other cases,
// a near-miss key, unknown keys, comments, junk and no line break at the end.
void TestIniFile::cp1251FileKeepsEverythingItDoesNotWrite()
{
    QTemporaryDir dir;
    const QString path = iniPath(dir);
    // Names match regardless of case, and blanks around the '=' are ignored, but inner blanks
    // count. The line with one blank after "Top" is the near miss: it is neither read (999) nor
    // changed, while the 120 line is read and then rewritten.
    const QString original = QStringLiteral("; Настройки QVXM_metr, правлено вручную\n"
                                            "[ПРИЛОЖЕНИЕ. общие]\n"
                                            "Сохранение настроек = 1\n"
                                            "Top основной панели=999\n"
                                            "top    ОСНОВНОЙ ПАНЕЛИ=120\n"
                                            "Left   основной панели=  80  \n"
                                            "Неизвестный ключ=что-то\n"
                                            "; комментарий в разделе\n"
                                            "\n"
                                            "[Приложение. Обнаружение]\n"
                                            "Серийный номер QVX крейта=A123\n"
                                            "Слот модуля=3\n"
                                            "строка без знака равенства\n"
                                            "[модуль qvxm]\n"
                                            "АЦП. Метод расчёта=sum\n"
                                            "АЦП. Индекс источника тока=2\n"
                                            "Чужой ключ=1");
    writeBytes(path, cp1251(original));

    {
        const IniFile ini(path);
        QCOMPARE(ini.FileEncoding(), IniFile::Encoding::Cp1251);
        // Reads happen in a reader of their own, before any write.
        QCOMPARE(LoadAutoSave(ini), true);
        QCOMPARE(LoadWindowPosition(ini).Top, 120);
        QCOMPARE(LoadWindowPosition(ini).Left, 80);
        QCOMPARE(LoadModuleLocation(ini).CrateSerial, QStringLiteral("A123"));
        QCOMPARE(LoadModuleLocation(ini).Slot, 3);
        const ModuleSettings module = LoadModuleSettings(ini);
        QCOMPARE(module.CalcMethod, QStringLiteral("sum"));
        QCOMPARE(module.CurrentIndex, 2);
        // Keys absent from the file give the loaders' defaults.
        QCOMPARE(module.AmplitudeType, QStringLiteral("rms"));
        QCOMPARE(module.MaxAcqTime, 1.0);
    }

    // A second reader on the same file takes the writes.
    IniFile ini(path);
    ApplicationSettingsToSave app;
    app.AutoSave = false;
    app.WindowTop = 200;
    app.WindowLeft = 80;
    SaveApplicationSettings(ini, app);
    ModuleSettingsToSave module;
    module.SingleChannelRateIndex = 7;
    module.MultiChannelRateIndex = 0;
    module.CurrentIndex = 5;
    module.AllChannels = true;
    module.CommonRangeIndex = 0;
    module.CommonMethodIndex = -1;
    // Every channel is enabled with range 0, and the method alternates 0, 1, 0, 1 by channel.
    for (int c = 0; c < MultimeterChannels; ++c)
        module.Channels[c] = {true, 0, c % 2};
    SaveModuleSettings(ini, module);
    ini.Flush();

    // Values of known keys change in place, and each line keeps its name's case and the blanks
    // around its '='. Left is written with the 80 it already held, so its line stays byte for
    // byte. Keys the file lacks are appended at the end of their section, and the last line gets
    // the line break it lacked.
    QString expected = QStringLiteral("; Настройки QVXM_metr, правлено вручную\n"
                                      "[ПРИЛОЖЕНИЕ. общие]\n"
                                      "Сохранение настроек = 0\n"
                                      "Top основной панели=999\n"
                                      "top    ОСНОВНОЙ ПАНЕЛИ=200\n"
                                      "Left   основной панели=  80  \n"
                                      "Неизвестный ключ=что-то\n"
                                      "; комментарий в разделе\n"
                                      "\n"
                                      "[Приложение. Обнаружение]\n"
                                      "Серийный номер QVX крейта=A123\n"
                                      "Слот модуля=3\n"
                                      "строка без знака равенства\n"
                                      "[модуль qvxm]\n"
                                      "АЦП. Метод расчёта=sum\n"
                                      "АЦП. Индекс источника тока=5\n"
                                      "Чужой ключ=1\n"
                                      "АЦП. Индекс частоты работы АЦП в одноканальном режиме=7\n"
                                      "АЦП. Индекс частоты работы АЦП в многоканальном режиме=0\n"
                                      "АЦП. Групповое управление каналами=1\n");
    // Sixteen lines per group, numbered from 1. The method value (n - 1) % 2 is the c % 2 set
    // above with c = n - 1.
    for (int n = 1; n <= 16; ++n)
        expected += QStringLiteral("АЦП. Управление каналом %1=1\n").arg(n);
    expected += QStringLiteral("АЦП. Групповое управление входным диапазоном каналов=0\n");
    for (int n = 1; n <= 16; ++n)
        expected += QStringLiteral("АЦП. Управление входным диапазоном канала %1=0\n").arg(n);
    expected += QStringLiteral("АЦП. Групповое управление методом вычисления параметров=-1\n");
    for (int n = 1; n <= 16; ++n)
        expected +=
            QStringLiteral("АЦП. Управление методом вычисления параметров для канала %1=%2\n").arg(n).arg((n - 1) % 2);
    // The whole image is compared, in code page 1251 bytes.
    QCOMPARE(readBytes(path), cp1251(expected));
}

void TestIniFile::utf8FileStaysUtf8_data()
{
    QTest::addColumn<QByteArray>("prefix");
    // With or without a UTF-8 byte-order mark, the file must be taken as UTF-8.
    QTest::newRow("no byte-order mark") << QByteArray();
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF");
}

// Edited on a Linux desktop: UTF-8 with LF; a write adds UTF-8 and keeps LF.
void TestIniFile::utf8FileStaysUtf8()
{
    QFETCH(QByteArray, prefix);
    QTemporaryDir dir;
    const QString path = iniPath(dir);
    // 日本 has no code page 1251 form, so only UTF-8 can hold this file.
    const QByteArray original = prefix
        + QStringLiteral("[Приложение. Обнаружение]\n"
                         "Серийный номер QVX крейта=Ёлка-7\n"
                         "Заметка=日本\n")
              .toUtf8();
    writeBytes(path, original);

    IniFile ini(path);
    QCOMPARE(ini.FileEncoding(), IniFile::Encoding::Utf8);
    QCOMPARE(LoadModuleLocation(ini).CrateSerial, QStringLiteral("Ёлка-7"));
    // The slot goes at the end of the existing section. The general section is absent, so it is
    // appended after a blank line, its header spelled as SettingsKeys names it. The original
    // bytes, mark included, stay as the prefix.
    ini.WriteInteger(SettingsKeys::DiscoverySection, SettingsKeys::ModuleSlot, 12);
    ini.WriteString(SettingsKeys::GeneralSection, QStringLiteral("Примечание"), QStringLiteral("текст 日本"));
    ini.Flush();

    QCOMPARE(readBytes(path),
             original
                 + QStringLiteral("Слот модуля=12\n"
                                  "\n"
                                  "[Приложение. Общие]\n"
                                  "Примечание=текст 日本\n")
                       .toUtf8());
}

// A file of ASCII only is taken as code page 1251. The Cyrillic line added to it is in code page
// 1251 and ends in LF, as the file's lines do.
void TestIniFile::plainAsciiFileTakesCp1251()
{
    QTemporaryDir dir;
    const QString path = iniPath(dir);
    writeBytes(path, "[Other]\nkey=1\n");
    IniFile ini(path);
    QCOMPARE(ini.FileEncoding(), IniFile::Encoding::Cp1251);
    ini.WriteString(QStringLiteral("Other"), QStringLiteral("Ключ"), QStringLiteral("Значение"));
    ini.Flush();
    QCOMPARE(readBytes(path), QByteArray("[Other]\nkey=1\n") + cp1251(QStringLiteral("Ключ=Значение\n"), "\n"));
}

// Files with mixed line breaks: a lone CR followed by an empty LF line would read back as one
// CRLF break, so an added line must never put the two side by side.
void TestIniFile::newLinesNeverMergeLineBreaks_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QByteArray>("expected");

    // The file's first break is a lone CR. Ending the new line with CR alone would join the empty
    // LF line after it into one CRLF break, so the new line ends in CRLF.
    QTest::newRow("key before an empty LF line, CR first")
        << cp1251(QStringLiteral("; c\r[Модуль QVXM]\n\n"), "\n") << QStringLiteral("Модуль QVXM")
        << cp1251(QStringLiteral("; c\r[Модуль QVXM]\nКлюч=5\r\n\n"), "\n");
    // Same case with the key added after existing keys, and the empty LF line before section b
    // must survive.
    QTest::newRow("key after keys, before an empty LF line")
        << QByteArray("[a]\rk=1\n\n[b]\r") << QStringLiteral("a")
        << QByteArray("[a]\rk=1\n") + cp1251(QStringLiteral("Ключ=5\r\n\n"), "\n") + "[b]\r";
    // The blank line before the new section follows a lone CR, so it is written as CRLF; a bare LF
    // there would merge with that CR.
    QTest::newRow("new section after a lone CR, LF first")
        << QByteArray("[a]\nk=1\r") << QStringLiteral("b")
        << QByteArray("[a]\nk=1\r\r\n[b]\n") + cp1251(QStringLiteral("Ключ=5\n"), "\n");
}

void TestIniFile::newLinesNeverMergeLineBreaks()
{
    QFETCH(QByteArray, original);
    QFETCH(QString, section);
    QFETCH(QByteArray, expected);

    QTemporaryDir dir;
    const QString path = iniPath(dir);
    writeBytes(path, original);
    {
        IniFile ini(path);
        ini.WriteInteger(section, Key, 5);
        ini.Flush();
    }
    QCOMPARE(readBytes(path), expected);
    IniFile reread(path);
    // The reread must find the key despite the mixed breaks. Contents gives the image held in
    // memory, so the second write is checked without a flush.
    QCOMPARE(reread.ReadInteger(section, Key, 0), 5);
    // A second write of the same key finds its line and changes nothing else.
    reread.WriteInteger(section, Key, 6);
    QCOMPARE(reread.Contents(), QByteArray(expected).replace("=5", "=6"));
}

// Code page 1251 bytes can happen to form UTF-8 ("Рё" is D0 B8, UTF-8 for "и"); a file written in
// code page 1251 must still read back in it, whatever its other lines hold.
void TestIniFile::cp1251FileNeverReadsBackAsUtf8_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QString>("value"); // written into key "k" of section "a"
    QTest::addColumn<QString>("other"); // what key "m" of section "a" holds
    QTest::addColumn<QByteArray>("written"); // the file's lines that were there or written

    // After this write, every byte of the file also reads as UTF-8. The reread is still expected
    // to take code page 1251.
    QTest::newRow("written text looks like UTF-8")
        << QByteArray("[a]\r\nk=1\r\n") << QStringLiteral("Рё") << QString() << QByteArray("[a]\r\nk=\xD0\xB8\r\n");
    // The one byte that UTF-8 cannot read is in the value that the write replaces.
    QTest::newRow("the write removes the only non-UTF-8 byte")
        << QByteArray("[a]\r\nk=\xC0\r\nm=\xD0\xB8\r\n") << QStringLiteral("1") << QStringLiteral("Рё")
        << QByteArray("[a]\r\nk=1\r\nm=\xD0\xB8\r\n");
}

void TestIniFile::cp1251FileNeverReadsBackAsUtf8()
{
    QFETCH(QByteArray, original);
    QFETCH(QString, value);
    QFETCH(QString, other);
    QFETCH(QByteArray, written);

    QTemporaryDir dir;
    const QString path = iniPath(dir);
    writeBytes(path, original);
    {
        IniFile ini(path);
        QCOMPARE(ini.FileEncoding(), IniFile::Encoding::Cp1251);
        ini.WriteString(QStringLiteral("a"), QStringLiteral("k"), value);
        ini.Flush();
    }
    const IniFile reread(path);
    QCOMPARE(reread.FileEncoding(), IniFile::Encoding::Cp1251);
    QCOMPARE(reread.ReadString(QStringLiteral("a"), QStringLiteral("k"), QString()), value);
    QCOMPARE(reread.ReadString(QStringLiteral("a"), QStringLiteral("m"), QString()), other);
    // Only the start of the file is compared.
    QVERIFY(readBytes(path).startsWith(written));
}

// Whatever the file holds, reading gives values or fallbacks and a save only adds to it.
void TestIniFile::corruptFileLoadsWithFallbacks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("currentIndex");

    // A fixed seed makes the 256 KiB of random bytes the same on every run.
    QRandomGenerator random(20240611);
    QByteArray garbage(256 * 1024, Qt::Uninitialized);
    for (char &c : garbage)
        c = static_cast<char>(random.bounded(256));
    QTest::newRow("binary garbage") << garbage << 1;

    const QByteArray section = cp1251(QStringLiteral("[Модуль QVXM]\nАЦП. Индекс источника тока=3\n"));
    // An 8 MiB line without '=' comes before the section, yet the key after it still reads 3.
    QTest::newRow("huge line without equals") << QByteArray(8 * 1024 * 1024, 'x') + "\r\n" + section << 3;
    QTest::newRow("huge value") << cp1251(QStringLiteral("[Модуль QVXM]\nАЦП. Метод расчёта="))
            + QByteArray(4 * 1024 * 1024, '7') + "\r\n" + cp1251(QStringLiteral("АЦП. Индекс источника тока=3"))
                                << 3;
    // An unclosed header opens no section, so its key does not count and the fallback 1 comes
    // back. The next row adds a proper header after it, whose key gives 0.
    QTest::newRow("missing bracket") << cp1251(QStringLiteral("[Модуль QVXM\nАЦП. Индекс источника тока=3\n")) << 1;
    QTest::newRow("section after missing bracket") << cp1251(
        QStringLiteral("[Модуль QVXM\nАЦП. Индекс источника тока=3\n[Модуль QVXM]\nАЦП. Индекс источника тока=0"))
                                                   << 0;
    // Bytes that code page 1251 leaves undefined, in a key name, do not stop the lines after them.
    QTest::newRow("undefined byte in names") << cp1251(QStringLiteral("[Модуль QVXM]\n")) + "\x98\xC0=1\r\n"
            + cp1251(QStringLiteral("АЦП. Индекс источника тока=2\n"))
                                             << 2;
    // Lone CRs still split lines.
    QTest::newRow("bare carriage returns")
        << cp1251(QStringLiteral("[Модуль QVXM]\rАЦП. Индекс источника тока=4\r\r"), "\r") << 4;
    // The length 9 is given explicitly because the literal holds NUL bytes.
    QTest::newRow("nul bytes") << QByteArray("\0\0[\0]\0=\0\n", 9) + section << 3;
    QTest::newRow("only line breaks") << QByteArray("\r\n\n\r\r\n") << 1;
    QTest::newRow("byte-order mark only") << QByteArray("\xEF\xBB\xBF") << 1;
    QTest::newRow("empty file") << QByteArray() << 1;
}

void TestIniFile::corruptFileLoadsWithFallbacks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, currentIndex);

    QTemporaryDir dir;
    const QString path = iniPath(dir);
    writeBytes(path, bytes);

    IniFile ini(path);
    const ModuleSettings loaded = LoadModuleSettings(ini);
    // Each fallback is checked: current index 1 unless the row's file holds one, rate index 4,
    // "rms" and window top -1.
    QCOMPARE(loaded.CurrentIndex, currentIndex);
    QCOMPARE(loaded.SingleChannelRateIndex, 4);
    QCOMPARE(loaded.AmplitudeType, QStringLiteral("rms"));
    QCOMPARE(LoadWindowPosition(ini).Top, -1);

    // A save that changes the current index and disables channel 16, plus the default application
    // settings.
    ModuleSettingsToSave save;
    save.CurrentIndex = 2;
    save.Channels[15].Enabled = false;
    SaveModuleSettings(ini, save);
    WriteDefaultApplicationSettings(ini);
    ini.Flush();

    const IniFile reread(path);
    QCOMPARE(LoadModuleSettings(reread).CurrentIndex, 2);
    QCOMPARE(LoadModuleSettings(reread).Channels[15].Enabled, false);
    QCOMPARE(LoadWindowPosition(reread).Left, -1);
    // Nothing of the old bytes is lost: every line of the old file is still there, in order.
    const QByteArray after = readBytes(path);
    // Each old line, without its CR, must be found after the end of the previous one. Lines
    // holding the current-source key are skipped, since the save changed their value.
    qsizetype from = 0;
    for (const QByteArray &oldLine : bytes.split('\n')) {
        const QByteArray text = oldLine.endsWith('\r') ? oldLine.chopped(1) : oldLine;
        if (text.contains(cp1251(QStringLiteral("АЦП. Индекс источника тока"))))
            continue;
        const qsizetype at = after.indexOf(text, from);
        QVERIFY2(at >= 0, "a line of the old file went missing");
        from = at + text.size();
    }
}

// One reader with many writes and one flush gives the file that reopening, writing one key and
// flushing each time gives.
void TestIniFile::batchedWritesEqualKeyByKeyWrites()
{
    struct Write {
        QString section;
        QString key;
        QString value;
    };
    // The writes mix the case of names already in the file and add new ones. "Новый ключ" is
    // written twice in different case, so the last value, b, must win on a single line. The new
    // section is written twice with another write in between.
    const QList<Write> writes = {
        {QStringLiteral("приложение. общие"), QStringLiteral("сохранение НАСТРОЕК"), QStringLiteral("1")},
        {QStringLiteral("Приложение. Общие"), QStringLiteral("Новый ключ"), QStringLiteral("a")},
        {QStringLiteral("Новый раздел"), QStringLiteral("Первый"), QStringLiteral("1")},
        {QStringLiteral("Модуль QVXM"), QStringLiteral("АЦП. Тип амплитуды"), QStringLiteral("amp")},
        {QStringLiteral("Новый раздел"), QStringLiteral("Второй"), QStringLiteral("2")},
        {QStringLiteral("Приложение. Общие"), QStringLiteral("новый КЛЮЧ"), QStringLiteral("b")},
        {QStringLiteral("Приложение. Общие"), QStringLiteral("Сохранение настроек"), QStringLiteral("1")},
    };
    // The last line has no line break.
    const QByteArray original = cp1251(QStringLiteral("[Приложение. Общие]\n"
                                                      "Сохранение настроек=0\n"
                                                      "; хвост раздела\n"
                                                      "\n"
                                                      "[Модуль QVXM]\n"
                                                      "АЦП. Тип амплитуды=rms"));
    QTemporaryDir dir;
    const QString batched = dir.filePath(QStringLiteral("batched.ini"));
    const QString keyByKey = dir.filePath(QStringLiteral("keybykey.ini"));
    writeBytes(batched, original);
    writeBytes(keyByKey, original);

    IniFile ini(batched);
    for (const Write &w : writes)
        ini.WriteString(w.section, w.key, w.value);
    ini.Flush();
    for (const Write &w : writes) {
        IniFile single(keyByKey);
        single.WriteString(w.section, w.key, w.value);
        single.Flush();
    }
    QCOMPARE(readBytes(batched), readBytes(keyByKey));
    // A new key goes right after the section's last key line, before its trailing comment and
    // blank line. Lines already there keep their name's case. The new section comes last, after a
    // blank line.
    QCOMPARE(readBytes(batched),
             cp1251(QStringLiteral("[Приложение. Общие]\n"
                                   "Сохранение настроек=1\n"
                                   "Новый ключ=b\n"
                                   "; хвост раздела\n"
                                   "\n"
                                   "[Модуль QVXM]\n"
                                   "АЦП. Тип амплитуды=amp\n"
                                   "\n"
                                   "[Новый раздел]\n"
                                   "Первый=1\n"
                                   "Второй=2\n")));
}

// Text that would break the layout or cannot be stored never reaches the file.
void TestIniFile::unsafeWritesAreRefused()
{
    QTemporaryDir dir;
    const QString path = iniPath(dir);
    const QByteArray original = cp1251(QStringLiteral("[Раздел]\nКлюч=1\n"));
    writeBytes(path, original);

    IniFile ini(path);
    // Refused, one after another: a value with line breaks, text code page 1251 cannot hold, NaN,
    // infinity, a key with '=', a key with a leading blank, a section with ']' and an empty
    // section name.
    QVERIFY_THROWS_EXCEPTION(IniError, ini.WriteString(Section, Key, QStringLiteral("1\r\n[Чужой]\nx=1")));
    QVERIFY_THROWS_EXCEPTION(IniError, ini.WriteString(Section, Key, QStringLiteral("日本")));
    QVERIFY_THROWS_EXCEPTION(IniError, ini.WriteDouble(Section, Key, std::nan("")));
    QVERIFY_THROWS_EXCEPTION(IniError, ini.WriteDouble(Section, Key, HUGE_VAL));
    QVERIFY_THROWS_EXCEPTION(IniError, ini.WriteInteger(Section, QStringLiteral("a=b"), 1));
    QVERIFY_THROWS_EXCEPTION(IniError, ini.WriteInteger(Section, QStringLiteral(" Ключ"), 1));
    QVERIFY_THROWS_EXCEPTION(IniError, ini.WriteInteger(QStringLiteral("a]b"), Key, 1));
    QVERIFY_THROWS_EXCEPTION(IniError, ini.WriteInteger(QString(), Key, 1));
    // The first character has a code page 1251 form, the second does not. The write is refused as
    // a whole, and its message names the file's path.
    try {
        ini.WriteString(Section, Key, QStringLiteral("€日"));
        QFAIL("no error");
    } catch (const IniError &e) {
        QVERIFY2(e.Message().contains(path), qPrintable(e.Message()));
    }
    // No refused write marks the file modified, and the flush leaves the bytes as they were.
    QVERIFY(!ini.IsModified());
    ini.Flush();
    QCOMPARE(readBytes(path), original);
}

void TestIniFile::unchangedFileIsNotRewritten()
{
    QTemporaryDir dir;
    const QString path = iniPath(dir);
    // The line has blanks around its '=' and after the value.
    writeBytes(path, cp1251(QStringLiteral("[Раздел]\nКлюч = 5  \n")));
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));

    IniFile ini(path);
    // The key matches regardless of case and the value is the same, so nothing is modified. That
    // lets the flush of a read-only file succeed.
    ini.WriteInteger(Section, QStringLiteral("КЛЮЧ"), 5);
    QVERIFY(!ini.IsModified());
    ini.Flush(); // a read-only file that needs no change is not an error
    QCOMPARE(readBytes(path), cp1251(QStringLiteral("[Раздел]\nКлюч = 5  \n")));
}

void TestIniFile::readOnlyFileIsNeverReplaced()
{
    QTemporaryDir dir;
    const QString path = iniPath(dir);
    const QByteArray original = cp1251(QStringLiteral("[Раздел]\nКлюч=1\n"));
    writeBytes(path, original);
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(path, readOnly));

    IniFile ini(path);
    // The flush must throw and leave both the bytes and the mode as they were.
    ini.WriteInteger(Section, Key, 2);
    try {
        ini.Flush();
        QFAIL("a read-only file was replaced");
    } catch (const IniError &e) {
        QVERIFY2(e.Message().contains(path), qPrintable(e.Message()));
    }
    QCOMPARE(readBytes(path), original);
    QCOMPARE(modeBits(path), readOnly);
}

// A disk that fills up in the middle of a save: the old file stays whole and no temporary file
// is left behind; once there is room again the same image is written.
void TestIniFile::failedWriteKeepsPreviousFile()
{
    QTemporaryDir dir;
    const QString path = iniPath(dir);
    const QByteArray original = cp1251(QStringLiteral("[Раздел]\nКлюч=1\n"));
    writeBytes(path, original);

    IniFile ini(path);
    WriteDefaultApplicationSettings(ini);
    WriteDefaultModuleSettings(ini);

    // RLIMIT_FSIZE caps the size of files this process writes. Going past it raises SIGXFSZ, which
    // by default ends the process, so the signal is ignored and the write fails instead. 256 bytes
    // is less than the default settings need.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 256;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString message;
    try {
        ini.Flush();
    } catch (const IniError &e) {
        message = e.Message();
    }
    // The limit and the handler are restored before any check, since a failing QVERIFY returns
    // from the function.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY2(message.contains(path), qPrintable(message));
    QCOMPARE(readBytes(path), original);
    // Hidden files are listed too, so no temporary file of any name is left beside the settings
    // file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Qvxm_Metr.ini")});
    // The file is still modified, so the next flush writes the same image. MaxAcqTime 0.75 comes
    // from the written module defaults.
    QVERIFY(ini.IsModified());

    ini.Flush();
    QVERIFY(readBytes(path).startsWith(original));
    QCOMPARE(LoadModuleSettings(IniFile(path)).MaxAcqTime, 0.75);
}

void TestIniFile::missingDirectoryIsReported()
{
    QTemporaryDir dir;
    // The parent directory does not exist, yet reads still give fallbacks. Only the flush fails,
    // and it creates no file.
    const QString path = dir.filePath(QStringLiteral("нет такого/Qvxm_Metr.ini"));
    IniFile ini(path);
    QVERIFY(!ini.ExistsOnDisk());
    QCOMPARE(LoadModuleSettings(ini).MaxAcqTime, 1.0);
    WriteDefaultApplicationSettings(ini);
    try {
        ini.Flush();
        QFAIL("no error");
    } catch (const IniError &e) {
        QVERIFY2(e.Message().contains(path), qPrintable(e.Message()));
    }
    QVERIFY(!QFileInfo::exists(path));
}

void TestIniFile::unreadableFileIsReported()
{
    QTemporaryDir dir;
    // A directory under the settings file's name must be refused when the IniFile is built.
    const QString directoryPath = dir.filePath(QStringLiteral("Qvxm_Metr.ini"));
    QVERIFY(QDir().mkpath(directoryPath));
    try {
        IniFile ini(directoryPath);
        QFAIL("a directory was read as a settings file");
    } catch (const IniError &e) {
        QVERIFY2(e.Message().contains(directoryPath), qPrintable(e.Message()));
    }

    // Larger than any settings file: refused rather than read, and so never overwritten.
    const QString hugePath = dir.filePath(QStringLiteral("huge.ini"));
    {
        QFile huge(hugePath);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // resize makes the file one byte over the limit without writing its contents.
        QVERIFY(huge.resize(IniFile::MaximumFileSize + 1));
    }
    try {
        IniFile ini(hugePath);
        QFAIL("an oversized file was read");
    } catch (const IniError &e) {
        QVERIFY2(e.Message().contains(hugePath), qPrintable(e.Message()));
    }
}

void TestIniFile::permissionsSurviveAWrite()
{
    QTemporaryDir dir;
    const QString path = iniPath(dir);
    writeBytes(path, cp1251(QStringLiteral("[Раздел]\nКлюч=1\n")));
    // Owner read and write, group read: the mode must survive the write that replaces the file.
    const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(path, mode));
    IniFile ini(path);
    ini.WriteInteger(Section, Key, 2);
    ini.Flush();
    QCOMPARE(modeBits(path), mode);
    QCOMPARE(IniFile(path).ReadInteger(Section, Key, 0), 2);
}

// Decimal comma in Qt and in the C library; a German locale is compiled for the test when the
// system has none installed.
void TestIniFile::decimalPointWhateverTheLocale()
{
    // With the German locale as Qt's default, QLocale's own formatting uses a decimal comma.
    const QLocale savedLocale;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QTemporaryDir localeDir;
    const QByteArray savedLocPath = qgetenv("LOCPATH");
    bool commaLocale = false;
    // Tries installed C locales whose decimal separator is a comma.
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "ru_RU.UTF-8", "ru_RU.utf8"}) {
        if (std::setlocale(LC_NUMERIC, name)) {
            commaLocale = true;
            break;
        }
    }
    // Failing that, it builds de_DE with localedef into a temporary directory and points LOCPATH
    // there so setlocale can find it.
    const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
    if (!commaLocale && !localedef.isEmpty() && QFileInfo::exists(QStringLiteral("/usr/share/i18n/locales/de_DE"))) {
        const QString target = localeDir.filePath(QStringLiteral("de_DE.UTF-8"));
        QProcess::execute(
            localedef,
            {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"), target});
        qputenv("LOCPATH", QFile::encodeName(localeDir.path()));
        commaLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    std::array<char, 16> printed{};
    // Printed under the C locale in effect now, and checked only after the locales are restored.
    std::snprintf(printed.data(), printed.size(), "%5.2f", 35.0);
    if (!commaLocale)
        qInfo("no decimal-comma C locale available; only the Qt default locale is hostile");

    QTemporaryDir dir;
    const QString path = iniPath(dir);
    {
        IniFile ini(path);
        WriteDefaultModuleSettings(ini);
        ini.WriteDouble(Section, Key, -1234.5);
        ini.Flush();
    }
    const QByteArray bytes = readBytes(path);
    const IniFile ini(path);
    // The reads and InputRangeText run while both locales are set. Their results are checked after
    // restoring, so a failing check cannot leave the locale changed for later tests.
    const double maxAcqTime = ini.ReadDouble(SettingsKeys::ModuleSection, SettingsKeys::MaxAcqTime, 1.0);
    const double other = ini.ReadDouble(Section, Key, 0.0);
    const QString rangeText = SettingsKeys::InputRangeText(70.0);
    const QString narrowRange = SettingsKeys::InputRangeText(5.0);
    std::setlocale(LC_NUMERIC, "C");
    if (savedLocPath.isNull())
        qunsetenv("LOCPATH");
    else
        qputenv("LOCPATH", savedLocPath);
    QLocale::setDefault(savedLocale);

    if (commaLocale)
        QCOMPARE(printed.data(), "35,00"); // the C library itself does use the comma here

    // The module defaults and the written double must all use a decimal point.
    QVERIFY(bytes.contains(cp1251(QStringLiteral("АЦП. Mаксимальное время сбора данных, с=0.75\n"))));
    QVERIFY(bytes.contains(cp1251(QStringLiteral("АЦП. Входной диапазон 35.00 В. DC precision=4\n"))));
    QVERIFY(bytes.contains(cp1251(QStringLiteral("Ключ=-1234.5\n"))));
    QCOMPARE(maxAcqTime, 0.75);
    QCOMPARE(other, -1234.5);
    // InputRangeText gives two decimals padded to width five with a leading blank, so 5 becomes "
    // 5.00".
    QCOMPARE(rangeText, QStringLiteral("70.00"));
    QCOMPARE(narrowRange, QStringLiteral(" 5.00"));
}

// Runs without widgets: only a core application is created.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
