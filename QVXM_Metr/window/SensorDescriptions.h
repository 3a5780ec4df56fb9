#pragma once

#include "FrameReceiver.h"
#include "SensorSettings.h"
#include "SensorsDialog.h"

#include <QPointer>

#include <functional>
#include <optional>

class IniFile;
class QAction;
class QMenu;
class QWidget;
class TFrameFanOut;

// The window's sensors: the table that each run takes with its request, the pop-up menu item
// "Датчики…" and its dialog, and the latest readings the dialog previews, which it keeps as a
// GUI receiver of the window's frames. The table is read with the stored settings and written
// with them, into a section of its own. A changed table stops a run going on, as any change of
// the acquisition's settings does; the next run reads in the new units.
class SensorDescriptions : public TFrameReceiver {
public:
    struct Window {
        QWidget *form = nullptr; // parent of the dialogs, context of the connections
        QMenu *menu = nullptr; // gets the item at its end
        bool *handlerBusy = nullptr; // the window's re-entry guard
        bool *shortCutHookEnabled = nullptr; // the window's ESC rule switch
        std::function<void()> stopRun; // the window's StopThread
        std::function<std::optional<double>()> enteredCurrent; // mA in the current box, when it holds a number
    };

    // Joins `receivers`, which must outlive this object.
    SensorDescriptions(const Window &window, TFrameFanOut &receivers);
    ~SensorDescriptions() override;
    SensorDescriptions(const SensorDescriptions &) = delete;
    SensorDescriptions &operator=(const SensorDescriptions &) = delete;

    const SensorTable &Table() const { return table; }
    // The table from the file's section; it is then known, and every save writes it. The
    // defaults in memory that stand in for a file that cannot be read give an empty table
    // that is not known.
    void Load(const IniFile &ini);
    // True once the table was loaded from a file or accepted from the dialog: before that a
    // save leaves the file's section as it is.
    bool Known() const { return known; }
    // Throws IniError as IniFile's writes do; the caller flushes.
    void Save(IniFile &ini) const;

    // The menu item's handler: the dialog, modal; an accepted change stops a run.
    void SensorsMenuItemClick();
    QAction *MenuItem() const { return item; }
    // The open dialog, if any.
    SensorsDialog *Dialog() const { return dialog; }
    SensorPreview Preview() const;

    void RunBegins(const TRunPlan &plan) override;
    void FrameArrived(const TRunFrame &frame) override;
    void RunEnds(const TRunEnd &end) override;

private:
    const Window window;
    TFrameFanOut &receivers;
    QAction *item = nullptr;
    QPointer<SensorsDialog> dialog;
    SensorTable table{};
    bool known = false;

    SensorPreview latest;
    bool running = false;
    double runCurrent = 0.0;
};
