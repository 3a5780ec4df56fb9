// The receivers of the run's frames: the channel panels' display, the recording switch and the
// broker publisher and the sensors' preview.
#include "QVXMMainForm.h"

#include "BrokerSwitch.h"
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

    // Read once here. The publisher has its own thread and bounded queue and only takes the step
    // over, so it is called straight from the worker, outside the GUI hand-off.
    Broker = std::make_unique<BrokerSwitch>(this, PopupMenu, SettingsPath(), &ShortCutHookEnabled);
    if (TFrameReceiver *publisher = Broker->Receiver())
        FrameFanOut.AddDirectReceiver(publisher);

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
