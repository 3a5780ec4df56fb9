#pragma once

#include <array>

class QObject;
class QString;
struct TAcquisitionRequest;
struct TFrameReadings;
struct TModuleContext;

// What the acquisition worker asks of whoever runs it: the window, or a program without one.
// Every step but StepContext and Module runs on the thread of StepContext(), handed over by
// Synchronize while the worker waits.
class TAcquisitionHost {
public:
    virtual ~TAcquisitionHost() = default;

    // The object whose thread runs the steps below.
    virtual QObject *StepContext() = 0;
    // The module record and the run flags.
    virtual TModuleContext &Module() = 0;

    // A run begins: START shows the stop caption, the readings of the last run are cleared.
    virtual void BeginRunUi() = 0;
    // The settings of the run as the operator left them: channels, current, rate, method.
    virtual TAcquisitionRequest ReadAcquisitionRequest() = 0;
    // The set-up is done: the acquisition time of one frame.
    virtual void ShowAcquisitionTime(double milliseconds) = 0;
    // One frame's readings; the update indicators go dark.
    virtual void ShowReadings(const TFrameReadings &readings) = 0;
    // The indicators of the channels in the run light up again.
    virtual void ResetIndicators(const std::array<bool, 16> &enabled) = 0;
    // The failure that ends the run; called at most once per run.
    virtual void ReportMessage(const QString &text) = 0;
    // The run is over: START is back.
    virtual void EndRunUi() = 0;
};
