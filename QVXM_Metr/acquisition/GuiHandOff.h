#pragma once

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <exception>
#include <utility>

// Runs `step` on the thread of `context` (the GUI thread) and returns once it has run there;
// an exception that escapes the step is thrown again on the calling thread. Every worker hands
// its GUI steps over here, so the hand-off has one form.
//
// The blocking queued call orders the two threads inside Qt, where ThreadSanitizer does not
// see it. The functor given to Qt therefore carries a single pointer, stored with release when
// Qt moves the functor into place and loaded with acquire when the step runs, and the step's
// end is published the same way: the order is stated by atomics that the sanitizer does see.
template <class Step> void Synchronize(QObject *context, Step &&step)
{
    struct Shared {
        Step &Work;
        std::exception_ptr Failure;
        std::atomic<bool> Done{false};
    } shared{step, {}};

    class Run {
    public:
        explicit Run(Shared *shared) { SharedState.store(shared, std::memory_order_release); }
        Run(Run &&other) noexcept
        {
            SharedState.store(other.SharedState.load(std::memory_order_relaxed), std::memory_order_release);
        }
        Run(const Run &) = delete;
        Run &operator=(const Run &) = delete;
        Run &operator=(Run &&) = delete;
        ~Run() = default;

        void operator()() const
        {
            Shared *shared = SharedState.load(std::memory_order_acquire);
            try {
                shared->Work();
            } catch (...) {
                shared->Failure = std::current_exception();
            }
            shared->Done.store(true, std::memory_order_release);
        }

    private:
        std::atomic<Shared *> SharedState{nullptr};
    };

    QMetaObject::invokeMethod(context, Run(&shared), Qt::BlockingQueuedConnection);
    // False only when the context went away before the step could run.
    if (shared.Done.load(std::memory_order_acquire) && shared.Failure)
        std::rethrow_exception(shared.Failure);
}
