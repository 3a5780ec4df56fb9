/*
 * Holds a settings file as a list of lines that keep their exact bytes and line breaks, so that
 * saving changes only what was edited. The constructor reads the file under a size limit, and
 * Parse picks UTF-8 or code page 1251 and splits the bytes into lines. ParseLine marks each line
 * as a section header, a key or neither, storing case-folded names. Reads search the lines by
 * section and key, while writes check names and values, then edit an existing key's value bytes or
 * insert a new key or section, setting Modified. Flush writes every line through QSaveFile,
 * syncing file and directory on Unix.
 */
#include "IniFile.h"

#include "IniValueFormat.h"
#include "TextEncoding.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// The presence of this UTF-8 byte order mark alone selects UTF-8.
const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// Only space and tab count as blanks; any other whitespace is part of names and values.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString TrimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text.at(begin)))
        ++begin;
    while (end > begin && IsBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

bool IsBlankLine(QByteArrayView text)
{
    for (const char c : text) {
        if (!IsBlank(c))
            return false;
    }
    return true;
}

// Case folding makes section and key lookups case-insensitive, so Width and WIDTH match.
QString Folded(const QString &name)
{
    return name.toCaseFolded();
}

#ifdef Q_OS_UNIX
// The rename is durable only once the directory entry itself reaches the disk.
void SyncDirectory(const QString &filePath)
{
    // Opening the directory read-only is enough for fsync. A failure to open is ignored and the
    // completed write stands.
    const QByteArray dir = QFile::encodeName(QFileInfo(filePath).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
#endif

} // namespace

IniError::IniError(const QString &message) : std::runtime_error(message.toStdString()), FMessage(message) {}

// A missing file is not an error: the object starts empty and FExistsOnDisk stays false, so the
// first Flush creates the file.
IniFile::IniFile(QString path) : FPath(std::move(path))
{
    const QFileInfo info(FPath);
    if (!info.exists())
        return;
    if (!info.isFile())
        throw IniError(QStringLiteral("Не могу прочитать файл настроек '%1': это не обычный файл.").arg(FPath));
    // The size on disk is checked here, and again after reading, because the file may grow in
    // between.
    if (info.size() > MaximumFileSize)
        throw IniError(QStringLiteral("Файл настроек '%1' слишком велик (%2 байт).").arg(FPath).arg(info.size()));
    QFile file(FPath);
    if (!file.open(QIODevice::ReadOnly))
        throw IniError(QStringLiteral("Не могу прочитать файл настроек '%1': %2").arg(FPath, file.errorString()));
    // Sized by the file, not by the limit; a file that grew since is read on up to one byte past it.
    QByteArray bytes = file.read(info.size() + 1);
    // If more bytes than expected arrived, reading continues up to one byte past the limit, which
    // is enough for the check below to see the overflow. A file listed at 100 bytes that now holds
    // 150 first yields 101 bytes.
    if (bytes.size() > info.size() && file.error() == QFileDevice::NoError)
        bytes += file.read(MaximumFileSize + 1 - bytes.size());
    if (file.error() != QFileDevice::NoError)
        throw IniError(QStringLiteral("Не могу прочитать файл настроек '%1': %2").arg(FPath, file.errorString()));
    if (bytes.size() > MaximumFileSize)
        throw IniError(QStringLiteral("Файл настроек '%1' слишком велик.").arg(FPath));
    FExistsOnDisk = true;
    Parse(bytes);
}

void IniFile::Parse(const QByteArray &bytes)
{
    qsizetype skip = 0;
    // The BOM bytes stay in the first line's Text, so they are written back; skip only hides them
    // from ParseLine. Without a BOM, UTF-8 is chosen only when some byte is non-ASCII and all
    // bytes form valid UTF-8; otherwise the encoding keeps its initial value.
    if (bytes.startsWith(kUtf8Bom)) {
        FEncoding = Encoding::Utf8;
        skip = kUtf8Bom.size();
    } else if (!TextEncoding::IsAscii(bytes) && TextEncoding::IsValidUtf8(bytes)) {
        FEncoding = Encoding::Utf8;
    }

    bool lineBreakSeen = false;
    qsizetype start = 0;
    const qsizetype size = bytes.size();
    while (start < size) {
        qsizetype end = start;
        // \n, \r and \r\n each end a line.
        while (end < size && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        qsizetype breakLength = 0;
        if (end < size)
            breakLength = (bytes[end] == '\r' && end + 1 < size && bytes[end + 1] == '\n') ? 2 : 1;
        QByteArray lineBreak = bytes.mid(end, breakLength);
        // The first break found becomes the break for inserted lines, so a CRLF file stays CRLF.
        if (!lineBreakSeen && breakLength > 0) {
            DefaultLineBreak = lineBreak;
            lineBreakSeen = true;
        }
        // A last line without a break keeps an empty LineBreak. A break at the very end adds no
        // empty line, because the loop stops at size.
        Lines.push_back(ParseLine(bytes.mid(start, end - start), std::move(lineBreak), skip));
        skip = 0;
        start = end + breakLength;
    }
}

IniFile::Line IniFile::ParseLine(QByteArray text, QByteArray lineBreak, qsizetype skip) const
{
    Line line;
    line.Text = std::move(text);
    line.LineBreak = std::move(lineBreak);
    const QByteArrayView bytes(line.Text);
    qsizetype first = skip;
    while (first < bytes.size() && IsBlank(bytes[first]))
        ++first;
    // Blank lines, and lines whose first non-blank is ';', are only copied back. A ';' later in a
    // line is part of the value.
    if (first == bytes.size() || bytes[first] == ';')
        return line;
    // A '[' with no ']' is not a header and does not end the current section. Text after ']' is
    // ignored.
    if (bytes[first] == '[') {
        const qsizetype close = bytes.indexOf(']', first + 1);
        if (close >= 0) {
            line.Kind = LineKind::Section;
            line.FoldedName = Folded(TrimBlanks(Decode(bytes.sliced(first + 1, close - first - 1))));
        }
        return line;
    }
    // The first '=' splits name from value, so a value may contain '=' but a name cannot.
    const qsizetype equals = bytes.indexOf('=', first);
    if (equals < 0)
        return line;
    const QString name = TrimBlanks(Decode(bytes.sliced(first, equals - first)));
    if (name.isEmpty())
        return line;
    qsizetype valueStart = equals + 1;
    while (valueStart < bytes.size() && IsBlank(bytes[valueStart]))
        ++valueStart;
    line.Kind = LineKind::Key;
    line.FoldedName = Folded(name);
    // ValueOffset is the byte just past '=' and the blanks after it. In "  Width = 800" it is 10
    // and Value is 800; WriteValue keeps the bytes before it.
    line.ValueOffset = valueStart;
    line.Value = TrimBlanks(Decode(bytes.sliced(valueStart)));
    return line;
}

QString IniFile::Decode(QByteArrayView bytes) const
{
    // Each line is decoded in the encoding chosen for the whole file.
    return FEncoding == Encoding::Utf8 ? QString::fromUtf8(bytes) : TextEncoding::DecodeCp1251(bytes);
}

QByteArray IniFile::Encode(const QString &text, const QString &key) const
{
    if (FEncoding == Encoding::Utf8)
        return text.toUtf8();
    // A code page 1251 file refuses text it cannot represent instead of losing characters.
    std::optional<QByteArray> bytes = TextEncoding::EncodeCp1251(text);
    if (!bytes) {
        throw IniError(QStringLiteral("Текст '%1' для ключа '%2' нельзя записать в кодировке 1251 файла настроек '%3'.")
                           .arg(text, key, FPath));
    }
    return *std::move(bytes);
}

std::optional<size_t> IniFile::FindSection(const QString &foldedSection) const
{
    // Returns the first header with this folded name, whereas FindKey scans every header of that
    // name.
    for (size_t i = 0; i < Lines.size(); ++i) {
        if (Lines[i].Kind == LineKind::Section && Lines[i].FoldedName == foldedSection)
            return i;
    }
    return std::nullopt;
}

std::optional<size_t> IniFile::FindKey(const QString &section, const QString &key) const
{
    // Names are trimmed and folded the same way ParseLine stored them.
    const QString foldedSection = Folded(TrimBlanks(section));
    const QString foldedKey = Folded(TrimBlanks(key));
    bool inSection = false;
    for (size_t i = 0; i < Lines.size(); ++i) {
        // Each header turns the match on or off, so a key under a repeated section header is still
        // found; the first match wins.
        const Line &line = Lines[i];
        if (line.Kind == LineKind::Section)
            inSection = line.FoldedName == foldedSection;
        else if (inSection && line.Kind == LineKind::Key && line.FoldedName == foldedKey)
            return i;
    }
    return std::nullopt;
}

std::optional<QString> IniFile::Value(const QString &section, const QString &key) const
{
    const std::optional<size_t> index = FindKey(section, key);
    if (!index)
        return std::nullopt;
    return Lines[*index].Value;
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &fallback) const
{
    return Value(section, key).value_or(fallback);
}

int IniFile::ReadInteger(const QString &section, const QString &key, int fallback) const
{
    const std::optional<QString> text = Value(section, key);
    if (!text)
        return fallback;
    return IniValueFormat::ParseInteger(*text).value_or(fallback);
}

bool IniFile::ReadBool(const QString &section, const QString &key, bool fallback) const
{
    const std::optional<QString> text = Value(section, key);
    if (!text)
        return fallback;
    // Only an integer decides: nonzero is true, zero is false, and text that does not parse gives
    // the fallback.
    const std::optional<int> number = IniValueFormat::ParseInteger(*text);
    return number ? *number != 0 : fallback;
}

double IniFile::ReadDouble(const QString &section, const QString &key, double fallback) const
{
    const std::optional<QString> text = Value(section, key);
    if (!text)
        return fallback;
    return IniValueFormat::ParseDouble(*text).value_or(fallback);
}

void IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    WriteValue(section, key, value);
}

void IniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteValue(section, key, IniValueFormat::FormatInteger(value));
}

void IniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteValue(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::WriteDouble(const QString &section, const QString &key, double value)
{
    // NaN and infinities are refused before anything changes.
    if (!std::isfinite(value))
        throw IniError(QStringLiteral("Ключ '%1' файла настроек '%2': число %3 нельзя записать.")
                           .arg(key, FPath, QString::number(value)));
    WriteValue(section, key, IniValueFormat::FormatDouble(value));
}

void IniFile::CheckNames(const QString &section, const QString &key) const
{
    const auto unreadable = [](const QString &name) {
        // Each rule keeps a name readable by ParseLine. Outer blanks would be trimmed and a line
        // break would split the line. A ']' would end a header early, an '=' would split the key,
        // and a leading '[' or ';' would make a header or a comment.
        return name.isEmpty() || name != TrimBlanks(name) || name.contains(u'\n') || name.contains(u'\r');
    };
    if (unreadable(section) || section.contains(u']') || unreadable(key) || key.contains(u'=') || key.startsWith(u'[')
        || key.startsWith(u';')) {
        throw IniError(QStringLiteral("Недопустимое имя раздела '%1' или ключа '%2' для файла настроек '%3'.")
                           .arg(section, key, FPath));
    }
}

void IniFile::WriteValue(const QString &section, const QString &key, const QString &value)
{
    CheckNames(section, key);
    // A break in the value would split it into two lines on the next load.
    if (value.contains(u'\n') || value.contains(u'\r'))
        throw IniError(
            QStringLiteral("Значение ключа '%1' для файла настроек '%2' содержит перевод строки.").arg(key, FPath));

    if (const std::optional<size_t> index = FindKey(section, key)) {
        Line &line = Lines[*index];
        // An equal value leaves the line and Modified untouched, so writing the same value does
        // not by itself cause a save.
        if (line.Value == TrimBlanks(value))
            return;
        // The bytes before ValueOffset are kept: the key, its spacing and any BOM. The old value
        // and its trailing blanks are replaced.
        QByteArray text = line.Text.left(line.ValueOffset) + Encode(value, key);
        // Both old and new text count, because changing a non-ASCII byte may turn the file's bytes
        // into valid UTF-8.
        const bool nonAscii = !TextEncoding::IsAscii(line.Text) || !TextEncoding::IsAscii(text);
        line.Text = std::move(text);
        line.Value = TrimBlanks(value);
        Modified = true;
        if (nonAscii)
            KeepCp1251Recognisable();
        return;
    }

    Line keyLine;
    // New keys are written as key=value with no spaces, ending in the file's default line break.
    keyLine.Text = Encode(key, key) + '=';
    keyLine.ValueOffset = keyLine.Text.size();
    keyLine.Text += Encode(value, key);
    keyLine.LineBreak = DefaultLineBreak;
    keyLine.Kind = LineKind::Key;
    keyLine.FoldedName = Folded(key);
    keyLine.Value = TrimBlanks(value);
    bool nonAscii = !TextEncoding::IsAscii(keyLine.Text);

    if (const std::optional<size_t> header = FindSection(Folded(section))) {
        size_t position = *header + 1;
        // A new key goes after the last key under the section's first header, before any blank or
        // comment lines that close the section.
        for (size_t i = position; i < Lines.size() && Lines[i].Kind != LineKind::Section; ++i) {
            if (Lines[i].Kind == LineKind::Key)
                position = i + 1;
        }
        InsertLine(position, std::move(keyLine));
    } else {
        Line headerLine;
        headerLine.Text = Encode(QLatin1Char('[') + section + QLatin1Char(']'), key);
        headerLine.LineBreak = DefaultLineBreak;
        headerLine.Kind = LineKind::Section;
        headerLine.FoldedName = Folded(section);
        // A blank line separates a new section from the text before it, unless the file already
        // ends with one.
        if (!Lines.empty() && !IsBlankLine(Lines.back().Text)) {
            Line blank;
            blank.LineBreak = DefaultLineBreak;
            InsertLine(Lines.size(), std::move(blank));
        }
        nonAscii = nonAscii || !TextEncoding::IsAscii(headerLine.Text);
        InsertLine(Lines.size(), std::move(headerLine));
        InsertLine(Lines.size(), std::move(keyLine));
    }
    Modified = true;
    if (nonAscii)
        KeepCp1251Recognisable();
}

void IniFile::KeepCp1251Recognisable()
{
    if (FEncoding != Encoding::Cp1251)
        return;
    // The whole file is tested the same way Parse will test it on the next load.
    const QByteArray bytes = Contents();
    if (TextEncoding::IsAscii(bytes) || !TextEncoding::IsValidUtf8(bytes))
        return;
    // Code page 1251 bytes that happen to form UTF-8 would read back as UTF-8; two Cyrillic
    // letters side by side never do.
    Line comment;
    comment.Text = *TextEncoding::EncodeCp1251(u"; Кодировка: windows-1251");
    comment.LineBreak = DefaultLineBreak;
    InsertLine(Lines.size(), std::move(comment));
}

void IniFile::InsertLine(size_t position, Line line)
{
    // Only the last line of a file can lack a line break, and it is no longer last.
    if (position == Lines.size() && !Lines.empty() && Lines.back().LineBreak.isEmpty())
        Lines.back().LineBreak = DefaultLineBreak;
    // A lone CR right before an empty LF line would read back as one CRLF break and lose a line;
    // CRLF never joins with either neighbour.
    const bool afterLoneCr = position > 0 && Lines[position - 1].LineBreak == "\r";
    const bool beforeEmptyLf =
        position < Lines.size() && Lines[position].Text.isEmpty() && Lines[position].LineBreak == "\n";
    if ((line.LineBreak == "\r" && beforeEmptyLf) || (afterLoneCr && line.Text.isEmpty() && line.LineBreak == "\n"))
        line.LineBreak = QByteArrayLiteral("\r\n");
    Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(position), std::move(line));
}

QByteArray IniFile::Contents() const
{
    QByteArray bytes;
    qsizetype size = 0;
    for (const Line &line : Lines)
        size += line.Text.size() + line.LineBreak.size();
    // Reserving the total size first means the concatenation allocates only once.
    bytes.reserve(size);
    for (const Line &line : Lines) {
        bytes += line.Text;
        bytes += line.LineBreak;
    }
    return bytes;
}

void IniFile::Flush()
{
    // A file that was read and not changed is left alone, while a missing file is written even
    // without changes.
    if (FExistsOnDisk && !Modified)
        return;

    // A replace by rename would ignore the protection of a file that nobody may write; the
    // mode bits decide, since the "user" bits say yes to the superuser whatever the mode.
    const QFileInfo info(FPath);
    constexpr QFileDevice::Permissions writeBits =
        QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (info.exists() && !(info.permissions() & writeBits))
        throw IniError(QStringLiteral("Не могу записать файл настроек '%1': файл защищён от записи.").arg(FPath));

    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure
    // before commit leaves the old file whole.
    QSaveFile file(FPath);
    if (!file.open(QIODevice::WriteOnly))
        throw IniError(QStringLiteral("Не могу записать файл настроек '%1': %2").arg(FPath, file.errorString()));
    const QByteArray bytes = Contents();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        // The error text is taken first, because cancelWriting drops the temporary file.
        file.cancelWriting();
        throw IniError(QStringLiteral("Не могу записать файл настроек '%1': %2").arg(FPath, reason));
    }
#ifdef Q_OS_UNIX
    // Syncing the data before the rename means the renamed file never points at data that is still
    // only in cache.
    if (::fsync(file.handle()) != 0) {
        file.cancelWriting();
        throw IniError(QStringLiteral("Не могу записать файл настроек '%1': %2")
                           .arg(FPath, QString::fromLocal8Bit(std::strerror(errno))));
    }
#endif
    if (!file.commit())
        throw IniError(QStringLiteral("Не могу записать файл настроек '%1': %2").arg(FPath, file.errorString()));
#ifdef Q_OS_UNIX
    SyncDirectory(FPath);
#endif
    // State changes only after success. After an exception Modified stays set, so a later Flush
    // tries again.
    FExistsOnDisk = true;
    Modified = false;
}
