// Construction of the main window: value tables, channel panels, initial texts, bindings.
#include "QVXMMainForm.h"

#include "BrokerSwitch.h"
#include "ChartSwitch.h"
#include "CoefficientPage.h"
#include "DecimalSeparator.h"
#include "EntryColors.h"
#include "HandlerBusyGuard.h"
#include "IniFile.h"
#include "LedIndicator.h"
#include "QVXMAdcChannelPanel.h"
#include "RateCurrentEntry.h"
#include "ReadingsDisplay.h"
#include "ReferencePanel.h"
#include "RecordingSwitch.h"
#include "SensorDescriptions.h"
#include "SettingsLocation.h"
#include "ValueTables.h"
#include "Waiting.h"
#include "WindowHints.h"
#include "WorkerController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QIcon>
#include <QMenu>

#include <utility>

// The icon lives in this library's resources, which a static library registers by hand.
static void RegisterIconResource()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why it sits in a file-scope
    // function and not in the anonymous namespace below.
    Q_INIT_RESOURCE(QVXM_Metr);
}

namespace {

// Text colour of an enabled control; a disabled one keeps the style's greyed text.
void SetTextColor(QWidget *widget, QPalette::ColorRole role, const QColor &color)
{
    // Disabled widgets are not touched, as in the channel panel's caption helper.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Active, role, color);
    palette.setColor(QPalette::Inactive, role, color);
    widget->setPalette(palette);
}

// N comes from the array type, so the open list shows every value without scrolling.
template <std::size_t N> void FillBox(QComboBox *box, const std::array<double, N> &values, QString (*itemText)(double))
{
    box->clear();
    for (double value : values)
        box->addItem(itemText(value));
    box->setMaxVisibleItems(int(N));
    box->setCurrentIndex(-1); // filling a list selects nothing
}

} // namespace

// Uses the given settings path and turns startup discovery on.
TMainForm::TMainForm(QWidget *parent, const QString &settingsPath) : TMainForm(parent, Options{settingsPath, true}) {}

// The controller is created in the initialiser list, before ui.setupUi, and holds references to
// this window, ui and ModuleContext.
TMainForm::TMainForm(QWidget *parent, const Options &options)
    : QWidget(parent), Controller(new WorkerController(*this, ui, ModuleContext, options.StartupDiscovery)),
      HandlerBusy(Controller->FHandlerBusy), ShortCutHookEnabled(Controller->FShortCutHookEnabled),
      SettingsPathOverride(options.SettingsPath)
{
    ui.setupUi(this);

    HandlerBusy = false;
    // The startup stage is 0 while the window is being built and becomes 1 on the last line of the
    // constructor.
    Controller->FStartupStage = 0;
    ModuleContext.SelectedCrate = 0xFFFF;

    // The hint helper picks out every channel's voltage field. Slots that CreateChannelFrames has
    // not filled yet are skipped by the null check.
    Hints = new WindowHints(*this, [this](const QWidget *field) {
        for (const TQvxmAdcChannelFrame *frame : ChannelFrames)
            if (frame && frame->Value1LMDEdit == field)
                return true;
        return false;
    });
    // The resource must be registered before the ":/APPL_ICON" path can be loaded.
    RegisterIconResource();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/APPL_ICON")));
    // Installed for the whole application and removed first thing in the destructor.
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &TMainForm::ApplicationStateChanged);

    SetInitialTexts();

    FixDecimalSeparator();
    ModuleContext.InitDevicesThreadRunning = false;
    ModuleContext.MainThreadRunning = false;
    ModuleContext.MultimeterStopped = true;
    Controller->FThreadPages = {ui.MultimeterLMDTabSheet};
    {
        // Everything that fills, selects or connects controls runs inside this hold on
        // HandlerBusy, which ends at the closing brace before the startup stage becomes 1.
        HandlerBusyHold hold(HandlerBusy);

        StyleControls();
        ui.ComputationModeLabLMDLabel->setText(QStringLiteral("---"));
        ui.AmplitudeTypeLabLMDLabel->setText(QStringLiteral("---"));
        ui.SingleChannelAdcRateComboBox->setCurrentIndex(-1);
        ui.MultiChannelAdcRateComboBox->setCurrentIndex(-1);
        ui.AcquisitionTimeLMDLabel->setText(QStringLiteral("-----"));

        FillValueBoxes();
        ui.AllChannelsLMDCheckBox->setCheckState(Qt::Unchecked);
        ui.CommonInputRangeLMDComboBox->setCurrentIndex(-1);
        ui.CommonComputationMethodLMDComboBox->setCurrentIndex(-1);

        // Order matters: the frames must exist before handlers and channel controls are wired,
        // Entry needs the controller, and ReferencePanel is handed *Entry, so it comes after it.
        CreateChannelFrames();
        ConnectHandlers();
        SetupChannelControls();
        Entry = new RateCurrentEntry(*this, ui, *Controller, HandlerBusy, ModuleContext);
        SetupPopupMenu();
        SetupFrameReceivers();
        SetupChartWindow();
        Coefficients = new CoefficientPage(*this, ui);
        Reference = new ReferencePanel(*this, ui, *Controller, HandlerBusy, *Entry);

        ui.MainLMDPageControl->setCurrentIndex(0);
        ApplyLayoutRules();
    }
    Controller->FStartupStage = 1;
}

TMainForm::~TMainForm()
{
    // Teardown order: stop window-wide event filtering, wait for the worker threads, delete the
    // recorder while its receivers still exist, and finally give the module back.
    qApp->removeEventFilter(this);
    Controller->WaitForWorkers();
    // Its recorder leaves the receivers while they still exist, and writes what it has queued.
    delete std::exchange(Recording, nullptr);
    // A window that was destroyed without being closed still gives its module back.
    ModuleContext.CloseModuleIfOpen();
}

void TMainForm::SetWaitingPanel(TWaitingPanel *panel)
{
    WaitingPanel = panel;
}

TMainForm::SettingsValues TMainForm::Settings() const
{
    // The last field is true exactly when a settings file object exists.
    return {CalcMethod, AmplitudeType, MaxAcqTime, Precisions, SettingsFile != nullptr};
}

QString TMainForm::SettingsPath() const
{
    // An override from Options wins; an empty one falls back to the program's usual settings path.
    if (!SettingsPathOverride.isEmpty())
        return SettingsPathOverride;
    return ProgramSettingsFilePath();
}

void TMainForm::SetInitialTexts()
{
    // Placeholder texts shown until the module's real data is read.
    ui.ModuleSerialNumberLMDLabel->setText(QStringLiteral("????????"));
    ui.ModuleFirmwareVersionLMDLabel->setText(QStringLiteral("??.??.??.??"));
    ui.ModuleStatusLed->setToolTip(QStringLiteral("Статус модуля -> ???"));
    ui.GeneratorStatusLed->setToolTip(QStringLiteral("Статус генератора -> ???"));
    ui.VoltmeterStatusLed->setToolTip(QStringLiteral("Статус мультиметра -> ???"));
    ui.StartMultimeterLMDSpeedButton->setCaption(ui.StartMultimeterLMDSpeedButton->text());
    ui.QvxCrateStatusLed->setAccessibleName(QStringLiteral("Статус QVX крейта"));
    ui.ModuleStatusLed->setAccessibleName(QStringLiteral("Статус модуля"));
    for (LedIndicator *led : {ui.QvxCrateStatusLed, ui.ModuleStatusLed})
        led->setStateText(QStringLiteral("неизвестен"));
    InitialCaption = QStringLiteral("QVXM_metr - ?.?.?");
}

void TMainForm::StyleControls()
{
    const QColor navy(0, 0, 128);
    SetTextColor(ui.FindDeviceLMDButton, QPalette::ButtonText, navy);
    SetTextColor(ui.SaveSettingsButton, QPalette::ButtonText, navy);
    ui.StartMultimeterLMDSpeedButton->setCaptionColor(QColor(0, 128, 0));
    ui.CompensationLMDSpeedButton->setCaptionColor(QColor(128, 0, 128));

    for (QLabel *field : {ui.VoltmeterValueLMDLabel, ui.VoltmeterRefValueLMDLabel}) {
        QPalette palette = field->palette();
        palette.setColor(QPalette::Window, Qt::black);
        palette.setColor(QPalette::WindowText, QColor(0, 255, 0));
        field->setPalette(palette);
    }
    for (QWidget *entry : std::initializer_list<QWidget *>{
             ui.SignalAmpltudeGeneratorLMDEdit, ui.SignalFrequencyGeneratorLMDEdit, ui.SingleChannelAdcRateComboBox,
             ui.MultiChannelAdcRateComboBox, ui.CurrentValueLMDComboBox})
        EntryColors::SetTextColor(entry, EntryColors::Confirmed);

    // Both file dialogs are created once, owned by the window and reused on each open or save.
    OpenFileLMDOpenDialog = new QFileDialog(this);
    OpenFileLMDOpenDialog->setObjectName(QStringLiteral("OpenFileLMDOpenDialog"));
    OpenFileLMDOpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
    OpenFileLMDOpenDialog->setFileMode(QFileDialog::ExistingFile);
    SaveFileLMDSaveDialog = new QFileDialog(this);
    SaveFileLMDSaveDialog->setObjectName(QStringLiteral("SaveFileLMDSaveDialog"));
    SaveFileLMDSaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    for (QFileDialog *dialog : {OpenFileLMDOpenDialog, SaveFileLMDSaveDialog}) {
        // The *.cfg filter comes first, so it is the one selected by default; the "cfg" suffix is
        // added when a file name is typed without one.
        dialog->setNameFilter(QStringLiteral("Настройки поверки (*.cfg);;Все файлы (*)"));
        dialog->setDefaultSuffix(QStringLiteral("cfg"));
    }

    ui.VerificationTextBox->gutter()->setObjectName(QStringLiteral("VerificationTextBoxGutter"));
    // Only the policy is set here; ConnectHandlers connects the gutter's menu request later.
    ui.VerificationTextBox->gutter()->setContextMenuPolicy(Qt::CustomContextMenu);
}

void TMainForm::FillValueBoxes()
{
    FillBox(ui.CommonInputRangeLMDComboBox, ValueTables::InputRanges, &ValueTables::CommonRangeItemText);
    FillBox(ui.SingleChannelAdcRateComboBox, ValueTables::SingleChannelRates, &ValueTables::RateItemText);
    FillBox(ui.MultiChannelAdcRateComboBox, ValueTables::MultiChannelRates, &ValueTables::RateItemText);
    FillBox(ui.CurrentValueLMDComboBox, ValueTables::SupplyCurrents, &ValueTables::CurrentItemText);
}

void TMainForm::CreateChannelFrames()
{
    // Sixteen panels are numbered column by column, i = column * 8 + row; column 1, row 3 gives
    // channel 11.
    for (int column = 0; column < 2; ++column) {
        for (int row = 0; row < 8; ++row) {
            const int i = column * 8 + row;
            auto *frame =
                new TQvxmAdcChannelFrame(ui.AdcIndividualParsLMDSimplePanel, int(ValueTables::InputRanges.size()),
                                         ValueTables::InputRanges.data(), std::uint16_t(i));
            ChannelFrames[i] = frame;
            frame->setObjectName(ValueTables::ChannelFrameName(i));

            // Each frame's size is the inner panel's offset plus its size. An inner panel at (2,
            // 2) sized 100 x 40 gives a 102 x 42 frame; channel 11 then sits at x = 102 * 1 + 1 =
            // 103 and y = 42 * 3 + 2 = 128.
            const QRect inner = frame->QvxmAdcChannelLMDSimplePanel->geometry();
            const int width = inner.x() + inner.width();
            const int height = inner.y() + inner.height();
            frame->setGeometry(width * column + 1, height * row + 2, width, height);

            frame->ShowValueFields(true);

            // Each lambda captures its own frame, so the shared handlers receive the widget of the
            // channel that changed.
            connect(frame->ChannelNumberLMDCheckBox, &QCheckBox::stateChanged, this,
                    [this, frame] { EnaChannelLMDCheckBoxChange(frame->ChannelNumberLMDCheckBox); });
            connect(frame->InputRangeLMDComboBox, &QComboBox::currentIndexChanged, this,
                    [this, frame] { InputRangeLMDComboBoxChange(frame->InputRangeLMDComboBox); });
            connect(frame->ComputationMethodLMDComboBox, &QComboBox::currentIndexChanged, this,
                    [this, frame] { ComputationMethodLMDComboBoxChange(frame->ComputationMethodLMDComboBox); });

            // The panel is disabled and reset before setVisible(true) undoes the hiding done by
            // its constructor.
            frame->DisablePanel();
            ResetChannelFrame(i);
            frame->setVisible(true);
        }
    }
}

void TMainForm::ConnectHandlers()
{
    // Both start buttons lead to the same controller slot.
    connect(ui.StartMultimeterLMDSpeedButton, &QPushButton::clicked, Controller,
            &WorkerController::StartMultimeterLMDSpeedButtonClick);
    connect(ui.StartVerificationLMDSpeedButton, &QPushButton::clicked, Controller,
            &WorkerController::StartMultimeterLMDSpeedButtonClick);
    connect(ui.FindDeviceLMDButton, &QPushButton::clicked, this, &TMainForm::FindDeviceLMDButtonClick);
    connect(ui.CompensationLMDSpeedButton, &QPushButton::clicked, this, &TMainForm::CompensationLMDSpeedButtonClick);
    // Only the operator's choice counts; the discovery steps fill and select without a change.
    connect(ui.QvxCratesComboBox, &QComboBox::activated, this, &TMainForm::QvxCratesComboBoxChange);
    connect(ui.ModulesComboBox, &QComboBox::activated, this, &TMainForm::ModulesComboBoxChange);
    connect(ui.SaveSettingsButton, &QPushButton::clicked, this, &TMainForm::SaveSettingsButtonClick);
    connect(ui.AutoSaveSettingsLMDCheckBox, &QCheckBox::toggled, this, &TMainForm::AutoSaveSettingsLMDCheckBoxChange);
    connect(ui.CfgFileNameEdit, &QLineEdit::textChanged, this, &TMainForm::CfgFileNameEditChange);
    connect(ui.VerifySplitter, &QSplitter::splitterMoved, this, &TMainForm::VerifySplitterMoved);
    // Tab bar events now reach this window's eventFilter.
    ui.MainLMDPageControl->tabBar()->installEventFilter(this);

    // The window itself, the three coefficient grids and the text gutter all open the same popup
    // menu at the click point.
    for (QWidget *source :
         std::initializer_list<QWidget *>{this, ui.AdcCoefsStringGrid, ui.DacCoefsStringGrid, ui.CurrentCoefsStringGrid,
                                          ui.VerificationTextBox->gutter()}) {
        source->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(source, &QWidget::customContextMenuRequested, this,
                [this, source](const QPoint &pos) { PopupMenuRequested(source, pos); });
    }
}

void TMainForm::SetupPopupMenu()
{
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PopupMenu->setToolTipsVisible(true);
    PopupMenu->addAction(ui.RebootDeviceMenuItem);
    // The reboot item is the menu's default action.
    PopupMenu->setDefaultAction(ui.RebootDeviceMenuItem);
    PopupMenu->addSeparator()->setObjectName(QStringLiteral("BreakLine1"));
    PopupMenu->addAction(ui.SaveDefaultSettings);
    PopupMenu->addAction(ui.SaveCurrentSettings);
    PopupMenu->addSeparator()->setObjectName(QStringLiteral("BreakLine2"));
    PopupMenu->addAction(ui.AboutProgram);
    PopupMenu->addSeparator()->setObjectName(QStringLiteral("BreakLine3"));
    PopupMenu->addAction(ui.ApplicationExit);
    // The short-cuts work with the menu closed, anywhere in the window.
    for (QAction *action : {ui.RebootDeviceMenuItem, ui.SaveDefaultSettings, ui.SaveCurrentSettings, ui.AboutProgram,
                            ui.ApplicationExit}) {
        // Adding each action to the window is what keeps its shortcut live while the popup menu is
        // closed.
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    connect(ui.SaveDefaultSettings, &QAction::triggered, this, &TMainForm::SaveDefaultSettingsClick);
    connect(ui.SaveCurrentSettings, &QAction::triggered, this, &TMainForm::SaveCurrentSettingsClick);
    connect(ui.ApplicationExit, &QAction::triggered, Controller, &WorkerController::ApplicationExitClick);
}

void TMainForm::PopupMenuRequested(QWidget *source, const QPoint &pos)
{
    // pos is in the source widget's coordinates, so it is mapped to the screen before the menu
    // opens.
    PopupMenu->popup(source->mapToGlobal(pos));
}

bool TMainForm::event(QEvent *event)
{
    // The type is cast to int so the program's own message numbers can serve as case labels.
    switch (int(event->type())) {
    case MSG_START_INIT_DEVICES_THREAD: {
        const auto *message = static_cast<TMainFormMessage *>(event);
        // The message carries the mode in WParam and the read-stored flag in LParam.
        Controller->OnStartInitDevicesThread(int(message->WParam), int(message->LParam));
        return true;
    }
    case MSG_START_MAIN_THREAD:
        Controller->OnStartMainThread();
        return true;
    case MSG_COMBOBOX_CHANGE_TEXT: {
        const auto *message = static_cast<TMainFormMessage *>(event);
        // WParam carries the address of the combo box whose text changed.
        Entry->OnComboBoxChangeText(reinterpret_cast<QObject *>(message->WParam), message->LParam);
        return true;
    }
    default:
        return QWidget::event(event);
    }
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // The chart window is closed first, whatever the busy state.
    Charts->CloseChartWindow();
    // If the guard is not acquired, the window still closes, but without saving settings, deleting
    // the settings file or running the controller's close steps.
    HandlerBusyGuard guard(HandlerBusy);
    if (guard) {
        if (ui.AutoSaveSettingsLMDCheckBox->isChecked())
            SaveSettingsOnClose();
        // The settings are saved before the settings file object is deleted.
        DeleteSettingsFile();
        Controller->CloseSteps();
    }
    event->accept();
}

// Each of these three only forwards to the controller, which owns the worker threads.
void TMainForm::StartInitDevicesThread(int mode, bool readStored)
{
    Controller->StartInitDevicesThread(mode, readStored);
}

void TMainForm::StartThread()
{
    Controller->StartThread();
}

void TMainForm::StopThread()
{
    Controller->StopThread();
}
