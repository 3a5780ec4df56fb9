#pragma once

#include <array>

class QObject;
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

    // A run begins: the START button shows the stop caption and the value fields are cleared;
    // each channel's range and method index are copied out for the run.
    virtual void BeginRunUi(std::array<int, 16> &ranges, std::array<int, 16> &methods) = 0;
    // The run is over: START is back.
    virtual void EndRunUi() = 0;
};
