#pragma once

#include <QMetaObject>
#include <QObject>

#include <exception>
#include <mutex>
#include <utility>

// Runs `step` on the thread of `context` (the GUI thread) and returns once it has run there;
// an exception that escapes the step is thrown again on the calling thread. Every worker hands
// its GUI steps over here, so the hand-off has one form.
//
// The blocking queued call orders the two threads inside Qt, where ThreadSanitizer does not
// see it; the mutex of each call states the same order in a form that it does see: what the
// worker did before the call happens before the step, and the step before what follows.
template <class Step> void Synchronize(QObject *context, Step &&step)
{
    std::exception_ptr failure;
    std::mutex handOff;
    handOff.lock();
    handOff.unlock();
    QMetaObject::invokeMethod(
        context,
        [&step, &failure, &handOff] {
            const std::scoped_lock stepRuns(handOff);
            try {
                step();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    const std::scoped_lock stepDone(handOff);
    if (failure)
        std::rethrow_exception(failure);
}
