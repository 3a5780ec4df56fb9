#pragma once

#include "FrameReceiver.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <variant>

// A frame receiver run on a thread of its own behind a bounded queue, so that a receiver that
// waits on a disk or a network never holds up the worker that feeds it. The worker's steps only
// queue (a short lock, no wait); the wrapped receiver gets them in the same order on its thread.
//
// The queue holds at most `maxFrames` frames and `maxBytes` bytes of them (a frame without a
// signal is under a kilobyte; a kept signal counts with its samples and spectrum). A frame that
// does not fit stops the receiver for the rest of the run: `onOverflow` is called once, on the
// pushing thread, with that frame's number; the frames already queued are still delivered, then
// the receiver's RunEnds (Failed, QueueOverflowReport); the run's later frames and its own end
// are not delivered. The next run begins afresh. Plans and ends are never refused.
class TQueuedReceiver final : public TFrameReceiver {
public:
    // Must return at once (post to the GUI thread, for example): it runs on the worker's thread.
    using OverflowReport = std::function<void(std::uint64_t frame)>;

    static constexpr std::size_t DefaultMaxFrames = 256;
    static constexpr std::size_t DefaultMaxBytes = std::size_t{64} << 20;

    // `receiver` must outlive this object and its steps must not throw.
    TQueuedReceiver(TFrameReceiver &receiver, OverflowReport onOverflow, std::size_t maxFrames = DefaultMaxFrames,
                    std::size_t maxBytes = DefaultMaxBytes);
    // Delivers whatever is still queued, then ends the thread.
    ~TQueuedReceiver() override;

    TQueuedReceiver(const TQueuedReceiver &) = delete;
    TQueuedReceiver &operator=(const TQueuedReceiver &) = delete;

    void RunBegins(const TRunPlan &plan) override;
    void FrameArrived(const TRunFrame &frame) override;
    void RunEnds(const TRunEnd &end) override;
    // Runs `task` on the receiver's thread after every step queued before it (from any thread,
    // never refused): how its owner changes the receiver's state between frames.
    void Post(std::function<void()> task);

    std::size_t MaxFrames() const { return FMaxFrames; }
    std::size_t MaxBytes() const { return FMaxBytes; }
    // Bytes that `frame` takes in the queue.
    static std::size_t QueuedBytes(const TRunFrame &frame);

private:
    using Step = std::variant<TRunPlan, TRunFrame, TRunEnd, std::function<void()>>;
    void Deliver();

    TFrameReceiver &Receiver;
    const OverflowReport OnOverflow;
    const std::size_t FMaxFrames;
    const std::size_t FMaxBytes;

    std::mutex Mutex;
    std::condition_variable Wake;
    std::deque<Step> Queue;
    std::size_t QueuedFrames = 0;
    std::size_t FQueuedBytes = 0;
    std::uint64_t FramesTaken = 0; // frames of this run queued for delivery
    bool StoppedThisRun = false;
    bool Closing = false;
    std::thread Thread;
};

// The run end that a queue overflow gives its receiver.
inline constexpr const char *QueueOverflowReport = "Очередь кадров переполнена";
