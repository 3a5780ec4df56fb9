// The acquisition worker's GUI steps: the multimeter page while a run goes on.
#include "QVXMMainForm.h"

#include "QVXMAdcChannelPanel.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {

const QColor StartCaptionColor(0, 128, 0);
const QColor StopCaptionColor(255, 0, 0);

void SetButtonTextColor(QWidget *button, const QColor &color)
{
    QPalette palette = button->palette();
    palette.setColor(QPalette::Active, QPalette::ButtonText, color);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, color);
    button->setPalette(palette);
}

} // namespace

void TMainForm::BeginRunUi(std::array<int, 16> &ranges, std::array<int, 16> &methods)
{
    ui.StartMultimeterLMDSpeedButton->setText(QStringLiteral("С   Т   О   П"));
    SetButtonTextColor(ui.StartMultimeterLMDSpeedButton, StopCaptionColor);
    ui.VoltmeterValueLMDLabel->clear();
    ui.VoltmeterRefValueLMDLabel->clear();
    for (int c = 0; c < ChannelCount; ++c) {
        TQvxmAdcChannelFrame *frame = ChannelFrames[c];
        frame->Value1LMDEdit->clear();
        frame->Value2LMDEdit->clear();
        frame->Value1LabLMDLabel->clear();
        frame->Value2LabLMDLabel->clear();
        frame->SetLedState(Off);
        ranges[c] = frame->InputRangeLMDComboBox->currentIndex();
        methods[c] = frame->ComputationMethodLMDComboBox->currentIndex();
    }
}

void TMainForm::EndRunUi()
{
    ui.StartMultimeterLMDSpeedButton->setText(QStringLiteral("С   Т   А   Р   Т"));
    SetButtonTextColor(ui.StartMultimeterLMDSpeedButton, StartCaptionColor);
    ui.StartMultimeterLMDSpeedButton->setChecked(false);
    ui.AcquisitionTimeLMDLabel->setText(QStringLiteral("-----"));
    for (TQvxmAdcChannelFrame *frame : ChannelFrames)
        frame->Value1LMDEdit->setToolTip(QString());
    ui.VoltmeterRefValueLMDLabel->setToolTip(QString());
}
