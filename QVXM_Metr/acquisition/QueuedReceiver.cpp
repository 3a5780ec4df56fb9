/*
 * Lets a feeding thread hand steps to a wrapped receiver without waiting for it. RunBegins,
 * FrameArrived, RunEnds and Post each append a step to one deque under the mutex and wake the
 * condition variable. The thread started in the constructor pops the steps in order and calls the
 * wrapped receiver outside the lock. Frame and byte totals rise when a frame is pushed and fall
 * when it is popped. StoppedThisRun is cleared by each RunBegins; while it is set, the run's later
 * frames and its own end are dropped.
 */
#include "QueuedReceiver.h"

#include <utility>

TQueuedReceiver::TQueuedReceiver(TFrameReceiver &wrapped, OverflowReport report, std::size_t frames, std::size_t bytes)
    : Receiver(wrapped), OnOverflow(std::move(report)), FMaxFrames(frames), FMaxBytes(bytes)
{
    // Thread is the last member declared, so the mutex, queue and counters already exist when
    // Deliver starts.
    Thread = std::thread([this] { Deliver(); });
}

TQueuedReceiver::~TQueuedReceiver()
{
    {
        const std::lock_guard lock(Mutex);
        // Closing is set under the lock so that Deliver's wait predicate cannot miss it; Deliver
        // still empties the queue before returning, so join waits for every queued step.
        Closing = true;
    }
    Wake.notify_one();
    Thread.join();
}

std::size_t TQueuedReceiver::QueuedBytes(const TRunFrame &frame)
{
    // An estimate of the frame's footprint: a signal with 1000 samples and 1000 amplitude values
    // adds sizeof(TFrameSignal) plus 16000 bytes with 8-byte doubles.
    std::size_t bytes = sizeof(TRunFrame);
    if (frame.Signal)
        bytes +=
            sizeof(TFrameSignal) + (frame.Signal->Samples.size() + frame.Signal->Amplitude.size()) * sizeof(double);
    return bytes;
}

void TQueuedReceiver::RunBegins(const TRunPlan &plan)
{
    {
        const std::lock_guard lock(Mutex);
        StoppedThisRun = false;
        FramesTaken = 0;
        Queue.emplace_back(plan);
    }
    Wake.notify_one();
}

void TQueuedReceiver::FrameArrived(const TRunFrame &frame)
{
    const std::size_t bytes = QueuedBytes(frame);
    bool overflow = false;
    {
        const std::lock_guard lock(Mutex);
        if (StoppedThisRun)
            return;
        // With the default limit of 256 frames, a frame that arrives while 256 are queued
        // overflows, even if it is small.
        if (QueuedFrames + 1 > FMaxFrames || FQueuedBytes + bytes > FMaxBytes) {
            // The receiver's end comes right behind the frames it still has.
            StoppedThisRun = true;
            overflow = true;
            TRunEnd end;
            end.Why = TRunEnd::Reason::Failed;
            end.Message = QString::fromUtf8(QueueOverflowReport);
            // Only frames accepted in this run are counted, so the end reports how many the
            // receiver actually gets.
            end.Frames = FramesTaken;
            Queue.emplace_back(std::move(end));
        } else {
            ++QueuedFrames;
            FQueuedBytes += bytes;
            ++FramesTaken;
            Queue.emplace_back(frame);
        }
    }
    Wake.notify_one();
    // The report runs after the lock is released, so the queue is never held while it runs.
    if (overflow && OnOverflow)
        OnOverflow(frame.Number);
}

void TQueuedReceiver::RunEnds(const TRunEnd &end)
{
    {
        const std::lock_guard lock(Mutex);
        // An overflow has ended this receiver's run already.
        if (StoppedThisRun)
            return;
        Queue.emplace_back(end);
    }
    Wake.notify_one();
}

void TQueuedReceiver::Post(std::function<void()> task)
{
    {
        const std::lock_guard lock(Mutex);
        Queue.emplace_back(std::move(task));
    }
    Wake.notify_one();
}

void TQueuedReceiver::Deliver()
{
    for (;;) {
        Step step;
        {
            std::unique_lock lock(Mutex);
            Wake.wait(lock, [this] { return !Queue.empty() || Closing; });
            // An empty queue here means Closing woke the wait; the thread exits only when nothing
            // is left.
            if (Queue.empty())
                return;
            step = std::move(Queue.front());
            Queue.pop_front();
            if (const TRunFrame *frame = std::get_if<TRunFrame>(&step)) {
                // The counters drop when a frame leaves the queue, not after delivery, so the
                // frame being delivered no longer counts against the limits.
                --QueuedFrames;
                FQueuedBytes -= QueuedBytes(*frame);
            }
        }
        // Dispatch happens without the lock, so the feeding thread's pushes never wait for the
        // wrapped receiver.
        if (const TRunPlan *plan = std::get_if<TRunPlan>(&step))
            Receiver.RunBegins(*plan);
        else if (const TRunFrame *frame = std::get_if<TRunFrame>(&step))
            Receiver.FrameArrived(*frame);
        else if (const TRunEnd *end = std::get_if<TRunEnd>(&step))
            Receiver.RunEnds(*end);
        else
            std::get<std::function<void()>>(step)();
    }
}
