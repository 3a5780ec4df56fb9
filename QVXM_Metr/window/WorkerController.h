#pragma once

#include "ModuleContext.h"

#include <QList>
#include <QObject>

#include <cstdint>
#include <functional>

class QCloseEvent;
class TInitAndConfigThread;
class TMainForm;
class TMainThread;
class QWidget;
namespace Ui {
class MainForm;
}

// The controller of the two workers: the start-up sequence, the requests that start a discovery
// run or a measurement (posted to the window as messages 1124 and 1125 and handed back here),
// the waits for a worker to report its start and its end, START, ESC and "Выход". It owns the
// operator handlers' busy flag; every panel of the window guards its handlers with it.
class WorkerController : public QObject {
    Q_OBJECT

public:
    // `startupDiscovery` off: the first show places the window but requests no discovery.
    WorkerController(TMainForm &form, Ui::MainForm &ui, TModuleContext &context, bool startupDiscovery);

    // The operations the window's handlers share.
    void StartInitDevicesThread(int mode, bool readStored);
    void StartThread();
    void StopThread();

    // The handlers of the posted requests.
    void OnStartInitDevicesThread(int mode, int readStored);
    void OnStartMainThread();

    // Start-up: the first show, then the first resize after it.
    void StartupShow();
    void StartupResize();

    // ESC anywhere in the application; true when the key is consumed.
    bool ApplicationShortCut(int key);
    void StartMultimeterLMDSpeedButtonClick();
    void ApplicationExitClick();

    // The close steps that stop the workers and give the module back; the settings are the
    // window's. Skipped while a handler runs.
    void CloseSteps();
    // No worker may outlive the window whose state it uses.
    void WaitForWorkers();

    // Read-only views of the state.
    bool HandlerBusy() const { return FHandlerBusy; }
    std::uint8_t StartupStage() const { return FStartupStage; }
    bool InitDevicesIdle() const { return FInitDevicesIdle; }
    bool StartThreadIdle() const { return FStartThreadIdle; }
    const QList<QWidget *> &ThreadPages() const { return FThreadPages; }
    TMainThread *MainThread() const { return FMainThread; }
    TInitAndConfigThread *InitAndConfigThread() const { return FInitAndConfigThread; }
    bool CloseModuleAfterDiscovery() const { return FCloseModuleAfterDiscovery; }
    // Off while a worker's message dialog is open: ESC then goes to the dialog alone.
    bool ShortCutHookEnabled() const { return FShortCutHookEnabled; }
    const TModuleContext &Context() const { return ModuleContext; }

private:
    // The window hands the flags to its panels and its dialogs.
    friend class TMainForm;

    // Sleeps a few milliseconds and processes all pending events until `done` holds; the
    // workers' GUI steps run inside.
    static void WaitUntil(const std::function<bool()> &done);
    // One pass of the waits: every pending event, the posted ones included.
    static void ServeEvents();
    static constexpr unsigned long WaitSliceMs = 5;

    void InitAndConfigThreadTerminated();
    void MainThreadTerminated();

    TMainForm &Form;
    Ui::MainForm &ui;
    TModuleContext &ModuleContext;
    const bool StartupDiscovery;

    bool FHandlerBusy = false;
    std::uint8_t FStartupStage = 0;
    bool FInitDevicesIdle = true;
    bool FStartThreadIdle = true;
    QList<QWidget *> FThreadPages;
    int ThreadPageIndex = 0;
    TMainThread *FMainThread = nullptr;
    TInitAndConfigThread *FInitAndConfigThread = nullptr;
    // The window was closed while a discovery run held the module record.
    bool FCloseModuleAfterDiscovery = false;
    bool FShortCutHookEnabled = true;
};
