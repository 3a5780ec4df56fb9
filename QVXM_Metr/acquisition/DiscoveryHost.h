#pragma once

#include "ModuleContext.h"

#include <QString>
#include <QStringList>

class IniFile;
class QObject;

// What the discovery shows of a crate or a module: still searching, found, or failed.
enum class TDiscoveryLed { Pending, Ok, Bad };

// The indicators and captions at one point of a discovery run.
struct TDiscoveryStatus {
    // The run is over; the caption then carries the program's version.
    bool Done = false;
    // The crate and module selectors are emptied (a full search begins).
    bool ClearSelectors = false;
    // The crate indicator changes (a crate change or a full search).
    bool ShowCrate = false;
    TDiscoveryLed Crate = TDiscoveryLed::Pending;
    // The module indicator, name, serial number and firmware change.
    bool ShowModule = false;
    TDiscoveryLed Module = TDiscoveryLed::Pending;
    QString ModuleName;
    // Serial number and firmware version of the open module; empty when none is open.
    QString ModuleSerial;
    QString FirmwareVersion;
};

// What the discovery worker asks of whoever runs it. Every step but StepContext and Module
// runs on the thread of StepContext() (the GUI thread), handed over by Synchronize.
class TDiscoveryHost {
public:
    virtual ~TDiscoveryHost() = default;

    virtual QObject *StepContext() = 0;
    virtual TModuleContext &Module() = 0;

    // The run takes the window: no pop-up menu, pages off, wait cursor, the first page shown
    // without its START panel.
    virtual void BeginDiscoveryUi() = 0;
    // The selectors and the main panel are switched off while the run searches.
    virtual void DisableDiscoveryControls() = 0;
    // The run gives the window back; the measurement controls only when a module is open.
    virtual void EndDiscoveryUi(bool moduleOpen) = 0;

    // The settings file: its path, and a new file with the defaults (false when none was made).
    virtual QString SettingsPath() const = 0;
    virtual bool CreateDefaultIniFile(const QString &path) = 0;
    // Applies the stored settings of `file` to the controls; false when that failed.
    virtual bool LoadIniFile(IniFile *file) = 0;
    // Moves the window; -1 keeps that coordinate.
    virtual void MoveWindow(int left, int top) = 0;

    // The selectors' items and the selected item (-1 none).
    virtual void ShowCrateList(const QStringList &items, int selected) = 0;
    virtual void ShowModuleList(const QStringList &items, int selected) = 0;
    virtual void ShowDiscoveryStatus(const TDiscoveryStatus &status) = 0;
    // The worker's modal message with its one button; returns the dialog's result.
    virtual int ShowWorkerMessage(const QString &caption, const QString &text) = 0;

    // The operator handlers' busy flag: set while a library call of a step runs and events are
    // served meanwhile, so that no handler reaches the module record. Returns the old value.
    virtual bool ExchangeHandlerBusy(bool busy) = 0;
};
