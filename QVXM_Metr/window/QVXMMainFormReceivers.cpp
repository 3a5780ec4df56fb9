// The receivers of the run's frames: the channel panels' display, the recording switch and the
// sensors' preview.
#include "QVXMMainForm.h"

#include "ReadingsDisplay.h"
#include "RecordingSwitch.h"
#include "SensorDescriptions.h"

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

    SensorDescriptions::Window sensors;
    sensors.form = this;
    sensors.menu = PopupMenu;
    sensors.handlerBusy = &HandlerBusy;
    sensors.shortCutHookEnabled = &ShortCutHookEnabled;
    sensors.stopRun = [this] { StopThread(); };
    sensors.enteredCurrent = [this] {
        return EntryRules::RunValue(ui.CurrentValueLMDComboBox->currentText(), EntryRules::EntryKind::SupplyCurrent);
    };
    SensorSetup = std::make_unique<SensorDescriptions>(sensors, FrameFanOut);
}

void TMainForm::RecordReadingsMenuItemClick(bool checked)
{
    Recording->RecordReadingsMenuItemClick(checked);
}
