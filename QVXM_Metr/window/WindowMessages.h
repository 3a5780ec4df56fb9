#pragma once

#include <QEvent>

// Events the window posts to itself: the requests that start the workers and the
// re-evaluation of a rate or current box.
inline constexpr QEvent::Type MSG_START_INIT_DEVICES_THREAD = QEvent::Type(1124);
inline constexpr QEvent::Type MSG_START_MAIN_THREAD = QEvent::Type(1125);
inline constexpr QEvent::Type MSG_COMBOBOX_CHANGE_TEXT = QEvent::Type(1174);

// A posted window message with its two parameters.
class TMainFormMessage : public QEvent {
public:
    TMainFormMessage(Type type, qintptr wParam, qintptr lParam) : QEvent(type), WParam(wParam), LParam(lParam) {}
    const qintptr WParam;
    const qintptr LParam;
};
