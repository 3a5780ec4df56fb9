#pragma once

#include "ui_QVXMMainForm.h"

#include "AcquisitionHost.h"
#include "DiscoveryHost.h"
#include "EntryRules.h"
#include "CorrectionCoefficients.h"
#include "FrameFanOut.h"
#include "Multimeter.h"
#include "ModuleContext.h"
#include "ReadingFormat.h"

#include <QEvent>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class IniFile;
class QButtonGroup;
class QFileDialog;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QTableWidget;
class BrokerSwitch;
class CoefficientGridDelegate;
class ReadingsDisplay;
class RecordingSwitch;
class SensorDescriptions;
class TChartWindow;
class TFrameReceiver;
class TInitAndConfigThread;
class TMainThread;
class TQvxmAdcChannelFrame;
class TWaitingPanel;

// Events the window posts to itself.
inline constexpr QEvent::Type MSG_START_INIT_DEVICES_THREAD = QEvent::Type(1124);
inline constexpr QEvent::Type MSG_START_MAIN_THREAD = QEvent::Type(1125);
inline constexpr QEvent::Type MSG_COMBOBOX_CHANGE_TEXT = QEvent::Type(1174);

// A posted window message with its two parameters.
class TMainFormMessage : public QEvent {
public:
    TMainFormMessage(Type type, qintptr wParam, qintptr lParam) : QEvent(type), WParam(wParam), LParam(lParam) {}
    const qintptr WParam;
    const qintptr LParam;
};

// "0." and as many zeros as the default precision.
inline QString DefaultDisplayFormat()
{
    return QString::fromStdString(FormatPattern(DefaultValuePrecision));
}

// The main window: owns all run-time state, starts and stops the workers and binds the
// operator's controls. Its implementation is split by concern over QVXMMainForm*.cpp. The
// workers reach it through their host interfaces only.
class TMainForm : public QWidget, public TAcquisitionHost, public TDiscoveryHost {
    Q_OBJECT

public:
    // `settingsPath` empty: "Qvxm_Metr.ini" beside the program, or in the user's configuration
    // folder when the program's folder is not writable (see SettingsLocation.h).
    explicit TMainForm(QWidget *parent = nullptr, const QString &settingsPath = QString());
    ~TMainForm() override;

    // The controls by their names; the workers' GUI steps reach them here.
    Ui::MainForm ui;
    QMenu *PopupMenu = nullptr;

    // Null once the panel is gone, so the window never reaches it while it is torn down.
    QPointer<TWaitingPanel> WaitingPanel;

    // Controller state.
    bool HandlerBusy = true;
    bool InitDevicesIdle = true;
    bool StartThreadIdle = true;
    QList<QWidget *> ThreadPages;
    TMainThread *MainThread = nullptr;
    TInitAndConfigThread *InitAndConfigThread = nullptr;

    // Off while a worker's message dialog is open: ESC then goes to the dialog alone.
    bool ShortCutHookEnabled = true;

    // The window was closed while a discovery run held the module record.
    bool CloseModuleAfterDiscovery = false;

    // Construction state.
    std::uint8_t StartupStage = 0;
    QString InitialCaption;
    std::array<TQvxmAdcChannelFrame *, ChannelCount> ChannelFrames{};
    int OsVersionCode = 0;
    std::array<double, 5> MultiChannelRates{};

    // The module record, the discovery tables and the workers' flags; the discovery steps, the
    // workers and the close steps use the module record in turn.
    TModuleContext ModuleContext;

    // Path of the settings file.
    QString SettingsPath() const override;

    // Settings file: the window's file object and the values the file fills.
    std::unique_ptr<IniFile> SettingsFile;
    QString CalcMethod = QStringLiteral("fft");
    QString AmplitudeType = QStringLiteral("rms");
    double MaxAcqTime = 1.0;

    // Display precision and format per kind (0 DC, 1 AC, 2 frequency) and input range.
    std::array<std::array<std::uint16_t, 2>, 3> Precisions{{{DefaultValuePrecision, DefaultValuePrecision},
                                                            {DefaultValuePrecision, DefaultValuePrecision},
                                                            {DefaultValuePrecision, DefaultValuePrecision}}};
    std::array<std::array<QString, 2>, 3> DisplayFormats{{{DefaultDisplayFormat(), DefaultDisplayFormat()},
                                                          {DefaultDisplayFormat(), DefaultDisplayFormat()},
                                                          {DefaultDisplayFormat(), DefaultDisplayFormat()}}};
    std::int32_t CoefficientSource = 0;
    // The stored settings reached the controls in this run of the program (or the operator set
    // the auto-save box); until then a save leaves them as the file holds them.
    bool StoredSettingsApplied = false;
    bool AutoSaveChosen = false;

    // Settings operations.
    bool CreateDefaultIniFile(const QString &path) override;
    void SaveIniFile(const QString &path);

    // `file` is an open settings file; false when none is given.
    bool LoadIniFile(IniFile *file) override;

    // Controller operations.
    void StartInitDevicesThread(int mode, bool readStored);
    void StopThread();

    // Operations on groups of controls.
    void UpdateStartButton();
    void SetControlsEnabled(QWidget *container, bool enabled);
    void EnableChannelFrames();

    // False when the change to page `newIndex` is cancelled.
    bool MainLMDPageControlChanging(int newIndex);

    // True when the key is consumed.
    bool ApplicationShortCut(int key);

    struct HintDecision {
        bool Show = true;
        int ReshowTimeout = 0;
        int HideTimeout = 2000;
        QRect Rect;
    };

    // What to do with the hint of `control` shown at `cursorPos` (global coordinates).
    HintDecision ApplicationShowHint(QWidget *control, const QString &text, const QPoint &cursorPos) const;
    QRect WorkArea() const;

    // ---- Correction-coefficient page (its tab stays hidden) ----
    // The three images: loaded from the module, the user's copy, and the one the tables show.
    CorrectionCoefficients FactoryCoefficients{};
    CorrectionCoefficients UserCoefficients{};
    CorrectionCoefficients TableCoefficients{};

    // The tables in their fixed order (ADC, DAC, supply current) and their drawing delegates.
    std::array<QTableWidget *, CoefficientTableCount> CoefsGrids{};
    std::array<CoefficientGridDelegate *, CoefficientTableCount> CoefsGridDelegates{};

    // Each table's editing switch: its in-place editor opens only while the switch is on.
    std::array<bool, CoefficientTableCount> CoefsGridEditing{};

    // The text a cell had when its in-place editor opened.
    QString CoefsSavedText;

    // Called by LoadIniFile while a module is open.
    void LoadCorrectionCoefficients();
    void SaveCalibrCoefsGridToUserFlashLMDButtonClick();
    void RefreshCalibrCoefsGridFromUserFlashLMDButtonClick();

    // The sensors on the channels' bridges, their menu item and dialog.
    SensorDescriptions &Sensors() const { return *SensorSetup; }

    // Both generator fields show confirmed (black) text; one half of UpdateStartButton's rule.
    bool GeneratorFieldsConfirmed() const;

    // The chart window "Графики"; null until the operator first opens it.
    TChartWindow *Chart() const { return ChartWindow; }
    // The chart window as a receiver of the run's frames: the window while it is open, else null.
    TFrameReceiver *ChartFrameReceiver() const;

    // Key handlers of the entry boxes, reached from their event filter.
    void LMDComboBoxKeyDown(QObject *sender, int key);

    // True when the character is consumed and never reaches the box.
    bool LMDComboBoxKeyPress(QObject *sender, char16_t key);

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
    void ResetIndicators(const std::array<bool, 16> &enabled) override;
    void ReportMessage(const QString &text) override;
    void EndRunUi() override;

    // The discovery worker's host.
    void BeginDiscoveryUi() override;
    void DisableDiscoveryControls() override;
    void EndDiscoveryUi(bool moduleOpen) override;
    void MoveWindow(int left, int top) override;
    void ShowCrateList(const QStringList &items, int selected) override;
    void ShowModuleList(const QStringList &items, int selected) override;
    void ShowDiscoveryStatus(const TDiscoveryStatus &status) override;
    int ShowWorkerMessage(const QString &caption, const QString &text) override;
    bool ExchangeHandlerBusy(bool busy) override;

private:
    // Operator handlers and the steps they share, bound to the controls in the constructor.
    // Selector handlers.
    void QvxCratesComboBoxChange();
    void ModulesComboBoxChange();
    void SaveSettingsButtonClick();
    void AutoSaveSettingsLMDCheckBoxChange();
    void SaveDefaultSettingsClick();
    void SaveCurrentSettingsClick();
    void StartThread();
    void ResetChannelFrame(int channelIndex);

    // Operator handlers.
    void CompensationLMDSpeedButtonClick();
    void StartMultimeterLMDSpeedButtonClick();
    void FindDeviceLMDButtonClick();
    void ApplicationExitClick();

    // True when the wheel turn over `underCursor` was handled here.
    bool MainFormMouseWheel(QWidget *underCursor, bool wheelUp);

    // Per-channel handlers, bound to every channel panel.
    void EnaChannelLMDCheckBoxChange(QObject *sender);
    void InputRangeLMDComboBoxChange(QObject *sender);
    void ComputationMethodLMDComboBoxChange(QObject *sender);

    // Replaces the text of a rate or current box by the nearest realisable value.
    void OnComboBoxChangeText(QObject *sender, qintptr lParam);

    // Group controls, the rate selectors that fit the enabled channels, and the rate and
    // current entry boxes.
    void AllChannelsLMDCheckBoxChange();
    void CommonInputRangeLMDComboBoxChange();
    void CommonComputationMethodLMDComboBoxChange();

    // Channel 0's state or index, and whether all sixteen channels share it.
    bool AllSameEnabled(bool &state) const;
    bool AllSameRange(int &index) const;
    bool AllSameMethod(int &index) const;
    void UpdateRateBoxes();
    void LMDComboBoxChange(QObject *sender);
    void LMDComboBoxClick(QObject *sender);

    // The entry fields whose red, unconfirmed text holds START back; a page with entry
    // fields of its own appends them.
    QList<QWidget *> StartEntryFields;

    // Verification page.
    void CfgFileNameEditChange();
    void VerifySplitterMoved();

    // Sleeps a few milliseconds and processes all pending events until `done` holds; the
    // workers' GUI steps run inside.
    static void WaitUntil(const std::function<bool()> &done);

    // One pass of the waits above: every pending event, the posted ones included.
    static void ServeEvents();
    static constexpr unsigned long WaitSliceMs = 5;
    void FillCorrectionCoefsGrids();
    void UpdateCoefsSaveButtons();
    void CorrectionCoefsStringGridSelectCell(QTableWidget *grid);
    void CorrectionCoefsStringGridDblClick(QTableWidget *grid);
    void CorrectionCoefsStringGridGetEditText(QTableWidget *grid, int row, int column);

    // The key handlers return true when they consume the key.
    bool CorrectionCoefsStringGridKeyDown(QTableWidget *grid, QKeyEvent *event);
    bool CorrectionCoefsStringGridKeyPress(QTableWidget *grid, QKeyEvent *event);
    bool CorrectionCoefsStringGridKeyUp(QTableWidget *grid, QKeyEvent *event);
    void CorrectionCoefsStringGridSetEditText(QTableWidget *grid, int row, int column, const QString &text);
    void SaveCalibrCoefsGridToFactoryFlashLMDButtonClick();
    void RefreshCalibrCoefsGridFromFactoryFlashLMDButtonClick();
    void ResetCalibrCoefsGridInUserFlashLMDButtonClick();

    // ---- Reference-instrument panel (hidden) ----
    void GeneratorLMDEditChange(QLineEdit *edit);

    // True when the key is dropped.
    bool GeneratorLMDEditKeyPress(QLineEdit *edit, QKeyEvent *event);
    void GeneratorLMDEditExit(QLineEdit *edit);
    void GeneratorChannelStateLMDRadioGroupChange();
    void AcDcVoltmeterModeLMDRadioGroupChange();
    void AcFilterVoltmeterLMDComboBoxChange();

    // ---- Receivers of the run's frames: panels' display, recording switch, broker publisher ----
    TFrameFanOut FrameFanOut{this};
    std::unique_ptr<ReadingsDisplay> Display;
    RecordingSwitch *Recording = nullptr;
    void RecordReadingsMenuItemClick(bool checked);
    std::unique_ptr<SensorDescriptions> SensorSetup;

    // ---- Chart window "Графики": made when first opened, shown and hidden by a checkable
    // pop-up menu item and Ctrl+G, its geometry and choices in a section of its own ----
    QAction *ChartWindowMenuItem = nullptr;
    TChartWindow *ChartWindow = nullptr;
    bool ChartWindowReceiving = false; // a receiver of the frames since its first opening
    void SetupChartWindow();
    void ChartWindowMenuItemClick(bool checked);
    void ChartWindowVisibilityChanged(bool shown);
    void ChartSignalChannelChanged(int channel);
    // Where the chart window joins the frame fan-out and asks for its channel's signal.
    void ChartFrameHookUp();
    // Closes the chart window with the main window, its settings saved.
    void CloseChartWindow();
    void SaveChartSettings();
    // Publishing to an MQTT broker when the settings file names one: the pop-up menu's switch
    // and the publisher, a frame receiver of its own.
    std::unique_ptr<BrokerSwitch> Broker;

    // Controls made in code and the construction state that only the window reads.
    QButtonGroup *GeneratorChannelStateGroup = nullptr;
    QButtonGroup *AcDcVoltmeterModeGroup = nullptr;
    QFileDialog *OpenFileLMDOpenDialog = nullptr;
    QFileDialog *SaveFileLMDSaveDialog = nullptr;
    int ThreadPageIndex = 0;
    bool HintWindowFound = false;
    std::array<double, 2> InputRanges{};
    std::array<double, 8> SingleChannelRates{};
    std::array<double, 6> SupplyCurrents{};

    // Compensation: bit c set for every enabled channel c; the button's text colour by state.
    std::uint32_t EnabledChannelMask() const;
    void SetCompensationColor(bool on);

    // Construction.
    void BuildValueTables();
    void FillValueBoxes();
    void CreateChannelFrames();
    void ConnectHandlers();
    void SetupPopupMenu();
    void SetupHints();
    void SetInitialTexts();
    void StyleControls();
    void ApplyLayoutRules();
    void LayoutNow();
    bool ChannelAreaNeedsScrollBar() const;
    void FixDecimalSeparator();
    void ApplicationStateChanged(Qt::ApplicationState state);

    // Start-up stages.
    void StartupShow();
    void StartupResize();

    // Controller.
    void OnStartInitDevicesThread(int mode, int readStored);
    void OnStartMainThread();
    void InitAndConfigThreadTerminated();
    void MainThreadTerminated();
    void WaitForWorkers();

    // Close steps that need the settings file and the module.
    void SaveSettingsOnClose();
    void DeleteSettingsFile();
    void PopupMenuRequested(QWidget *source, const QPoint &pos);

    // False when the control has no hint of its own and its parent's hint applies.
    bool ShowHint(QWidget *control, const QPoint &cursorPos);

    // Channel controls and entry boxes: bindings, and the search that confirms an entry.
    void SetupChannelControls();
    void SetupEntryBoxes();
    QComboBox *EntryBoxOf(QObject *sender) const;
    bool FindNearest(QComboBox *box, EntryRules::ConfirmPath path, const QString &caption);

    // ---- Correction-coefficient page and reference-instrument panel ----
    void SetupCoefficientTables();
    void SetupReferencePanel();
    int CoefsGridIndex(const QTableWidget *grid) const;
    void SetCoefsGridEditing(QTableWidget *grid, bool on);
    void OpenCoefsEditor(QTableWidget *grid);
    void SetCoefsCellText(QTableWidget *grid, int row, int column, const QString &text);

    // A key that reached a table or its in-place editor; true when it is consumed.
    bool CorrectionCoefsStringGridKey(QTableWidget *grid, QKeyEvent *event);

    // Enter in a generator field; the failure's message, empty on success.
    QString GeneratorEnter(QLineEdit *edit);

    // ---- Receivers of the frames ----
    void SetupFrameReceivers();

    // The module indicator after a run's set-up and at its end: a run may close the module
    // when it cannot open it again after a lost connection, and open it again later.
    void ShowModuleOpenState();
    QString ShownModuleName;

    QString settingsPathOverride;
    bool DiscoveryCursorOverridden = false;
    QTimer hintReshowTimer;
    QPointer<QWidget> hintControl;
    QPoint hintCursor;
};
