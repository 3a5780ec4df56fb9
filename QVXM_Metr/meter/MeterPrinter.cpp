/*
 * Prints each frame of the run as one table row and reports on the error stream. RunBegins builds
 * the table from the run's plan, and FrameArrived ignores frames until then. The first frame is
 * preceded by a line on err describing the run and by the table's title line; each frame then
 * becomes one row, numbered from 1. Print writes through WholeRowWriter on the output's
 * descriptor. When a write fails, Print marks the output failed, gives the cause on err and raises
 * the stop flag, and later frames are dropped.
 */
#include "MeterPrinter.h"

#include "ValueTables.h"

#include <QStringList>

namespace {

bool WriteAll(std::FILE *file, const QByteArray &bytes)
{
    // True only if every byte was written and the flush succeeded.
    return std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), file) == std::size_t(bytes.size())
        && std::fflush(file) == 0;
}

QString ChannelList(const std::array<bool, MultimeterChannels> &enabled)
{
    QStringList numbers;
    for (int c = 0; c < MultimeterChannels; ++c)
        if (enabled[c])
            numbers << QString::number(c + 1);
    return numbers.join(QLatin1Char(','));
}

} // namespace

void PrintMeterMessage(std::FILE *err, const QString &text)
{
    WriteAll(err, QByteArrayLiteral("qvxm_meter: ") + text.toUtf8() + '\n');
}

MeterPrinter::MeterPrinter(RecordingFormat rowFormat, std::uint64_t limit, std::FILE *output, std::FILE *messages)
    : Format(rowFormat), FrameLimit(limit), Out(output), Err(messages)
{
    // Flushes the stream first, so anything already buffered on Out comes before the rows written
    // straight to the descriptor.
    std::fflush(Out);
    Rows = WholeRowWriter(fileno(Out));
    // Used only to name the file in an error message.
    OutPath = WholeRowWriter::RegularFilePath(fileno(Out));
}

void MeterPrinter::RunBegins(const TRunPlan &plan)
{
    Table = std::make_unique<RecordingTable>(plan, Format);
}

void MeterPrinter::FrameArrived(const TRunFrame &frame)
{
    // Frames are dropped after an output failure, once the limit is reached, or before RunBegins
    // has built the table.
    if (FOutputFailed || FrameLimitReached() || !Table)
        return;
    if (FramesShown == 0) {
        const TRunPlan &plan = Table->Plan();
        PrintMeterMessage(
            Err,
            QStringLiteral("модуль %1 (крейт %2, слот %3, микропрограмма %4), %5 Гц, %6 мА, %7, %8, каналы %9, "
                           "кадр %10 мс")
                .arg(plan.ModuleSerial, plan.CrateSerial, QString::number(plan.Slot), plan.FirmwareVersion,
                     ValueTables::FormatFixed(plan.AdcRate, ValueTables::RateItemDecimals),
                     ValueTables::FormatFixed(plan.SupplyCurrent, ValueTables::CurrentItemDecimals), plan.CalcMethod,
                     plan.AmplitudeType, ChannelList(plan.Enabled))
                .arg(ValueTables::FormatFixed(plan.FrameTimeMs, 1)));
        // If the title line cannot be written, no row follows.
        if (!Print(Table->TitleLine()))
            return;
    }
    // Rows are numbered from 1, so the first frame gets FramesShown + 1 = 1.
    if (!Print(Table->Row(frame.Readings, FramesShown + 1, frame.Time)))
        return;
    ++FramesShown;
    // With a limit of 5, the fifth row sets FramesShown to 5 and raises the flag, and any later
    // frame returns at the top.
    if (FrameLimitReached() && StopFlag)
        StopFlag->store(true);
}

bool MeterPrinter::Print(const QByteArray &bytes)
{
    // Empty bytes count as success, so a table with an empty title line carries on.
    if (bytes.isEmpty() || Rows.Append(bytes))
        return true;
    FOutputFailed = true;
    QString text = OutPath.isEmpty()
        ? QStringLiteral("не могу вывести показания в стандартный вывод: ")
        : QStringLiteral("не могу вывести показания в файл '%1' (стандартный вывод): ").arg(OutPath);
    text += FileErrorCause(Rows.Error());
    const QString after = Rows.AfterFailure();
    if (!after.isEmpty())
        text += QStringLiteral(". ") + after;
    PrintMeterMessage(Err, text);
    // Stops the worker as well, since no later row could be written whole.
    if (StopFlag)
        StopFlag->store(true);
    return false;
}
