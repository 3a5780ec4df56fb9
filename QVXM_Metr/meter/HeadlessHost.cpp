/*
 * Builds the acquisition request from the settings file and hosts the acquisition worker without a
 * window. The constructor registers the printer as the frame receiver, and the destructor removes
 * it again. SetStopFlag gives the host and the printer the same stop flag, so the end of the run,
 * the frame limit or an output failure can each raise it. ReportMessage decides how the run
 * failed: a message before RunBegins counts as a set-up failure, and a later one as an acquisition
 * failure. Neither is recorded once output has failed or a stop signal has arrived.
 */
#include "HeadlessHost.h"

#include "IniFile.h"
#include "ModuleContext.h"
#include "SensorSettings.h"
#include "StoredSettings.h"
#include "ValueTables.h"

namespace {

// Maps a stored list index to its table value. A negative or too large index gives an empty
// optional instead, so index 3 of a three-item table is absent rather than read past the end.
template <std::size_t N> std::optional<double> ItemValue(const std::array<double, N> &values, int index)
{
    if (index >= 0 && std::size_t(index) < N)
        return values[std::size_t(index)];
    return std::nullopt;
}

// Hands the loader the length of each value list that a stored index selects from.
SettingsListSizes ListSizes()
{
    SettingsListSizes sizes;
    sizes.SingleChannelRates = int(ValueTables::SingleChannelRates.size());
    sizes.MultiChannelRates = int(ValueTables::MultiChannelRates.size());
    sizes.SupplyCurrents = int(ValueTables::SupplyCurrents.size());
    sizes.InputRanges = int(ValueTables::InputRanges.size());
    sizes.ComputationMethods = int(ValueTables::ComputationMethodItems.size());
    return sizes;
}

} // namespace

TAcquisitionRequest RequestFromSettings(const IniFile &ini)
{
    const ModuleSettings stored = LoadModuleSettings(ini, ListSizes());
    TAcquisitionRequest request;
    // Range and method stay as indices; only the rate and current indices are turned into values
    // below.
    for (int c = 0; c < MultimeterChannels; ++c) {
        const ChannelSettings &channel = stored.Channels[std::size_t(c)];
        request.Enabled[c] = channel.Enabled;
        request.Range[c] = channel.RangeIndex;
        request.Method[c] = channel.MethodIndex;
    }
    request.SingleChannelRate = ItemValue(ValueTables::SingleChannelRates, stored.SingleChannelRateIndex);
    request.MultiChannelRate = ItemValue(ValueTables::MultiChannelRates, stored.MultiChannelRateIndex);
    request.Current = ItemValue(ValueTables::SupplyCurrents, stored.CurrentIndex);
    // No balancing here: the bridges measure as they are wired.
    request.Compensation = false;
    request.CalcMethod = stored.CalcMethod;
    request.AmplitudeType = stored.AmplitudeType;
    request.MaxAcqTime = stored.MaxAcqTime;
    request.Precisions = stored.Precision;
    request.Sensors = LoadSensors(ini);
    return request;
}

HeadlessHost::HeadlessHost(TModuleContext &context, TAcquisitionRequest settings, RecordingFormat rowFormat,
                           std::uint64_t limit, std::FILE *output, std::FILE *messages)
    : FModule(context), Request(std::move(settings)), Err(messages), Printer(rowFormat, limit, output, messages)
{
    // The destructor removes the printer again, before any member is destroyed.
    Receivers.AddGuiReceiver(&Printer);
}

HeadlessHost::~HeadlessHost()
{
    Receivers.RemoveReceiver(&Printer);
}

void HeadlessHost::SetStopFlag(std::atomic<bool> *stop)
{
    StopFlag = stop;
    // The printer holds the same flag, so it can stop the worker by itself when the frame limit is
    // reached or the output fails.
    Printer.SetStopFlag(stop);
}

HeadlessHost::Failure HeadlessHost::RunFailure() const
{
    // A failure recorded from a message comes first; an output failure is reported only when no
    // message failed the run.
    if (Failed != Failure::None)
        return Failed;
    return Printer.OutputFailed() ? Failure::Output : Failure::None;
}

void HeadlessHost::ReportMessage(const QString &text)
{
    // After a stop signal, messages are still printed, marked as coming after it, but they never
    // change the run's outcome.
    if (StopSignal && StopSignal->load() != 0) {
        PrintMeterMessage(Err, QStringLiteral("после сигнала остановки: ") + text);
        return;
    }
    // Only the first failure is recorded, and none once output has failed, since later messages
    // follow from that stop. SetUpDone is set by RunBegins, so it separates set-up from
    // acquisition.
    if (Failed == Failure::None && !Printer.OutputFailed())
        Failed = SetUpDone ? Failure::Acquisition : Failure::SetUp;
    PrintMeterMessage(Err, text);
}

void HeadlessHost::EndRunUi()
{
    // Over is what RunOver reports to the owner.
    Over = true;
    // The worker waits for this once its run is over.
    if (StopFlag)
        StopFlag->store(true);
}
