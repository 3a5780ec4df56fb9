/*
 * Size and placement rules for the main window, written as plain arithmetic on rectangles and
 * frame metrics; WorkAreaOf is the only rule that asks Qt about screens.
 */
#include "WindowGeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace WindowGeometry {

QRect WorkAreaOf(const QWidget &window)
{
    const QScreen *where = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    // If the widget has no screen yet, the primary screen is used; if there is no screen at all,
    // the result is a design-sized rectangle at the origin.
    return where ? where->availableGeometry() : QRect(0, 0, DesignClientWidth, DesignClientHeight);
}

int StartupClientHeight(int designClientHeight, int equipmentHeight, int workAreaHeight, const FrameMetrics &metrics)
{
    // Example: title bar 30 and frame height 4 give chrome 38. Design 887 minus strip 100 gives an
    // outer height of 825. A work area of 800 caps it at 800, so the result is 762.
    const int chrome = metrics.TitleBar + 2 * metrics.FrameHeight;
    int outer = chrome + designClientHeight - equipmentHeight;
    if (workAreaHeight < outer)
        outer = workAreaHeight;
    return outer - chrome;
}

bool NeedsRoomForScrollBar(int minClientWidth, int multimeterPanelWidth, const FrameMetrics &metrics)
{
    return minClientWidth + 2 * metrics.FrameWidth
        < multimeterPanelWidth + 2 * metrics.FrameWidth + metrics.ScrollBarWidth + 10;
}

int StartupWindowTop(const QRect &workArea, int windowHeight)
{
    return workArea.top() + CentredOffset(workArea.height(), windowHeight);
}

QRect PlaceHint(const QRect &hint, const QRect &workArea)
{
    QRect placed = hint;
    const int bottom = workArea.y() + workArea.height();
    const int right = workArea.x() + workArea.width();
    // Only the bottom and right edges are corrected, leaving a 10-pixel margin. A hint that is
    // taller or wider than the work area can still cross the top or left edge.
    if (placed.y() + placed.height() > bottom)
        placed.moveTop(bottom - placed.height() - 10);
    if (placed.x() + placed.width() > right)
        placed.moveLeft(right - placed.width() - 10);
    return placed;
}

} // namespace WindowGeometry
