#pragma once

#include <QList>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>

class IniFile;
class TDiscoveryHost;
struct TModuleContext;

// Crate serial number and slot (1..16, -1 when none is known) of the module to open.
struct ModuleLocation {
    QString CrateSerial;
    std::int16_t Slot = -1;
};

// Discovery and initialisation worker: one run per request; its host deletes it once it has
// ended. It finds the crates and their QVXM modules, fills the selectors, opens the chosen
// module and applies the stored settings. Every step that touches the window, the settings
// file or the crate search runs on the host's GUI thread.
class TInitAndConfigThread : public QThread {
    Q_OBJECT

public:
    TInitAndConfigThread(TDiscoveryHost *host, std::uint16_t mode, bool readStored);
    ~TInitAndConfigThread() override;

    std::atomic<bool> Terminated{false};
    const std::uint16_t Mode;
    const bool ReadStored;
    ModuleLocation Location;
    QString OpenedModuleName;
    bool MessageShown = false;
    // The run's own settings file, used on the GUI thread only.
    std::unique_ptr<IniFile> SettingsFile;
    QString MessageText;
    int DialogResult = 0;
    // The QVXM modules that the search found in use by another program.
    QList<ModuleLocation> BusyModules;
    // What the last open of the selected module returned.
    std::int32_t LastOpenStatus = 0;

protected:
    void run() override { Execute(); }

private:
    void Execute();

    // GUI steps.
    void Prepare();
    void RestoreWindowPosition();
    void SearchCrates();
    void RefillModuleList();
    void ShowStatus(bool done);
    void ShowMessage();
    void ApplySettings();
    void Finish();

    // Parts of the GUI steps.
    bool OpenSettingsFile();
    void ReadLocation();
    bool FindModules();
    bool ListCrates();
    void FillModuleList();

    // Worker thread.
    bool OpenSelectedModule();

    // Runs `step` on the host's GUI thread and returns once it has run there.
    template <class Step> void Synchronize(Step &&step);
    // Runs a library call of a GUI step on a helper thread and serves the window's events
    // until it returns, so that a server that answers late does not freeze the window.
    template <class Call> auto ServeEventsDuring(Call &&call);

    TDiscoveryHost *const Host;
    TModuleContext &Context;
};
