#pragma once

#include "FrameReceiver.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class QObject;
class TQueuedReceiver;

// The receivers of a host's runs, and the one way a worker hands them a run's steps. The worker
// gives each step once; the fan-out runs the host's own step of that moment and every GUI
// receiver in one hand-off to the GUI thread (the worker waits meanwhile, as for any GUI step),
// then gives the step to every receiver on the worker's side: after the hand-off for the plan
// and a frame, before it for the end. Three deliveries:
//  - GUI: called on the GUI thread inside the hand-off (AddGuiReceiver);
//  - queued: the step goes into the bounded queue of a TQueuedReceiver, whose thread runs the
//    wrapped receiver (AddQueuedReceiver);
//  - direct: called on the worker's thread and must return at once, for a receiver that has a
//    thread and a bounded queue of its own and only hands the step over (AddDirectReceiver).
//    A direct receiver must not throw, block or touch the GUI.
//
// Threads: Add..., RemoveReceiver on the GUI thread (the thread of `guiContext`), never from
// inside a receiver's step; RequestSignal and RequestedSignal on any thread; RunBegins,
// FrameArrived and RunEnds on the worker's thread, never on the GUI thread.
class TFrameFanOut {
public:
    explicit TFrameFanOut(QObject *guiContext) : Context(guiContext) {}

    TFrameFanOut(const TFrameFanOut &) = delete;
    TFrameFanOut &operator=(const TFrameFanOut &) = delete;

    // A GUI receiver added during a run is told that run's plan at once and takes part from its
    // next frame on; a queued one added during a run takes part from the next run on. One removed
    // gets no step once this returns. Receivers are not owned and must outlive their membership.
    void AddGuiReceiver(TFrameReceiver *receiver);
    void AddQueuedReceiver(TQueuedReceiver *receiver);
    void AddDirectReceiver(TFrameReceiver *receiver);
    void RemoveReceiver(const TFrameReceiver *receiver);

    // The channel (0..15) whose converted samples and spectrum the worker keeps in each frame's
    // Signal from its next frame on; -1 for none, which costs the frame nothing.
    void RequestSignal(int channel) { SignalChannel.store(channel, std::memory_order_relaxed); }
    int RequestedSignal() const { return SignalChannel.load(std::memory_order_relaxed); }

    // The worker's steps; `hostStep` (may be empty) runs first inside the same hand-off. A
    // failure thrown on the GUI thread comes back here, and the step is then queued to no one.
    void RunBegins(const TRunPlan &plan, const std::function<void()> &hostStep);
    void FrameArrived(const TRunFrame &frame, const std::function<void()> &hostStep);
    // Only to the receivers that got RunBegins; `hostStep` runs last, after the GUI receivers,
    // and in any case.
    void RunEnds(const TRunEnd &end, const std::function<void()> &hostStep);

private:
    struct Entry {
        TFrameReceiver *Receiver = nullptr;
        bool Gui = true; // false: queued or direct, both called on the worker's thread
        bool InRun = false; // got this run's RunBegins
    };
    enum class Phase { Begins, Frame, Ends };

    // On the GUI thread: the GUI receivers of the step, marked as in or out of the run.
    std::vector<TFrameReceiver *> GuiReceivers(Phase phase);
    // On the worker's thread, under the lock: the step to each queued and direct receiver.
    template <class Step> void Queue(Phase phase, Step &&step);

    QObject *const Context;
    std::mutex Mutex;
    std::vector<Entry> Entries;
    std::atomic<int> SignalChannel{-1};
    // The plan of the run under way, for a GUI receiver that joins it; GUI thread only.
    std::optional<TRunPlan> GuiPlan;
};
