#pragma once

#include "Multimeter.h"
#include "RunPlan.h"

#include <QString>
#include <QThread>

#include <array>
#include <atomic>
#include <cstdint>

class TAcquisitionHost;

// Acquisition worker: one multimeter run from START to the stop that its host asks for.
// It prepares the run and makes its plan, hands the plan to the host and its frame receivers,
// repeats the frame cycle (start, receive, stop, convert, compute, hand the frame to the
// receivers) until it is stopped or a failure is reported, ends the run and waits to be
// terminated; the host terminates and deletes it.
class TMainThread : public QThread {
    Q_OBJECT

public:
    // `pageAtStart`: the page shown when the run was requested; the multimeter page is 0.
    TMainThread(TAcquisitionHost *host, int threadPageIndex, int pageAtStart);

    // Stop request; also the abort flag of the window generator and the transform.
    std::atomic<bool> Terminated{false};
    // Set by the first report of a run; any step that sees it ends the run.
    std::atomic<bool> ErrorFlag{false};

    // The first report of the run.
    QString ReportText;

    // The run's settings, plan, geometry, buffers and computation; read them only after the run.
    TAcquisitionRequest Request;
    TRunPlan Plan;
    TMultimeterRun Run;

protected:
    void run() override { Execute(); }

private:
    void Execute();
    void RunMultimeter();
    // False when the run ends before its first frame.
    bool Prepare();
    void FrameLoop();
    bool AcquireFrame();
    void EndOfRun();
    // Shows the text when it is the run's first report, and ends the run.
    void Report(const QString &text);
    // Sleeps up to `ms`, less once the run is told to stop.
    void Pause(int ms);

    TAcquisitionHost *const Host;
    const int ThreadPageIndex;
    const int PageAtStart;
    TFrameReadings Readings;
    std::uint64_t FramesDelivered = 0;
};
