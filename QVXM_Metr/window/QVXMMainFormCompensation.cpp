// Unbalance compensation: the bridges' offsets balanced by the module during a run.
#include "QVXMMainForm.h"

#include "HandlerBusyGuard.h"
#include "QVXMAdcChannelPanel.h"
#include "ServeEvents.h"
#include "Waiting.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>

namespace {

// Caption colours of the compensation button: green when it is on, purple when it is off.
const QColor CompensationOnColor(0, 128, 0);
const QColor CompensationOffColor(128, 0, 128);

} // namespace

// Bit c is set when channel c's checkbox is checked: channels 0 and 2 give 0b101 = 5.
// MultimeterChannels must not exceed 32 for the shift to fit.
std::uint32_t TMainForm::EnabledChannelMask() const
{
    std::uint32_t mask = 0;
    for (int c = 0; c < MultimeterChannels; ++c)
        if (ChannelFrames[c]->ChannelNumberLMDCheckBox->isChecked())
            mask |= 1u << c;
    return mask;
}

void TMainForm::SetCompensationColor(bool on)
{
    ui.CompensationLMDSpeedButton->setCaptionColor(on ? CompensationOnColor : CompensationOffColor);
}

// The colour follows the button at once. The module is touched only while a measurement runs: the
// worker is stopped, the offsets are tared when compensation is switched on, and the worker is
// restarted.
void TMainForm::CompensationLMDSpeedButtonClick()
{
    QPushButton *const button = ui.CompensationLMDSpeedButton;
    QPushButton *const start = ui.StartMultimeterLMDSpeedButton;
    HandlerBusyGuard guard(HandlerBusy);
    if (!guard) {
        // The click is not served: the button goes back to the state its colour shows.
        const QSignalBlocker blocker(button);
        button->setChecked(!button->isChecked());
        return;
    }
    const bool on = button->isChecked();
    SetCompensationColor(on);
    if (!start->isChecked())
        return;

    if (on && WaitingPanel) {
        WaitingPanel->show();
        WaitingPanel->WatingLMDLabel->repaint();
    }
    button->setEnabled(false);
    button->repaint();
    start->setEnabled(false);
    start->repaint();
    StopThread();
    start->repaint();

    // Only a failed tare leaves the measurement stopped; switching compensation off always
    // restarts it.
    bool restart = true;
    if (on) {
        const std::uint32_t mask = EnabledChannelMask();
        TQVXM *module = &ModuleContext.Qvxm;
        // The window keeps painting while the module balances for a few seconds.
        const std::int32_t status = ServeEventsDuring([module, mask] {
            std::uint32_t result = 0;
            return QVXM_TareOffset(module, mask, &result);
        });
        if (status != QVX_OK) {
            restart = false;
            if (WaitingPanel)
                WaitingPanel->hide();
            QMessageBox box(
                QMessageBox::NoIcon, QStringLiteral("Ошибка CompensationLMDSpeedButtonClick()!"),
                QStringLiteral("Не удалось скомпенсировать разбаланс датчиков!\nQVXM_TareOffset() --> BAD!!!"),
                QMessageBox::Ok, this);
            box.exec();
        }
    }
    if (restart) {
        start->setChecked(true);
        StartThread();
    }
    button->setEnabled(true);
    start->setEnabled(true);
    if (WaitingPanel)
        WaitingPanel->hide();
}
