#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>

class QWidget;

// The window's hints: application-wide timing and look, the rule of the channels' voltage
// fields, and the placement inside the work area.
class WindowHints : public QObject {
    Q_OBJECT

public:
    // `isChannelValueField` tells a channel panel's voltage field from any other field of that name.
    WindowHints(QWidget &window, std::function<bool(const QWidget *)> isChannelValueField);

    struct HintDecision {
        bool Show = true;
        int ReshowTimeout = 0;
        int HideTimeout = 2000;
        QRect Rect;
    };

    // What to do with the hint of `control` shown at `cursorPos` (global coordinates).
    HintDecision ApplicationShowHint(QWidget *control, const QString &text, const QPoint &cursorPos) const;

    // The show-hint hook: false when the control has no hint of its own and its parent's hint applies.
    bool ShowHint(QWidget *control, const QPoint &cursorPos);

private:
    QWidget &Window;
    const std::function<bool(const QWidget *)> IsChannelValueField;
    bool HintWindowFound = false;
    QTimer HintReshowTimer;
    QPointer<QWidget> HintControl;
    QPoint HintCursor;
};
