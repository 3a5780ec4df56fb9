#include "QueuedReceiver.h"

#include <utility>

TQueuedReceiver::TQueuedReceiver(TFrameReceiver &wrapped, OverflowReport report, std::size_t frames, std::size_t bytes)
    : receiver(wrapped), onOverflow(std::move(report)), maxFrames(frames), maxBytes(bytes)
{
    thread = std::thread([this] { Deliver(); });
}

TQueuedReceiver::~TQueuedReceiver()
{
    {
        const std::lock_guard lock(mutex);
        closing = true;
    }
    wake.notify_one();
    thread.join();
}

std::size_t TQueuedReceiver::QueuedBytes(const TRunFrame &frame)
{
    std::size_t bytes = sizeof(TRunFrame);
    if (frame.Signal)
        bytes +=
            sizeof(TFrameSignal) + (frame.Signal->Samples.size() + frame.Signal->Amplitude.size()) * sizeof(double);
    return bytes;
}

void TQueuedReceiver::RunBegins(const TRunPlan &plan)
{
    {
        const std::lock_guard lock(mutex);
        stoppedThisRun = false;
        framesTaken = 0;
        queue.emplace_back(plan);
    }
    wake.notify_one();
}

void TQueuedReceiver::FrameArrived(const TRunFrame &frame)
{
    const std::size_t bytes = QueuedBytes(frame);
    bool overflow = false;
    {
        const std::lock_guard lock(mutex);
        if (stoppedThisRun)
            return;
        if (queuedFrames + 1 > maxFrames || queuedBytes + bytes > maxBytes) {
            // The receiver's end comes right behind the frames it still has.
            stoppedThisRun = true;
            overflow = true;
            TRunEnd end;
            end.Why = TRunEnd::Reason::Failed;
            end.Message = QString::fromUtf8(QueueOverflowReport);
            end.Frames = framesTaken;
            queue.emplace_back(std::move(end));
        } else {
            ++queuedFrames;
            queuedBytes += bytes;
            ++framesTaken;
            queue.emplace_back(frame);
        }
    }
    wake.notify_one();
    if (overflow && onOverflow)
        onOverflow(frame.Number);
}

void TQueuedReceiver::RunEnds(const TRunEnd &end)
{
    {
        const std::lock_guard lock(mutex);
        // An overflow has ended this receiver's run already.
        if (stoppedThisRun)
            return;
        queue.emplace_back(end);
    }
    wake.notify_one();
}

void TQueuedReceiver::Post(std::function<void()> task)
{
    {
        const std::lock_guard lock(mutex);
        queue.emplace_back(std::move(task));
    }
    wake.notify_one();
}

void TQueuedReceiver::Deliver()
{
    for (;;) {
        Step step;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return !queue.empty() || closing; });
            if (queue.empty())
                return;
            step = std::move(queue.front());
            queue.pop_front();
            if (const TRunFrame *frame = std::get_if<TRunFrame>(&step)) {
                --queuedFrames;
                queuedBytes -= QueuedBytes(*frame);
            }
        }
        if (const TRunPlan *plan = std::get_if<TRunPlan>(&step))
            receiver.RunBegins(*plan);
        else if (const TRunFrame *frame = std::get_if<TRunFrame>(&step))
            receiver.FrameArrived(*frame);
        else if (const TRunEnd *end = std::get_if<TRunEnd>(&step))
            receiver.RunEnds(*end);
        else
            std::get<std::function<void()>>(step)();
    }
}
