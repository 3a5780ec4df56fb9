// The reference-instrument panel: the signal generator's entry fields, normalised on Enter, and
// the multimeter's mode and filter. No instrument is connected; only the controls change.
#include "QVXMMainForm.h"

#include "CorrectionCoefficients.h"
#include "EntryColors.h"
#include "EventHook.h"
#include "GeneratorEntry.h"
#include "HandlerBusyGuard.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>

#include <exception>

// One hook serves both generator edits. It swallows a key only when GeneratorLMDEditKeyPress asks
// for it, and losing focus only deselects. Each radio group reacts only to the button that becomes
// checked, so a switch from one button to another runs its handler once.
void TMainForm::SetupReferencePanel()
{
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
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { GeneratorLMDEditChange(edit); });
    }
    connect(GeneratorChannelStateGroup, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            GeneratorChannelStateLMDRadioGroupChange();
    });
    connect(AcDcVoltmeterModeGroup, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            AcDcVoltmeterModeLMDRadioGroupChange();
    });
    connect(ui.AcFilterVoltmeterLMDComboBox, &QComboBox::activated, this,
            &TMainForm::AcFilterVoltmeterLMDComboBoxChange);
}

// Both generator fields must show the confirmed colour before the start may count them as valid.
bool TMainForm::GeneratorFieldsConfirmed() const
{
    return EntryColors::IsConfirmed(ui.SignalAmpltudeGeneratorLMDEdit)
        && EntryColors::IsConfirmed(ui.SignalFrequencyGeneratorLMDEdit);
}

void TMainForm::GeneratorLMDEditChange(QLineEdit *edit)
{
    HandlerBusyGuard guard(HandlerBusy);
    if (!guard)
        return;
    // Only the first edit after a confirmation does work here: it stops the run, marks the field
    // unconfirmed and disables Start, and later keystrokes find the colour already set. The
    // setText calls in GeneratorEnter run while the busy flag is held, so the guard above skips
    // them and the confirmed colour set afterwards stays.
    if (EntryColors::TextColor(edit) != EntryColors::Unconfirmed) {
        StopThread();
        EntryColors::SetTextColor(edit, EntryColors::Unconfirmed);
        ui.StartMultimeterLMDSpeedButton->setEnabled(false);
    }
}

// A return of true drops the key. Digits always pass, with the guard released on return. Enter is
// always dropped, because drop starts as true, and it normalises the fields. Any other typed
// character is dropped unless IsNumberEntryChar accepts it: "x" is dropped, while an accepted
// character passes.
bool TMainForm::GeneratorLMDEditKeyPress(QLineEdit *edit, QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const QString text = event->text();
    // Keys that type nothing only move the caret.
    if (!enter && text.isEmpty())
        return false;
    if (HandlerBusy)
        return false;

    bool drop = true;
    QString failure;
    {
        HandlerBusyGuard guard(HandlerBusy);
        const QChar typed = text.isEmpty() ? QChar() : text.front();
        if (typed >= QLatin1Char('0') && typed <= QLatin1Char('9'))
            return false;
        FixDecimalSeparator();
        if (enter)
            failure = GeneratorEnter(edit);
        else
            drop = !IsNumberEntryChar(typed);
    }
    // The busy flag is clear while the operator reads the message.
    if (!failure.isEmpty())
        QMessageBox::information(this, QStringLiteral("Ошибка GeneratorLMDEditKeyPress()!!!"), failure);
    return drop;
}

// Failures come back as text instead of being shown, so the caller can show them after the busy
// flag is released. Both fields go through Normalise together with InputRanges[1]. Only the edited
// field turns confirmed, and a text is rewritten only where the normalised one differs.
QString TMainForm::GeneratorEnter(QLineEdit *edit)
{
    try {
        StopThread();
        QLineEdit *amplitude = ui.SignalAmpltudeGeneratorLMDEdit;
        QLineEdit *frequency = ui.SignalFrequencyGeneratorLMDEdit;
        const auto field = edit == frequency ? GeneratorEntry::Field::Frequency : GeneratorEntry::Field::Amplitude;
        const GeneratorEntry::Result result =
            GeneratorEntry::Normalise(field, amplitude->text(), frequency->text(), InputRanges[1]);
        if (!result.Converted)
            return QStringLiteral("Обнаружена ошибка преобразования строки в число.");
        // When the entry decides between a DC and an AC signal, the amplitude caption follows it,
        // and compensation can be used only for a DC signal.
        if (result.DcSignal) {
            ui.SignalAmpltudeGeneratorLabLMDLabel->setText(GeneratorEntry::AmplitudeCaption(*result.DcSignal));
            ui.CompensationLMDSpeedButton->setEnabled(*result.DcSignal);
        }
        if (frequency->text() != result.Frequency)
            frequency->setText(result.Frequency);
        if (amplitude->text() != result.Amplitude)
            amplitude->setText(result.Amplitude);
        EntryColors::SetTextColor(edit, EntryColors::Confirmed);
        UpdateStartButton();
        return QString();
    } catch (const std::exception &) {
        return QStringLiteral("Обнаружена неустранимая ошибка!");
    }
}

void TMainForm::GeneratorLMDEditExit(QLineEdit *edit)
{
    edit->deselect();
}

void TMainForm::GeneratorChannelStateLMDRadioGroupChange()
{
    // No generator is connected, so the chosen output state goes nowhere.
}

void TMainForm::AcDcVoltmeterModeLMDRadioGroupChange()
{
    HandlerBusyGuard guard(HandlerBusy);
    if (!guard)
        return;
    StopThread();
    const int mode = AcDcVoltmeterModeGroup->checkedId();
    // Checked id 2 disables all four voltmeter readings, and the filter box works only for id 1.
    // For example, id 0 keeps the readings enabled and the filter disabled.
    const bool readings = mode != 2;
    for (QWidget *reading :
         std::initializer_list<QWidget *>{ui.VoltmeterValueLMDLabel, ui.VoltmeterValueLabLMDLabel,
                                          ui.VoltmeterRefValueLMDLabel, ui.VoltmeterRefValueLabLMDLabel})
        reading->setEnabled(readings);
    ui.AcFilterVoltmeterLMDComboBox->setEnabled(mode == 1);
}

void TMainForm::AcFilterVoltmeterLMDComboBoxChange()
{
    HandlerBusyGuard guard(HandlerBusy);
    if (!guard)
        return;
    // The chosen filter goes to no instrument; a running measurement still stops as for any setting.
    StopThread();
}
