#pragma once

// The facts of one run, made once by the acquisition worker after the set-up and handed to the
// host and to every frame receiver when the run begins. Everything is in numbers as the module
// realised it; a receiver formats from here and never reads a control or a box text again.

#include "Multimeter.h"
#include "SensorScale.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>

struct TModuleContext;

struct TRunPlan {
    // Module identity.
    QString CrateSerial;
    int Slot = -1;
    QString ModuleSerial;
    QString FirmwareVersion;

    // As realised by the module.
    double AdcRate = 0.0; // Hz, conversions of the ADC
    double FrameRate = 0.0; // Hz, samples per second of each channel
    double SupplyCurrent = 0.0; // mA
    QString CalcMethod; // "fft" or "sum", the method the run computes with
    QString AmplitudeType; // "rms", or any other text for peak amplitudes
    bool Compensation = false;

    // Channel table, indexed by channel 0..15.
    std::array<bool, MultimeterChannels> Enabled{}; // the channel has a frame position
    std::array<int, MultimeterChannels> Range{}; // item index: 0 = 35 mV, 1 = 70 mV
    std::array<int, MultimeterChannels> Method{}; // item index: 0 = DC, 1 = AC
    DisplayPrecisions Precisions{}; // decimal places per kind and range (see Multimeter.h)
    // The sensor of each channel with its line at the realised current; a channel without one
    // (or whose description cannot serve) reads in mV.
    std::array<TChannelSensor, MultimeterChannels> Sensors{};

    // Frame geometry.
    std::uint32_t ActiveChannels = 0;
    std::uint32_t SamplesPerChannel = 0;
    double FrameTimeMs = 0.0; // acquisition time of one frame

    // Wall-clock time at which the run began.
    QDateTime Start;
};

// The plan of a run whose set-up succeeded: the module's identity from its record (read on the
// worker's thread, which holds the record during the run), the rest from the request and from
// what the set-up derived and the module realised. Start is left for the run's beginning.
TRunPlan MakeRunPlan(const TModuleContext &module, const TAcquisitionRequest &request, const TFrameGeometry &geometry);
