#pragma once

// A channel's millivolts in the unit of the sensor on its bridge. Every way of describing a
// sensor comes down to one straight line, value = Factor × mV + Offset, fixed once per run:
// the sheet's line depends on the supply current the module realised, so a run at another
// current reads the same load as the same value. Balancing (compensation) acts on the bridge
// before the millivolts are measured; the line applies to what the panel shows in mV.

#include "SensorSettings.h"

#include <QString>

#include <optional>

struct TSensorScale {
    double Factor = 1.0; // unit per mV
    double Offset = 0.0; // unit at 0 mV
};

// Why a description cannot serve, as one Russian sentence for the operator; empty when it can.
// No sensor can always serve. A sheet is checked without a current: any current above zero
// gives it a line.
QString SensorProblem(const SensorDescription &sensor);

// The line of a description that can serve, at `supplyCurrentMa` (used by a sheet only: the
// excitation is current × bridge resistance). Nothing for no sensor, or with the reason in
// `problem` when the description cannot serve or the current is not above zero.
std::optional<TSensorScale> SensorScaleAt(const SensorDescription &sensor, double supplyCurrentMa,
                                          QString *problem = nullptr);

// A channel's sensor as a run carries it in its plan.
struct TChannelSensor {
    bool Present = false; // false: the channel reads in mV
    QString Name;
    QString Unit;
    SensorScaling Scaling = SensorScaling::None;
    TSensorScale Scale;

    // The reading in the unit. A DC reading follows the line; an AC reading (the RMS or the
    // amplitude of the varying part) has no offset and scales by the factor's size.
    double Value(double millivolts, int method) const;
    // Decimal places of the value: those of the millivolts, plus one for each decade by which
    // the factor shrinks a millivolt (fewer for each it grows one), so that the last digit
    // keeps the resolution of the millivolts shown. 0 .. 10.
    int Decimals(int millivoltDecimals) const;
    // "Сила, кН"; the unit alone when the sensor has no name.
    QString Caption() const;
};

// The channel's sensor for a run at the realised supply current; not present when the channel
// has none or its description cannot serve.
TChannelSensor ChannelSensorAt(const SensorDescription &sensor, double supplyCurrentMa);

// The reading of a channel with `sensor` present, as its panel and the recording show it:
// `volts` is the DC or AC value of `method`, `millivoltDecimals` the places of its mV text.
QString SensorValueText(const TChannelSensor &sensor, double volts, int method, int millivoltDecimals);
