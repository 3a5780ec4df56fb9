#include "ReadingRecorder.h"

#include "ModuleContext.h"
#include "ReadingFormat.h"
#include "ValueTables.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
constexpr char Separator = ';';
// Far more than a folder ever holds of one module and second; past it the folder is at fault.
constexpr int MaxNameAttempts = 1000;

QString Latin1Field(const char *text, std::size_t size)
{
    return QString::fromLatin1(text, qsizetype(qstrnlen(text, size)));
}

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
    return line + lineEnd;
}

// A range outside the table formats like the first one, as on the panels.
int RangeSlot(int range)
{
    return range == 1 ? 1 : 0;
}

bool Shown(const RecordingRun &run, int c)
{
    return run.Enabled[c] && (run.Method[c] == 0 || run.Method[c] == 1);
}

QString MethodName(int method)
{
    return method == 0 ? QStringLiteral("DC") : method == 1 ? QStringLiteral("AC") : QStringLiteral("?");
}

QString RangeText(int range)
{
    if (range < 0 || range >= int(ValueTables::InputRanges.size()))
        return QStringLiteral("?");
    return ValueTables::FormatFixed(ValueTables::InputRanges[std::size_t(range)], 0);
}

// Characters that every file system takes in a name.
QString NamePart(const QString &text)
{
    QString part;
    for (const QChar ch : text) {
        const bool plain = (ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z')
            || ch == u'-' || ch == u'.';
        part += plain ? ch : QChar(u'_');
    }
    return part;
}

} // namespace

RecordingRun DescribeRun(const TModuleContext &module, const TAcquisitionRequest &request,
                         const TFrameReadings &readings, const DisplayPrecisions &precisions)
{
    RecordingRun run;
    if (module.HasSelectedModule()) {
        const std::uint16_t crate = module.SelectedCrate;
        run.CrateSerial = Latin1Field(module.QvxmCrateSerials[crate].data(), module.QvxmCrateSerials[crate].size());
        run.Slot = module.QvxmSlots[crate][module.SelectedModule[crate]];
    }
    run.ModuleSerial = Latin1Field(module.Qvxm.ModuleSerial, sizeof module.Qvxm.ModuleSerial);
    run.FirmwareVersion = QString::number(module.Qvxm.FirmwareVersion);
    const auto enabled = std::count(readings.Enabled.begin(), readings.Enabled.end(), true);
    run.AdcRate = (enabled == 1 ? request.SingleChannelRateText : request.MultiChannelRateText).trimmed();
    run.FrameRate = module.Qvxm.FrameRate;
    run.SupplyCurrent = request.CurrentText.trimmed();
    run.CalcMethod = readings.Spectral ? QStringLiteral("fft") : QStringLiteral("sum");
    run.AmplitudeType = request.AmplitudeType;
    run.Enabled = readings.Enabled;
    run.Range = readings.Range;
    run.Method = readings.Method;
    run.Precisions = precisions;
    return run;
}

std::vector<RecordingColumn> RecordingColumns(const RecordingRun &run)
{
    using Kind = RecordingColumn::Kind;
    std::vector<RecordingColumn> columns{{Kind::Time, -1, QStringLiteral("Время"), QStringLiteral("time")},
                                         {Kind::Frame, -1, QStringLiteral("Кадр"), QStringLiteral("frame")}};
    const bool spectral = run.CalcMethod == QLatin1String("fft");
    for (int c = 0; c < MultimeterChannels; ++c) {
        if (!Shown(run, c))
            continue;
        const QString number = QString::number(c + 1);
        columns.push_back({Kind::Voltage, c, QStringLiteral("Канал ") + number + QStringLiteral(", мВ"),
                           QStringLiteral("ch") + number + QStringLiteral("_mV")});
        if (run.Method[c] == 1 && spectral)
            columns.push_back({Kind::Frequency, c, QStringLiteral("Канал ") + number + QStringLiteral(", кГц"),
                               QStringLiteral("ch") + number + QStringLiteral("_kHz")});
        columns.push_back({Kind::Overload, c, QStringLiteral("Канал ") + number + QStringLiteral(", перегрузка"),
                           QStringLiteral("ch") + number + QStringLiteral("_overload")});
    }
    return columns;
}

RecordingTable::RecordingTable(RecordingRun recordedRun, RecordingFormat tableFormat, QByteArray lineBreak)
    : run(std::move(recordedRun)), format(tableFormat), lineEnd(std::move(lineBreak)), columns(RecordingColumns(run))
{
}

QByteArray RecordingTable::Description(const QDateTime &start) const
{
    if (format != RecordingFormat::Csv)
        return {};
    const auto pair = [this](const QString &name, const QString &value) { return CsvLine({name, value}, lineEnd); };
    QByteArray text = CsvLine({QStringLiteral("Показания модуля QVXM")}, lineEnd);
    text += pair(QStringLiteral("Начало записи"), start.toString(TimeFormat));
    text += pair(QStringLiteral("Крейт"), run.CrateSerial);
    text += pair(QStringLiteral("Слот"), run.Slot > 0 ? QString::number(run.Slot) : QString());
    text += pair(QStringLiteral("Серийный номер модуля"), run.ModuleSerial);
    text += pair(QStringLiteral("Версия микропрограммы"), run.FirmwareVersion);
    text += pair(QStringLiteral("Частота преобразований АЦП, Гц"), run.AdcRate);
    text += pair(QStringLiteral("Частота отсчётов канала, Гц"), ValueTables::FormatFixed(run.FrameRate, 4));
    text += pair(QStringLiteral("Сила тока питания датчиков, мА"), run.SupplyCurrent);
    text += pair(QStringLiteral("Метод расчёта"), run.CalcMethod);
    text += pair(QStringLiteral("Тип амплитуды"), run.AmplitudeType);
    text += CsvLine(
        {QStringLiteral("Канал"), QStringLiteral("Предел измерений, мВ"), QStringLiteral("Режим измерений")}, lineEnd);
    for (int c = 0; c < MultimeterChannels; ++c) {
        if (run.Enabled[c])
            text += CsvLine({QString::number(c + 1), RangeText(run.Range[c]), MethodName(run.Method[c])}, lineEnd);
    }
    return text + lineEnd + TitleLine();
}

QByteArray RecordingTable::TitleLine() const
{
    if (format != RecordingFormat::Csv)
        return {};
    QStringList titles;
    for (const RecordingColumn &column : columns)
        titles << column.title;
    return CsvLine(titles, lineEnd);
}

QStringList RecordingTable::RowFields(const TFrameReadings &readings, std::uint64_t frame, const QDateTime &time) const
{
    QStringList fields;
    for (const RecordingColumn &column : columns) {
        switch (column.kind) {
        case RecordingColumn::Kind::Time:
            fields << time.toString(TimeFormat);
            break;
        case RecordingColumn::Kind::Frame:
            fields << QString::number(frame);
            break;
        case RecordingColumn::Kind::Voltage: {
            const int c = column.channel;
            const int method = run.Method[c];
            const ChannelReading &reading = readings.Readings[c];
            const int decimals = run.Precisions[std::size_t(method)][std::size_t(RangeSlot(run.Range[c]))];
            fields << QString::fromStdString(MillivoltsText(method == 0 ? reading.DcValue : reading.AcValue, decimals));
            break;
        }
        case RecordingColumn::Kind::Frequency: {
            const int c = column.channel;
            const int decimals = run.Precisions[2][std::size_t(RangeSlot(run.Range[c]))];
            fields << QString::fromStdString(KilohertzText(readings.Readings[c].Frequency, decimals));
            break;
        }
        case RecordingColumn::Kind::Overload:
            fields << (readings.Overload[column.channel] ? QStringLiteral("1") : QStringLiteral("0"));
            break;
        }
    }
    return fields;
}

QByteArray RecordingTable::Row(const TFrameReadings &readings, std::uint64_t frame, const QDateTime &time) const
{
    const QStringList fields = RowFields(readings, frame, time);
    if (format == RecordingFormat::Csv)
        return CsvLine(fields, lineEnd);
    // The fields are numbers as the panels print them, which JSON reads as they stand; a field
    // without a value is null.
    QByteArray line = "{";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0)
            line += ',';
        line += '"' + columns[i].key.toUtf8() + "\":";
        const QString &field = fields[qsizetype(i)];
        if (columns[i].kind == RecordingColumn::Kind::Time)
            line += '"' + field.toUtf8() + '"';
        else if (field == QLatin1String(NoValueText))
            line += "null";
        else
            line += field.toUtf8();
    }
    return line + '}' + lineEnd;
}

QString RecordingFileName(const QString &moduleSerial, const QDateTime &start, int attempt)
{
    const QString serial = moduleSerial.isEmpty() ? QStringLiteral("QVXM") : NamePart(moduleSerial);
    QString name = serial + QLatin1Char('_') + start.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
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

QString ReadingRecorder::Open(const QString &folder, const RecordingRun &run, const QDateTime &start)
{
    Close();
    frames = 0;
    const QDir dir(folder);
    for (int attempt = 1; attempt <= MaxNameAttempts; ++attempt) {
        path = dir.filePath(RecordingFileName(run.ModuleSerial, start, attempt));
        if (QFileInfo::exists(path))
            continue;
        file.setFileName(path);
        // NewOnly: a file that appeared since the look above is never opened over.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            break;
        if (QFileInfo::exists(path))
            continue;
        return RecordingCreateFailure(path) + QLatin1Char('\n') + file.errorString();
    }
    if (!file.isOpen())
        return RecordingCreateFailure(path);
    table = std::make_unique<RecordingTable>(run, RecordingFormat::Csv, QByteArrayLiteral("\r\n"));
    const QByteArray head = QByteArrayLiteral("\xEF\xBB\xBF") + table->Description(start);
    if (file.write(head) != head.size())
        return Fail(RecordingWriteFailure(path));
    return {};
}

QString ReadingRecorder::Write(const TFrameReadings &readings, const QDateTime &time)
{
    if (!file.isOpen() || !table)
        return RecordingWriteFailure(path);
    const QByteArray row = table->Row(readings, frames + 1, time);
    // Unbuffered: the row goes to the system in this one call, so a killed program loses at
    // most the row being written.
    if (file.write(row) != row.size())
        return Fail(RecordingWriteFailure(path));
    ++frames;
    return {};
}

void ReadingRecorder::Close()
{
    if (file.isOpen())
        file.close();
    table.reset();
}

QString ReadingRecorder::Fail(const QString &head)
{
    const QString reason = file.errorString();
    Close();
    return reason.isEmpty() ? head : head + QLatin1Char('\n') + reason;
}
