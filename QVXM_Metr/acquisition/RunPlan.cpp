/*
 * Builds a run's plan by taking identity from the module record, realised rates and current from
 * the frame geometry, and the operator's choices from the request. Each channel's sensor line is
 * fixed here at the realised supply current.
 */
#include "RunPlan.h"

#include "ModuleContext.h"

namespace {

QString Latin1Field(const char *text, std::size_t size)
{
    // The field may fill its whole size with no terminator; qstrnlen stops at the first NUL or at
    // `size`, whichever comes first, so it never reads past the field.
    return QString::fromLatin1(text, qsizetype(qstrnlen(text, size)));
}

} // namespace

TRunPlan MakeRunPlan(const TModuleContext &module, const TAcquisitionRequest &request, const TFrameGeometry &geometry)
{
    TRunPlan plan;
    // With no module selected, the crate serial stays empty and the slot stays -1.
    if (module.HasSelectedModule()) {
        const std::uint16_t crate = module.SelectedCrate;
        plan.CrateSerial = Latin1Field(module.QvxmCrateSerials[crate].data(), module.QvxmCrateSerials[crate].size());
        plan.Slot = module.QvxmSlots[crate][module.SelectedModule[crate]];
    }
    plan.ModuleSerial = Latin1Field(module.Qvxm.ModuleSerial, sizeof module.Qvxm.ModuleSerial);
    plan.FirmwareVersion = QString::number(module.Qvxm.FirmwareVersion);

    plan.AdcRate = geometry.RealisedAdcRate;
    plan.FrameRate = geometry.FrameRate;
    plan.SupplyCurrent = geometry.RealisedCurrent;
    plan.CalcMethod = geometry.CalcMethod;
    plan.AmplitudeType = request.AmplitudeType;
    plan.Compensation = request.Compensation;

    for (int c = 0; c < MultimeterChannels; ++c)
        plan.Enabled[c] = geometry.ChannelPos[c] != NoFramePosition;
    plan.Range = request.Range;
    plan.Method = request.Method;
    plan.Precisions = request.Precisions;
    // The sensors need SupplyCurrent, which is set above, so this loop must stay after it.
    for (int c = 0; c < MultimeterChannels; ++c)
        plan.Sensors[c] = ChannelSensorAt(request.Sensors[c], plan.SupplyCurrent);

    plan.ActiveChannels = geometry.ActiveChannels;
    plan.SamplesPerChannel = geometry.SamplesPerChannel;
    plan.FrameTimeMs = geometry.AcquisitionTimeMs();
    return plan;
}
