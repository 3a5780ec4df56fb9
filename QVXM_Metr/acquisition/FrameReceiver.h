#pragma once

// Where a run's frames go once the worker has computed them: any number of receivers (the
// channel panels, the recorder, the chart window, the broker publisher, the headless printer),
// each told the run plan once, then every frame, then how the run ended.

#include "RunPlan.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// One channel's signal of a frame, kept only while a receiver asks for it (see
// TFrameFanOut::RequestSignal); otherwise the worker copies nothing.
struct TFrameSignal {
    int Channel = -1; // 0..15
    double SampleRate = 0.0; // Hz, samples per second of the channel
    std::vector<double> Samples; // volts, as converted
    double BinWidth = 0.0; // Hz between two spectrum bins
    std::vector<double> Amplitude; // volts, amplitude spectrum with the run's window; empty under "sum"
};

// One computed frame.
struct TRunFrame {
    std::uint64_t Number = 0; // 1, 2, ... within the run
    QDateTime Time; // wall clock when the readings were ready
    TFrameReadings Readings;
    std::shared_ptr<const TFrameSignal> Signal; // null unless asked for
};

struct TRunEnd {
    enum class Reason { Stopped, Failed };
    Reason Why = Reason::Stopped;
    QString Message; // the worker's report when the run failed
    std::uint64_t Frames = 0; // frames delivered
};

// A receiver of a run's frames, registered with the host's TFrameFanOut. Its steps come in this
// order, one at a time, from one thread: the GUI thread for a receiver added to run there (inside
// the hand-off in which the worker waits, so a GUI receiver keeps its steps short), else the
// receiver's own thread behind a bounded queue (TQueuedReceiver), where it may wait on a disk or
// a network without holding up the worker or the window. A receiver that gets RunBegins gets
// RunEnds of that run; a run whose set-up fails begins for no receiver.
class TFrameReceiver {
public:
    virtual ~TFrameReceiver() = default;

    // The set-up is done: the run's facts, once.
    virtual void RunBegins(const TRunPlan &plan) = 0;
    // One computed frame, every frame of the run in order.
    virtual void FrameArrived(const TRunFrame &frame) = 0;
    // The run is over: stopped, or ended by the failure it reported.
    virtual void RunEnds(const TRunEnd &end) = 0;
};
