#pragma once

#include "FrameReceiver.h"
#include "ReadingRecorder.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>

// The headless meter's printer: a frame receiver that puts each frame of the run on `out` as
// one row of the recording's table (CSV or JSON lines), the first one after a line on `err`
// that says what the run is and, for CSV, the line of titles. Everything is formatted from the
// run's plan. It runs on the meter's own thread, inside the worker's hand-off, and raises the
// worker's stop request once the frames asked for are out or the output fails.
class MeterPrinter : public TFrameReceiver {
public:
    MeterPrinter(RecordingFormat format, std::uint64_t frameLimit, std::FILE *out, std::FILE *err);

    void SetStopFlag(std::atomic<bool> *stop) { stopFlag = stop; }

    bool OutputFailed() const { return outputFailed; }
    std::uint64_t Frames() const { return framesShown; }
    bool FrameLimitReached() const { return frameLimit > 0 && framesShown >= frameLimit; }

    void RunBegins(const TRunPlan &plan) override;
    void FrameArrived(const TRunFrame &frame) override;
    void RunEnds(const TRunEnd &) override {}

private:
    // False once the output has failed; the run is then told to stop.
    bool Print(const QByteArray &bytes);

    const RecordingFormat format;
    const std::uint64_t frameLimit;
    std::FILE *const out;
    std::FILE *const err;
    std::atomic<bool> *stopFlag = nullptr;
    std::unique_ptr<RecordingTable> table;
    std::uint64_t framesShown = 0;
    bool outputFailed = false;
};

// "qvxm_meter: " and the text as one line on `err`.
void PrintMeterMessage(std::FILE *err, const QString &text);
