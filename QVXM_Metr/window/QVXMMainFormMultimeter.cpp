// The acquisition worker's GUI steps: the multimeter page while a run goes on.
#include "QVXMMainForm.h"

#include "MessageDialog.h"
#include "QVXMAdcChannelPanel.h"
#include "ReadingFormat.h"
#include "ValueTables.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {

const QColor StartCaptionColor(0, 128, 0);
const QColor StopCaptionColor(255, 0, 0);
const QColor ValueColor(0, 255, 0);

// Only what changes is set: every change repaints the field, and a frame changes little more
// than the digits.
void ShowValue(QLineEdit *field, const std::string &text)
{
    field->setEnabled(true);
    QPalette palette = field->palette();
    bool recolour = false;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        if (palette.color(group, QPalette::Text) != ValueColor) {
            palette.setColor(group, QPalette::Text, ValueColor);
            recolour = true;
        }
    }
    if (recolour)
        field->setPalette(palette);
    field->setText(QString::fromStdString(text));
}

} // namespace

void TMainForm::BeginRunUi()
{
    ui.StartMultimeterLMDSpeedButton->setText(QStringLiteral("С   Т   О   П"));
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

TAcquisitionRequest TMainForm::ReadAcquisitionRequest()
{
    TAcquisitionRequest request;
    for (int c = 0; c < ChannelCount; ++c) {
        const TQvxmAdcChannelFrame *frame = ChannelFrames[c];
        request.Enabled[c] = frame->ChannelNumberLMDCheckBox->isChecked();
        request.Range[c] = frame->InputRangeLMDComboBox->currentIndex();
        request.Method[c] = frame->ComputationMethodLMDComboBox->currentIndex();
    }
    request.CurrentText = ui.CurrentValueLMDComboBox->currentText();
    request.SingleChannelRateText = ui.SingleChannelAdcRateComboBox->currentText();
    request.MultiChannelRateText = ui.MultiChannelAdcRateComboBox->currentText();
    request.Compensation = ui.CompensationLMDSpeedButton->isChecked();
    request.CalcMethod = CalcMethod;
    request.AmplitudeType = AmplitudeType;
    request.MaxAcqTime = MaxAcqTime;
    NoteRunForRecording(request);
    return request;
}

void TMainForm::ShowAcquisitionTime(double milliseconds)
{
    ui.AcquisitionTimeLMDLabel->setText(ValueTables::FormatFixed(milliseconds, 1));
}

void TMainForm::ShowReadings(const TFrameReadings &readings)
{
    for (TQvxmAdcChannelFrame *frame : ChannelFrames)
        frame->SetLedState(Off);
    const QString noValue = QString::fromLatin1(NoValueText);
    for (int c = 0; c < ChannelCount; ++c) {
        TQvxmAdcChannelFrame *frame = ChannelFrames[c];
        const int method = readings.Method[c];
        if (method != 0 && method != 1)
            continue;
        if (!readings.Enabled[c]) {
            frame->Value1LMDEdit->setText(noValue);
            frame->Value1LabLMDLabel->clear();
            frame->Value2LMDEdit->setText(noValue);
            frame->Value2LabLMDLabel->clear();
            frame->Value1LMDEdit->setToolTip(QString());
            continue;
        }
        // A range outside the table formats like the first one.
        const int range = readings.Range[c] == 1 ? 1 : 0;
        const ChannelReading &reading = readings.Readings[c];
        const double volts = method == 0 ? reading.DcValue : reading.AcValue;
        const int decimals = Precisions[method][range];
        ShowValue(frame->Value1LMDEdit, MillivoltsText(volts, decimals));
        frame->Value1LabLMDLabel->setText(QStringLiteral("Напряжение, мВ"));
        frame->Value1LMDEdit->setToolTip(
            QString::fromStdString(VoltageHintText(volts, readings.DisplayScale, decimals)));
        if (method == 1 && readings.Spectral) {
            ShowValue(frame->Value2LMDEdit, KilohertzText(reading.Frequency, Precisions[2][range]));
            frame->Value2LabLMDLabel->setText(QStringLiteral("Частота, кГц"));
        } else {
            frame->Value2LMDEdit->setEnabled(false);
            frame->Value2LMDEdit->setText(noValue);
            frame->Value2LabLMDLabel->clear();
        }
        frame->ShowOverload(readings.Overload[c], ValueTables::InputRanges[std::size_t(range)]);
    }
    RecordShownFrame(readings);
}

void TMainForm::ResetIndicators(const std::array<bool, 16> &enabled)
{
    for (int c = 0; c < ChannelCount; ++c)
        ChannelFrames[c]->SetLedState(enabled[c] ? Idle : Off);
}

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

void TMainForm::EndRunUi()
{
    ui.StartMultimeterLMDSpeedButton->setText(QStringLiteral("С   Т   А   Р   Т"));
    ui.StartMultimeterLMDSpeedButton->setCaptionColor(StartCaptionColor);
    ui.StartMultimeterLMDSpeedButton->setChecked(false);
    ui.AcquisitionTimeLMDLabel->setText(QStringLiteral("-----"));
    for (TQvxmAdcChannelFrame *frame : ChannelFrames)
        frame->Value1LMDEdit->setToolTip(QString());
    ui.VoltmeterRefValueLMDLabel->setToolTip(QString());
    EndRecordingFile();
}
