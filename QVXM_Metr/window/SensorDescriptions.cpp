#include "SensorDescriptions.h"

#include "FrameFanOut.h"
#include "HandlerBusyGuard.h"
#include "IniFile.h"
#include "ReadingFormat.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

SensorDescriptions::SensorDescriptions(const Window &parts, TFrameFanOut &frameReceivers)
    : QObject(parts.Form), Host(parts), Receivers(frameReceivers)
{
    setObjectName(QStringLiteral("SensorDescriptions"));
    Receivers.AddGuiReceiver(this);
    Item = new QAction(QStringLiteral("Датчики…"), Host.Form);
    Item->setObjectName(QStringLiteral("SensorsMenuItem"));
    Item->setToolTip(QStringLiteral("Датчики на мостах каналов: показания в единицах датчика вместо мВ"));
    Host.Menu->addAction(Item);
    QObject::connect(Item, &QAction::triggered, Host.Form, [this] { SensorsMenuItemClick(); });
    for (int &decimals : Latest.decimals)
        decimals = DefaultValuePrecision;
}

SensorDescriptions::~SensorDescriptions()
{
    Receivers.RemoveReceiver(this);
}

void SensorDescriptions::Load(const IniFile &ini)
{
    FTable = LoadSensors(ini);
    // The defaults that stand in for a file that cannot be read know no sensors worth a save.
    FKnown = ini.ExistsOnDisk();
}

void SensorDescriptions::Save(IniFile &ini) const
{
    SaveSensors(ini, FTable);
}

SensorPreview SensorDescriptions::Preview() const
{
    SensorPreview preview = Latest;
    // Between runs the sheets follow the current the operator has set for the next one.
    const std::optional<double> entered = Host.EnteredCurrent ? Host.EnteredCurrent() : std::nullopt;
    preview.supplyCurrent = Running || !entered ? RunCurrent : *entered;
    return preview;
}

void SensorDescriptions::SensorsMenuItemClick()
{
    HandlerBusyGuard guard(*Host.HandlerBusy);
    if (!guard)
        return;
    SensorsDialog sensors(FTable, Preview(), Host.Form);
    FDialog = &sensors;
    // ESC belongs to the dialog while it is open, not to the measurement.
    const bool hookWasEnabled = *Host.ShortCutHookEnabled;
    *Host.ShortCutHookEnabled = false;
    const bool accepted = sensors.exec() == QDialog::Accepted;
    *Host.ShortCutHookEnabled = hookWasEnabled;
    FDialog = nullptr;
    if (!accepted)
        return;
    const SensorTable edited = sensors.Sensors();
    FKnown = true;
    if (edited == FTable)
        return;
    FTable = edited;
    // The run going on keeps the plan it began with; the new table is the next run's.
    if (Host.StopRun)
        Host.StopRun();
}

void SensorDescriptions::RunBegins(const TRunPlan &plan)
{
    Running = true;
    RunCurrent = plan.SupplyCurrent;
    for (int c = 0; c < MultimeterChannels; ++c) {
        const int method = plan.Method[c];
        Latest.volts[c].reset();
        Latest.method[c] = method;
        if (method == 0 || method == 1)
            Latest.decimals[c] = ReadingDecimals(plan.Precisions, SettingsKeys::PrecisionKind(method), plan.Range[c]);
    }
    if (FDialog)
        FDialog->ShowPreview(Preview());
}

void SensorDescriptions::FrameArrived(const TRunFrame &frame)
{
    for (int c = 0; c < MultimeterChannels; ++c) {
        const int method = Latest.method[c];
        if (!frame.Readings.Enabled[c] || (method != 0 && method != 1))
            continue;
        const ChannelReading &reading = frame.Readings.Readings[c];
        Latest.volts[c] = method == 0 ? reading.DcValue : reading.AcValue;
    }
    if (FDialog)
        FDialog->ShowPreview(Preview());
}

void SensorDescriptions::RunEnds(const TRunEnd &)
{
    // The last readings stay, as they stay on the panels.
    Running = false;
}
