#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QWidget;
class TChartWindow;
class TFrameFanOut;
class TFrameReceiver;

// The chart window "Графики" as the main window holds it: the checkable pop-up menu item and
// Ctrl+G that open and close it, the window made on first opening with its geometry and choices
// from a section of their own, and the one place where it meets the run's frames.
class ChartSwitch : public QObject {
    Q_OBJECT

public:
    struct Window {
        QWidget *Form = nullptr; // parent of the chart window and of the dialogs
        QMenu *Menu = nullptr; // gets the item right after the recording switch
        bool *ShortCutHookEnabled = nullptr; // the window's ESC rule switch
        std::function<QString()> SettingsPath;
    };

    // `receivers` must outlive this object.
    ChartSwitch(const Window &window, TFrameFanOut &receivers);

    // The menu item's handler.
    void ChartWindowMenuItemClick(bool checked);
    // Closes the chart window with the main window, its settings saved.
    void CloseChartWindow();

    QAction *MenuItem() const { return Item; }
    // The chart window; null until the operator first opens it.
    TChartWindow *Chart() const { return Opened; }
    // The chart window as a receiver of the run's frames: the window while it is open, else null.
    TFrameReceiver *FrameReceiver() const;

private:
    void VisibilityChanged(bool shown);
    // Where the chart window joins the frame fan-out and asks for its channel's signal.
    void FrameHookUp();
    void SaveChartSettings();

    const Window Host;
    TFrameFanOut &Receivers;
    QAction *Item = nullptr;
    TChartWindow *Opened = nullptr;
    bool Receiving = false; // a receiver of the frames since its first opening
};
