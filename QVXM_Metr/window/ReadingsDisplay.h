#pragma once

#include "FrameReceiver.h"

#include <array>

class TQvxmAdcChannelFrame;

// The window's display of a frame: a GUI receiver that fills each channel panel's value fields,
// captions and voltage hint from the frame's readings, in the decimals and methods of the run's
// plan. A channel with a sensor in the plan shows its value in the sensor's unit, named in the
// caption, and keeps the millivolts in the field's hint. Its steps run on the GUI thread inside
// the worker's hand-off; the update LEDs are the host's (ShowReadings, ResetIndicators).
class ReadingsDisplay : public TFrameReceiver {
public:
    explicit ReadingsDisplay(const std::array<TQvxmAdcChannelFrame *, MultimeterChannels> &channelPanels)
        : panels(channelPanels)
    {
    }

    void RunBegins(const TRunPlan &runPlan) override;
    void FrameArrived(const TRunFrame &frame) override;
    void RunEnds(const TRunEnd &) override {}

private:
    const std::array<TQvxmAdcChannelFrame *, MultimeterChannels> &panels;
    TRunPlan plan;
    // Caption of the first value field per channel, made once per run to fit its label.
    std::array<QString, MultimeterChannels> captions;
};
