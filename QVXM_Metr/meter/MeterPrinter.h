#pragma once

#include "FrameReceiver.h"
#include "ReadingRecorder.h"
#include "WholeRowWriter.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>

// The headless meter's printer: a frame receiver that puts each frame of the run on `out` as
// one row of the recording's table, whole or not at all, (CSV or JSON lines), the first one after a line on `err`
// that says what the run is and, for CSV, the line of titles. Everything is formatted from the
// run's plan. It runs on the meter's own thread, inside the worker's hand-off, and raises the
// worker's stop request once the frames asked for are out or the output fails.
class MeterPrinter : public TFrameReceiver {
public:
    MeterPrinter(RecordingFormat format, std::uint64_t frameLimit, std::FILE *out, std::FILE *err);

    void SetStopFlag(std::atomic<bool> *stop) { StopFlag = stop; }

    bool OutputFailed() const { return FOutputFailed; }
    std::uint64_t Frames() const { return FramesShown; }
    bool FrameLimitReached() const { return FrameLimit > 0 && FramesShown >= FrameLimit; }

    void RunBegins(const TRunPlan &plan) override;
    void FrameArrived(const TRunFrame &frame) override;
    void RunEnds(const TRunEnd &) override {}

private:
    // A row on `Out`, whole or not at all; false once the output has failed, with the cause on
    // `Err`, and the run is then told to stop.
    bool Print(const QByteArray &bytes);

    const RecordingFormat Format;
    const std::uint64_t FrameLimit;
    std::FILE *const Out;
    std::FILE *const Err;
    std::atomic<bool> *StopFlag = nullptr;
    // Rows go to the descriptor whole, past the stream's buffer, so that a full disk never
    // leaves half a row in a file.
    WholeRowWriter Rows;
    QString OutPath; // empty unless `Out` is a regular file
    std::unique_ptr<RecordingTable> Table;
    std::uint64_t FramesShown = 0;
    bool FOutputFailed = false;
};

// "qvxm_meter: " and the text as one line on `err`.
void PrintMeterMessage(std::FILE *err, const QString &text);
