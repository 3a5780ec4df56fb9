#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <future>
#include <utility>

// Runs a blocking library call on a helper thread while the calling (GUI) thread keeps serving
// its events, paint and timers included, but not the operator's input unless `events` says so;
// returns the call's result. The window stays painted while a slow or hanging server answers.
template <class Call>
auto ServeEventsDuring(Call &&call, QEventLoop::ProcessEventsFlags events = QEventLoop::ExcludeUserInputEvents)
{
    auto result = std::async(std::launch::async, std::forward<Call>(call));
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents(events);
    return result.get();
}
