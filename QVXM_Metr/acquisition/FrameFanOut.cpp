#include "FrameFanOut.h"

#include "GuiHandOff.h"
#include "QueuedReceiver.h"

#include <algorithm>
#include <exception>

void TFrameFanOut::AddGuiReceiver(TFrameReceiver *receiver)
{
    {
        const std::lock_guard lock(mutex);
        entries.push_back({receiver, true, guiPlan.has_value()});
    }
    // Outside the lock: the receiver's step may reach this fan-out again.
    if (guiPlan)
        receiver->RunBegins(*guiPlan);
}

void TFrameFanOut::AddQueuedReceiver(TQueuedReceiver *receiver)
{
    const std::lock_guard lock(mutex);
    entries.push_back({receiver, false, false});
}

void TFrameFanOut::AddDirectReceiver(TFrameReceiver *receiver)
{
    const std::lock_guard lock(mutex);
    entries.push_back({receiver, false, false});
}

void TFrameFanOut::RemoveReceiver(const TFrameReceiver *receiver)
{
    const std::lock_guard lock(mutex);
    std::erase_if(entries, [receiver](const Entry &entry) { return entry.receiver == receiver; });
}

std::vector<TFrameReceiver *> TFrameFanOut::GuiReceivers(Phase phase)
{
    std::vector<TFrameReceiver *> receivers;
    const std::lock_guard lock(mutex);
    for (Entry &entry : entries) {
        if (!entry.gui || (phase != Phase::Begins && !entry.inRun))
            continue;
        entry.inRun = phase != Phase::Ends;
        receivers.push_back(entry.receiver);
    }
    return receivers;
}

template <class Step> void TFrameFanOut::Queue(Phase phase, Step &&step)
{
    // Held while queueing or handing over, which never waits, so that a receiver removed meanwhile
    // is not reached.
    const std::lock_guard lock(mutex);
    for (Entry &entry : entries) {
        if (entry.gui || (phase != Phase::Begins && !entry.inRun))
            continue;
        entry.inRun = phase != Phase::Ends;
        step(*entry.receiver);
    }
}

void TFrameFanOut::RunBegins(const TRunPlan &plan, const std::function<void()> &hostStep)
{
    Synchronize(context, [&] {
        guiPlan = plan;
        if (hostStep)
            hostStep();
        for (TFrameReceiver *receiver : GuiReceivers(Phase::Begins))
            receiver->RunBegins(plan);
    });
    Queue(Phase::Begins, [&](TFrameReceiver &receiver) { receiver.RunBegins(plan); });
}

void TFrameFanOut::FrameArrived(const TRunFrame &frame, const std::function<void()> &hostStep)
{
    Synchronize(context, [&] {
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
    Synchronize(context, [&] {
        guiPlan.reset();
        std::exception_ptr failure;
        for (TFrameReceiver *receiver : GuiReceivers(Phase::Ends)) {
            try {
                receiver->RunEnds(end);
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
        if (hostStep)
            hostStep();
        if (failure)
            std::rethrow_exception(failure);
    });
}
