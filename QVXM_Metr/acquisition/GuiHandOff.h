#pragma once

#include <QMetaObject>
#include <QObject>

#include <exception>
#include <utility>

// Runs `step` on the thread of `context` (the GUI thread) and returns once it has run there;
// an exception that escapes the step is thrown again on the calling thread. Every worker hands
// its GUI steps over here, so the hand-off has one form.
template <class Step> void Synchronize(QObject *context, Step &&step)
{
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        context,
        [&step, &failure] {
            try {
                step();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}
