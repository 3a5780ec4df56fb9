#pragma once

#include "ui_QVXMMainForm.h"

#include "AcquisitionHost.h"
#include "DiscoveryHost.h"
#include "FrameFanOut.h"
#include "ModuleContext.h"
#include "ModuleFacts.h"
#include "Multimeter.h"
#include "ReadingFormat.h"
#include "WindowMessages.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>

class CoefficientPage;
class IniFile;
class QFileDialog;
class QLabel;
class QMenu;
class RateCurrentEntry;
class ReferencePanel;
class BrokerSwitch;
class ChartSwitch;
class ReadingsDisplay;
class RecordingSwitch;
class SensorDescriptions;
class TQvxmAdcChannelFrame;
class TWaitingPanel;
class WindowHints;
class WorkerController;

// The main window: a shell that owns the run-time state the workers borrow (the module context,
// the channel panels, the settings the file gave) and implements the workers' host interfaces.
// Each page or panel with state of its own is a class beside it that owns that state and its
// handlers: the worker controller, the rate and current entry, the coefficient page, the
// reference panel, the hints, and the switches of recording, charts and publishing. The implementation is split by concern over QVXMMainForm*.cpp.
class TMainForm : public QWidget, public TAcquisitionHost, public TDiscoveryHost {
    Q_OBJECT

public:
    // How a window starts; the program takes the defaults.
    struct Options {
        // Empty: "Qvxm_Metr.ini" beside the program, or in the user's configuration folder when
        // the program's folder is not writable (see SettingsLocation.h).
        QString SettingsPath;
        // Off: the first show places the window but requests no discovery, for a window that
        // needs no module.
        bool StartupDiscovery = true;
    };

    explicit TMainForm(QWidget *parent = nullptr, const QString &settingsPath = QString());
    TMainForm(QWidget *parent, const Options &options);
    ~TMainForm() override;

    // The panel the compensation shows while the module balances; it lives as long as the window.
    void SetWaitingPanel(TWaitingPanel *panel);

    // Read-only views for the owner and the tests: the controls by their names, and the values
    // the settings file gave the next run.
    const Ui::MainForm &Controls() const { return ui; }
    struct SettingsValues {
        QString CalcMethod;
        QString AmplitudeType;
        double MaxAcqTime = 0.0;
        DisplayPrecisions Precisions{};
        // The window holds a file object, from the default file or a save until it closes.
        bool FileHeld = false;
    };
    SettingsValues Settings() const;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

    // The workers' host steps: reached through the host interfaces, or wrapped by a subclass
    // that measures them.
    // The acquisition worker's host.
    QObject *StepContext() override { return this; }
    TModuleContext &Module() override { return ModuleContext; }
    TFrameFanOut &FrameReceivers() override { return FrameFanOut; }
    void BeginRunUi() override;
    TAcquisitionRequest ReadAcquisitionRequest() override;
    void RunBegins(const TRunPlan &plan) override;
    void ShowReadings(const TFrameReadings &readings) override;
    void ResetIndicators(const std::array<bool, MultimeterChannels> &enabled) override;
    void ReportMessage(const QString &text) override;
    void EndRunUi() override;

    // The discovery worker's host.
    void BeginDiscoveryUi() override;
    void DisableDiscoveryControls() override;
    void EndDiscoveryUi(bool moduleOpen) override;
    QString SettingsPath() const override;
    bool CreateDefaultIniFile(const QString &path) override;
    // `file` is an open settings file; false when none is given.
    bool LoadIniFile(IniFile *file) override;
    void MoveWindow(int left, int top) override;
    void ShowCrateList(const QStringList &items, int selected) override;
    void ShowModuleList(const QStringList &items, int selected) override;
    void ShowDiscoveryStatus(const TDiscoveryStatus &status) override;
    int ShowWorkerMessage(const QString &caption, const QString &text) override;
    bool ExchangeHandlerBusy(bool busy) override;

private:
    // The controls by their names.
    Ui::MainForm ui;

    // The module record, the discovery tables and the workers' flags; the discovery steps, the
    // workers and the close steps use the module record in turn.
    TModuleContext ModuleContext;

    // Starts and stops the workers and owns the handlers' busy flag and ESC hook, which the
    // window's own handlers and dialogs take under these names.
    WorkerController *const Controller;
    bool &HandlerBusy;
    bool &ShortCutHookEnabled;

    // The classes that own the other pages and panels.
    RateCurrentEntry *Entry = nullptr;
    CoefficientPage *Coefficients = nullptr;
    ReferencePanel *Reference = nullptr;
    WindowHints *Hints = nullptr;

    QMenu *PopupMenu = nullptr;
    // Null once the panel is gone, so the window never reaches it while it is torn down.
    QPointer<TWaitingPanel> WaitingPanel;
    QString InitialCaption;
    std::array<TQvxmAdcChannelFrame *, MultimeterChannels> ChannelFrames{};

    // Settings file: the window's file object and the values the file fills.
    std::unique_ptr<IniFile> SettingsFile;
    QString CalcMethod = QStringLiteral("fft");
    QString AmplitudeType = QStringLiteral("rms");
    double MaxAcqTime = 1.0;
    DisplayPrecisions Precisions{{{DefaultValuePrecision, DefaultValuePrecision},
                                  {DefaultValuePrecision, DefaultValuePrecision},
                                  {DefaultValuePrecision, DefaultValuePrecision}}};
    // The stored settings reached the controls in this run of the program (or the operator set
    // the auto-save box); until then a save leaves them as the file holds them.
    bool StoredSettingsApplied = false;
    bool AutoSaveChosen = false;

    // The controller's operations as the window's handlers call them.
    void StartInitDevicesThread(int mode, bool readStored);
    void StartThread();
    void StopThread();

    // Operations on groups of controls.
    void SetControlsEnabled(QWidget *container, bool enabled);
    void EnableChannelFrames();
    void ResetChannelFrame(int channelIndex);

    // Settings operations.
    void SaveIniFile(const QString &path);
    void SaveSettingsOnClose();
    void DeleteSettingsFile();

    // Operator handlers, bound to the controls in the constructor.
    void QvxCratesComboBoxChange();
    void ModulesComboBoxChange();
    void SaveSettingsButtonClick();
    void AutoSaveSettingsLMDCheckBoxChange();
    void SaveDefaultSettingsClick();
    void SaveCurrentSettingsClick();
    void CompensationLMDSpeedButtonClick();
    void FindDeviceLMDButtonClick();
    // False when the change to page `newIndex` is cancelled.
    bool MainLMDPageControlChanging(int newIndex);
    // True when the wheel turn over `underCursor` was handled here.
    bool MainFormMouseWheel(QWidget *underCursor, bool wheelUp);
    void CfgFileNameEditChange();
    void VerifySplitterMoved();
    void PopupMenuRequested(QWidget *source, const QPoint &pos);

    // Group and per-channel controls, and the rate box that fits the enabled channels.
    void EnaChannelLMDCheckBoxChange(QObject *sender);
    void InputRangeLMDComboBoxChange(QObject *sender);
    void ComputationMethodLMDComboBoxChange(QObject *sender);
    void AllChannelsLMDCheckBoxChange();
    void CommonInputRangeLMDComboBoxChange();
    void CommonComputationMethodLMDComboBoxChange();
    // Channel 0's state or index, and whether all sixteen channels share it.
    bool AllSameEnabled(bool &state) const;
    bool AllSameRange(int &index) const;
    bool AllSameMethod(int &index) const;
    void UpdateRateBoxes();

    // Compensation: bit c set for every enabled channel c; the button's text colour by state.
    std::uint32_t EnabledChannelMask() const;
    void SetCompensationColor(bool on);

    // Construction.
    void FillValueBoxes();
    void CreateChannelFrames();
    void ConnectHandlers();
    void SetupChannelControls();
    void SetupPopupMenu();
    void SetInitialTexts();
    void StyleControls();
    void ApplyLayoutRules();
    void LayoutNow();
    bool ChannelAreaNeedsScrollBar() const;
    void ApplicationStateChanged(Qt::ApplicationState state);

    // ---- Receivers of the run's frames: panels' display, recording switch, broker publisher ----
    TFrameFanOut FrameFanOut{this};
    std::unique_ptr<ReadingsDisplay> Display;
    RecordingSwitch *Recording = nullptr;
    void RecordReadingsMenuItemClick(bool checked);
    // The sensors on the channels' bridges, their menu item and dialog.
    std::unique_ptr<SensorDescriptions> SensorSetup;
    SensorDescriptions &Sensors() const { return *SensorSetup; }

    // ---- Chart window "Графики", shown and hidden by a pop-up menu item and Ctrl+G ----
    ChartSwitch *Charts = nullptr;
    void SetupChartWindow();
    void ChartWindowMenuItemClick(bool checked);
    // Publishing to an MQTT broker when the settings file names one: the pop-up menu's switch
    // and the publisher, a frame receiver of its own.
    std::unique_ptr<BrokerSwitch> Broker;
    void SetupFrameReceivers();

    // The module indicator after a run's set-up and at its end: a run may close the module
    // when it cannot open it again after a lost connection, and open it again later.
    void ShowModuleOpenState();
    QString ShownModuleName;

    QFileDialog *OpenFileLMDOpenDialog = nullptr;
    QFileDialog *SaveFileLMDSaveDialog = nullptr;
    QString SettingsPathOverride;
    bool DiscoveryCursorOverridden = false;
};
