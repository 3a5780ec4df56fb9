// Group and per-channel controls: switching channels, ranges and methods singly or all at once,
// the value fields each channel shows, and the rate selector that fits the enabled channels.
#include "QVXMMainForm.h"

#include "CaptionAboveCheckBox.h"
#include "HandlerBusyGuard.h"
#include "QVXMAdcChannelPanel.h"
#include "RateCurrentEntry.h"

#include <QMessageBox>

namespace {

// Captions of the two value fields when a channel measures by method 1.
const QString VoltageCaption = QStringLiteral("Напряжение, мВ");
const QString FrequencyCaption = QStringLiteral("Частота, кГц");

QString EmptyValue()
{
    return QString::fromLatin1(NoValueText);
}

// After a method change an AC channel shows a frequency only when the spectrum gives one.
void ApplyMethodRule(TQvxmAdcChannelFrame *frame, const QString &calcMethod)
{
    switch (frame->ComputationMethodLMDComboBox->currentIndex()) {
    case 0:
        frame->ShowValueFields(false);
        break;
    case 1: {
        frame->Value1LMDEdit->setEnabled(true);
        frame->Value1LabLMDLabel->setEnabled(true);
        frame->Value1LabLMDLabel->setText(VoltageCaption);
        const bool withFrequency = calcMethod == QLatin1String("fft");
        frame->Value2LMDEdit->setEnabled(withFrequency);
        frame->Value2LMDEdit->setText(EmptyValue());
        frame->Value2LabLMDLabel->setEnabled(withFrequency);
        frame->Value2LabLMDLabel->setText(withFrequency ? FrequencyCaption : QString());
        break;
    }
    default:
        break;
    }
}

// An unticked channel shows nothing: both fields are disabled with the no-value text, and both
// captions are emptied.
void ApplyUncheckedRule(TQvxmAdcChannelFrame *frame)
{
    for (QLineEdit *field : {frame->Value1LMDEdit, frame->Value2LMDEdit}) {
        field->setEnabled(false);
        field->setText(EmptyValue());
    }
    for (QLabel *caption : {frame->Value1LabLMDLabel, frame->Value2LabLMDLabel}) {
        caption->setEnabled(false);
        caption->clear();
    }
}

void SetChannelControlsEnabled(TQvxmAdcChannelFrame *frame, bool enabled)
{
    if (enabled)
        frame->EnableChannelControls();
    else
        frame->DisableChannelControls();
}

// `shared` takes channel 0's value even when the result is false. For example, ranges 0, 0, 1 give
// false with shared 0, and callers read it only on true. Channel 0 is compared with itself, which
// always matches. ChannelFrames must have MultimeterChannels entries for the call to bind.
template <class Value, class Read>
bool AllSame(const std::array<TQvxmAdcChannelFrame *, MultimeterChannels> &frames, Value &shared, Read read)
{
    shared = read(frames[0]);
    for (const TQvxmAdcChannelFrame *frame : frames) {
        if (read(frame) != shared)
            return false;
    }
    return true;
}

} // namespace

// Only the three group controls are bound here, each to its handler below.
void TMainForm::SetupChannelControls()
{
    connect(ui.AllChannelsLMDCheckBox, &QCheckBox::stateChanged, this, &TMainForm::AllChannelsLMDCheckBoxChange);
    connect(ui.CommonInputRangeLMDComboBox, &QComboBox::currentIndexChanged, this,
            &TMainForm::CommonInputRangeLMDComboBoxChange);
    connect(ui.CommonComputationMethodLMDComboBox, &QComboBox::currentIndexChanged, this,
            &TMainForm::CommonComputationMethodLMDComboBoxChange);
}

bool TMainForm::AllSameEnabled(bool &state) const
{
    return AllSame(ChannelFrames, state,
                   [](const TQvxmAdcChannelFrame *f) { return f->ChannelNumberLMDCheckBox->isChecked(); });
}

bool TMainForm::AllSameRange(int &index) const
{
    return AllSame(ChannelFrames, index,
                   [](const TQvxmAdcChannelFrame *f) { return f->InputRangeLMDComboBox->currentIndex(); });
}

bool TMainForm::AllSameMethod(int &index) const
{
    return AllSame(ChannelFrames, index,
                   [](const TQvxmAdcChannelFrame *f) { return f->ComputationMethodLMDComboBox->currentIndex(); });
}

// Counts the ticked channels and lets the entry rules show the rate selector that fits the count;
// for example, 3 ticked channels give ShowRateBoxFor(3).
void TMainForm::UpdateRateBoxes()
{
    int enabled = 0;
    for (const TQvxmAdcChannelFrame *frame : ChannelFrames)
        enabled += frame->ChannelNumberLMDCheckBox->isChecked() ? 1 : 0;
    Entry->ShowRateBoxFor(enabled);
}

// Ticks or unticks every channel from the group box. Any run is stopped first because the channel
// set changes.
void TMainForm::AllChannelsLMDCheckBoxChange()
{
    HandlerBusyGuard guard(HandlerBusy);
    if (!guard)
        return;
    StopThread();
    QCheckBox *all = ui.AllChannelsLMDCheckBox;
    // The greyed state only reports a mixed set-up; a click that would land on it ticks all.
    if (all->checkState() == Qt::PartiallyChecked)
        all->setCheckState(Qt::Checked);
    // Read after the correction above, so a greyed state counts as ticked.
    const bool checked = all->checkState() == Qt::Checked;
    // For each channel the controls follow the tick: ticked channels show their method's fields,
    // and unticked ones are cleared. The rate selector is updated once, after all ticks are set.
    for (TQvxmAdcChannelFrame *frame : ChannelFrames) {
        frame->ChannelNumberLMDCheckBox->setChecked(checked);
        SetChannelControlsEnabled(frame, checked);
        if (frame->ChannelNumberLMDCheckBox->isChecked())
            frame->ShowFieldsOfMethod();
        else
            ApplyUncheckedRule(frame);
    }
    UpdateRateBoxes();
}

// Finds the panel by the identity of its tick box. A sender that is not a check box, or that
// belongs to no panel, gets an error message and changes nothing.
void TMainForm::EnaChannelLMDCheckBoxChange(QObject *sender)
{
    HandlerBusyGuard guard(HandlerBusy);
    if (!guard)
        return;
    StopThread();
    auto *box = qobject_cast<QCheckBox *>(sender);
    if (!box) {
        QMessageBox::information(this, QStringLiteral("Ошибка EnaChannelLMDCheckBoxChange()!!!"),
                                 QStringLiteral("Не могу привести тип!"));
        return;
    }
    TQvxmAdcChannelFrame *frame = nullptr;
    for (TQvxmAdcChannelFrame *candidate : ChannelFrames) {
        if (candidate->ChannelNumberLMDCheckBox == box) {
            frame = candidate;
            break;
        }
    }
    if (!frame) {
        QMessageBox unknown(QMessageBox::NoIcon, QStringLiteral("Ошибка EnaChannelLMDCheckBoxChange()!"),
                            QStringLiteral("Не могу опознать управляюшщий элемент типа TLMDCheckBox!"), QMessageBox::Ok,
                            this);
        unknown.exec();
        return;
    }
    const bool checked = box->isChecked();
    SetChannelControlsEnabled(frame, checked);

    // The group box mirrors the sixteen ticks: all ticked gives Checked, none gives Unchecked, and
    // a mix such as 5 of 16 gives the greyed state.
    bool shared = false;
    if (AllSameEnabled(shared))
        ui.AllChannelsLMDCheckBox->setCheckState(shared ? Qt::Checked : Qt::Unchecked);
    else
        ui.AllChannelsLMDCheckBox->setCheckState(Qt::PartiallyChecked);

    if (checked) {
        frame->ShowFieldsOfMethod();
    } else {
        ApplyUncheckedRule(frame);
        // An unticked channel also has its LED turned off.
        frame->SetLedState(Off);
    }
    UpdateRateBoxes();
}

// Copies the common range to every channel, unticked ones too. A blank choice (-1) blanks them
// all.
void TMainForm::CommonInputRangeLMDComboBoxChange()
{
    HandlerBusyGuard guard(HandlerBusy);
    if (!guard)
        return;
    StopThread();
    const int index = ui.CommonInputRangeLMDComboBox->currentIndex();
    for (TQvxmAdcChannelFrame *frame : ChannelFrames)
        frame->InputRangeLMDComboBox->setCurrentIndex(index);
}

// Keeps the common selector in step: it shows the shared index when all channels agree, and is
// blank otherwise.
void TMainForm::InputRangeLMDComboBoxChange(QObject *)
{
    HandlerBusyGuard guard(HandlerBusy);
    if (!guard)
        return;
    StopThread();
    int shared = -1;
    ui.CommonInputRangeLMDComboBox->setCurrentIndex(AllSameRange(shared) ? shared : -1);
}

// The method is copied to every channel, but only ticked channels have their value fields redone;
// unticked channels keep their cleared fields.
void TMainForm::CommonComputationMethodLMDComboBoxChange()
{
    HandlerBusyGuard guard(HandlerBusy);
    if (!guard)
        return;
    StopThread();
    const int index = ui.CommonComputationMethodLMDComboBox->currentIndex();
    for (TQvxmAdcChannelFrame *frame : ChannelFrames) {
        frame->ComputationMethodLMDComboBox->setCurrentIndex(index);
        if (frame->ChannelNumberLMDCheckBox->isChecked())
            ApplyMethodRule(frame, CalcMethod);
    }
}

void TMainForm::ComputationMethodLMDComboBoxChange(QObject *sender)
{
    HandlerBusyGuard guard(HandlerBusy);
    if (!guard)
        return;
    StopThread();
    int shared = -1;
    // The common selector is updated before the sender is checked, so it follows even when the
    // sender cannot be identified.
    ui.CommonComputationMethodLMDComboBox->setCurrentIndex(AllSameMethod(shared) ? shared : -1);

    auto *box = qobject_cast<QComboBox *>(sender);
    if (!box) {
        QMessageBox::information(this, QStringLiteral("Ошибка ComputationMethodLMDComboBoxChange()!!!"),
                                 QStringLiteral("Не могу привести тип!"));
        return;
    }
    // Stops at the sender's own panel. An unticked panel keeps its fields as they are.
    for (TQvxmAdcChannelFrame *frame : ChannelFrames) {
        if (frame->ComputationMethodLMDComboBox == box) {
            if (frame->ChannelNumberLMDCheckBox->isChecked())
                ApplyMethodRule(frame, CalcMethod);
            return;
        }
    }
    QMessageBox unknown(QMessageBox::NoIcon, QStringLiteral("Ошибка ComputationMethodLMDComboBoxChange()!"),
                        QStringLiteral("Не могу опознать селектор режима измерений канала!"), QMessageBox::Ok, this);
    unknown.exec();
}
