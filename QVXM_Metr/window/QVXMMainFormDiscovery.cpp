// The discovery tables' rules and the crate and module selectors.
#include "QVXMMainForm.h"

#include "HandlerBusyGuard.h"

void TMainForm::QvxCratesComboBoxChange()
{
    HandlerBusyGuard guard(HandlerBusy);
    if (!guard)
        return;
    const int index = ui.QvxCratesComboBox->currentIndex();
    if (index < 0 || index == ModuleContext.SelectedCrate)
        return;
    StopThread();
    ModuleContext.SelectedCrate = std::uint16_t(index);
    StartInitDevicesThread(dmCrateChanged, false);
}

void TMainForm::ModulesComboBoxChange()
{
    HandlerBusyGuard guard(HandlerBusy);
    if (!guard)
        return;
    const int crate = ui.QvxCratesComboBox->currentIndex();
    const int module = ui.ModulesComboBox->currentIndex();
    if (crate < 0 || crate >= ModuleContext.QvxmCrateCount || module < 0
        || module >= ModuleContext.QvxmModuleCount[crate])
        return;
    const TModuleContext::QvxSerial &serial = ModuleContext.QvxmModuleSerials[crate][module];
    const QString chosen = QString::fromLatin1(serial.data(), qstrnlen(serial.data(), serial.size()));
    // The module already shown stays open as it is.
    if (chosen == ui.ModuleSerialNumberLMDLabel->text())
        return;
    StopThread();
    if (ModuleContext.SelectedCrate < QVX_MAX_CRATES)
        ModuleContext.SelectedModule[ModuleContext.SelectedCrate] = std::uint16_t(module);
    StartInitDevicesThread(dmModuleChanged, false);
}
