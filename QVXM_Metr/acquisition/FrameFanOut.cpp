/*
 * Delivers a run's plan, its frames and its end to the registered receivers, in two halves. The
 * host's step and the GUI receivers go inside one Synchronize hand-off to the GUI thread. The
 * queued and direct receivers go on the worker's thread under the mutex. Each entry's InRun flag
 * is set at the plan and cleared at the end, so frames and the end reach only entries that got the
 * plan. GuiPlan lets a GUI receiver added mid-run catch up.
 */
#include "FrameFanOut.h"

#include "GuiHandOff.h"
#include "QueuedReceiver.h"

#include <algorithm>
#include <exception>

void TFrameFanOut::AddGuiReceiver(TFrameReceiver *receiver)
{
    {
        const std::lock_guard lock(Mutex);
        // A GUI receiver added during a run is marked in the run at once because it gets the plan
        // just below; one added between runs waits for the next RunBegins.
        Entries.push_back({receiver, true, GuiPlan.has_value()});
    }
    // Outside the lock: the receiver's step may reach this fan-out again.
    if (GuiPlan)
        receiver->RunBegins(*GuiPlan);
}

void TFrameFanOut::AddQueuedReceiver(TQueuedReceiver *receiver)
{
    const std::lock_guard lock(Mutex);
    // Queued and direct entries start outside the run, so the frames and end of a run already
    // under way pass them by.
    Entries.push_back({receiver, false, false});
}

void TFrameFanOut::AddDirectReceiver(TFrameReceiver *receiver)
{
    const std::lock_guard lock(Mutex);
    Entries.push_back({receiver, false, false});
}

void TFrameFanOut::RemoveReceiver(const TFrameReceiver *receiver)
{
    const std::lock_guard lock(Mutex);
    // Under the same mutex as Queue, so no worker-side step reaches the receiver once this
    // returns; every entry holding that pointer is removed.
    std::erase_if(Entries, [receiver](const Entry &entry) { return entry.Receiver == receiver; });
}

std::vector<TFrameReceiver *> TFrameFanOut::GuiReceivers(Phase phase)
{
    std::vector<TFrameReceiver *> receivers;
    const std::lock_guard lock(Mutex);
    for (Entry &entry : Entries) {
        // The plan goes to every GUI entry; a frame or the end only to entries already marked in
        // the run.
        if (!entry.Gui || (phase != Phase::Begins && !entry.InRun))
            continue;
        // The end clears the mark, so a later frame without a new plan reaches no one.
        entry.InRun = phase != Phase::Ends;
        receivers.push_back(entry.Receiver);
    }
    return receivers;
}

template <class Step> void TFrameFanOut::Queue(Phase phase, Step &&step)
{
    // Held while queueing or handing over, which never waits, so that a receiver removed meanwhile
    // is not reached.
    const std::lock_guard lock(Mutex);
    for (Entry &entry : Entries) {
        if (entry.Gui || (phase != Phase::Begins && !entry.InRun))
            continue;
        entry.InRun = phase != Phase::Ends;
        step(*entry.Receiver);
    }
}

void TFrameFanOut::RunBegins(const TRunPlan &plan, const std::function<void()> &hostStep)
{
    // A throw from the host's step or a GUI receiver comes back here from Synchronize, so the
    // Queue call below is skipped for this step.
    Synchronize(Context, [&] {
        GuiPlan = plan;
        if (hostStep)
            hostStep();
        for (TFrameReceiver *receiver : GuiReceivers(Phase::Begins))
            receiver->RunBegins(plan);
    });
    // Runs after the GUI hand-off has returned, so worker-side receivers see the plan only once
    // the window has taken it.
    Queue(Phase::Begins, [&](TFrameReceiver &receiver) { receiver.RunBegins(plan); });
}

void TFrameFanOut::FrameArrived(const TRunFrame &frame, const std::function<void()> &hostStep)
{
    Synchronize(Context, [&] {
        if (hostStep)
            hostStep();
        for (TFrameReceiver *receiver : GuiReceivers(Phase::Frame))
            receiver->FrameArrived(frame);
    });
    Queue(Phase::Frame, [&](TFrameReceiver &receiver) { receiver.FrameArrived(frame); });
}

void TFrameFanOut::RunEnds(const TRunEnd &end, const std::function<void()> &hostStep)
{
    // Queued first and the host's step last, each whatever fails before it: no receiver is left
    // waiting for an end, and START always comes back.
    Queue(Phase::Ends, [&](TFrameReceiver &receiver) { receiver.RunEnds(end); });
    Synchronize(Context, [&] {
        GuiPlan.reset();
        // Only the first failure is kept and rethrown; later receivers and the host's step still
        // run.
        std::exception_ptr failure;
        for (TFrameReceiver *receiver : GuiReceivers(Phase::Ends)) {
            try {
                receiver->RunEnds(end);
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
        // Runs after every GUI receiver's end, whatever they threw.
        if (hostStep)
            hostStep();
        if (failure)
            std::rethrow_exception(failure);
    });
}
