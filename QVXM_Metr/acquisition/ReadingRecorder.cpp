/*
 * Derives a fixed list of columns from a run plan and formats each frame's readings against it, as
 * a CSV line or as a JSON object, and writes CSV recordings to new files. RecordingTable computes
 * the columns once in its constructor. Description, TitleLine and Row all walk that same list, so
 * the header and the rows stay aligned. ReadingRecorder::Open finds a free file name, creates the
 * file exclusively and writes the description. Write then appends one row per frame through
 * WholeRowWriter and closes the file on the first failure; after that, each Write only reports the
 * failure until the next Open.
 */
#include "ReadingRecorder.h"

#include "ReadingFormat.h"
#include "SensorScale.h"
#include "ValueTables.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The description's start line and every row's Time field both use this format.
const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
constexpr char Separator = ';';
// Far more than a folder ever holds of one module and second; past it the folder is at fault.
constexpr int MaxNameAttempts = 1000;

QByteArray CsvField(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.contains(Separator) || bytes.contains('"') || bytes.contains('\n') || bytes.contains('\r'))
        bytes = '"' + bytes.replace("\"", "\"\"") + '"';
    return bytes;
}

QByteArray CsvLine(const QStringList &fields, const QByteArray &lineEnd)
{
    QByteArray line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += Separator;
        line += CsvField(fields[i]);
    }
    // The line end belongs to the table: CSV recordings made by Open use \r\n, and the
    // constructor's default is \n.
    return line + lineEnd;
}

// A JSON string: quotes, backslashes and control characters escaped, the rest as UTF-8.
QByteArray JsonString(const QString &text)
{
    QByteArray out = "\"";
    for (const char byte : text.toUtf8()) {
        const auto code = static_cast<unsigned char>(byte);
        if (byte == '"' || byte == '\\')
            out += '\\' + QByteArray(1, byte);
        else if (code < 0x20)
            out += "\\u00" + QByteArray::number(code, 16).rightJustified(2, '0');
        else
            out += byte;
    }
    return out + '"';
}

bool Shown(const TRunPlan &plan, int c)
{
    // Only DC (0) and AC (1) channels get value columns. An enabled channel with any other method
    // still appears in the description, with the method shown as "?".
    return plan.Enabled[c] && (plan.Method[c] == 0 || plan.Method[c] == 1);
}

QString MethodName(int method)
{
    return method == 0 ? QStringLiteral("DC") : method == 1 ? QStringLiteral("AC") : QStringLiteral("?");
}

QString RangeText(int range)
{
    // An index outside the range table prints "?" instead of being used to index it.
    if (range < 0 || range >= int(ValueTables::InputRanges.size()))
        return QStringLiteral("?");
    return ValueTables::FormatFixed(ValueTables::InputRanges[std::size_t(range)], 0);
}

// Characters that every file system takes in a name.
QString NamePart(const QString &text)
{
    QString part;
    for (const QChar ch : text) {
        // Anything other than ASCII letters, digits, '-' and '.' becomes '_', so "A/1 B" gives
        // "A_1_B".
        const bool plain = (ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z')
            || ch == u'-' || ch == u'.';
        part += plain ? ch : QChar(u'_');
    }
    return part;
}

} // namespace

std::vector<RecordingColumn> RecordingColumns(const TRunPlan &run)
{
    using Kind = RecordingColumn::Kind;
    // Time and frame always come first; their Channel of -1 is never used as an index.
    std::vector<RecordingColumn> columns{{Kind::Time, -1, QStringLiteral("Время"), QStringLiteral("time")},
                                         {Kind::Frame, -1, QStringLiteral("Кадр"), QStringLiteral("frame")}};
    // The match is exact, so only the method "fft" adds frequency columns, and only for AC
    // channels.
    const bool spectral = run.CalcMethod == QLatin1String("fft");
    for (int c = 0; c < MultimeterChannels; ++c) {
        if (!Shown(run, c))
            continue;
        const QString number = QString::number(c + 1);
        columns.push_back({Kind::Voltage, c, QStringLiteral("Канал ") + number + QStringLiteral(", мВ"),
                           QStringLiteral("ch") + number + QStringLiteral("_mV")});
        // Channel 3 in AC under fft gets ch3_mV, ch3_kHz and ch3_overload in that order; in DC it
        // gets only ch3_mV and ch3_overload.
        if (run.Method[c] == 1 && spectral)
            columns.push_back({Kind::Frequency, c, QStringLiteral("Канал ") + number + QStringLiteral(", кГц"),
                               QStringLiteral("ch") + number + QStringLiteral("_kHz")});
        columns.push_back({Kind::Overload, c, QStringLiteral("Канал ") + number + QStringLiteral(", перегрузка"),
                           QStringLiteral("ch") + number + QStringLiteral("_overload")});
    }
    // A second pass places every sensor value after all the voltage, frequency and overload
    // columns.
    for (int c = 0; c < MultimeterChannels; ++c) {
        if (!Shown(run, c) || !run.Sensors[c].Present)
            continue;
        const QString number = QString::number(c + 1);
        // A sensor without a name is titled with a generic word, so the title never starts with an
        // empty name.
        const QString name = run.Sensors[c].Name.isEmpty() ? QStringLiteral("датчик") : run.Sensors[c].Name;
        columns.push_back({Kind::SensorValue, c,
                           QStringLiteral("Канал ") + number + QStringLiteral(": ") + name + QStringLiteral(", ")
                               + run.Sensors[c].Unit,
                           QStringLiteral("ch") + number + QStringLiteral("_value")});
    }
    return columns;
}

// FPlan is declared before FColumns, so the plan has already been moved in when RecordingColumns
// reads it.
RecordingTable::RecordingTable(TRunPlan runPlan, RecordingFormat tableFormat, QByteArray lineBreak)
    : FPlan(std::move(runPlan)), Format(tableFormat), LineEnd(std::move(lineBreak)), FColumns(RecordingColumns(FPlan))
{
}

QByteArray RecordingTable::Description(const QDateTime &start) const
{
    // JSON lines have no header at all.
    if (Format != RecordingFormat::Csv)
        return {};
    const auto pair = [this](const QString &name, const QString &value) { return CsvLine({name, value}, LineEnd); };
    QByteArray text = CsvLine({QStringLiteral("Показания модуля QVXM")}, LineEnd);
    text += pair(QStringLiteral("Начало записи"), start.toString(TimeFormat));
    text += pair(QStringLiteral("Крейт"), FPlan.CrateSerial);
    // A slot of 0 or less leaves the value empty.
    text += pair(QStringLiteral("Слот"), FPlan.Slot > 0 ? QString::number(FPlan.Slot) : QString());
    text += pair(QStringLiteral("Серийный номер модуля"), FPlan.ModuleSerial);
    text += pair(QStringLiteral("Версия микропрограммы"), FPlan.FirmwareVersion);
    text += pair(QStringLiteral("Частота преобразований АЦП, Гц"),
                 ValueTables::FormatFixed(FPlan.AdcRate, RecordingRateDecimals));
    text += pair(QStringLiteral("Частота отсчётов канала, Гц"), ValueTables::FormatFixed(FPlan.FrameRate, 4));
    text += pair(QStringLiteral("Сила тока питания датчиков, мА"),
                 ValueTables::FormatFixed(FPlan.SupplyCurrent, RecordingCurrentDecimals));
    text += pair(QStringLiteral("Метод расчёта"), FPlan.CalcMethod);
    text += pair(QStringLiteral("Тип амплитуды"), FPlan.AmplitudeType);
    text += CsvLine(
        {QStringLiteral("Канал"), QStringLiteral("Предел измерений, мВ"), QStringLiteral("Режим измерений")}, LineEnd);
    // Every enabled channel is listed here, including channels with a method that gets no value
    // columns.
    for (int c = 0; c < MultimeterChannels; ++c) {
        if (FPlan.Enabled[c])
            text += CsvLine({QString::number(c + 1), RangeText(FPlan.Range[c]), MethodName(FPlan.Method[c])}, LineEnd);
    }
    text += SensorLines();
    // The bare LineEnd makes the blank line between the description and the column titles.
    return text + LineEnd + TitleLine();
}

QByteArray RecordingTable::SensorLines() const
{
    QByteArray text;
    for (int c = 0; c < MultimeterChannels; ++c) {
        const TChannelSensor &sensor = FPlan.Sensors[c];
        if (!FPlan.Enabled[c] || !sensor.Present)
            continue;
        // The title line of the sensor block is written only before the first sensor, so a run
        // without sensors adds nothing here.
        if (text.isEmpty())
            text = CsvLine({QStringLiteral("Датчик канала"), QStringLiteral("Название"), QStringLiteral("Единица"),
                            QStringLiteral("Способ"), QStringLiteral("Множитель, ед./мВ"),
                            QStringLiteral("Смещение, ед.")},
                           LineEnd);
        // Every digit a double holds: the line can be checked against the sensor's sheet.
        text += CsvLine({QString::number(c + 1), sensor.Name, sensor.Unit, SensorScalingText(sensor.Scaling),
                         QString::number(sensor.Scale.Factor, 'g', 17), QString::number(sensor.Scale.Offset, 'g', 17)},
                        LineEnd);
    }
    return text;
}

QByteArray RecordingTable::TitleLine() const
{
    if (Format != RecordingFormat::Csv)
        return {};
    QStringList titles;
    for (const RecordingColumn &column : FColumns)
        titles << column.Title;
    return CsvLine(titles, LineEnd);
}

QStringList RecordingTable::RowFields(const TFrameReadings &readings, std::uint64_t frame, const QDateTime &time) const
{
    QStringList fields;
    for (const RecordingColumn &column : FColumns) {
        // Fields are emitted in exactly the FColumns order; Row relies on this to pair fields[i]
        // with FColumns[i].
        switch (column.FKind) {
        case RecordingColumn::Kind::Time:
            fields << time.toString(TimeFormat);
            break;
        case RecordingColumn::Kind::Frame:
            fields << QString::number(frame);
            break;
        case RecordingColumn::Kind::Voltage: {
            const int c = column.Channel;
            fields << ShownVoltage(readings.Readings[c], FPlan.Method[c], FPlan.Range[c], FPlan.Precisions);
            break;
        }
        case RecordingColumn::Kind::Frequency: {
            const int c = column.Channel;
            fields << ShownFrequency(readings.Readings[c], FPlan.Range[c], FPlan.Precisions);
            break;
        }
        case RecordingColumn::Kind::SensorValue: {
            const int c = column.Channel;
            const int method = FPlan.Method[c];
            const ChannelReading &reading = readings.Readings[c];
            // Decimals are looked up by the channel's method and range. A DC channel scales
            // DcValue; otherwise AcValue is scaled.
            const int decimals = ReadingDecimals(FPlan.Precisions, SettingsKeys::PrecisionKind(method), FPlan.Range[c]);
            fields << SensorValueText(FPlan.Sensors[c], method == 0 ? reading.DcValue : reading.AcValue, method,
                                      decimals);
            break;
        }
        case RecordingColumn::Kind::Overload:
            // The overload flag is printed as 1 or 0, with no text, so the CSV and JSON rows both
            // carry it as a number.
            fields << (readings.Overload[column.Channel] ? QStringLiteral("1") : QStringLiteral("0"));
            break;
        }
    }
    return fields;
}

QByteArray RecordingTable::Row(const TFrameReadings &readings, std::uint64_t frame, const QDateTime &time) const
{
    const QStringList fields = RowFields(readings, frame, time);
    if (Format == RecordingFormat::Csv)
        return CsvLine(fields, LineEnd);
    // The fields are numbers as the panels print them, which JSON reads as they stand; a field
    // without a value is null.
    QByteArray line = "{";
    // For channel 3 with a sensor, a row carries "ch3_value":12.5,"ch3_unit":"kN". Only the time
    // is quoted, and a field equal to NoValueText becomes null.
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        if (i > 0)
            line += ',';
        line += '"' + FColumns[i].Key.toUtf8() + "\":";
        const QString &field = fields[qsizetype(i)];
        if (FColumns[i].FKind == RecordingColumn::Kind::Time)
            line += '"' + field.toUtf8() + '"';
        else if (field == QLatin1String(NoValueText))
            line += "null";
        else
            line += field.toUtf8();
        if (FColumns[i].FKind == RecordingColumn::Kind::SensorValue) {
            const QString number = QString::number(FColumns[i].Channel + 1);
            line += ",\"ch" + number.toUtf8() + "_unit\":" + JsonString(FPlan.Sensors[FColumns[i].Channel].Unit);
        }
    }
    return line + '}' + LineEnd;
}

QString RecordingFileName(const QString &moduleSerial, const QDateTime &start, int attempt)
{
    // An empty serial becomes "QVXM"; otherwise unsafe characters become '_'.
    const QString serial = moduleSerial.isEmpty() ? QStringLiteral("QVXM") : NamePart(moduleSerial);
    QString name = serial + QLatin1Char('_') + start.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    // Attempt 1 has no suffix, so the first file carries only the serial and the timestamp.
    if (attempt > 1)
        name += QLatin1Char('_') + QString::number(attempt);
    return name + QStringLiteral(".csv");
}

QString RecordingCreateFailure(const QString &path)
{
    return QStringLiteral("Не могу создать файл записи показаний '") + QDir::toNativeSeparators(path)
        + QStringLiteral("'!");
}

QString RecordingWriteFailure(const QString &path)
{
    return QStringLiteral("Не могу записать показания в файл '") + QDir::toNativeSeparators(path)
        + QStringLiteral("'!");
}

QString WithCause(const QString &head, int error)
{
    return head + QStringLiteral("\nПричина: ") + FileErrorCause(error) + QLatin1Char('.');
}

QString ReadingRecorder::Open(const QString &folder, const TRunPlan &run, const QDateTime &start)
{
    // Open first closes any previous file and resets the row count, so frame numbers restart at 1.
    Close();
    Frames = 0;
    const QDir dir(folder);
    // Each pass tries the next suffix, and the loop stops as soon as one file is open.
    for (int attempt = 1; attempt <= MaxNameAttempts && !File.isOpen(); ++attempt) {
        Path = dir.filePath(RecordingFileName(run.ModuleSerial, start, attempt));
        // O_EXCL: a file that is there, or appears meanwhile, is never opened over.
        const int fd = ::open(QFile::encodeName(Path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int cause = errno;
            // Only an existing name moves on to the next suffix; any other error, such as a
            // missing folder, ends Open with its errno.
            if (cause == EEXIST)
                continue;
            return WithCause(RecordingCreateFailure(Path), cause);
        }
        File.setFileName(Path);
        // On success QFile closes fd itself; on failure fd is closed here.
        if (!File.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return RecordingCreateFailure(Path);
        }
    }
    // This is reached when all 1000 names already exist, and no cause is given then.
    if (!File.isOpen())
        return RecordingCreateFailure(Path);
    // The writer works on the descriptor that QFile now holds, with no Qt buffering in between.
    Writer = WholeRowWriter(File.handle());
    Table = std::make_unique<RecordingTable>(run, RecordingFormat::Csv, QByteArrayLiteral("\r\n"));
    // The UTF-8 byte-order mark goes first, ahead of the description and the title line.
    if (!Writer.Append(QByteArrayLiteral("\xEF\xBB\xBF") + Table->Description(start))) {
        // The error is read before Close, which replaces the writer.
        const int cause = Writer.Error();
        Close();
        // A file without a single reading only stands in the way of the next one.
        QFile::remove(Path);
        return WithCause(RecordingWriteFailure(Path), cause)
            + QStringLiteral("\nФайл удалён: в нём не было ни одной строки показаний.");
    }
    return {};
}

QString ReadingRecorder::Write(const TFrameReadings &readings, const QDateTime &time)
{
    if (!File.isOpen() || !Table)
        return RecordingWriteFailure(Path);
    // Unbuffered: the row goes to the system at once, so a killed program loses at most the
    // row being written; a row the system takes only in part is taken out again.
    if (!Writer.Append(Table->Row(readings, Frames + 1, time))) {
        QString message = WithCause(RecordingWriteFailure(Path), Writer.Error());
        // Any text the writer gives after a failure is added on a line of its own.
        const QString after = Writer.AfterFailure();
        if (!after.isEmpty())
            message += QLatin1Char('\n') + after;
        // Closing here makes every later Write return the write failure at once, until Open is
        // called again.
        Close();
        return message;
    }
    ++Frames;
    return {};
}

void ReadingRecorder::Close()
{
    if (File.isOpen())
        File.close();
    // Resetting the writer and the table makes Write refuse until the next Open, even though Path
    // keeps naming the last file.
    Writer = WholeRowWriter();
    Table.reset();
}
