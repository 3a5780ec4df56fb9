#include "MeterPrinter.h"

#include "ValueTables.h"

#include <QStringList>

namespace {

bool WriteAll(std::FILE *file, const QByteArray &bytes)
{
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

// The rate and current as the lists of the entry boxes show their items.
constexpr int RateItemDecimals = 4;
constexpr int CurrentItemDecimals = 2;

} // namespace

void PrintMeterMessage(std::FILE *err, const QString &text)
{
    WriteAll(err, QByteArrayLiteral("qvxm_meter: ") + text.toUtf8() + '\n');
}

MeterPrinter::MeterPrinter(RecordingFormat rowFormat, std::uint64_t limit, std::FILE *output, std::FILE *messages)
    : format(rowFormat), frameLimit(limit), out(output), err(messages)
{
    std::fflush(out);
    rows = WholeRowWriter(fileno(out));
    outPath = WholeRowWriter::RegularFilePath(fileno(out));
}

void MeterPrinter::RunBegins(const TRunPlan &plan)
{
    table = std::make_unique<RecordingTable>(plan, format);
}

void MeterPrinter::FrameArrived(const TRunFrame &frame)
{
    if (outputFailed || FrameLimitReached() || !table)
        return;
    if (framesShown == 0) {
        const TRunPlan &plan = table->Plan();
        PrintMeterMessage(
            err,
            QStringLiteral("модуль %1 (крейт %2, слот %3, микропрограмма %4), %5 Гц, %6 мА, %7, %8, каналы %9, "
                           "кадр %10 мс")
                .arg(plan.ModuleSerial, plan.CrateSerial, QString::number(plan.Slot), plan.FirmwareVersion,
                     ValueTables::FormatFixed(plan.AdcRate, RateItemDecimals),
                     ValueTables::FormatFixed(plan.SupplyCurrent, CurrentItemDecimals), plan.CalcMethod,
                     plan.AmplitudeType, ChannelList(plan.Enabled))
                .arg(ValueTables::FormatFixed(plan.FrameTimeMs, 1)));
        if (!Print(table->TitleLine()))
            return;
    }
    if (!Print(table->Row(frame.Readings, framesShown + 1, frame.Time)))
        return;
    ++framesShown;
    if (FrameLimitReached() && stopFlag)
        stopFlag->store(true);
}

bool MeterPrinter::Print(const QByteArray &bytes)
{
    if (bytes.isEmpty() || rows.Append(bytes))
        return true;
    outputFailed = true;
    QString text = outPath.isEmpty()
        ? QStringLiteral("не могу вывести показания в стандартный вывод: ")
        : QStringLiteral("не могу вывести показания в файл '%1' (стандартный вывод): ").arg(outPath);
    text += FileErrorCause(rows.Error());
    const QString after = rows.AfterFailure();
    if (!after.isEmpty())
        text += QStringLiteral(". ") + after;
    PrintMeterMessage(err, text);
    if (stopFlag)
        stopFlag->store(true);
    return false;
}
