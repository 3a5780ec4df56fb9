#pragma once

#include <QObject>

#include <functional>
#include <utility>

// Hands the events of the objects it is installed on to a function first; the function's
// true consumes the event.
class EventHook : public QObject {
public:
    using Handler = std::function<bool(QObject *watched, QEvent *event)>;

    EventHook(QObject *parent, Handler eventHandler) : QObject(parent), OnEvent(std::move(eventHandler)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        return OnEvent(watched, event) || QObject::eventFilter(watched, event);
    }

private:
    Handler OnEvent;
};
