// The reference-instrument panel: the signal generator's entry fields, normalised on Enter, and
// the multimeter's mode and filter. No instrument is connected; only the controls change.
#include "ReferencePanel.h"

#include "CorrectionCoefficients.h"
#include "DecimalSeparator.h"
#include "EntryColors.h"
#include "EventHook.h"
#include "GeneratorEntry.h"
#include "HandlerBusyGuard.h"
#include "RateCurrentEntry.h"
#include "ValueTables.h"
#include "WorkerController.h"
#include "ui_QVXMMainForm.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>

#include <exception>

// Keeps references to the window, its busy flag, the controller and the rate/current entry, so all
// of them must outlive the panel; the window owns the panel as its QObject parent.
ReferencePanel::ReferencePanel(QWidget &window, Ui::MainForm &controls, WorkerController &controller, bool &handlerBusy,
                               RateCurrentEntry &entry)
    : QObject(&window), Window(window), ui(controls), Controller(controller), HandlerBusy(handlerBusy), Entry(entry)
{
    setObjectName(QStringLiteral("ReferencePanel"));
    // The handlers read these ids back: 0 is on and 1 is off for the generator channel; for the
    // voltmeter 0 is DC, 1 is AC and 2 is off.
    GeneratorChannelStateGroup = new QButtonGroup(this);
    GeneratorChannelStateGroup->addButton(ui.GeneratorChannelStateOnRadioButton, 0);
    GeneratorChannelStateGroup->addButton(ui.GeneratorChannelStateOffRadioButton, 1);
    AcDcVoltmeterModeGroup = new QButtonGroup(this);
    AcDcVoltmeterModeGroup->addButton(ui.AcDcVoltmeterModeDcRadioButton, 0);
    AcDcVoltmeterModeGroup->addButton(ui.AcDcVoltmeterModeAcRadioButton, 1);
    AcDcVoltmeterModeGroup->addButton(ui.AcDcVoltmeterModeOffRadioButton, 2);
    // Index -1 leaves the filter box showing no choice until the operator picks one.
    ui.AcFilterVoltmeterLMDComboBox->setCurrentIndex(-1);

    // One hook serves both generator fields. A key press returns the handler's drop decision, and
    // focus loss deselects the text but lets the event go on. Every other event passes.
    auto *hook = new EventHook(this, [this](QObject *watched, QEvent *event) {
        auto *edit = qobject_cast<QLineEdit *>(watched);
        if (!edit)
            return false;
        if (event->type() == QEvent::KeyPress)
            return GeneratorLMDEditKeyPress(edit, static_cast<QKeyEvent *>(event));
        if (event->type() == QEvent::FocusOut)
            GeneratorLMDEditExit(edit);
        return false;
    });
    for (QLineEdit *edit : {ui.SignalAmpltudeGeneratorLMDEdit, ui.SignalFrequencyGeneratorLMDEdit}) {
        edit->installEventFilter(hook);
        // Capturing the edit lets one handler tell the two fields apart.
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { GeneratorLMDEditChange(edit); });
    }
    // idToggled fires for the button losing its check as well as for the one gaining it. Reacting
    // only to checked runs the handler once per change.
    connect(GeneratorChannelStateGroup, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            GeneratorChannelStateLMDRadioGroupChange();
    });
    connect(AcDcVoltmeterModeGroup, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            AcDcVoltmeterModeLMDRadioGroupChange();
    });
    // activated fires only on the operator's choice, not on a change made in code such as the -1
    // above.
    connect(ui.AcFilterVoltmeterLMDComboBox, &QComboBox::activated, this,
            &ReferencePanel::AcFilterVoltmeterLMDComboBoxChange);
}

bool ReferencePanel::GeneratorFieldsConfirmed() const
{
    return EntryColors::IsConfirmed(ui.SignalAmpltudeGeneratorLMDEdit)
        && EntryColors::IsConfirmed(ui.SignalFrequencyGeneratorLMDEdit);
}

void ReferencePanel::GeneratorLMDEditChange(QLineEdit *edit)
{
    // GeneratorEnter holds the busy flag while it rewrites a field, so this guard fails then and
    // the normalised text stays confirmed.
    HandlerBusyGuard guard(HandlerBusy);
    if (!guard)
        return;
    // Text that is already unconfirmed is left alone, so the measurement is stopped only on the
    // first edit after confirmation.
    if (EntryColors::TextColor(edit) != EntryColors::Unconfirmed) {
        Controller.StopThread();
        EntryColors::SetTextColor(edit, EntryColors::Unconfirmed);
        ui.StartMultimeterLMDSpeedButton->setEnabled(false);
    }
}

bool ReferencePanel::GeneratorLMDEditKeyPress(QLineEdit *edit, QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const QString text = event->text();
    // Keys that type nothing only move the caret.
    if (!enter && text.isEmpty())
        return false;
    // While another handler runs, the key goes through unfiltered.
    if (HandlerBusy)
        return false;

    // Enter keeps this value and is dropped, so the field itself never sees it.
    bool drop = true;
    QString failure;
    {
        HandlerBusyGuard guard(HandlerBusy);
        const QChar typed = text.isEmpty() ? QChar() : text.front();
        // Digits always pass; returning here still releases the guard when the block is left.
        if (typed >= QLatin1Char('0') && typed <= QLatin1Char('9'))
            return false;
        // Runs for Enter and for every other typed character before the decision is made.
        FixDecimalSeparator();
        if (enter)
            failure = GeneratorEnter(edit);
        else
            drop = !IsNumberEntryChar(typed);
    }
    // The busy flag is clear while the operator reads the message.
    if (!failure.isEmpty())
        QMessageBox::information(&Window, QStringLiteral("Ошибка GeneratorLMDEditKeyPress()!!!"), failure);
    // True drops the key.
    return drop;
}

QString ReferencePanel::GeneratorEnter(QLineEdit *edit)
{
    try {
        // The measurement is stopped first, so it stays stopped even when the conversion below
        // fails.
        Controller.StopThread();
        QLineEdit *amplitude = ui.SignalAmpltudeGeneratorLMDEdit;
        QLineEdit *frequency = ui.SignalFrequencyGeneratorLMDEdit;
        // Any field that is not the frequency field is treated as the amplitude.
        const auto field = edit == frequency ? GeneratorEntry::Field::Frequency : GeneratorEntry::Field::Amplitude;
        const GeneratorEntry::Result result =
            GeneratorEntry::Normalise(field, amplitude->text(), frequency->text(), ValueTables::InputRanges[1]);
        if (!result.Converted)
            return QStringLiteral("Обнаружена ошибка преобразования строки в число.");
        // The caption and the compensation button change only when the result says whether the
        // signal is DC; the button is enabled only for DC.
        if (result.DcSignal) {
            ui.SignalAmpltudeGeneratorLabLMDLabel->setText(GeneratorEntry::AmplitudeCaption(*result.DcSignal));
            ui.CompensationLMDSpeedButton->setEnabled(*result.DcSignal);
        }
        // A field already in normal form is not rewritten.
        if (frequency->text() != result.Frequency)
            frequency->setText(result.Frequency);
        if (amplitude->text() != result.Amplitude)
            amplitude->setText(result.Amplitude);
        // Only the field where Enter was pressed turns confirmed; UpdateStartButton then re-checks
        // the START button.
        EntryColors::SetTextColor(edit, EntryColors::Confirmed);
        Entry.UpdateStartButton();
        return QString();
    } catch (const std::exception &) {
        return QStringLiteral("Обнаружена неустранимая ошибка!");
    }
}

void ReferencePanel::GeneratorLMDEditExit(QLineEdit *edit)
{
    edit->deselect();
}

void ReferencePanel::GeneratorChannelStateLMDRadioGroupChange()
{
    // No generator is connected, so the chosen output state goes nowhere.
}

void ReferencePanel::AcDcVoltmeterModeLMDRadioGroupChange()
{
    HandlerBusyGuard guard(HandlerBusy);
    if (!guard)
        return;
    Controller.StopThread();
    const int mode = AcDcVoltmeterModeGroup->checkedId();
    // Example: DC (id 0) enables the four reading labels and disables the filter; AC (1) enables
    // both; off (2) disables both.
    const bool readings = mode != 2;
    for (QWidget *reading :
         std::initializer_list<QWidget *>{ui.VoltmeterValueLMDLabel, ui.VoltmeterValueLabLMDLabel,
                                          ui.VoltmeterRefValueLMDLabel, ui.VoltmeterRefValueLabLMDLabel})
        reading->setEnabled(readings);
    ui.AcFilterVoltmeterLMDComboBox->setEnabled(mode == 1);
}

void ReferencePanel::AcFilterVoltmeterLMDComboBoxChange()
{
    HandlerBusyGuard guard(HandlerBusy);
    if (!guard)
        return;
    // The chosen filter goes to no instrument; a running measurement still stops as for any setting.
    Controller.StopThread();
}
