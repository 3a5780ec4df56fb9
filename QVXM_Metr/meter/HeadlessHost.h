#pragma once

#include "AcquisitionHost.h"
#include "ReadingRecorder.h"
#include "WholeRowWriter.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>

class IniFile;

// The settings of a run as the window shows them after loading `ini`: channels, ranges and
// methods, the rate and current items chosen by the stored indices (empty text for an index
// outside its list, which the set-up refuses), method, amplitude type and acquisition time.
TAcquisitionRequest RequestFromSettings(const IniFile &ini);
DisplayPrecisions PrecisionsFromSettings(const IniFile &ini);

// The acquisition worker's host without a window: the settings come from a file, every shown
// frame becomes a line on `out` (whole, or not at all), every message a line on `err`. Its steps run on the thread
// that owns it, which must serve its events while the worker runs.
class HeadlessHost : public QObject, public TAcquisitionHost {
public:
    enum class Failure { None, SetUp, Acquisition, Output };

    HeadlessHost(TModuleContext &module, TAcquisitionRequest request, DisplayPrecisions precisions,
                 RecordingFormat format, std::uint64_t frameLimit, std::FILE *out, std::FILE *err);

    // The worker's stop request: raised once the frames are done or the run is over.
    void SetStopFlag(std::atomic<bool> *stop) { stopFlag = stop; }

    Failure failure() const { return failed; }
    std::uint64_t frames() const { return framesShown; }
    bool runOver() const { return over; }
    bool frameLimitReached() const { return frameLimit > 0 && framesShown >= frameLimit; }

    QObject *StepContext() override { return this; }
    TModuleContext &Module() override { return module; }
    void BeginRunUi() override {}
    TAcquisitionRequest ReadAcquisitionRequest() override { return request; }
    void ShowAcquisitionTime(double milliseconds) override;
    void ShowReadings(const TFrameReadings &readings) override;
    void ResetIndicators(const std::array<bool, 16> &) override {}
    void ReportMessage(const QString &text) override;
    void EndRunUi() override;

private:
    void Stop();
    void Message(const QString &text);
    // A line on `out`, whole or not at all; on failure the run stops with the cause on `err`.
    bool WriteOut(const QByteArray &line);

    TModuleContext &module;
    const TAcquisitionRequest request;
    const DisplayPrecisions precisions;
    const RecordingFormat format;
    const std::uint64_t frameLimit;
    std::FILE *const out;
    std::FILE *const err;
    WholeRowWriter rows;
    QString outPath; // when `out` is a regular file
    std::atomic<bool> *stopFlag = nullptr;
    std::unique_ptr<RecordingTable> table;
    bool setUpDone = false;
    double acquisitionTimeMs = 0.0;
    std::uint64_t framesShown = 0;
    Failure failed = Failure::None;
    bool over = false;
};
