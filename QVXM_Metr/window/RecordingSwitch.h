#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QTabWidget;
class QWidget;
class RecordingReceiver;
class TFrameFanOut;

// The recording switch of the window: the pop-up menu item, the folder it asks for once per
// switching on (remembered in the settings file), the file's name beside the page tabs, and the
// recorder it switches, a queued receiver of the window's frames (RecordingReceiver) whose file
// work never runs on the GUI thread. Its messages (a failed file, a full queue) come as queued
// signals and are shown here; the measurement goes on.
class RecordingSwitch : public QObject {
    Q_OBJECT

public:
    struct Window {
        QWidget *form = nullptr; // parent of the dialogs
        QMenu *menu = nullptr; // gets the item after a separator
        QTabWidget *pages = nullptr; // gets the label in its top-right corner
        bool *handlerBusy = nullptr; // the window's re-entry guard
        bool *shortCutHookEnabled = nullptr; // the window's ESC rule switch
        std::function<QString()> settingsPath;
    };

    // Adds the recorder to `receivers`, which must outlive this object.
    RecordingSwitch(const Window &window, TFrameFanOut &receivers);
    // Takes the recorder out of the receivers; what it still has queued is written.
    ~RecordingSwitch() override;

    // The menu item's handler.
    void RecordReadingsMenuItemClick(bool checked);

    QAction *MenuItem() const { return item; }
    bool IsOn() const;
    // The folder the files go into.
    QString Folder() const { return folder; }
    RecordingReceiver &Recorder() { return *recorder; }

private:
    QString AskRecordingFolder();
    void RecordingFailed(const QString &message);
    void ShowRecordingState();

    const Window window;
    TFrameFanOut &receivers;
    std::unique_ptr<RecordingReceiver> recorder;
    QAction *item = nullptr;
    QLabel *label = nullptr;
    QString folder;
    QString writingPath; // the file being written, empty between files
};
