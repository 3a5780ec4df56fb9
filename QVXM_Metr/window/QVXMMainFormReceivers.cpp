// The receivers of the run's frames: the channel panels' display and the recording switch.
#include "QVXMMainForm.h"

#include "ReadingsDisplay.h"
#include "RecordingSwitch.h"

#include <QAction>

void TMainForm::SetupFrameReceivers()
{
    Display = std::make_unique<ReadingsDisplay>(ChannelFrames);
    FrameFanOut.AddGuiReceiver(Display.get());

    RecordingSwitch::Window window;
    window.form = this;
    window.menu = PopupMenu;
    window.pages = ui.MainLMDPageControl;
    window.handlerBusy = &HandlerBusy;
    window.shortCutHookEnabled = &ShortCutHookEnabled;
    window.settingsPath = [this] { return SettingsPath(); };
    Recording = new RecordingSwitch(window, FrameFanOut);
    connect(Recording->MenuItem(), &QAction::triggered, this, &TMainForm::RecordReadingsMenuItemClick);
}

void TMainForm::RecordReadingsMenuItemClick(bool checked)
{
    Recording->RecordReadingsMenuItemClick(checked);
}
