#include "SensorDescriptions.h"

#include "FrameFanOut.h"
#include "HandlerBusyGuard.h"
#include "IniFile.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

SensorDescriptions::SensorDescriptions(const Window &parts, TFrameFanOut &frameReceivers)
    : window(parts), receivers(frameReceivers)
{
    receivers.AddGuiReceiver(this);
    item = new QAction(QStringLiteral("Датчики…"), window.form);
    item->setObjectName(QStringLiteral("SensorsMenuItem"));
    item->setToolTip(QStringLiteral("Датчики на мостах каналов: показания в единицах датчика вместо мВ"));
    window.menu->addAction(item);
    QObject::connect(item, &QAction::triggered, window.form, [this] { SensorsMenuItemClick(); });
    for (int &decimals : latest.decimals)
        decimals = 4;
}

SensorDescriptions::~SensorDescriptions()
{
    receivers.RemoveReceiver(this);
}

void SensorDescriptions::Load(const IniFile &ini)
{
    table = loadSensors(ini);
    // The defaults that stand in for a file that cannot be read know no sensors worth a save.
    known = ini.existsOnDisk();
}

void SensorDescriptions::Save(IniFile &ini) const
{
    saveSensors(ini, table);
}

SensorPreview SensorDescriptions::Preview() const
{
    SensorPreview preview = latest;
    // Between runs the sheets follow the current the operator has set for the next one.
    const std::optional<double> entered = window.enteredCurrent ? window.enteredCurrent() : std::nullopt;
    preview.supplyCurrent = running || !entered ? runCurrent : *entered;
    return preview;
}

void SensorDescriptions::SensorsMenuItemClick()
{
    HandlerBusyGuard guard(*window.handlerBusy);
    if (!guard)
        return;
    SensorsDialog sensors(table, Preview(), window.form);
    dialog = &sensors;
    // ESC belongs to the dialog while it is open, not to the measurement.
    const bool hookWasEnabled = *window.shortCutHookEnabled;
    *window.shortCutHookEnabled = false;
    const bool accepted = sensors.exec() == QDialog::Accepted;
    *window.shortCutHookEnabled = hookWasEnabled;
    dialog = nullptr;
    if (!accepted)
        return;
    const SensorTable edited = sensors.Sensors();
    known = true;
    if (edited == table)
        return;
    table = edited;
    // The run going on keeps the plan it began with; the new table is the next run's.
    if (window.stopRun)
        window.stopRun();
}

void SensorDescriptions::RunBegins(const TRunPlan &plan)
{
    running = true;
    runCurrent = plan.SupplyCurrent;
    for (int c = 0; c < MultimeterChannels; ++c) {
        const int method = plan.Method[c];
        const int range = plan.Range[c] == 1 ? 1 : 0;
        latest.volts[c].reset();
        latest.method[c] = method;
        if (method == 0 || method == 1)
            latest.decimals[c] = plan.Precisions[std::size_t(method)][std::size_t(range)];
    }
    if (dialog)
        dialog->ShowPreview(Preview());
}

void SensorDescriptions::FrameArrived(const TRunFrame &frame)
{
    for (int c = 0; c < MultimeterChannels; ++c) {
        const int method = latest.method[c];
        if (!frame.Readings.Enabled[c] || (method != 0 && method != 1))
            continue;
        const ChannelReading &reading = frame.Readings.Readings[c];
        latest.volts[c] = method == 0 ? reading.DcValue : reading.AcValue;
    }
    if (dialog)
        dialog->ShowPreview(Preview());
}

void SensorDescriptions::RunEnds(const TRunEnd &)
{
    // The last readings stay, as they stay on the panels.
    running = false;
}
