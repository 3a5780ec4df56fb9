#include "HeadlessHost.h"

#include "IniFile.h"
#include "ModuleContext.h"
#include "SensorSettings.h"
#include "StoredSettings.h"
#include "ValueTables.h"

namespace {

template <std::size_t N> std::optional<double> ItemValue(const std::array<double, N> &values, int index)
{
    if (index >= 0 && std::size_t(index) < N)
        return values[std::size_t(index)];
    return std::nullopt;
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
    request.SingleChannelRate = ItemValue(ValueTables::SingleChannelRates, stored.singleChannelRateIndex);
    request.MultiChannelRate = ItemValue(ValueTables::MultiChannelRates, stored.multiChannelRateIndex);
    request.Current = ItemValue(ValueTables::SupplyCurrents, stored.currentIndex);
    // No balancing here: the bridges measure as they are wired.
    request.Compensation = false;
    request.CalcMethod = stored.calcMethod;
    request.AmplitudeType = stored.amplitudeType;
    request.MaxAcqTime = stored.maxAcqTime;
    request.Precisions = stored.precision;
    request.Sensors = loadSensors(ini);
    return request;
}

HeadlessHost::HeadlessHost(TModuleContext &context, TAcquisitionRequest settings, RecordingFormat rowFormat,
                           std::uint64_t limit, std::FILE *output, std::FILE *messages)
    : module(context), request(std::move(settings)), err(messages), printer(rowFormat, limit, output, messages)
{
    receivers.AddGuiReceiver(&printer);
}

HeadlessHost::~HeadlessHost()
{
    receivers.RemoveReceiver(&printer);
}

void HeadlessHost::SetStopFlag(std::atomic<bool> *stop)
{
    stopFlag = stop;
    printer.SetStopFlag(stop);
}

HeadlessHost::Failure HeadlessHost::failure() const
{
    if (failed != Failure::None)
        return failed;
    return printer.OutputFailed() ? Failure::Output : Failure::None;
}

void HeadlessHost::ReportMessage(const QString &text)
{
    if (stopSignal && stopSignal->load() != 0) {
        PrintMeterMessage(err, QStringLiteral("после сигнала остановки: ") + text);
        return;
    }
    if (failed == Failure::None && !printer.OutputFailed())
        failed = setUpDone ? Failure::Acquisition : Failure::SetUp;
    PrintMeterMessage(err, text);
}

void HeadlessHost::EndRunUi()
{
    over = true;
    // The worker waits for this once its run is over.
    if (stopFlag)
        stopFlag->store(true);
}
