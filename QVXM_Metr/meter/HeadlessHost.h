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
    void SetStopSignal(const std::atomic<int> *signal) { stopSignal = signal; }

    Failure failure() const;
    std::uint64_t frames() const { return printer.Frames(); }
    bool runOver() const { return over; }
    bool frameLimitReached() const { return printer.FrameLimitReached(); }

    QObject *StepContext() override { return this; }
    TModuleContext &Module() override { return module; }
    TFrameFanOut &FrameReceivers() override { return receivers; }
    void BeginRunUi() override {}
    TAcquisitionRequest ReadAcquisitionRequest() override { return request; }
    void RunBegins(const TRunPlan &) override { setUpDone = true; }
    void ShowReadings(const TFrameReadings &) override {}
    void ResetIndicators(const std::array<bool, 16> &) override {}
    void ReportMessage(const QString &text) override;
    void EndRunUi() override;

private:
    TModuleContext &module;
    const TAcquisitionRequest request;
    std::FILE *const err;
    std::atomic<bool> *stopFlag = nullptr;
    const std::atomic<int> *stopSignal = nullptr;
    MeterPrinter printer;
    TFrameFanOut receivers{this};
    bool setUpDone = false;
    Failure failed = Failure::None;
    bool over = false;
};
