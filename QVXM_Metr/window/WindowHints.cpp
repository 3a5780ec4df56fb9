// Hints: application-wide timing and look, the voltage-field rule and placement in the work area.
#include "WindowHints.h"

#include "WindowGeometry.h"

#include <QApplication>
#include <QLineEdit>
#include <QProxyStyle>
#include <QStyle>
#include <QToolTip>

#include <utility>

namespace {

// Pause before a hint appears and before it hides again.
class HintTimingStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    // This proxy becomes the application's style, so every tool tip waits 200 ms before appearing
    // and uses 1500 ms as its fall-asleep delay.
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return 200;
        if (hint == SH_ToolTip_FallAsleepDelay)
            return 1500;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Where Qt puts a tool tip relative to the point it is given.
const QPoint ToolTipOffset(2, 16);

} // namespace

WindowHints::WindowHints(QWidget &window, std::function<bool(const QWidget *)> isChannelValueField)
    : QObject(&window), Window(window), IsChannelValueField(std::move(isChannelValueField))
{
    setObjectName(QStringLiteral("WindowHints"));
    // The check stops a second instance from wrapping the proxy again. A new proxy wraps a fresh
    // style created from the current style's name.
    if (!dynamic_cast<HintTimingStyle *>(QApplication::style()))
        QApplication::setStyle(new HintTimingStyle(QApplication::style()->name()));
    QPalette palette = QToolTip::palette();
    palette.setColor(QPalette::ToolTipBase, QColor(255, 255, 164));
    palette.setColor(QPalette::ToolTipText, Qt::black);
    QToolTip::setPalette(palette);
    QFont font(QStringLiteral("Courier New"));
    font.setPointSize(12);
    font.setBold(true);
    QToolTip::setFont(font);
    HintWindowFound = true;

    HintReshowTimer.setSingleShot(true);
    // The timer is single-shot and is re-armed on each ShowHint, so the voltage field's hint
    // refreshes every 100 ms while the mouse stays on it. HintControl becomes null if that control
    // is deleted.
    connect(&HintReshowTimer, &QTimer::timeout, this, [this] {
        // A hint whose text the display keeps changing is shown again with the new text.
        if (HintControl && HintControl->underMouse() && QToolTip::isVisible())
            ShowHint(HintControl, HintCursor);
    });
}

WindowHints::HintDecision WindowHints::ApplicationShowHint(QWidget *control, const QString &text,
                                                           const QPoint &cursorPos) const
{
    HintDecision decision;
    // Only a line edit with this name gets the special rule: it is suppressed unless the callback
    // says it is a channel's voltage field, and otherwise it is refreshed.
    if (control->objectName() == QLatin1String("Value1LMDEdit") && qobject_cast<QLineEdit *>(control)) {
        if (!IsChannelValueField(control)) {
            decision.Show = false;
            return decision;
        }
        decision.ReshowTimeout = 100;
    }
    if (HintWindowFound) {
        const QRect work = WindowGeometry::WorkAreaOf(Window);
        const QFontMetrics metrics(QToolTip::font());
        const QRect textRect =
            metrics.boundingRect(QRect(0, 0, work.width(), 0), Qt::AlignLeft | Qt::TextWordWrap, text);
        // Example: a frame width of 1 gives a margin of 2 * (1 + 2) = 6 pixels, added to the text
        // size measured with wrapping at the work-area width.
        const int margin = 2 * (Window.style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth) + 2);
        const QRect hint(cursorPos + ToolTipOffset, textRect.size() + QSize(margin, margin));
        decision.Rect = WindowGeometry::PlaceHint(hint, work);
    }
    decision.HideTimeout = 2000;
    return decision;
}

bool WindowHints::ShowHint(QWidget *control, const QPoint &cursorPos)
{
    const QString text = control->toolTip();
    if (text.isEmpty())
        return false;
    const HintDecision decision = ApplicationShowHint(control, text, cursorPos);
    if (!decision.Show) {
        QToolTip::hideText();
        // Returning true after hiding keeps the parent's hint from showing in place of the
        // suppressed one.
        return true;
    }
    // Qt adds ToolTipOffset to the given point, so subtracting it here lands the tip on the placed
    // rectangle's top-left. A null Rect falls back to the raw cursor point.
    const QPoint at = decision.Rect.isNull() ? cursorPos : decision.Rect.topLeft() - ToolTipOffset;
    QToolTip::showText(at, text, control, QRect(), decision.HideTimeout);
    HintControl = control;
    HintCursor = cursorPos;
    if (decision.ReshowTimeout > 0)
        HintReshowTimer.start(decision.ReshowTimeout);
    return true;
}
