#include "HeadlessHost.h"

#include "IniFile.h"
#include "ModuleContext.h"
#include "StoredSettings.h"
#include "ValueTables.h"

#include <QDateTime>

namespace {

template <std::size_t N> QString ItemText(const std::array<double, N> &values, int index, QString (*text)(double))
{
    return index >= 0 && std::size_t(index) < N ? text(values[std::size_t(index)]) : QString();
}

SettingsListSizes ListSizes()
{
    SettingsListSizes sizes;
    sizes.singleChannelRates = int(ValueTables::SingleChannelRates.size());
    sizes.multiChannelRates = int(ValueTables::MultiChannelRates.size());
    sizes.supplyCurrents = int(ValueTables::SupplyCurrents.size());
    sizes.inputRanges = int(ValueTables::InputRanges.size());
    sizes.computationMethods = int(ValueTables::ComputationMethodItems.size());
    return sizes;
}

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

} // namespace

TAcquisitionRequest RequestFromSettings(const IniFile &ini)
{
    const ModuleSettings stored = loadModuleSettings(ini, ListSizes());
    TAcquisitionRequest request;
    for (int c = 0; c < MultimeterChannels; ++c) {
        const ChannelSettings &channel = stored.channels[std::size_t(c)];
        request.Enabled[c] = channel.enabled;
        request.Range[c] = channel.rangeIndex;
        request.Method[c] = channel.methodIndex;
    }
    request.SingleChannelRateText =
        ItemText(ValueTables::SingleChannelRates, stored.singleChannelRateIndex, &ValueTables::RateItemText);
    request.MultiChannelRateText =
        ItemText(ValueTables::MultiChannelRates, stored.multiChannelRateIndex, &ValueTables::RateItemText);
    request.CurrentText = ItemText(ValueTables::SupplyCurrents, stored.currentIndex, &ValueTables::CurrentItemText);
    // No balancing here: the bridges measure as they are wired.
    request.Compensation = false;
    request.CalcMethod = stored.calcMethod;
    request.AmplitudeType = stored.amplitudeType;
    request.MaxAcqTime = stored.maxAcqTime;
    return request;
}

DisplayPrecisions PrecisionsFromSettings(const IniFile &ini)
{
    return loadModuleSettings(ini, ListSizes()).precision;
}

HeadlessHost::HeadlessHost(TModuleContext &context, TAcquisitionRequest settings, DisplayPrecisions decimals,
                           RecordingFormat rowFormat, std::uint64_t limit, std::FILE *output, std::FILE *messages)
    : module(context), request(std::move(settings)), precisions(decimals), format(rowFormat), frameLimit(limit),
      out(output), err(messages)
{
    // Rows go to the descriptor whole, past the stream's buffer, so that a full disk never
    // leaves half a row in a file.
    std::fflush(out);
    rows = WholeRowWriter(fileno(out));
    outPath = WholeRowWriter::RegularFilePath(fileno(out));
}

void HeadlessHost::ShowAcquisitionTime(double milliseconds)
{
    setUpDone = true;
    acquisitionTimeMs = milliseconds;
}

void HeadlessHost::ShowReadings(const TFrameReadings &readings)
{
    if (failed != Failure::None || frameLimitReached())
        return;
    if (!table) {
        table = std::make_unique<RecordingTable>(DescribeRun(module, request, readings, precisions), format);
        const RecordingRun &run = table->Run();
        Message(QStringLiteral("модуль %1 (крейт %2, слот %3, микропрограмма %4), %5 Гц, %6 мА, %7, %8, каналы %9, "
                               "кадр %10 мс")
                    .arg(run.ModuleSerial, run.CrateSerial, QString::number(run.Slot), run.FirmwareVersion, run.AdcRate,
                         run.SupplyCurrent, run.CalcMethod, run.AmplitudeType, ChannelList(run.Enabled))
                    .arg(ValueTables::FormatFixed(acquisitionTimeMs, 1)));
        if (!WriteOut(table->TitleLine()))
            return;
    }
    if (!WriteOut(table->Row(readings, framesShown + 1, QDateTime::currentDateTime())))
        return;
    ++framesShown;
    if (frameLimitReached())
        Stop();
}

bool HeadlessHost::WriteOut(const QByteArray &line)
{
    if (line.isEmpty() || rows.Append(line))
        return true;
    failed = Failure::Output;
    QString text = outPath.isEmpty()
        ? QStringLiteral("не могу вывести показания в стандартный вывод: ")
        : QStringLiteral("не могу вывести показания в файл '%1' (стандартный вывод): ").arg(outPath);
    text += FileErrorCause(rows.Error());
    const QString after = rows.AfterFailure();
    if (!after.isEmpty())
        text += QStringLiteral(". ") + after;
    Message(text);
    Stop();
    return false;
}

void HeadlessHost::ReportMessage(const QString &text)
{
    if (failed == Failure::None)
        failed = setUpDone ? Failure::Acquisition : Failure::SetUp;
    Message(text);
}

void HeadlessHost::EndRunUi()
{
    over = true;
    // The worker waits for this once its run is over.
    Stop();
}

void HeadlessHost::Stop()
{
    if (stopFlag)
        stopFlag->store(true);
}

void HeadlessHost::Message(const QString &text)
{
    WriteAll(err, QByteArrayLiteral("qvxm_meter: ") + text.toUtf8() + '\n');
}
