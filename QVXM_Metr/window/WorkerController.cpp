// The controller: worker start and stop handshakes, the start-up sequence, START, ESC and "Выход".
#include "WorkerController.h"

#include "HandlerBusyGuard.h"
#include "InitAndConfigThread.h"
#include "MainThread.h"
#include "QVXMMainForm.h"
#include "WindowGeometry.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>

#include <new>
#include <utility>

WorkerController::WorkerController(TMainForm &form, Ui::MainForm &controls, TModuleContext &context,
                                   bool startupDiscovery)
    : QObject(&form), Form(form), ui(controls), ModuleContext(context), StartupDiscovery(startupDiscovery)
{
    setObjectName(QStringLiteral("WorkerController"));
}

void WorkerController::WaitUntil(const std::function<bool()> &done)
{
    // Short slices keep the window painting and the workers' steps served while a worker
    // starts or stops.
    while (!done()) {
        QThread::msleep(WaitSliceMs);
        ServeEvents();
    }
}

void WorkerController::ServeEvents()
{
    // Posted events are delivered here even when this wait runs inside the delivery of another
    // posted event, where the event loop's own source does not reach them: a worker's step may
    // be queued right behind the event whose handler waits for that worker.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void WorkerController::StartupShow()
{
    HandlerBusyGuard guard(FHandlerBusy);
    if (!guard || FStartupStage != 1)
        return;
    FStartupStage = 2;
    // Qt sends the first resize before the first show, and the window system may send none
    // after it; the stage after the show is taken from the event queue in that case.
    QMetaObject::invokeMethod(this, &WorkerController::StartupResize, Qt::QueuedConnection);
}

void WorkerController::StartupResize()
{
    HandlerBusyGuard guard(FHandlerBusy);
    if (!guard || FStartupStage != 2)
        return;
    Form.move(Form.x(),
              WindowGeometry::StartupWindowTop(WindowGeometry::WorkAreaOf(Form), Form.frameGeometry().height()));
    FStartupStage = 3;
    if (StartupDiscovery)
        StartInitDevicesThread(dmFullSearch, true);
}

void WorkerController::StartInitDevicesThread(int mode, bool readStored)
{
    if (ModuleContext.InitDevicesThreadRunning || !FInitDevicesIdle)
        return;
    FInitDevicesIdle = false;
    QCoreApplication::postEvent(&Form, new TMainFormMessage(MSG_START_INIT_DEVICES_THREAD, mode, readStored ? 1 : 0));
}

void WorkerController::OnStartInitDevicesThread(int mode, int readStored)
{
    ModuleContext.InitDevicesThreadRunning = false;
    auto *worker = new (std::nothrow) TInitAndConfigThread(&Form, std::uint16_t(mode), readStored != 0);
    if (!worker) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Ошибка OnStartInitDevicesThread()!"),
                        QStringLiteral("Не могу открыть поток 'InitAndConfigThread'!"), QMessageBox::Ok, &Form);
        box.exec();
        return;
    }
    FInitAndConfigThread = worker;
    connect(worker, &QThread::finished, this, &WorkerController::InitAndConfigThreadTerminated, Qt::QueuedConnection);
    worker->start();
    // A run that ended before this loop saw its flag has been cleaned up already.
    WaitUntil([this, worker] { return ModuleContext.InitDevicesThreadRunning || FInitAndConfigThread != worker; });
    FInitDevicesIdle = true;
}

void WorkerController::InitAndConfigThreadTerminated()
{
    ModuleContext.InitDevicesThreadRunning = false;
    if (TInitAndConfigThread *worker = std::exchange(FInitAndConfigThread, nullptr)) {
        worker->wait();
        delete worker;
    }
    if (std::exchange(FCloseModuleAfterDiscovery, false))
        ModuleContext.CloseModuleIfOpen();
}

void WorkerController::StartThread()
{
    if (ModuleContext.MainThreadRunning || !FStartThreadIdle)
        return;
    const int page = FThreadPages.indexOf(ui.MainLMDPageControl->currentWidget());
    if (page < 0) {
        QMessageBox::information(&Form, QStringLiteral("Ошибка StartThread()!!!"),
                                 QStringLiteral("Неизвестный номер страницы приложения!"));
        return;
    }
    ThreadPageIndex = page;
    if (FThreadPages[page] == ui.MultimeterLMDTabSheet) {
        FStartThreadIdle = false;
        QCoreApplication::postEvent(&Form, new TMainFormMessage(MSG_START_MAIN_THREAD, 0, 0));
        WaitUntil([this] { return FStartThreadIdle; });
    }
}

void WorkerController::OnStartMainThread()
{
    ModuleContext.MainThreadRunning = false;
    auto *worker = new (std::nothrow) TMainThread(&Form, ThreadPageIndex, ui.MainLMDPageControl->currentIndex());
    if (!worker) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Ошибка OnStartMainThread()!"),
                        QStringLiteral("Не могу открыть поток 'MainThread'!"), QMessageBox::Ok, &Form);
        box.exec();
        FStartThreadIdle = true;
        Form.close();
        return;
    }
    FMainThread = worker;
    connect(worker, &QThread::finished, this, &WorkerController::MainThreadTerminated, Qt::QueuedConnection);
    worker->start();
    WaitUntil([this] { return ModuleContext.MainThreadRunning.load(); });
    FStartThreadIdle = true;
}

void WorkerController::MainThreadTerminated()
{
    ModuleContext.MainThreadRunning = false;
}

void WorkerController::StopThread()
{
    if (!FMainThread || !FStartThreadIdle)
        return;
    // Another handler may stop the same worker from inside one of the waits below; this call
    // then leaves the rest to it.
    TMainThread *const worker = FMainThread;
    const auto gone = [this, worker] { return FMainThread != worker; };

    WaitUntil([&] { return gone() || ModuleContext.MainThreadRunning; });
    if (gone())
        return;
    worker->Terminated = true;
    // The worker's last steps run on this thread, so its end is awaited while serving them.
    while (!gone() && !worker->wait(WaitSliceMs))
        ServeEvents();
    if (gone())
        return;
    WaitUntil([&] { return gone() || !ModuleContext.MainThreadRunning; });
    if (gone())
        return;
    FMainThread = nullptr;
    delete worker;
}

void WorkerController::StartMultimeterLMDSpeedButtonClick()
{
    HandlerBusyGuard guard(FHandlerBusy);
    if (!guard)
        return;
    StopThread();
    if (ui.MainLMDPageControl->currentIndex() == 0 && ui.StartMultimeterLMDSpeedButton->isChecked())
        StartThread();
}

bool WorkerController::ApplicationShortCut(int key)
{
    if (key != Qt::Key_Escape || !FShortCutHookEnabled)
        return false;
    if (FHandlerBusy || ModuleContext.InitDevicesThreadRunning) {
        FHandlerBusy = false;
        return true;
    }
    if (ui.MainLMDPageControl->currentIndex() == 0 && !ModuleContext.MultimeterStopped)
        StopThread();
    return false;
}

void WorkerController::ApplicationExitClick()
{
    FHandlerBusy = false;
    Form.close();
}

void WorkerController::CloseSteps()
{
    StopThread();
    // A discovery run that is requested or running uses the module record on its own
    // thread; the module is closed when that run has ended.
    if (!FInitDevicesIdle || FInitAndConfigThread)
        FCloseModuleAfterDiscovery = true;
    else
        ModuleContext.CloseModuleIfOpen();
}

void WorkerController::WaitForWorkers()
{
    // Their GUI steps are served meanwhile.
    if (FMainThread) {
        FStartThreadIdle = true;
        StopThread();
    }
    WaitUntil([this] { return FInitAndConfigThread == nullptr; });
}
