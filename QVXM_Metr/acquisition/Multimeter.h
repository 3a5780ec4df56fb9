#pragma once

// The multimeter engine without any window: the acquisition set-up that turns the operator's
// settings into a module configuration and a frame geometry, and the buffers and computation of
// one run. The acquisition worker drives it; whatever hosts the worker supplies the settings.

#include "ChannelEstimators.h"
#include "ModuleFacts.h"
#include "OverRange.h"
#include "RealFft.h"
#include "SensorSettings.h"
#include "qvxmapi.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TAcquisitionHost;
class TChannelLanes;
struct TFrameSignal;
struct TModuleContext;

// Frame position of a channel that takes no part in the run.
inline constexpr std::uint16_t NoFramePosition = 0xFFFF;
// Most values one frame may hold: the spectral path's limit, 2^20 samples of each of 16 channels.
inline constexpr std::uint32_t MaxFrameValues = 1u << 24;
// Window of every run: the five-term cosine sum.
inline constexpr int RunWindowType = wtCosineSum5;
// Receive timeout of one block, ms.
inline constexpr std::uint32_t RecvTimeoutMs = 5000;

// Caption of the acquisition worker's messages.
inline constexpr const char *MainThreadReportCaption = "Сообщение TMainThread::Execute()!!!";

// The operator's settings as a run takes them, read at its start, in numbers. A value that is
// absent was no number (the set-up then refuses the run).
struct TAcquisitionRequest {
    std::array<bool, MultimeterChannels> Enabled{};
    std::array<int, MultimeterChannels> Range{}; // item index: 0 = 35 mV, 1 = 70 mV, -1 none
    std::array<int, MultimeterChannels> Method{}; // item index: 0 = DC, 1 = AC, -1 none
    std::optional<double> Current; // mA
    std::optional<double> SingleChannelRate; // Hz
    std::optional<double> MultiChannelRate; // Hz
    bool Compensation = false;
    QString CalcMethod = QStringLiteral("fft");
    QString AmplitudeType = QStringLiteral("rms");
    double MaxAcqTime = 1.0; // s
    DisplayPrecisions Precisions{};
    // The sensors on the bridges as described; the plan turns them into lines at the realised current.
    SensorTable Sensors{};
};

// What the set-up derives for the worker and what the module realised.
struct TFrameGeometry {
    std::uint32_t ActiveChannels = 0;
    std::array<std::uint16_t, MultimeterChannels> ChannelPos{};
    std::uint32_t SamplesPerChannel = 0; // N
    std::uint32_t TotalValues = 0; // N * ActiveChannels
    std::uint32_t RecvWords = 0; // raw words per frame
    std::uint32_t RecvChunk = 0; // words per receive call
    double AdcRate = 0.0; // Hz, as requested
    double FrameRate = 0.0; // samples per second of each channel
    QString CalcMethod; // forced to "sum" when the settings name no known method
    // What the module realised of the request.
    double RealisedAdcRate = 0.0; // Hz
    double RealisedCurrent = 0.0; // mA

    TFrameGeometry() { ChannelPos.fill(NoFramePosition); }
    // Acquisition time of one frame as the set-up shows it.
    double AcquisitionTimeMs() const { return AdcRate > 0.0 ? TotalValues * 1000.0 / AdcRate : 0.0; }
};

// Frame length and receive blocks from the module's figures; ActiveChannels and CalcMethod are
// set by the caller. Returns the report when the settings give no usable frame, else empty.
QString DeriveFrameGeometry(double frameRate, std::int32_t wordsPerFrame, double adcRate, double maxAcqTime,
                            TFrameGeometry &geometry);

// Configures the module from the request through the library (channel table, supply current,
// rate, wiring check) and derives the frame geometry. Returns the report of the first failure,
// else empty; `failedStatus` gets the status of a library call that failed. The module is left
// configured and not running.
QString PlanAcquisition(TQVXM &module, const TAcquisitionRequest &request, TFrameGeometry &geometry,
                        std::int32_t *failedStatus = nullptr);

// Closes the module record and opens the selected module again. Returns the report when it
// cannot be, else empty; the module state is then "answered", not open, until a later call
// opens it.
QString ReopenModule(TModuleContext &context);
// A status by which the library says that the connection to the server is gone.
bool IsConnectionLost(std::int32_t status);

// The set-up of a run: the host reads its settings on its own thread (the one hand-off of the
// set-up), and the module is configured here (once more after reopening a connection that an
// earlier run lost; a module that an earlier reopening left closed is opened first). Fills
// request and geometry.
QString SetupAcquisition(TAcquisitionHost &host, TAcquisitionRequest &request, TFrameGeometry &geometry);

// Copies every channel out of the interleaved frame in one sweep: out[p * n + k] = frame[p + channels * k].
void CopyOutChannels(const double *frame, std::uint32_t channels, std::uint32_t n, double *out);

// One frame's readings as the display shows them.
struct TFrameReadings {
    std::array<ChannelReading, MultimeterChannels> Readings{};
    std::array<bool, MultimeterChannels> Enabled{}; // the channel has a frame position in this run
    std::array<int, MultimeterChannels> Method{};
    std::array<int, MultimeterChannels> Range{};
    bool Spectral = false; // "fft": AC channels carry a frequency
    double DisplayScale = FrameDisplayScale;
    // A sample of the channel reached a limit code of its range: its reading is clipped.
    std::array<bool, MultimeterChannels> Overload{};
};

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <class T> using RunBuffer = std::unique_ptr<T[], FreeDeleter>;

// The buffers of one run, allocated once after the set-up, and the work of one frame on them.
// The frame is held once, converted channel after channel; the spectral method windows and
// transforms one channel at a time in buffers of one channel's length. The channels of a frame
// are independent: with more than one lane, helper threads of the run take channels beside the
// worker, each lane with its own channel buffers, and the readings are those of one lane.
class TMultimeterRun {
public:
    TMultimeterRun();
    ~TMultimeterRun();
    TMultimeterRun(TMultimeterRun &&) noexcept;
    TMultimeterRun &operator=(TMultimeterRun &&) noexcept;

    // Allocation of one buffer in bytes, null on failure; tests put a failing one in. Buffers are
    // released with std::free.
    using Allocator = void *(*)(std::size_t bytes);
    // The default: storage that starts on a cache line, as the transform's vector loads prefer.
    static void *AllocateAligned(std::size_t bytes);

    TFrameGeometry Geometry;
    std::string CalcMethod;
    std::string AmplitudeType;
    std::array<int, MultimeterChannels> ChannelMethod{};
    std::array<int, MultimeterChannels> ChannelRange{};

    RunBuffer<std::uint32_t> RcvBuffer; // RecvWords
    // The converted frame: frame position p's N samples in volts at p * ChannelStride().
    RunBuffer<double> Data; // ActiveChannels * ChannelStride()
    RunBuffer<double> DataPerChannel; // N + 16: one channel's windowed samples; spectral method
    RunBuffer<double> Window; // N + 16
    RunBuffer<double> FftAdcDataPerChannel; // N + 16, spectral method
    RunBuffer<double> AmplitudeSpectr; // N/2 + 16, spectral method
    std::unique_ptr<TREALFFT> Analyzer;
    WindowDescriptor Descriptor;
    double CoherentSum = 0.0;
    double PowerGain = 0.0;
    // Lanes asked of the next Allocate: 0 takes one per processor core, at most MaxLanes.
    int Lanes = 0;
    static constexpr int MaxLanes = 2;
    // Per channel, the volts of its range's limit codes; taken from the module with each frame.
    std::array<RangeLimits, MultimeterChannels> Limits{};
    // Per frame position, the smallest and largest sample of the last converted frame.
    std::array<SampleExtremes, MultimeterChannels> Extremes{};

    // Takes the run's settings and geometry.
    void Assign(const TAcquisitionRequest &request, const TFrameGeometry &geometry);
    // Allocates the buffers and builds the window (and the analyzer under "fft"). Returns the
    // report of the first buffer that cannot be had, else empty; stops early once `terminated`.
    QString Allocate(const std::atomic<bool> *terminated, Allocator allocate = &AllocateAligned);
    void Release();
    std::size_t AllocatedBytes() const;

    // Raw words to volts, by the library, a block of rows at a time, each block spread into Data
    // channel after channel; with each block, the channels' extremes, and at the end the limits
    // of the channels' ranges. False when the library fails or the count disagrees with the frame.
    bool Convert(TQVXM &module);
    // Channel c's N samples in volts as converted, or null when it has no frame position.
    const double *ChannelSamples(int channel) const;
    // Doubles from one channel's samples in Data to the next: N and a cache line or two, so that
    // the channels' rows of one block do not all fall into the same cache set.
    std::size_t ChannelStride() const { return std::size_t{Geometry.SamplesPerChannel} + 16; }
    // Every channel with a frame position, in order, each marked when the converted frame reached
    // a limit of its range: the outcome of the first channel that is aborted or finds no signal,
    // the readings and marks of the channels after it left empty; else Computed. Every lane reads
    // `terminated` in every channel. With `signal`, the channel it names (when in the run) also
    // leaves its converted samples there and, under "fft", the amplitude spectrum its estimate was
    // made from.
    ChannelOutcome ComputeFrame(TFrameReadings &readings, const std::atomic<bool> *terminated,
                                TFrameSignal *signal = nullptr);
    // The lanes that compute a frame's channels in this run (1 before Allocate).
    int LaneCount() const;

private:
    // A helper lane's own buffers of one channel (spectral method): windowed samples, spectrum,
    // amplitudes and the transform's scratch.
    struct LaneBuffers {
        RunBuffer<double> Samples;
        RunBuffer<double> Spectrum;
        RunBuffer<double> Amplitudes;
        RunBuffer<double> Work;
    };
    void StartLanes(Allocator allocate);

    std::size_t FAllocatedBytes = 0;
    std::vector<LaneBuffers> HelperBuffers; // lanes 1, 2, ...
    std::unique_ptr<TChannelLanes> RunLanes;
};
