#include "Multimeter.h"

#include "AcquisitionHost.h"
#include "FrameReceiver.h"
#include "GuiHandOff.h"
#include "ModuleContext.h"
#include "SettingsKeys.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

namespace {

// A rate or current that the request could not give as a number ends the set-up with this report.
const QString ConversionReport = QStringLiteral("Ошибка преобразования строки в число!!!\nТекущий сепаратор '.'.");

QString BadCall(const char *name)
{
    return QString::fromLatin1(name) + QStringLiteral("() --> BAD!!!");
}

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

QString OversizeFrame(double value)
{
    return QStringLiteral("При значении параметра \"") + SettingsKeys::MaxAcqTime + QStringLiteral("\" = ")
        + SettingValueText(value) + QStringLiteral(" кадр содержит больше ") + QString::number(MaxFrameValues)
        + QStringLiteral(" отсчётов!\nУменьшите время сбора данных.");
}

QString WiringReport(std::uint8_t bits)
{
    QString text = QStringLiteral("Неправильное подключение измерительных цепей к модулю QVXM.\n");
    if (bits & QVXM_REF_CHANNEL_OPEN)
        return text + QStringLiteral("Обрыв канала измерения напряжения на опорном датчике!!!");
    if (bits & QVXM_REF_CHANNEL_SHORT)
        return text + QStringLiteral("КЗ канала измерения напряжения на опорном датчике!!!");
    return text + QStringLiteral("Обрыв линии U_!!!");
}

// Channel after channel for a known channel count, so that the inner loop is unrolled.
template <std::uint32_t C> void CopyOutFixed(const double *frame, std::size_t n, double *out)
{
    double *channel[C];
    for (std::uint32_t p = 0; p < C; ++p)
        channel[p] = out + p * n;
    for (std::size_t k = 0; k < n; ++k) {
        const double *row = frame + k * C;
        for (std::uint32_t p = 0; p < C; ++p)
            channel[p][k] = row[p];
    }
}

template <std::uint32_t... C>
bool CopyOutKnown(std::uint32_t channels, const double *frame, std::size_t n, double *out,
                  std::integer_sequence<std::uint32_t, C...>)
{
    return ((channels == C + 1 ? (CopyOutFixed<C + 1>(frame, n, out), true) : false) || ...);
}

typedef double v2d __attribute__((vector_size(16)));

inline v2d Load2(const double *p)
{
    v2d v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// The estimator's accumulators of one channel: sums of x*w and of x*(x*w), each in four pairs of
// lanes, lane k mod 8.
struct ChannelLanes {
    v2d xw[4] = {};
    v2d xxw[4] = {};
    v2d low = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    v2d high = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
};

inline v2d Min2(v2d a, v2d b)
{
    return a < b ? a : b;
}

inline v2d Max2(v2d a, v2d b)
{
    return a > b ? a : b;
}

// Rows of the frame taken per block: copied channel after channel into a buffer that stays in
// the first-level cache, and summed there with the estimator's own loop.
inline constexpr std::size_t BlockRows = 256;

template <std::uint32_t C>
bool TimeDomainFrameFixed(const double *frame, std::size_t n, const double *window, double coherentSum,
                          const int *methods, bool peakAmplitude, ChannelReading *readings,
                          const std::atomic<bool> *terminated, SampleExtremes *extremes)
{
    static_assert(BlockRows % 8 == 0);
    const std::size_t n8 = n - n % 8;
    ChannelLanes lanes[C];
    alignas(16) double block[C][BlockRows];
    for (std::size_t start = 0; start < n8; start += BlockRows) {
        // A stop is seen every 64 Ki samples, within a millisecond or so.
        if (start % (BlockRows * 256) == 0 && terminated && terminated->load(std::memory_order_relaxed))
            return false;
        const std::size_t rows = std::min(BlockRows, n8 - start);
        const double *source = frame + start * C;
        for (std::size_t k = 0; k < rows; ++k)
            for (std::uint32_t p = 0; p < C; ++p)
                block[p][k] = source[k * C + p];
        const double *w = window + start;
        for (std::uint32_t p = 0; p < C; ++p) {
            const double *x = block[p];
            v2d a0 = lanes[p].xw[0], a1 = lanes[p].xw[1], a2 = lanes[p].xw[2], a3 = lanes[p].xw[3];
            v2d b0 = lanes[p].xxw[0], b1 = lanes[p].xxw[1], b2 = lanes[p].xxw[2], b3 = lanes[p].xxw[3];
            v2d low = lanes[p].low, high = lanes[p].high;
            for (std::size_t i = 0; i < rows; i += 8) {
                const v2d x0 = Load2(x + i);
                const v2d x1 = Load2(x + i + 2);
                const v2d x2 = Load2(x + i + 4);
                const v2d x3 = Load2(x + i + 6);
                const v2d p0 = x0 * Load2(w + i);
                const v2d p1 = x1 * Load2(w + i + 2);
                const v2d p2 = x2 * Load2(w + i + 4);
                const v2d p3 = x3 * Load2(w + i + 6);
                a0 += p0;
                a1 += p1;
                a2 += p2;
                a3 += p3;
                b0 += x0 * p0;
                b1 += x1 * p1;
                b2 += x2 * p2;
                b3 += x3 * p3;
                low = Min2(low, Min2(Min2(x0, x1), Min2(x2, x3)));
                high = Max2(high, Max2(Max2(x0, x1), Max2(x2, x3)));
            }
            lanes[p] = {{a0, a1, a2, a3}, {b0, b1, b2, b3}, low, high};
        }
    }
    for (std::uint32_t p = 0; p < C; ++p) {
        const ChannelLanes &l = lanes[p];
        if (extremes) {
            SampleExtremes &e = extremes[p];
            e.Min = l.low[0] < l.low[1] ? l.low[0] : l.low[1];
            e.Max = l.high[0] > l.high[1] ? l.high[0] : l.high[1];
            for (std::size_t k = n8; k < n; ++k) {
                const double x = frame[k * C + p];
                e.Min = x < e.Min ? x : e.Min;
                e.Max = x > e.Max ? x : e.Max;
            }
        }
        const int method = methods[p];
        if (method != 0 && method != 1)
            continue;
        const v2d xwPairs = (l.xw[0] + l.xw[1]) + (l.xw[2] + l.xw[3]);
        const v2d xxwPairs = (l.xxw[0] + l.xxw[1]) + (l.xxw[2] + l.xxw[3]);
        double xw = xwPairs[0] + xwPairs[1];
        double xxw = xxwPairs[0] + xxwPairs[1];
        for (std::size_t k = n8; k < n; ++k) {
            const double x = frame[k * C + p];
            const double product = x * window[k];
            xw += product;
            xxw += x * product;
        }
        ChannelReading &r = readings[p];
        if (method == 0) {
            r.DcValue = xw / coherentSum;
            continue;
        }
        const double m1 = xw / coherentSum;
        const double m2 = xxw / coherentSum;
        r.AcValue = std::sqrt(std::fabs(m2 - m1 * m1));
        if (peakAmplitude)
            r.AcValue *= std::sqrt(2.0);
    }
    return true;
}

template <std::uint32_t... C>
bool TimeDomainFrameKnown(std::uint32_t channels, const double *frame, std::size_t n, const double *window,
                          double coherentSum, const int *methods, bool peakAmplitude, ChannelReading *readings,
                          const std::atomic<bool> *terminated, SampleExtremes *extremes,
                          std::integer_sequence<std::uint32_t, C...>)
{
    bool done = true;
    const bool known = ((channels == C + 1 ? (done = TimeDomainFrameFixed<C + 1>(frame, n, window, coherentSum, methods,
                                                                                 peakAmplitude, readings, terminated,
                                                                                 extremes),
                                              true)
                                           : false)
                        || ...);
    return known && done;
}

} // namespace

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
        g.CalcMethod = QStringLiteral("sum");
        samples = std::trunc(static_cast<long double>(maxAcqTime) * adcRate);
    }
    if (samples < 1.0L)
        return EmptyFrame(maxAcqTime);
    // Refused before anything is allocated: the buffers, the window and the transform would not fit.
    if (samples * channels > MaxFrameValues)
        return OversizeFrame(maxAcqTime);
    const auto n = static_cast<std::uint32_t>(samples);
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

    geometry = TFrameGeometry();
    geometry.CalcMethod = request.CalcMethod;
    std::uint32_t p = 0;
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
    m.SingleChannelMode = p == 1 ? 1 : 0;
    m.ClearedWord = 0;
    m.ClearedFlag = 0;
    m.TareEnabled = request.Compensation ? 1 : 0;

    const std::optional<double> current = request.Current;
    if (!current)
        return ConversionReport;
    double achievedCurrent = 0.0;
    if (failed(QVXM_FillISrcCode(&m, *current, &achievedCurrent)))
        return BadCall("QVXM_FillISrcCode");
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
        m.MultiChannelParam = 10.0;
        const std::optional<double> asked = request.MultiChannelRate;
        if (!asked)
            return ConversionReport;
        rate = *asked;
        if (failed(QVXM_FillSyncFreqDiv(&m, rate, &achievedRate)))
            return BadCall("QVXM_FillSyncFreqDiv");
        if (failed(QVXM_FillFilterParams(&m, rate, &filter, 0)))
            return BadCall("QVXM_FillFilterParams");
    }
    if (!(std::fabs(rate - achievedRate) <= 10.0))
        return QStringLiteral("Ошибка вычисление частоты работы АЦП!!!");
    if (p == 0)
        return QStringLiteral("Необходимо выбрать не менне одного активного канала!");
    if (failed(QVXM_SetADC(&m)))
        return BadCall("QVXM_SetADC");
    TQVXMDataStatus dataStatus{};
    if (failed(QVXM_DataStatusInit(&dataStatus)))
        return QStringLiteral("Не могу выполнить функцию QVXM_DataStatusInit()!!!");
    if (failed(QVXM_InitMeasParams(&m, 3, 224, &dataStatus))) {
        const std::uint8_t wiring = dataStatus.Wiring & QVXM_WIRING_MASK;
        if (wiring == 0)
            return QStringLiteral("Не могу выполнить функцию QVXM_InitMeasParams()!!!");
        return WiringReport(wiring);
    }
    geometry.RealisedAdcRate = achievedRate;
    geometry.RealisedCurrent = achievedCurrent;
    return DeriveFrameGeometry(m.FrameRate, m.WordsPerFrame, rate, request.MaxAcqTime, geometry);
}

QString ReopenModule(TModuleContext &context)
{
    const QString failure = QStringLiteral("Не могу проинициализировать модуль в указанном слоте!");
    if (context.ModuleState == msNone || !context.HasSelectedModule())
        return failure;
    const std::uint16_t crate = context.SelectedCrate;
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
    return status == QVX_ERR_CLOSED || status == QVX_ERR_TIMEOUT || status == QVX_ERR_PROTOCOL
        || status == QVX_ERR_CONNECT;
}

QString SetupAcquisition(TAcquisitionHost &host, TAcquisitionRequest &request, TFrameGeometry &geometry)
{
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
        std::memcpy(out, frame, std::size_t{n} * sizeof(double));
        return;
    }
    if (CopyOutKnown(channels, frame, n, out, std::make_integer_sequence<std::uint32_t, MultimeterChannels>()))
        return;
    for (std::size_t k = 0; k < n; ++k)
        for (std::uint32_t p = 0; p < channels; ++p)
            out[p * std::size_t{n} + k] = frame[k * channels + p];
}

bool ComputeTimeDomainFrame(const double *frame, std::uint32_t channels, std::uint32_t n, const double *window,
                            double coherentSum, const int *methods, bool peakAmplitude, ChannelReading *readings,
                            const std::atomic<bool> *terminated, SampleExtremes *extremes)
{
    if (channels == 0 || channels > MultimeterChannels)
        return true;
    return TimeDomainFrameKnown(channels, frame, n, window, coherentSum, methods, peakAmplitude, readings, terminated,
                                extremes, std::make_integer_sequence<std::uint32_t, MultimeterChannels>());
}

void TMultimeterRun::Assign(const TAcquisitionRequest &request, const TFrameGeometry &geometry)
{
    Geometry = geometry;
    CalcMethod = geometry.CalcMethod.toStdString();
    AmplitudeType = request.AmplitudeType.toStdString();
    ChannelMethod = request.Method;
    ChannelRange = request.Range;
}

QString TMultimeterRun::Allocate(const std::atomic<bool> *terminated, Allocator allocate)
{
    Release();
    const std::size_t n = Geometry.SamplesPerChannel;
    const std::size_t total = Geometry.TotalValues;
    const auto take = [&]<class T>(RunBuffer<T> &buffer, std::size_t count) {
        buffer.reset(static_cast<T *>(allocate(count * sizeof(T))));
        if (buffer)
            allocatedBytes += count * sizeof(T);
        return buffer != nullptr;
    };
    const auto failed = [](const char *name) -> QString {
        return QStringLiteral("Не могу выделить память под ") + QString::fromLatin1(name) + QLatin1Char('!');
    };
    if (!take(RcvBuffer, Geometry.RecvWords))
        return failed("RcvBuffer");
    if (!take(Data, total))
        return failed("Data");
    if (!take(ChannelsStatus, total + 16))
        return failed("ChannelsStatus");
    // The time-domain method reads the channels straight from the frame.
    if (CalcMethod == "fft" && !take(DataPerChannel, total + 16))
        return failed("DataPerChannel");
    if (!take(Window, n + 16))
        return failed("Window");
    std::fill_n(Window.get(), n, 0.0);

    const auto stopped = [terminated] { return terminated && terminated->load(); };
    if (CalcMethod == "sum") {
        MakeWindow(RunWindowType, Window.get(), Geometry.SamplesPerChannel, Descriptor, terminated);
        if (stopped())
            return {};
        CoherentSum = ::CoherentSum(Descriptor, Geometry.SamplesPerChannel);
    } else if (CalcMethod == "fft") {
        if (!take(FftAdcDataPerChannel, n + 16))
            return failed("FftAdcDataPerChannel");
        if (!take(AmplitudeSpectr, n / 2 + 16))
            return failed("AmplitudeSpectr");
        Analyzer = std::make_unique<TREALFFT>(Geometry.SamplesPerChannel, terminated);
        Analyzer->SetLength(Geometry.SamplesPerChannel);
        Analyzer->MakeWindow(Window.get(), RunWindowType);
        if (stopped())
            return {};
        PowerGain = ::PowerGain(Analyzer->Descriptor());
    }
    return {};
}

void TMultimeterRun::Release()
{
    Analyzer.reset();
    for (RunBuffer<double> *buffer : {&Data, &DataPerChannel, &Window, &FftAdcDataPerChannel, &AmplitudeSpectr})
        buffer->reset();
    RcvBuffer.reset();
    ChannelsStatus.reset();
    allocatedBytes = 0;
}

std::size_t TMultimeterRun::AllocatedBytes() const
{
    return allocatedBytes;
}

bool TMultimeterRun::Convert(TQVXM &module)
{
    std::uint32_t count = Geometry.RecvWords;
    const std::int32_t status = QVXM_ProcessData(&module, RcvBuffer.get(), Data.get(), &count, nullptr, nullptr, 0);
    const std::uint64_t expected = std::uint64_t{Geometry.RecvWords} * static_cast<std::uint64_t>(module.ChannelCount);
    const std::uint64_t converted = std::uint64_t{count} * static_cast<std::uint64_t>(module.WordsPerFrame);
    if (status != QVX_OK || expected != converted || count != Geometry.TotalValues)
        return false;
    for (int c = 0; c < MultimeterChannels; ++c) {
        RangeLimits &limits = Limits[c];
        limits = {};
        if (Geometry.ChannelPos[c] != NoFramePosition)
            QVXM_GetRangeLimits(&module, ChannelRange[c], &limits.Low, &limits.High);
    }
    return true;
}

ChannelOutcome TMultimeterRun::ComputeFrame(TFrameReadings &readings, const std::atomic<bool> *terminated,
                                            TFrameSignal *signal)
{
    const auto stopped = [terminated] { return terminated && terminated->load(); };
    readings.Readings = {};
    readings.Overload = {};
    readings.Method = ChannelMethod;
    readings.Range = ChannelRange;
    readings.Spectral = CalcMethod == "fft";
    for (int c = 0; c < MultimeterChannels; ++c)
        readings.Enabled[c] = Geometry.ChannelPos[c] != NoFramePosition;

    const std::uint32_t n = Geometry.SamplesPerChannel;
    // The channel whose signal is kept, or -1.
    int kept = -1;
    if (signal) {
        signal->Samples.clear();
        signal->Amplitude.clear();
        signal->SampleRate = Geometry.FrameRate;
        signal->BinWidth = n > 0 ? Geometry.FrameRate / n : 0.0;
        if (signal->Channel >= 0 && signal->Channel < MultimeterChannels
            && Geometry.ChannelPos[signal->Channel] != NoFramePosition)
            kept = signal->Channel;
    }
    if (CalcMethod != "fft") {
        int methods[MultimeterChannels] = {};
        ChannelReading byPosition[MultimeterChannels] = {};
        SampleExtremes extremes[MultimeterChannels];
        for (int c = 0; c < MultimeterChannels; ++c)
            if (Geometry.ChannelPos[c] != NoFramePosition)
                methods[Geometry.ChannelPos[c]] = ChannelMethod[c];
        // The extremes come from the estimator's own sweep, while the samples are in the cache.
        if (!ComputeTimeDomainFrame(Data.get(), Geometry.ActiveChannels, n, Window.get(), CoherentSum, methods,
                                    AmplitudeType != "rms", byPosition, terminated, extremes))
            return ChannelOutcome::Aborted;
        for (int c = 0; c < MultimeterChannels; ++c) {
            const std::uint16_t position = Geometry.ChannelPos[c];
            if (position == NoFramePosition)
                continue;
            readings.Readings[c] = byPosition[position];
            readings.Overload[c] = ReachesLimit(extremes[position], Limits[c]);
        }
        if (kept >= 0) {
            // One strided pass over the frame, which the sweep above has just brought through the cache.
            const std::uint32_t channels = Geometry.ActiveChannels;
            const double *source = Data.get() + Geometry.ChannelPos[kept];
            signal->Samples.resize(n);
            for (std::size_t k = 0; k < n; ++k)
                signal->Samples[k] = source[k * channels];
        }
        return stopped() ? ChannelOutcome::Aborted : ChannelOutcome::Computed;
    }

    CopyOutChannels(Data.get(), Geometry.ActiveChannels, n, DataPerChannel.get());
    if (stopped())
        return ChannelOutcome::Aborted;

    ChannelFrame frame;
    frame.Window = Window.get();
    frame.Length = n;
    frame.CoherentSum = CoherentSum;
    frame.PowerGain = PowerGain;
    frame.FrameRate = Geometry.FrameRate;
    frame.Analyzer = Analyzer.get();
    frame.Spectrum = FftAdcDataPerChannel.get();
    frame.Amplitudes = AmplitudeSpectr.get();
    frame.Terminated = terminated;
    for (int c = 0; c < MultimeterChannels; ++c) {
        const std::uint16_t position = Geometry.ChannelPos[c];
        if (position == NoFramePosition)
            continue;
        frame.Samples = DataPerChannel.get() + std::size_t{position} * n;
        // Taken before the estimator, which windows the samples in place.
        if (c == kept)
            signal->Samples.assign(frame.Samples, frame.Samples + n);
        readings.Overload[c] = ReachesLimit(ExtremesOf(frame.Samples, n), Limits[c]);
        const ChannelOutcome outcome =
            ComputeChannel(frame, CalcMethod, AmplitudeType, ChannelMethod[c], readings.Readings[c]);
        if (outcome == ChannelOutcome::Aborted || outcome == ChannelOutcome::NoSignal)
            return outcome;
        if (c == kept && outcome == ChannelOutcome::Computed)
            signal->Amplitude.assign(AmplitudeSpectr.get(), AmplitudeSpectr.get() + n / 2);
        if (stopped())
            return ChannelOutcome::Aborted;
    }
    return ChannelOutcome::Computed;
}
