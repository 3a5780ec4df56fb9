// The acquisition worker's GUI steps: the multimeter page while a run goes on.
#include "QVXMMainForm.h"

#include "MessageDialog.h"
#include "QVXMAdcChannelPanel.h"
#include "RunPlan.h"
#include "SensorDescriptions.h"
#include "ValueTables.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {

// Green is the start caption's colour while no run goes on; the red below replaces it from
// BeginRunUi until EndRunUi restores it.
const QColor StartCaptionColor(0, 128, 0);
const QColor StopCaptionColor(255, 0, 0);

} // namespace

// Turns the start button into the red stop button and blanks the voltmeter labels and every
// channel frame's overload mark, values, captions and LED. Nothing from the previous run is left
// on screen before the first frame of the new one arrives.
void TMainForm::BeginRunUi()
{
    ui.StartMultimeterLMDSpeedButton->setCaption(QStringLiteral("С   Т   О   П"));
    ui.StartMultimeterLMDSpeedButton->setCaptionColor(StopCaptionColor);
    ui.VoltmeterValueLMDLabel->clear();
    ui.VoltmeterRefValueLMDLabel->clear();
    for (TQvxmAdcChannelFrame *frame : ChannelFrames) {
        frame->ShowOverload(false, 0.0);
        frame->Value1LMDEdit->clear();
        frame->Value2LMDEdit->clear();
        frame->Value1LabLMDLabel->clear();
        frame->Value2LabLMDLabel->clear();
        frame->SetLedState(Off);
    }
}

// Takes a snapshot of the page for the worker. Each channel from 0 to ChannelCount-1 gives its
// check state and the index of its range and method boxes. The three combo-box texts are turned
// into numbers by the entry rule of their kind, and the form's settings and sensor table are
// copied in.
TAcquisitionRequest TMainForm::ReadAcquisitionRequest()
{
    TAcquisitionRequest request;
    for (int c = 0; c < ChannelCount; ++c) {
        const TQvxmAdcChannelFrame *frame = ChannelFrames[c];
        request.Enabled[c] = frame->ChannelNumberLMDCheckBox->isChecked();
        request.Range[c] = frame->InputRangeLMDComboBox->currentIndex();
        request.Method[c] = frame->ComputationMethodLMDComboBox->currentIndex();
    }
    // The boxes' texts become numbers here, by the rule that confirms them.
    using EntryRules::EntryKind;
    request.Current = EntryRules::RunValue(ui.CurrentValueLMDComboBox->currentText(), EntryKind::SupplyCurrent);
    request.SingleChannelRate =
        EntryRules::RunValue(ui.SingleChannelAdcRateComboBox->currentText(), EntryKind::SingleChannelRate);
    request.MultiChannelRate =
        EntryRules::RunValue(ui.MultiChannelAdcRateComboBox->currentText(), EntryKind::MultiChannelRate);
    request.Compensation = ui.CompensationLMDSpeedButton->isChecked();
    request.CalcMethod = CalcMethod;
    request.AmplitudeType = AmplitudeType;
    request.MaxAcqTime = MaxAcqTime;
    request.Precisions = Precisions;
    request.Sensors = Sensors().Table();
    return request;
}

// The plan's frame time goes into the acquisition-time label to one decimal, and the module state
// is shown again for the run that starts.
void TMainForm::RunBegins(const TRunPlan &plan)
{
    ui.AcquisitionTimeLMDLabel->setText(ValueTables::FormatFixed(plan.FrameTimeMs, 1));
    ShowModuleOpenState();
}

// Only the LEDs are touched here, each set to Off.
void TMainForm::ShowReadings(const TFrameReadings &)
{
    // The values follow in the same hand-off, from the panels' display (ReadingsDisplay).
    for (TQvxmAdcChannelFrame *frame : ChannelFrames)
        frame->SetLedState(Off);
}

// A channel whose flag is set shows Idle and any other shows Off. Only the first ChannelCount
// flags are read, so ChannelCount must not exceed 16.
void TMainForm::ResetIndicators(const std::array<bool, 16> &enabled)
{
    for (int c = 0; c < ChannelCount; ++c)
        ChannelFrames[c]->SetLedState(enabled[c] ? Idle : Off);
}

// An error dialog with a single "Принято" button at least 100 pixels wide. It receives the
// shortcut-hook flag's address, not its value.
void TMainForm::ReportMessage(const QString &text)
{
    MESSAGE_DIALOG_PARS pars;
    pars.Caption = QString::fromUtf8(MainThreadReportCaption);
    pars.Kind = mdError;
    pars.Buttons = QMessageBox::Ok;
    pars.ButtonCaptions = {QStringLiteral("Принято")};
    pars.Text = text;
    pars.MinButtonWidth = 100;
    MessageDialog(this, pars, &ShortCutHookEnabled);
}

// Undoes BeginRunUi: green start caption, button unchecked, dashes for the time, and the tooltips
// of the value edits and of the reference label cleared. The module state is then shown once more.
void TMainForm::EndRunUi()
{
    ui.StartMultimeterLMDSpeedButton->setCaption(QStringLiteral("С   Т   А   Р   Т"));
    ui.StartMultimeterLMDSpeedButton->setCaptionColor(StartCaptionColor);
    ui.StartMultimeterLMDSpeedButton->setChecked(false);
    ui.AcquisitionTimeLMDLabel->setText(QStringLiteral("-----"));
    for (TQvxmAdcChannelFrame *frame : ChannelFrames)
        frame->Value1LMDEdit->setToolTip(QString());
    ui.VoltmeterRefValueLMDLabel->setToolTip(QString());
    ShowModuleOpenState();
}
