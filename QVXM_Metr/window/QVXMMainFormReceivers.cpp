// The receivers of the run's frames: the channel panels' display, the recording switch, the
// chart window, the broker publisher and the sensors' preview.
#include "QVXMMainForm.h"

#include "BrokerSwitch.h"
#include "ChartSwitch.h"
#include "EntryRules.h"
#include "ReadingsDisplay.h"
#include "RecordingSwitch.h"
#include "SensorDescriptions.h"

#include <QAction>

void TMainForm::SetupFrameReceivers()
{
    Display = std::make_unique<ReadingsDisplay>(ChannelFrames);
    FrameFanOut.AddGuiReceiver(Display.get());

    RecordingSwitch::Window window;
    window.Form = this;
    window.Menu = PopupMenu;
    window.Pages = ui.MainLMDPageControl;
    window.HandlerBusy = &HandlerBusy;
    window.ShortCutHookEnabled = &ShortCutHookEnabled;
    window.SettingsPath = [this] { return SettingsPath(); };
    Recording = new RecordingSwitch(window, FrameFanOut);
    connect(Recording->MenuItem(), &QAction::triggered, this, &TMainForm::RecordReadingsMenuItemClick);

    // Read once here. The publisher has its own thread and bounded queue and only takes the step
    // over, so it is called straight from the worker, outside the GUI hand-off.
    Broker = std::make_unique<BrokerSwitch>(this, PopupMenu, SettingsPath(), &ShortCutHookEnabled);
    if (TFrameReceiver *publisher = Broker->Receiver())
        FrameFanOut.AddDirectReceiver(publisher);

    SensorDescriptions::Window sensors;
    sensors.Form = this;
    sensors.Menu = PopupMenu;
    sensors.HandlerBusy = &HandlerBusy;
    sensors.ShortCutHookEnabled = &ShortCutHookEnabled;
    sensors.StopRun = [this] { StopThread(); };
    sensors.EnteredCurrent = [this] {
        return EntryRules::RunValue(ui.CurrentValueLMDComboBox->currentText(), EntryRules::EntryKind::SupplyCurrent);
    };
    SensorSetup = std::make_unique<SensorDescriptions>(sensors, FrameFanOut);
}

void TMainForm::RecordReadingsMenuItemClick(bool checked)
{
    Recording->RecordReadingsMenuItemClick(checked);
}

void TMainForm::SetupChartWindow()
{
    ChartSwitch::Window window;
    window.Form = this;
    window.Menu = PopupMenu;
    window.ShortCutHookEnabled = &ShortCutHookEnabled;
    window.SettingsPath = [this] { return SettingsPath(); };
    Charts = new ChartSwitch(window, FrameFanOut);
    connect(Charts->MenuItem(), &QAction::triggered, this, &TMainForm::ChartWindowMenuItemClick);
}

void TMainForm::ChartWindowMenuItemClick(bool checked)
{
    Charts->ChartWindowMenuItemClick(checked);
}
