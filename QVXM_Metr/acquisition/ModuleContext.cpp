/*
 * Small helpers over the shared module record and discovery tables that reset the search state,
 * check the selection, and open or close the module.
 */
#include "ModuleContext.h"

void TModuleContext::ResetDiscoveryState()
{
    CrateListValid = 0;
    ModuleState = msNone;
}

bool TModuleContext::HasSelectedModule() const
{
    // The crate index is bounds-checked before it is used to index SelectedModule and
    // QvxmModuleCount.
    return SelectedCrate < QvxmCrateCount && SelectedCrate < QVX_MAX_CRATES
        && SelectedModule[SelectedCrate] < QvxmModuleCount[SelectedCrate]
        && SelectedModule[SelectedCrate] < QVX_SLOT_COUNT;
}

void TModuleContext::CloseModuleIfOpen()
{
    if (QVXM_IsOpened(&Qvxm) == QVX_OK)
        QVXM_Close(&Qvxm);
}

std::int32_t TModuleContext::OpenModule(const char *crateSerial, std::uint16_t slot)
{
    return QVXM_Open(&Qvxm, CrateServerAddress, CrateServerPort, crateSerial, slot);
}
