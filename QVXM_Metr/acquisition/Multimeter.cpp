/*
 * Turns the operator's request into a module configuration and a frame geometry, and then works
 * the frames of one run. SetupAcquisition reads the request on the host's thread, reopens the
 * module when needed, and calls PlanAcquisition. PlanAcquisition drives the library in a fixed
 * order (stop, channel table, current, rate, ADC, wiring check) and ends in DeriveFrameGeometry. A
 * TMultimeterRun then has its calls made in order: Assign, Allocate, Convert for each frame, then
 * ComputeFrame. ComputeFrame reads the Extremes and Limits that Convert leaves, and its lanes
 * share the buffers that Allocate made until Release.
 */
#include "Multimeter.h"

#include "AcquisitionHost.h"
#include "ChannelLanes.h"
#include "FrameReceiver.h"
#include "GuiHandOff.h"
#include "ModuleContext.h"
#include "SettingsKeys.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>
#include <utility>

namespace {

// A rate or current that the request could not give as a number ends the set-up with this report.
const QString ConversionReport = QStringLiteral("Ошибка преобразования строки в число!!!\nТекущий сепаратор '.'.");

// Names the library call that failed, e.g. "QVXM_SetADC() --> BAD!!!".
QString BadCall(const char *name)
{
    return QString::fromLatin1(name) + QStringLiteral("() --> BAD!!!");
}

// Twelve significant digits in 'g' form, so the value from the settings is shown much as it was
// written; 0.25 reads "0.25".
QString SettingValueText(double value)
{
    return QString::number(value, 'g', 12);
}

QString InvalidMaxAcqTime(double value)
{
    return QStringLiteral("Недопустимое значение параметра \"") + SettingsKeys::MaxAcqTime
        + QStringLiteral("\" в файле настроек: ") + SettingValueText(value)
        + QStringLiteral("!\nВремя сбора данных должно быть больше нуля.");
}

QString EmptyFrame(double value)
{
    return QStringLiteral("При значении параметра \"") + SettingsKeys::MaxAcqTime + QStringLiteral("\" = ")
        + SettingValueText(value)
        + QStringLiteral(" кадр не содержит ни одного отсчёта!\nУвеличьте время сбора данных.");
}

// The limit in the text is MaxFrameValues, the same bound that DeriveFrameGeometry checks against
// samples times channels.
QString OversizeFrame(double value)
{
    return QStringLiteral("При значении параметра \"") + SettingsKeys::MaxAcqTime + QStringLiteral("\" = ")
        + SettingValueText(value) + QStringLiteral(" кадр содержит больше ") + QString::number(MaxFrameValues)
        + QStringLiteral(" отсчётов!\nУменьшите время сбора данных.");
}

// The caller passes masked, nonzero wiring bits. An open reference channel is reported before a
// short, and any other set bit gives the U_ line report.
QString WiringReport(std::uint8_t bits)
{
    QString text = QStringLiteral("Неправильное подключение измерительных цепей к модулю QVXM.\n");
    if (bits & QVXM_REF_CHANNEL_OPEN)
        return text + QStringLiteral("Обрыв канала измерения напряжения на опорном датчике!!!");
    if (bits & QVXM_REF_CHANNEL_SHORT)
        return text + QStringLiteral("КЗ канала измерения напряжения на опорном датчике!!!");
    return text + QStringLiteral("Обрыв линии U_!!!");
}

// Rows of an interleaved block spread channel after channel, channel p's rows at out + p * stride;
// for a known channel count, so that the inner loop is unrolled.
template <std::uint32_t C> void SpreadFixed(const double *block, std::size_t rows, double *out, std::size_t stride)
{
    // One output pointer per channel, each stride doubles past the last, so that row k's value p
    // lands at out[p * stride + k].
    double *channel[C];
    for (std::uint32_t p = 0; p < C; ++p)
        channel[p] = out + p * stride;
    for (std::size_t k = 0; k < rows; ++k) {
        const double *row = block + k * C;
        for (std::uint32_t p = 0; p < C; ++p)
            channel[p][k] = row[p];
    }
}

// A fold over || tries C + 1 = 1, 2, … MultimeterChannels in turn. The first that equals channels
// runs SpreadFixed and stops the fold; e.g. channels = 3 runs SpreadFixed<3>. It is false when no
// count matches, such as 0 or above MultimeterChannels.
template <std::uint32_t... C>
bool SpreadKnown(std::uint32_t channels, const double *block, std::size_t rows, double *out, std::size_t stride,
                 std::integer_sequence<std::uint32_t, C...>)
{
    return ((channels == C + 1 ? (SpreadFixed<C + 1>(block, rows, out, stride), true) : false) || ...);
}

void SpreadRows(const double *block, std::uint32_t channels, std::size_t rows, double *out, std::size_t stride)
{
    if (SpreadKnown(channels, block, rows, out, stride, std::make_integer_sequence<std::uint32_t, MultimeterChannels>()))
        return;
    // A count that no instantiation matched is spread by the same formula, with the channel count
    // known only at run time.
    for (std::size_t k = 0; k < rows; ++k)
        for (std::uint32_t p = 0; p < channels; ++p)
            out[p * stride + k] = block[k * channels + p];
}

// Rows converted per call of the library: the block stays in the first-level cache while it is
// spread into the frame.
inline constexpr std::uint32_t ConvertRows = 256;

} // namespace

// The checks run in this order: no channel, then the module's own figures, then the acquisition
// time. A zero channel count therefore reports the channel choice even when the module's figures
// are bad too.
QString DeriveFrameGeometry(double frameRate, std::int32_t wordsPerFrame, double adcRate, double maxAcqTime,
                            TFrameGeometry &geometry)
{
    TFrameGeometry &g = geometry;
    const std::uint32_t channels = g.ActiveChannels;
    if (channels == 0)
        return QStringLiteral("Необходимо выбрать не менне одного активного канала!");
    // A configuration that the module cannot stream is the module's failure, not the operator's.
    if (!(std::isfinite(frameRate) && frameRate > 0.0) || wordsPerFrame <= 0
        || !(std::isfinite(adcRate) && adcRate > 0.0))
        return BadCall("QVXM_SetADC");
    if (!(std::isfinite(maxAcqTime) && maxAcqTime > 0.0))
        return InvalidMaxAcqTime(maxAcqTime);

    g.AdcRate = adcRate;
    g.FrameRate = frameRate;
    // One tenth of a second of values per receive call, at least one word.
    const long double chunk = std::trunc(0.1L * frameRate * channels);
    g.RecvChunk = static_cast<std::uint32_t>(std::clamp<long double>(chunk, 1.0L, 0xFFFFFFFFL));

    // Samples per channel, held as long double until it is known to fit.
    long double samples = 0.0L;
    if (g.CalcMethod == QLatin1String("sum")) {
        // Example: 1 s at 1000 Hz over 3 channels gives 3000 values in all, so 1000 samples per
        // channel.
        const long double total = std::trunc(static_cast<long double>(maxAcqTime) * frameRate * channels);
        samples = std::floor(total / channels);
    } else if (g.CalcMethod == QLatin1String("fft")) {
        // The smallest power of two that covers the time, unless the frame reaches the limit first.
        const std::uint64_t limit = MaxFrameValues - MaxFrameValues % channels;
        std::uint64_t n = 1;
        for (int pass = 0; pass < 32; ++pass) {
            if (n * channels >= limit || static_cast<long double>(n) / frameRate >= maxAcqTime)
                break;
            n *= 2;
        }
        samples = static_cast<long double>(n);
    } else {
        // An unknown method is stored as "sum", but its length comes from the ADC rate, not the
        // frame rate. Example: 0.5 s at 2000 Hz gives 1000 samples.
        g.CalcMethod = QStringLiteral("sum");
        samples = std::trunc(static_cast<long double>(maxAcqTime) * adcRate);
    }
    // Example: "sum" with one channel at 1000 Hz and 0.0005 s truncates 0.5 to 0 and is refused
    // here.
    if (samples < 1.0L)
        return EmptyFrame(maxAcqTime);
    // Refused before anything is allocated: the buffers, the window and the transform would not fit.
    if (samples * channels > MaxFrameValues)
        return OversizeFrame(maxAcqTime);
    const auto n = static_cast<std::uint32_t>(samples);
    // The raw word count is formed in 64 bits. A frame whose words would not fit the 32-bit
    // RecvWords is refused like an oversize frame.
    const std::uint64_t words = std::uint64_t{static_cast<std::uint32_t>(wordsPerFrame)} * n;
    if (words > std::numeric_limits<std::uint32_t>::max())
        return OversizeFrame(maxAcqTime);

    g.SamplesPerChannel = n;
    g.TotalValues = n * channels;
    g.RecvWords = static_cast<std::uint32_t>(words);
    g.RecvChunk = std::min(g.RecvChunk, g.RecvWords);
    return {};
}

QString PlanAcquisition(TQVXM &module, const TAcquisitionRequest &request, TFrameGeometry &geometry,
                        std::int32_t *failedStatus)
{
    // The lambda records every status it checks. After a failure, *failedStatus holds that call's
    // status; after success, QVX_OK.
    TQVXM &m = module;
    // Keeps the failing call's status for the caller.
    const auto failed = [&](std::int32_t s) {
        if (failedStatus)
            *failedStatus = s;
        return s != QVX_OK;
    };
    if (failedStatus)
        *failedStatus = QVX_OK;
    if (m.Running && failed(QVXM_Stop(&m)))
        return BadCall("QVXM_Stop");

    // A fresh geometry leaves every channel at NoFramePosition, so the loop below needs to set
    // positions only for the enabled channels.
    geometry = TFrameGeometry();
    geometry.CalcMethod = request.CalcMethod;
    std::uint32_t p = 0;
    // The channel table is packed in channel order. Example: channels 1 and 4 enabled give table
    // rows 0 and 1, with ChannelPos[1] = 0 and ChannelPos[4] = 1.
    for (int c = 0; c < MultimeterChannels; ++c) {
        if (!request.Enabled[c])
            continue;
        m.ChannelTable[p].Channel = static_cast<std::uint8_t>(c);
        // A range box without a selection gives 255, which the module refuses.
        m.ChannelTable[p].Range = static_cast<std::uint8_t>(request.Range[c]);
        geometry.ChannelPos[c] = static_cast<std::uint16_t>(p);
        ++p;
    }
    geometry.ActiveChannels = p;
    m.ChannelCount = static_cast<std::int32_t>(p);
    // The mode follows from the count alone. It also decides which of the two requested rates is
    // used below.
    m.SingleChannelMode = RateBoxFor(int(p)) == VisibleRateBox::SingleChannel ? 1 : 0;
    m.ClearedWord = 0;
    m.ClearedFlag = 0;
    m.TareEnabled = request.Compensation ? 1 : 0;

    const std::optional<double> current = request.Current;
    if (!current)
        return ConversionReport;
    double achievedCurrent = 0.0;
    if (failed(QVXM_FillISrcCode(&m, *current, &achievedCurrent)))
        return BadCall("QVXM_FillISrcCode");
    // The current the module can realise must lie within 0.01 mA of the request. The negated test
    // also refuses a NaN difference.
    if (!(std::fabs(*current - achievedCurrent) <= 0.01))
        return QStringLiteral("Ошибка вычисление силы тока питания датчиков!!!");

    TQVXMFilterParams filter{};
    double rate = 0.0;
    double achievedRate = 0.0;
    if (m.SingleChannelMode) {
        const std::optional<double> asked = request.SingleChannelRate;
        if (!asked)
            return ConversionReport;
        rate = *asked;
        if (failed(QVXM_FillFilterParams(&m, rate, &filter, 0)))
            return BadCall("QVXM_FillFilterParams");
        achievedRate = filter.Rate;
    } else {
        // In multi-channel mode, the settling time is set and the sync divider picks the achieved
        // rate before the filter is filled. In single-channel mode, the achieved rate is the
        // filter's own.
        m.MultiChannelParam = MultiplexerSettlingUs;
        const std::optional<double> asked = request.MultiChannelRate;
        if (!asked)
            return ConversionReport;
        rate = *asked;
        if (failed(QVXM_FillSyncFreqDiv(&m, rate, &achievedRate)))
            return BadCall("QVXM_FillSyncFreqDiv");
        if (failed(QVXM_FillFilterParams(&m, rate, &filter, 0)))
            return BadCall("QVXM_FillFilterParams");
    }
    // The achieved rate must lie within 10 Hz of the request, e.g. 1000 Hz asked and 995 Hz
    // realised passes.
    if (!(std::fabs(rate - achievedRate) <= 10.0))
        return QStringLiteral("Ошибка вычисление частоты работы АЦП!!!");
    // An empty channel set is refused only after the current and rate steps, so a conversion
    // report comes first. It is still refused before the ADC is configured.
    if (p == 0)
        return QStringLiteral("Необходимо выбрать не менне одного активного канала!");
    if (failed(QVXM_SetADC(&m)))
        return BadCall("QVXM_SetADC");
    TQVXMDataStatus dataStatus{};
    if (failed(QVXM_DataStatusInit(&dataStatus)))
        return QStringLiteral("Не могу выполнить функцию QVXM_DataStatusInit()!!!");
    if (failed(QVXM_InitMeasParams(&m, 3, 224, &dataStatus))) {
        // Only the wiring bits are kept. With none set, the failure is reported as the call's own,
        // not as a wiring fault.
        const std::uint8_t wiring = dataStatus.Wiring & QVXM_WIRING_MASK;
        if (wiring == 0)
            return QStringLiteral("Не могу выполнить функцию QVXM_InitMeasParams()!!!");
        return WiringReport(wiring);
    }
    geometry.RealisedAdcRate = achievedRate;
    geometry.RealisedCurrent = achievedCurrent;
    // The frame figures are the module's after QVXM_SetADC. The ADC rate passed is the requested
    // one, not the achieved one, so AcquisitionTimeMs uses the request.
    return DeriveFrameGeometry(m.FrameRate, m.WordsPerFrame, rate, request.MaxAcqTime, geometry);
}

QString ReopenModule(TModuleContext &context)
{
    const QString failure = QStringLiteral("Не могу проинициализировать модуль в указанном слоте!");
    // Refused when no module was ever found or none is selected, before the record is touched.
    if (context.ModuleState == msNone || !context.HasSelectedModule())
        return failure;
    const std::uint16_t crate = context.SelectedCrate;
    // The slot comes from the selected module's index within the selected crate's slot list.
    const std::uint16_t slot = context.QvxmSlots[crate][context.SelectedModule[crate]];
    context.CloseModuleIfOpen();
    if (context.OpenModule(context.QvxmCrateSerials[crate].data(), slot) != QVX_OK) {
        // The record is closed now: the state says so, and the next start opens it again.
        context.ModuleState = msAnswered;
        return failure
            + QStringLiteral("\nМодуль не открыт: «СТАРТ» попробует открыть его снова, "
                             "«Обнаружить» — найти модули заново.");
    }
    context.ModuleState = msOpen;
    return {};
}

bool IsConnectionLost(std::int32_t status)
{
    // The four statuses that SetupAcquisition answers by reopening the module once.
    return status == QVX_ERR_CLOSED || status == QVX_ERR_TIMEOUT || status == QVX_ERR_PROTOCOL
        || status == QVX_ERR_CONNECT;
}

QString SetupAcquisition(TAcquisitionHost &host, TAcquisitionRequest &request, TFrameGeometry &geometry)
{
    // Synchronize runs the read with the host's step context, so the request is a copy taken at
    // the start of the run.
    Synchronize(host.StepContext(), [&] { request = host.ReadAcquisitionRequest(); });
    // The module is configured on the worker's thread: the record is the run's alone, and a
    // server that answers slowly does not hold up the window.
    TModuleContext &context = host.Module();
    // The module that a failed reopening left closed is opened first.
    if (context.ModuleState == msAnswered && QVXM_IsOpened(&context.Qvxm) != QVX_OK) {
        const QString reopened = ReopenModule(context);
        if (!reopened.isEmpty())
            return reopened;
    }
    std::int32_t status = QVX_OK;
    QString report = PlanAcquisition(context.Qvxm, request, geometry, &status);
    // A connection lost in an earlier run (a dropped or hung server) is made again once.
    if (!report.isEmpty() && IsConnectionLost(status)) {
        report = ReopenModule(context);
        if (report.isEmpty())
            report = PlanAcquisition(context.Qvxm, request, geometry);
    }
    return report;
}

void CopyOutChannels(const double *frame, std::uint32_t channels, std::uint32_t n, double *out)
{
    if (channels == 1) {
        // A single channel is already laid out as its own row, so a plain copy of n values is
        // enough.
        std::memcpy(out, frame, std::size_t{n} * sizeof(double));
        return;
    }
    SpreadRows(frame, channels, n, out, n);
}

TMultimeterRun::TMultimeterRun() = default;
TMultimeterRun::~TMultimeterRun() = default;
TMultimeterRun::TMultimeterRun(TMultimeterRun &&) noexcept = default;
TMultimeterRun &TMultimeterRun::operator=(TMultimeterRun &&) noexcept = default;

void TMultimeterRun::Assign(const TAcquisitionRequest &request, const TFrameGeometry &geometry)
{
    Geometry = geometry;
    CalcMethod = geometry.CalcMethod.toStdString();
    AmplitudeType = request.AmplitudeType.toStdString();
    ChannelMethod = request.Method;
    ChannelRange = request.Range;
}

void *TMultimeterRun::AllocateAligned(std::size_t bytes)
{
    constexpr std::size_t line = 64;
    // aligned_alloc takes a size that is a multiple of the alignment, so the size is rounded up to
    // whole lines; 100 bytes ask for 128.
    return std::aligned_alloc(line, (bytes + line - 1) / line * line);
}

QString TMultimeterRun::Allocate(const std::atomic<bool> *terminated, Allocator allocate)
{
    // Buffers from an earlier Allocate are freed first, and the byte count starts again from zero.
    Release();
    const std::size_t n = Geometry.SamplesPerChannel;
    const bool spectral = CalcMethod == "fft";
    // Bytes are counted only for a buffer that was had. A failure returns the report at once, and
    // what was taken before stays held until Release.
    const auto take = [&]<class T>(RunBuffer<T> &buffer, std::size_t count) {
        buffer.reset(static_cast<T *>(allocate(count * sizeof(T))));
        if (buffer)
            FAllocatedBytes += count * sizeof(T);
        return buffer != nullptr;
    };
    const auto failed = [](const char *name) -> QString {
        return QStringLiteral("Не могу выделить память под ") + QString::fromLatin1(name) + QLatin1Char('!');
    };
    // Only what a frame reads: no status words (none are asked of the library), and the samples of
    // one channel at a time, since the frame itself is held channel after channel.
    if (!take(RcvBuffer, Geometry.RecvWords))
        return failed("RcvBuffer");
    if (!take(Data, std::size_t{Geometry.ActiveChannels} * ChannelStride()))
        return failed("Data");
    if (spectral && !take(DataPerChannel, n + 16))
        return failed("DataPerChannel");
    if (!take(Window, n + 16))
        return failed("Window");
    // Only the first N values are zeroed; the 16 spare values are left as allocated.
    std::fill_n(Window.get(), n, 0.0);

    const auto stopped = [terminated] { return terminated && terminated->load(); };
    if (CalcMethod == "sum") {
        MakeWindow(RunWindowType, Window.get(), Geometry.SamplesPerChannel, Descriptor, terminated);
        // A stop during window building returns an empty report with no lanes started, so the
        // caller must test `terminated` itself.
        if (stopped())
            return {};
        CoherentSum = ::CoherentSum(Descriptor, Geometry.SamplesPerChannel);
    } else if (spectral) {
        if (!take(FftAdcDataPerChannel, n + 16))
            return failed("FftAdcDataPerChannel");
        if (!take(AmplitudeSpectr, n / 2 + 16))
            return failed("AmplitudeSpectr");
        // Under "fft" the analyzer builds the window, and the power gain comes from the analyzer's
        // descriptor. Under "sum" the window and coherent sum come from Descriptor.
        Analyzer = std::make_unique<TREALFFT>(Geometry.SamplesPerChannel, terminated);
        Analyzer->MakeWindow(Window.get(), RunWindowType);
        if (stopped())
            return {};
        PowerGain = ::PowerGain(Analyzer->Descriptor());
    }
    StartLanes(allocate);
    return {};
}

void TMultimeterRun::StartLanes(Allocator allocate)
{
    // hardware_concurrency may return 0, and the clamp then lifts it to 1. The result is never
    // more than the channel count. Example: 8 cores, Lanes 0 and 3 channels give min(8, 2) = 2
    // lanes; one channel gives 1.
    int wanted = Lanes > 0 ? Lanes : int(std::min<unsigned>(std::thread::hardware_concurrency(), MaxLanes));
    wanted = std::clamp(wanted, 1, int(std::max<std::uint32_t>(Geometry.ActiveChannels, 1)));
    const std::size_t n = Geometry.SamplesPerChannel;
    if (CalcMethod == "fft") {
        // A helper lane whose buffers cannot be had is left out: the frame only takes longer.
        const auto take = [&](RunBuffer<double> &buffer, std::size_t count) {
            buffer.reset(static_cast<double *>(allocate(count * sizeof(double))));
            return buffer != nullptr;
        };
        for (int lane = 1; lane < wanted; ++lane) {
            LaneBuffers b;
            // A lane that fails partway frees what it took when b goes out of scope, and the lane
            // count is cut to the lanes already equipped.
            if (!take(b.Samples, n + 16) || !take(b.Spectrum, n + 16) || !take(b.Amplitudes, n / 2 + 16)
                || !take(b.Work, n + 16)) {
                wanted = lane;
                break;
            }
            // The count matches the four buffers taken: three of N + 16 and one of N/2 + 16.
            FAllocatedBytes += (3 * (n + 16) + n / 2 + 16) * sizeof(double);
            HelperBuffers.push_back(std::move(b));
        }
    }
    // With one lane no lane object exists, and ComputeFrame runs every channel on the calling
    // thread.
    if (wanted > 1)
        RunLanes = std::make_unique<TChannelLanes>(wanted);
}

int TMultimeterRun::LaneCount() const
{
    return RunLanes ? RunLanes->Count() : 1;
}

void TMultimeterRun::Release()
{
    // The helpers end before the buffers they use go.
    RunLanes.reset();
    // reset on an empty pointer does nothing, so Release may run before any Allocate, as Allocate
    // itself does.
    HelperBuffers.clear();
    Analyzer.reset();
    for (RunBuffer<double> *buffer : {&Data, &DataPerChannel, &Window, &FftAdcDataPerChannel, &AmplitudeSpectr})
        buffer->reset();
    RcvBuffer.reset();
    FAllocatedBytes = 0;
}

std::size_t TMultimeterRun::AllocatedBytes() const
{
    return FAllocatedBytes;
}

bool TMultimeterRun::Convert(TQVXM &module)
{
    const std::uint32_t channels = Geometry.ActiveChannels;
    const std::uint32_t n = Geometry.SamplesPerChannel;
    const std::int32_t wordsPerRow = module.WordsPerFrame;
    // The checks of a whole-frame conversion: every word converted, into exactly this frame.
    if (channels == 0 || channels > MultimeterChannels || wordsPerRow <= 0
        || static_cast<std::uint32_t>(module.ChannelCount) != channels
        || std::uint64_t{n} * static_cast<std::uint32_t>(wordsPerRow) != Geometry.RecvWords
        || std::uint64_t{n} * channels != Geometry.TotalValues || !RcvBuffer || !Data)
        return false;
    Extremes = {};
    // One block holds ConvertRows rows of at most MultimeterChannels values, interleaved as the
    // library writes them.
    alignas(64) double block[ConvertRows * MultimeterChannels];
    for (std::uint32_t row = 0; row < n; row += ConvertRows) {
        // The last block is short. Example: N = 1000 gives blocks of 256, 256, 256 and 232 rows.
        const std::uint32_t rows = std::min(ConvertRows, n - row);
        // count goes in as raw words and comes back as values. It must equal rows * channels, or
        // the frame is refused.
        std::uint32_t count = rows * static_cast<std::uint32_t>(wordsPerRow);
        const std::int32_t status = QVXM_ProcessData(
            &module, RcvBuffer.get() + std::size_t{row} * static_cast<std::uint32_t>(wordsPerRow), block, &count,
            nullptr, nullptr, 0);
        if (status != QVX_OK || count != rows * channels)
            return false;
        // Each block's rows land at sample positions row to row + rows − 1 of every channel.
        SpreadRows(block, channels, rows, Data.get() + row, ChannelStride());
        // The over-range extremes from the rows just spread, while they are still in the cache: the
        // estimators then read each channel once.
        for (std::uint32_t p = 0; p < channels; ++p) {
            const SampleExtremes e = ExtremesOf(Data.get() + p * ChannelStride() + row, rows);
            SampleExtremes &all = Extremes[p];
            // Extremes are indexed by frame position, and the merge across blocks starts from the
            // values reset at the top.
            all.Min = e.Min < all.Min ? e.Min : all.Min;
            all.Max = e.Max > all.Max ? e.Max : all.Max;
        }
    }
    for (int c = 0; c < MultimeterChannels; ++c) {
        RangeLimits &limits = Limits[c];
        // Limits are indexed by channel. Channels outside the run keep the reset value, and the
        // query's status is not checked.
        limits = {};
        if (Geometry.ChannelPos[c] != NoFramePosition)
            QVXM_GetRangeLimits(&module, ChannelRange[c], &limits.Low, &limits.High);
    }
    return true;
}

const double *TMultimeterRun::ChannelSamples(int channel) const
{
    if (channel < 0 || channel >= MultimeterChannels || !Data)
        return nullptr;
    const std::uint16_t position = Geometry.ChannelPos[channel];
    if (position == NoFramePosition)
        return nullptr;
    // The channel's samples start at its frame position times the stride, not at its channel
    // number.
    return Data.get() + std::size_t{position} * ChannelStride();
}

ChannelOutcome TMultimeterRun::ComputeFrame(TFrameReadings &readings, const std::atomic<bool> *terminated,
                                            TFrameSignal *signal)
{
    const auto stopped = [terminated] { return terminated && terminated->load(); };
    readings.Readings = {};
    readings.Overload = {};
    // Method and range come from the run's settings, so the display sees what this frame was
    // computed with.
    readings.Method = ChannelMethod;
    readings.Range = ChannelRange;
    readings.Spectral = CalcMethod == "fft";
    int order[MultimeterChannels] = {};
    int count = 0;
    for (int c = 0; c < MultimeterChannels; ++c) {
        readings.Enabled[c] = Geometry.ChannelPos[c] != NoFramePosition;
        if (readings.Enabled[c]) {
            order[count++] = c;
            // The overload mark compares extremes at the frame position with limits of the
            // channel, so Convert must have run on this frame.
            readings.Overload[c] = ReachesLimit(Extremes[Geometry.ChannelPos[c]], Limits[c]);
        }
    }
    // A stop before any channel leaves every reading empty.
    if (stopped())
        return ChannelOutcome::Aborted;

    ChannelFrame common;
    common.Window = Window.get();
    common.Length = Geometry.SamplesPerChannel;
    common.CoherentSum = CoherentSum;
    common.PowerGain = PowerGain;
    common.FrameRate = Geometry.FrameRate;
    common.Terminated = terminated;
    if (readings.Spectral)
        common.Analyzer = Analyzer.get();
    // The channel whose signal is kept, or -1. Its samples are read where the frame holds them;
    // its spectrum is copied by whichever lane computes it, before the lane's buffer serves the
    // next channel, and only that lane writes it.
    const std::uint32_t n = Geometry.SamplesPerChannel;
    const std::size_t half = n / 2;
    int keep = -1;
    if (signal) {
        signal->Samples.clear();
        signal->Amplitude.clear();
        signal->SampleRate = Geometry.FrameRate;
        // Example: 1000 Hz and N = 1024 give bins about 0.977 Hz wide.
        signal->BinWidth = n > 0 ? Geometry.FrameRate / n : 0.0;
        if (signal->Channel >= 0 && signal->Channel < MultimeterChannels && readings.Enabled[signal->Channel]) {
            keep = signal->Channel;
            const double *samples = ChannelSamples(keep);
            // The samples are copied at once from Data, before any lane runs.
            signal->Samples.assign(samples, samples + n);
        }
    }
    // Lane 0 is the worker with the run's own channel buffers and the analyzer's scratch.
    ChannelOutcome outcomes[MultimeterChannels] = {};
    auto channel = [&](int lane, int index) {
        const int c = order[index];
        // Each channel works on a copy of the common fields. Under "sum", no lane buffers are set.
        ChannelFrame frame = common;
        frame.Source = ChannelSamples(c);
        if (readings.Spectral && lane == 0) {
            frame.Samples = DataPerChannel.get();
            frame.Spectrum = FftAdcDataPerChannel.get();
            frame.Amplitudes = AmplitudeSpectr.get();
        } else if (readings.Spectral) {
            const LaneBuffers &b = HelperBuffers[std::size_t(lane - 1)];
            frame.Samples = b.Samples.get();
            frame.Spectrum = b.Spectrum.get();
            frame.Amplitudes = b.Amplitudes.get();
            frame.Work = b.Work.get();
        }
        ChannelOutcome outcome = ComputeChannel(frame, CalcMethod, AmplitudeType, ChannelMethod[c], readings.Readings[c]);
        // Only a computed spectral estimate leaves its spectrum, N/2 values copied before the
        // lane's buffer serves its next channel.
        if (c == keep && readings.Spectral && outcome == ChannelOutcome::Computed)
            signal->Amplitude.assign(frame.Amplitudes, frame.Amplitudes + half);
        // NoSignal is kept even after a stop, so a channel with no signal is reported as such.
        if (outcome != ChannelOutcome::NoSignal && stopped())
            outcome = ChannelOutcome::Aborted;
        outcomes[index] = outcome;
        // False stops the lane at an aborted or signal-less channel.
        return outcome != ChannelOutcome::Aborted && outcome != ChannelOutcome::NoSignal;
    };
    if (RunLanes) {
        RunLanes->Run(count, TChannelLanes::Work(channel));
    } else {
        // Without lanes, the loop stops at the first channel that returns false. Later entries
        // keep their initial value, and the fold below returns before reaching them.
        for (int index = 0; index < count && channel(0, index); ++index) {
        }
    }
    // As one lane in channel order: the first channel that ends the frame decides, and the
    // channels after it count as not computed.
    for (int index = 0; index < count; ++index) {
        const ChannelOutcome outcome = outcomes[index];
        if (outcome != ChannelOutcome::Aborted && outcome != ChannelOutcome::NoSignal)
            continue;
        for (int later = index + 1; later < count; ++later) {
            readings.Readings[order[later]] = ChannelReading{};
            readings.Overload[order[later]] = false;
        }
        return outcome;
    }
    return ChannelOutcome::Computed;
}
