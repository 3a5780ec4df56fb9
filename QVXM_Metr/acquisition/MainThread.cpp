#include "MainThread.h"

#include "AcquisitionHost.h"
#include "GuiHandOff.h"
#include "ModuleContext.h"

TMainThread::TMainThread(TAcquisitionHost *host, int threadPageIndex, int pageAtStart)
    : Host(host), ThreadPageIndex(threadPageIndex), PageAtStart(pageAtStart)
{
}

void TMainThread::Execute()
{
    TModuleContext &module = Host->Module();
    // Cleared before the running flag so that the controller never sees a running worker
    // whose measurement still counts as stopped.
    if (PageAtStart == 0)
        module.MultimeterStopped = false;
    module.MainThreadRunning = true;
    ErrorFlag = false;
    msleep(100);
    if (!ErrorFlag)
        RunMultimeter();
    while (!Terminated)
        msleep(50);
}

void TMainThread::RunMultimeter()
{
    Synchronize(Host->StepContext(), [this] { Host->BeginRunUi(ChannelRange, ChannelMethod); });
    // The acquisition set-up and the frame cycle come with the module layer; until then a run
    // holds the running state until it is told to stop.
    while (!Terminated && !ErrorFlag)
        msleep(50);
    msleep(100);
    Synchronize(Host->StepContext(), [this] { Host->EndRunUi(); });
    Host->Module().MultimeterStopped = true;
}
