#pragma once

#include <array>

class QObject;
class QString;
class TFrameFanOut;
struct TAcquisitionRequest;
struct TFrameReadings;
struct TModuleContext;
struct TRunPlan;

// What the acquisition worker asks of whoever runs it: the window, or a program without one.
// Every step but StepContext, Module and FrameReceivers runs on the thread of StepContext(),
// handed over by Synchronize while the worker waits. The steps of a run come in this order:
// BeginRunUi, ReadAcquisitionRequest, then once the set-up is done RunBegins, ShowReadings and
// ResetIndicators per frame, ReportMessage at most once, and EndRunUi.
class TAcquisitionHost {
public:
    virtual ~TAcquisitionHost() = default;

    // The object whose thread runs the steps below.
    virtual QObject *StepContext() = 0;
    // The module record and the run flags.
    virtual TModuleContext &Module() = 0;
    // The receivers of the run's frames; RunBegins, ShowReadings and EndRunUi share their
    // hand-off with the GUI receivers' step of that moment (see TFrameFanOut).
    virtual TFrameFanOut &FrameReceivers() = 0;

    // A run begins: START shows the stop caption, the readings of the last run are cleared.
    virtual void BeginRunUi() = 0;
    // The settings of the run as the operator left them, in numbers: channels, current, rate,
    // method, precisions. The set-up's one hand-off.
    virtual TAcquisitionRequest ReadAcquisitionRequest() = 0;
    // The set-up is done: the run's plan, once (the window shows the frame's acquisition time).
    virtual void RunBegins(const TRunPlan &plan) = 0;
    // One frame's readings; the update indicators go dark.
    virtual void ShowReadings(const TFrameReadings &readings) = 0;
    // The indicators of the channels in the run light up again.
    virtual void ResetIndicators(const std::array<bool, 16> &enabled) = 0;
    // The failure that ends the run; called at most once per run.
    virtual void ReportMessage(const QString &text) = 0;
    // The run is over: START is back.
    virtual void EndRunUi() = 0;
};
