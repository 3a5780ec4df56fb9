#pragma once

#include <QObject>

#include <functional>
#include <utility>

// Hands the events of the objects it is installed on to a function first; the function's
// true consumes the event.
class EventHook : public QObject {
public:
    using Handler = std::function<bool(QObject *watched, QEvent *event)>;

    EventHook(QObject *parent, Handler eventHandler) : QObject(parent), handler(std::move(eventHandler)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        return handler(watched, event) || QObject::eventFilter(watched, event);
    }

private:
    Handler handler;
};
