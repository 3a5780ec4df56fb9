#pragma once

// Shared by the multimeter tests: an in-process simulator per test, the demo module opened in a
// module context as discovery leaves it, and what a channel of the scenario should read.

#include "ModuleContext.h"
#include "Multimeter.h"
#include "Scenario.h"
#include "SimServer.h"
#include "qvxcommon.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace mmtest {

inline constexpr const char *Crate = "QVX-2301";
inline constexpr std::uint16_t Slot = 2;

// A started simulator that the libraries are pointed at; stops on destruction.
struct Sim {
    std::unique_ptr<qvxsim::SimServer> server;
    explicit Sim(qvxsim::Scenario scenario = qvxsim::Scenario::builtIn(), bool fast = true)
    {
        qvxsim::SimOptions options;
        options.fast = fast;
        server = std::make_unique<qvxsim::SimServer>(std::move(scenario), options);
        if (server->start())
            QVX_SetServerPortOverride(server->port());
    }
    ~Sim()
    {
        server->stop();
        QVX_SetServerPortOverride(0);
    }
    bool ok() const { return server->isRunning(); }
    qvxsim::SimServer *operator->() const { return server.get(); }
    const qvxsim::ModuleScenario &module() const { return *server->scenario().module(Crate, Slot); }
    void setFaults(const qvxsim::ModuleFaults &faults) const { server->setModuleFaults(Crate, Slot, faults); }
};

// The demo module opened and selected as the discovery leaves it; false when it does not open.
inline bool openDemoModule(TModuleContext &context)
{
    QVXM_Init(&context.Qvxm);
    context.QvxmCrateCount = 1;
    std::strncpy(context.QvxmCrateSerials[0].data(), Crate, context.QvxmCrateSerials[0].size() - 1);
    context.QvxmModuleCount[0] = 1;
    context.QvxmSlots[0][0] = Slot;
    context.SelectedCrate = 0;
    context.SelectedModule[0] = 0;
    if (context.OpenModule(Crate, Slot) != QVX_OK)
        return false;
    context.ModuleState = msOpen;
    return true;
}

// Channels, rates and current as the window hands them over with the default settings.
inline TAcquisitionRequest demoRequest(std::uint32_t channels, const char *calcMethod = "fft", double maxAcqTime = 0.75)
{
    TAcquisitionRequest request;
    for (int c = 0; c < MultimeterChannels; ++c) {
        request.Enabled[c] = (channels >> c & 1u) != 0;
        request.Range[c] = 1;
        // The demo puts DC levels on the even channels and sines on the odd ones.
        request.Method[c] = c % 2;
    }
    request.Current = 7.0;
    request.SingleChannelRate = 20833.3333;
    request.MultiChannelRate = 20000.0;
    request.CalcMethod = QString::fromLatin1(calcMethod);
    request.AmplitudeType = QStringLiteral("rms");
    request.MaxAcqTime = maxAcqTime;
    return request;
}

// What channel c of the scenario should show in millivolts: the DC level plus the bridge's
// unbalance (no compensation) for DC, the sine's RMS for AC.
inline double truthMv(const qvxsim::ModuleScenario &module, int c, int method)
{
    const qvxsim::ChannelSignal &s = module.channels[static_cast<std::size_t>(c)];
    return method == 0 ? s.OffsetMv + s.DcMv : s.AmplitudeMv / std::sqrt(2.0);
}

// Bounds within which a reading counts as the truth. The scenario's noise (2 uV RMS per sample)
// averages down to about 0.1 uV over a frame of a thousand samples; 1 uV leaves ten times that,
// and an RMS value may stray by another 0.01 % through the window's leakage. One ADC step
// (8 nV on the 70 mV range) is far below either.
inline double toleranceMv(const qvxsim::ModuleScenario &module, int c, int method)
{
    return method == 0 ? 0.001 : 0.001 + 1e-4 * truthMv(module, c, method);
}

// A frequency estimate strays from the truth by about 0.1 mHz.
inline constexpr double FrequencyToleranceHz = 0.005;

// The demo with channels 1 to 3 for the 35 mV range: channel 1 DC at +49.19 mV and channel 2 a
// 60 mV-amplitude sine are beyond it, channel 3 is DC at the last code below its upper limit,
// without noise. The other channels carry the demo's signals, within the 70 mV range.
inline qvxsim::Scenario overRangeScenario()
{
    qvxsim::Scenario scenario = qvxsim::Scenario::builtIn();
    auto &module = const_cast<qvxsim::ModuleScenario &>(*scenario.module(Crate, Slot));
    module.channels[0].DcMv = 49.19;
    module.channels[1].AmplitudeMv = 60.0;
    const qvx::model::CoefPair pair = qvx::model::coefPair(module.coefficients, 0);
    module.channels[2] = {};
    module.channels[2].DcMv = qvx::model::voltsOf(qvx::model::kCodeMax - 1, 0, pair) * 1000.0;
    return scenario;
}
inline constexpr int OverRangeChannels = 3; // channels 1 to 3 on the 35 mV range

} // namespace mmtest
