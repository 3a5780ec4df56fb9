// What recording adds to a frame: one row of the default set-up (sixteen AC channels under
// "fft": a voltage and a frequency each) formatted, and formatted and written to its file with
// the flush that hands it to the system. The window's recorder does this on its own thread;
// the meter prints the same rows.
#include "ReadingRecorder.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>

namespace {

TRunPlan DefaultRun()
{
    TRunPlan run;
    run.CrateSerial = QStringLiteral("QVX-2301");
    run.Slot = 2;
    run.ModuleSerial = QStringLiteral("QVXM-0210457");
    run.FirmwareVersion = QStringLiteral("312");
    run.AdcRate = 20000.0;
    run.FrameRate = 1250.0;
    run.SupplyCurrent = 6.99955;
    run.CalcMethod = QStringLiteral("fft");
    run.AmplitudeType = QStringLiteral("rms");
    run.Enabled.fill(true);
    run.Range.fill(1);
    run.Method.fill(1);
    run.Precisions = {{{4, 4}, {4, 4}, {4, 4}}};
    return run;
}

// Readings of the size the demo shows: tens of millivolts, tens to hundreds of hertz.
TFrameReadings DefaultFrame()
{
    TFrameReadings frame;
    frame.Spectral = true;
    frame.Enabled.fill(true);
    frame.Range.fill(1);
    frame.Method.fill(1);
    for (int c = 0; c < MultimeterChannels; ++c) {
        frame.Readings[c].AcValue = 0.001 * (3.5 + 2.7 * c) * (c % 3 == 0 ? -1.0 : 1.0);
        frame.Readings[c].Frequency = 17.5 + 25.0 * c;
    }
    return frame;
}

void BM_FormatRow(benchmark::State &state)
{
    const RecordingTable table(DefaultRun(), state.range(0) ? RecordingFormat::Jsonl : RecordingFormat::Csv);
    const TFrameReadings frame = DefaultFrame();
    const QDateTime now = QDateTime::currentDateTime();
    std::uint64_t n = 0;
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray row = table.Row(frame, ++n, now);
        bytes = row.size();
        benchmark::DoNotOptimize(row.constData());
    }
    state.counters["bytes_per_row"] = double(bytes);
}
BENCHMARK(BM_FormatRow)->ArgName("jsonl")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The recorder's whole step: the row and its unbuffered write to the file.
void BM_RecordFrame(benchmark::State &state)
{
    QTemporaryDir dir;
    ReadingRecorder recorder;
    if (!recorder.Open(dir.path(), DefaultRun(), QDateTime::currentDateTime()).isEmpty()) {
        state.SkipWithError("the recording file cannot be made");
        return;
    }
    const TFrameReadings frame = DefaultFrame();
    const qint64 head = QFileInfo(recorder.FilePath()).size();
    for (auto _ : state) {
        if (!recorder.Write(frame, QDateTime::currentDateTime()).isEmpty()) {
            state.SkipWithError("a row cannot be written");
            return;
        }
    }
    const auto rows = double(recorder.FramesWritten());
    state.counters["header_bytes"] = double(head);
    state.counters["bytes_per_row"] = rows > 0 ? double(QFileInfo(recorder.FilePath()).size() - head) / rows : 0.0;
}
BENCHMARK(BM_RecordFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
