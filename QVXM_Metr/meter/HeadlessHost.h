#pragma once

#include "AcquisitionHost.h"
#include "FrameFanOut.h"
#include "MeterPrinter.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <cstdio>

class IniFile;

// The settings of a run as the window takes them after loading `ini`, in numbers: channels,
// ranges and methods, the rate and current items chosen by the stored indices (absent for an
// index outside its list, which the set-up refuses), method, amplitude type, acquisition time
// and display precisions, and the sensors of the section "Датчики".
TAcquisitionRequest RequestFromSettings(const IniFile &ini);

// The acquisition worker's host without a window: the settings come from a file, every frame
// goes to the printer (a receiver on this host's thread), every message is a line on `err`. Its
// steps run on the thread that owns it, which must serve its events while the worker runs.
class HeadlessHost : public QObject, public TAcquisitionHost {
public:
    enum class Failure { None, SetUp, Acquisition, Output };

    HeadlessHost(TModuleContext &module, TAcquisitionRequest request, RecordingFormat format, std::uint64_t frameLimit,
                 std::FILE *out, std::FILE *err);
    ~HeadlessHost() override;

    // The worker's stop request: raised once the frames are done or the run is over.
    void SetStopFlag(std::atomic<bool> *stop);
    // Non-zero once a stop signal came: a report after it tells what the waits cut short left
    // behind, and does not fail the run.
    void SetStopSignal(const std::atomic<int> *signal) { StopSignal = signal; }

    Failure RunFailure() const;
    std::uint64_t Frames() const { return Printer.Frames(); }
    bool RunOver() const { return Over; }
    bool FrameLimitReached() const { return Printer.FrameLimitReached(); }

    QObject *StepContext() override { return this; }
    TModuleContext &Module() override { return FModule; }
    TFrameFanOut &FrameReceivers() override { return Receivers; }
    void BeginRunUi() override {}
    TAcquisitionRequest ReadAcquisitionRequest() override { return Request; }
    void RunBegins(const TRunPlan &) override { SetUpDone = true; }
    void ShowReadings(const TFrameReadings &) override {}
    void ResetIndicators(const std::array<bool, MultimeterChannels> &) override {}
    void ReportMessage(const QString &text) override;
    void EndRunUi() override;

private:
    TModuleContext &FModule;
    const TAcquisitionRequest Request;
    std::FILE *const Err;
    std::atomic<bool> *StopFlag = nullptr;
    const std::atomic<int> *StopSignal = nullptr;
    MeterPrinter Printer;
    TFrameFanOut Receivers{this};
    bool SetUpDone = false;
    Failure Failed = Failure::None;
    bool Over = false;
};
