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
        Step &step;
        std::exception_ptr failure;
        std::atomic<bool> done{false};
    } shared{step, {}};

    class Run {
    public:
        explicit Run(Shared *shared) { shared_.store(shared, std::memory_order_release); }
        Run(Run &&other) noexcept
        {
            shared_.store(other.shared_.load(std::memory_order_relaxed), std::memory_order_release);
        }
        Run(const Run &) = delete;
        Run &operator=(const Run &) = delete;
        Run &operator=(Run &&) = delete;
        ~Run() = default;

        void operator()() const
        {
            Shared *shared = shared_.load(std::memory_order_acquire);
            try {
                shared->step();
            } catch (...) {
                shared->failure = std::current_exception();
            }
            shared->done.store(true, std::memory_order_release);
        }

    private:
        std::atomic<Shared *> shared_{nullptr};
    };

    QMetaObject::invokeMethod(context, Run(&shared), Qt::BlockingQueuedConnection);
    // False only when the context went away before the step could run.
    if (shared.done.load(std::memory_order_acquire) && shared.failure)
        std::rethrow_exception(shared.failure);
}
