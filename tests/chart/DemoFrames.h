#pragma once

// Frames as the acquisition worker makes them, without a module: the demo module's signals (the
// simulator's own signal model, noise included) sampled per channel and put through the real
// window, analyzer and estimators, with one channel's samples and amplitude spectrum kept in
// TRunFrame::Signal as the frame fan-out keeps them for a receiver that asks.

#include "FrameReceiver.h"
#include "Scenario.h"

#include <QDateTime>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace charttest {

class DemoFrames {
public:
    // The demo module QVXM-0210457 (crate QVX-2301, slot 2), its 16 channels on the 70 mV range,
    // DC on channels 1, 3, 5 ... and AC on 2, 4, 6 ... as the demo's settings have them, under
    // "fft" with `samples` per channel at `frameRate` samples per second of each channel.
    explicit DemoFrames(std::uint32_t samples = 1024, double frameRate = 1250.0)
        : n(samples), rate(frameRate), fft(samples, nullptr), window(samples + 16), buffer(samples + 16),
          spectrum(samples + 16), amplitudes(samples / 2 + 16)
    {
        const qvxsim::Scenario demo = qvxsim::Scenario::builtIn();
        channels = demo.module("QVX-2301", 2)->channels;
        for (int c = 0; c < 16; ++c) {
            enabled[c] = true;
            method[c] = c % 2;
        }
        fft.SetLength(n);
        fft.MakeWindow(window.data(), wtCosineSum5);
        powerGain = PowerGain(fft.Descriptor());
    }

    std::array<bool, 16> enabled{};
    std::array<int, 16> method{};
    std::array<qvxsim::ChannelSignal, 16> channels{};
    // Seconds between two frames' readings: the acquisition time and the worker's own time.
    double PeriodSeconds() const { return n / rate + 0.07; }

    TRunPlan Plan(const QDateTime &start) const
    {
        TRunPlan p;
        p.CrateSerial = QStringLiteral("QVX-2301");
        p.Slot = 2;
        p.ModuleSerial = QStringLiteral("QVXM-0210457");
        p.FirmwareVersion = QStringLiteral("312");
        p.AdcRate = rate * 16.0;
        p.FrameRate = rate;
        p.SupplyCurrent = 7.0;
        p.CalcMethod = QStringLiteral("fft");
        p.AmplitudeType = QStringLiteral("rms");
        p.Enabled = enabled;
        p.Range.fill(1);
        p.Method = method;
        for (auto &kind : p.Precisions)
            kind = {4, 4};
        p.ActiveChannels = 0;
        for (bool on : enabled)
            p.ActiveChannels += on ? 1 : 0;
        p.SamplesPerChannel = n;
        p.FrameTimeMs = n * 1000.0 / rate;
        p.Start = start;
        return p;
    }

    // Frame `number` (1, 2, ...) of a run that began at `start`, its samples taken from the
    // signals' time (number - 1) periods after the start; `signalChannel` -1 keeps no signal.
    TRunFrame Frame(std::uint64_t number, const QDateTime &start, int signalChannel)
    {
        TRunFrame frame;
        frame.Number = number;
        const double t0 = static_cast<double>(number - 1) * PeriodSeconds();
        frame.Time = start.addMSecs(static_cast<qint64>((t0 + PeriodSeconds()) * 1000.0));
        TFrameReadings &r = frame.Readings;
        r.Enabled = enabled;
        r.Method = method;
        r.Range.fill(1);
        r.Spectral = true;
        std::shared_ptr<TFrameSignal> signal;
        for (int c = 0; c < 16; ++c) {
            if (!enabled[c])
                continue;
            std::normal_distribution<double> noise(0.0, channels[c].NoiseMv > 0.0 ? channels[c].NoiseMv : 1.0);
            for (std::uint32_t i = 0; i < n; ++i)
                buffer[i] = (qvxsim::signalMv(channels[c], t0 + i / rate)
                             + (channels[c].NoiseMv > 0.0 ? noise(random) : 0.0))
                    * 1e-3;
            if (c == signalChannel) {
                signal = std::make_shared<TFrameSignal>();
                signal->Channel = c;
                signal->SampleRate = rate;
                signal->Samples.assign(buffer.begin(), buffer.begin() + n);
                signal->BinWidth = rate / n;
            }
            ChannelFrame f;
            f.Samples = buffer.data();
            f.Window = window.data();
            f.Length = n;
            f.PowerGain = powerGain;
            f.FrameRate = rate;
            f.Analyzer = &fft;
            f.Spectrum = spectrum.data();
            f.Amplitudes = amplitudes.data();
            ComputeChannel(f, "fft", "rms", method[c], r.Readings[c]);
            if (c == signalChannel)
                signal->Amplitude.assign(amplitudes.begin(), amplitudes.begin() + n / 2);
        }
        frame.Signal = std::move(signal);
        return frame;
    }

private:
    std::uint32_t n;
    double rate;
    TREALFFT fft;
    std::vector<double> window;
    std::vector<double> buffer;
    std::vector<double> spectrum;
    std::vector<double> amplitudes;
    double powerGain = 0.0;
    std::mt19937 random{2024};
};

} // namespace charttest
