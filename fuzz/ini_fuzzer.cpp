// Arbitrary bytes as a settings file: every key the program knows is read, keys chosen by the
// input are written, the file is flushed and read back. Written values read back, the other
// keys keep their values and every line the writes did not touch keeps its bytes.
//
// Input: the file's bytes, then a trailer of four bytes per write and one last byte with the
// number of writes (its low three bits).
#include "IniFile.h"
#include "SettingsKeys.h"
#include "StoredSettings.h"
#include "TextEncoding.h"
#include "ValueTables.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "ini_fuzzer: %s %s\n", what, qPrintable(detail));
    std::abort();
}

struct Line {
    QByteArray text;
    QByteArray lineBreak;
};

// CR, LF and CRLF each end one line, as any reader of the file splits it.
std::vector<Line> splitLines(const QByteArray &bytes)
{
    std::vector<Line> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = start;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        qsizetype breakLength = 0;
        if (end < bytes.size())
            breakLength = bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1;
        lines.push_back({bytes.mid(start, end - start), bytes.mid(end, breakLength)});
        start = end + breakLength;
    }
    return lines;
}

// The bytes of a key line up to its value: through the first "=" and the blanks after it.
std::optional<QByteArray> keyPrefix(const QByteArray &text)
{
    qsizetype at = text.indexOf('=');
    if (at < 0)
        return std::nullopt;
    ++at;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    return text.left(at);
}

// Every old line is in the new file in order, with its bytes; a written key keeps its line up
// to the value. Anything else in the new file is an added line.
void checkLinesKept(const QByteArray &before, const QByteArray &after, int writes)
{
    const std::vector<Line> old = splitLines(before);
    const std::vector<Line> now = splitLines(after);
    size_t i = 0;
    int added = 0;
    for (size_t j = 0; j < now.size(); ++j) {
        if (i < old.size()) {
            const Line &o = old[i];
            const Line &n = now[j];
            // Only the last line may lack a break, and it gains one when lines follow it.
            const bool breakKept = n.lineBreak == o.lineBreak || (o.lineBreak.isEmpty() && i + 1 == old.size());
            // The new value may itself begin with blanks, so only the old line's part before its
            // value is compared.
            const std::optional<QByteArray> prefix = keyPrefix(o.text);
            const bool sameKey = prefix && n.text.startsWith(*prefix);
            if (breakKept && (n.text == o.text || sameKey)) {
                ++i;
                continue;
            }
        }
        ++added;
    }
    if (i != old.size())
        fail("a line of the old file is gone or changed", QString::fromLatin1(old[i].text.toHex()));
    // At most a blank line, a section header and the key per write, and the comment that keeps
    // a file in code page 1251 from reading as UTF-8.
    if (added > 3 * writes + 1)
        fail("more lines were added than the writes need");
}

struct Name {
    QString section;
    QString key;
    bool operator<(const Name &other) const
    {
        return std::pair(section.toCaseFolded(), key.toCaseFolded())
            < std::pair(other.section.toCaseFolded(), other.key.toCaseFolded());
    }
};

std::vector<Name> programKeys()
{
    using namespace SettingsKeys;
    std::vector<Name> names = {
        {GeneralSection, AutoSave},
        {GeneralSection, WindowTop},
        {GeneralSection, WindowLeft},
        {GeneralSection, CoefficientSource},
        {DiscoverySection, CrateSerial},
        {DiscoverySection, ModuleSlot},
        {ModuleSection, CalcMethod},
        {ModuleSection, AmplitudeType},
        {ModuleSection, MaxAcqTime},
        {ModuleSection, SingleChannelRateIndex},
        {ModuleSection, MultiChannelRateIndex},
        {ModuleSection, CurrentIndex},
        {ModuleSection, AllChannels},
        {ModuleSection, CommonInputRange},
        {ModuleSection, CommonComputationMethod},
    };
    for (int n = 1; n <= MultimeterChannels; ++n) {
        names.push_back({ModuleSection, ChannelEnabledKey(n)});
        names.push_back({ModuleSection, ChannelInputRangeKey(n)});
        names.push_back({ModuleSection, ChannelComputationMethodKey(n)});
    }
    for (PrecisionKind kind : PrecisionKinds) {
        for (double range : ValueTables::InputRanges)
            names.push_back({ModuleSection, PrecisionKey(kind, range)});
    }
    return names;
}

// Text cut out of the file itself, so that the writes meet the names and values it holds.
QString cut(const QByteArray &file, unsigned offset, unsigned length, bool utf8)
{
    if (file.isEmpty())
        return QString();
    const QByteArray bytes = file.mid(qsizetype(offset % unsigned(file.size())), qsizetype(length));
    return utf8 ? QString::fromUtf8(bytes) : TextEncoding::DecodeCp1251(bytes);
}

// Values are read without the blanks and tabs around them.
QString trimBlanks(QString text)
{
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t'))
        text.remove(0, 1);
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
    return text;
}

QString directory()
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        fail("no temporary directory");
    return dir.path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    int writes = 0;
    if (!input.isEmpty()) {
        writes = std::min<int>(input.back() & 7, int((input.size() - 1) / 4));
        input.chop(1 + 4 * writes);
    }
    const QByteArray trailer(reinterpret_cast<const char *>(data) + input.size(), qsizetype(4 * writes));
    const QByteArray &file = input;

    const QString path = directory() + QStringLiteral("/Qvxm_Metr.ini");
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(file) != file.size())
            fail("cannot write the input file");
    }

    IniFile ini(path);
    if (ini.Contents() != file)
        fail("reading and writing back unchanged does not give the same bytes");
    // Every key the program reads, through the program's own loaders too.
    (void)LoadAutoSave(ini);
    (void)LoadWindowPosition(ini);
    (void)LoadModuleLocation(ini);
    (void)LoadModuleSettings(ini);
    const std::vector<Name> known = programKeys();
    std::map<Name, std::optional<QString>> before;
    for (const Name &name : known)
        before[name] = ini.Value(name.section, name.key);

    static const QString sections[] = {SettingsKeys::GeneralSection, SettingsKeys::DiscoverySection,
                                       SettingsKeys::ModuleSection,  QStringLiteral("модуль qvxm"),
                                       QStringLiteral("Раздел"),     QStringLiteral("a")};
    static const QString keys[] = {SettingsKeys::AutoSave,     SettingsKeys::CrateSerial,
                                   SettingsKeys::CurrentIndex, SettingsKeys::ChannelEnabledKey(16),
                                   QStringLiteral("Ключ"),     QStringLiteral("k")};
    static const double decimals[] = {
        0.75, -0.0, 1e300, 5e-324, std::numeric_limits<double>::quiet_NaN(), -20833.3333333, 1.0 / 3.0, HUGE_VAL};

    std::map<Name, QString> written;
    for (int w = 0; w < writes; ++w) {
        const auto byte = [&](int k) { return unsigned(uint8_t(trailer[4 * w + k])); };
        const unsigned a = byte(0), b = byte(1), c = byte(2), d = byte(3);
        const QString section = a % 8 < 6 ? sections[a % 8] : cut(file, a * 131 + d, 1 + (a >> 3) % 12, a & 1);
        const QString key = b % 8 < 6 ? keys[b % 8] : cut(file, b * 257 + d, 1 + (b >> 3) % 16, b & 1);
        const QByteArray imageBefore = ini.Contents();
        const bool modifiedBefore = ini.IsModified();
        try {
            switch (c % 4) {
            case 0: {
                const int value = int(int8_t(d)) * (c >> 2 ? 1000003 : 1);
                ini.WriteInteger(section, key, value);
                written[{section, key}] = QString::number(value);
                break;
            }
            case 1: {
                const double value = decimals[d % 8];
                ini.WriteDouble(section, key, value);
                if (ini.ReadDouble(section, key, 7.5) != value)
                    fail("a decimal number does not read back", key);
                written[{section, key}] = *ini.Value(section, key);
                break;
            }
            case 2:
                ini.WriteBool(section, key, d & 1);
                written[{section, key}] = d & 1 ? QStringLiteral("1") : QStringLiteral("0");
                break;
            default: {
                const QString value = cut(file, d * 4099 + c, c >> 2, d & 1);
                ini.WriteString(section, key, value);
                written[{section, key}] = trimBlanks(value);
                break;
            }
            }
        } catch (const IniError &) {
            // A refused write changes nothing.
            if (ini.Contents() != imageBefore || ini.IsModified() != modifiedBefore)
                fail("a refused write changed the file image", key);
        }
    }
    for (const auto &[name, value] : written) {
        if (ini.Value(name.section, name.key) != value)
            fail("a written value does not read back", name.key);
    }

    ini.Flush();
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        fail("the flushed file cannot be read");
    const QByteArray after = in.readAll();
    if (after != ini.Contents())
        fail("the file does not hold the image");
    checkLinesKept(file, after, writes);

    const IniFile reread(path);
    if (reread.Contents() != after)
        fail("reading the written file back changes its bytes");
    for (const auto &[name, value] : written) {
        if (reread.Value(name.section, name.key) != value)
            fail("a written value does not read back from the file", name.key);
    }
    for (const Name &name : known) {
        if (!written.count(name) && reread.Value(name.section, name.key) != before[name])
            fail("a key that was not written changed", name.key);
    }
    return 0;
}
