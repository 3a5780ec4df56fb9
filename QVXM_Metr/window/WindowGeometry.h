#pragma once

#include <QRect>

class QWidget;

// Geometry rules of the main window; all but WorkAreaOf need no widget.
namespace WindowGeometry {

// Client size of the window as it is designed.
inline constexpr int DesignClientWidth = 1208;
inline constexpr int DesignClientHeight = 887;

// The work area of the monitor that shows `window` (the primary one before it is shown).
QRect WorkAreaOf(const QWidget &window);

// System sizes that the window's size rules depend on.
struct FrameMetrics {
    int TitleBar = 0;
    int FrameWidth = 0;
    int FrameHeight = 0;
    int ScrollBarWidth = 0;
};

// Client height of the window at start: the design height without the hidden instrument strip,
// cut to the work area when the whole window would not fit in it.
int StartupClientHeight(int designClientHeight, int equipmentHeight, int workAreaHeight, const FrameMetrics &metrics);

// True when the window's minimal width leaves no room for the channel area's scroll bar.
bool NeedsRoomForScrollBar(int minClientWidth, int multimeterPanelWidth, const FrameMetrics &metrics);

// Offset that centres a length inside another, rounded toward zero.
constexpr int CentredOffset(int outer, int inner)
{
    return (outer - inner) / 2;
}

// Top of the window that centres it vertically in the work area.
int StartupWindowTop(const QRect &workArea, int windowHeight);

// A hint rectangle moved inside the work area with a margin of 10 pixels where it would pass
// the bottom or the right edge.
QRect PlaceHint(const QRect &hint, const QRect &workArea);

} // namespace WindowGeometry
