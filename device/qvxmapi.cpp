/*
 * Client of one QVXM module on a TQVXM record. QVXM_Open connects and asks the server for the
 * module. The Fill and Find functions pick the filter, the period and the supply-current code
 * through the model without any I/O. QVXM_SetADC checks the result locally and sends it; Start,
 * Recv and Stop run an acquisition, and ProcessData converts raw words to volts with the
 * calibration pairs fetched at open. State lives in the record's flags: OpenMark and Opened mark a
 * held module and Socket a live connection. Configured marks a configuration the server accepted
 * and no Fill call has changed since; Running marks an acquisition started and not yet stopped.
 */
#include "qvxmapi.h"

#include "protocol.h"
#include "qvxmodel.h"
#include "transport.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

// These pin the field offsets and sizes that the public header describes, so a reordering in
// qvxmapi.h fails to compile instead of silently shifting the layout callers rely on.
static_assert(offsetof(TQVXM, CoefficientArea) % 8 == 0, "coefficient pairs stay aligned");
static_assert(offsetof(TQVXMFilterParams, Rate) == 8, "the achieved rate is the second field");
static_assert(offsetof(TQVXMDataStatus, Wiring) == 0, "wiring bits are the first byte");
static_assert(sizeof(TQVXMChannelEntry) == 4, "channel table entries are 4 bytes");

namespace {

// Stored in OpenMark while the record holds a module; it is checked before other fields are
// trusted, because a record may be uninitialised memory.
constexpr uint32_t kOpenMark = 0x4D585651u;
constexpr int kTareTimeoutMs = 15000; // balancing takes a few seconds on the module
// Close waits only briefly for the server's release, so closing against a server that does not
// answer stays quick.
constexpr int kCloseTimeoutMs = 1000;

using qvx::proto::MsgType;
namespace tp = qvx::transport;
namespace model = qvx::model;

bool isOpen(const TQVXM *rec)
{
    // Unlike QVXM_IsOpened, this also needs a live socket, so it is false after a transport fault
    // that left the record opened.
    return rec->OpenMark == kOpenMark && rec->Opened && rec->Socket >= 0;
}

void dropConnection(TQVXM *rec)
{
    int fd = rec->Socket;
    tp::closeFd(fd);
    // Leaves OpenMark and Opened set: the record still counts as opened, and call answers
    // QVX_ERR_CLOSED until QVXM_Close forgets it.
    rec->Socket = -1;
}

void forget(TQVXM *rec)
{
    // Clears every state flag, so Configured and Running never outlive the module they describe.
    dropConnection(rec);
    rec->OpenMark = 0;
    rec->Opened = 0;
    rec->Running = 0;
    rec->Configured = 0;
}

// One request to the module; a transport fault drops the connection (the record stays
// "opened" so that the caller still closes it, and every later call fails fast).
int32_t call(TQVXM *rec, MsgType type, const std::vector<uint8_t> &request, tp::Reply &reply,
             int timeoutMs = tp::kReplyTimeoutMs)
{
    if (!rec)
        return QVX_ERR_ARGUMENT;
    if (rec->OpenMark != kOpenMark || !rec->Opened)
        return QVX_ERR_NOT_OPEN;
    // Reached after an earlier transport fault closed the socket; the distinct code tells the
    // caller to close and reopen.
    if (rec->Socket < 0)
        return QVX_ERR_CLOSED;
    const int32_t r = tp::exchange(rec->Socket, type, request, reply, timeoutMs);
    if (r != QVX_OK) {
        dropConnection(rec);
        return r;
    }
    return reply.status;
}

model::CoefficientArea areaOf(const TQVXM *rec)
{
    model::CoefficientArea a;
    std::memcpy(a.data(), rec->CoefficientArea, a.size());
    return a;
}

void fillFilter(const model::FilterChoice &c, TQVXMFilterParams *filter)
{
    filter->Decimation = c.decimation;
    filter->Order = model::kFilterOrder;
    filter->Rate = c.filterRateHz;
    filter->SettleUs = c.settleUs;
}

} // namespace

extern "C" int32_t QVXM_Init(TQVXM *rec)
{
    if (!rec)
        return QVX_ERR_ARGUMENT;
    // An open record's socket is closed before the memset, which would otherwise lose the
    // descriptor.
    if (rec->OpenMark == kOpenMark)
        forget(rec);
    std::memset(rec, 0, sizeof *rec);
    rec->Socket = -1;
    // Default settling time of 10 us, the 240 modulator clocks that the multi-channel rates in the
    // header assume.
    rec->MultiChannelParam = 10.0;
    return QVX_OK;
}

extern "C" int32_t QVXM_Open(TQVXM *rec, uint32_t address, uint16_t port, const char *crateSerial, uint16_t slot)
{
    if (!rec || !crateSerial)
        return QVX_ERR_ARGUMENT;
    // Closing first releases the previous module; afterwards OpenMark is no longer kOpenMark, so
    // the flags below are reset without touching a live socket.
    if (rec->OpenMark == kOpenMark)
        QVXM_Close(rec);
    rec->Socket = -1;
    rec->Opened = 0;
    rec->Running = 0;
    rec->Configured = 0;
    // Modules sit in slots 1..16; slot 0 would address the crate itself.
    if (slot < 1 || slot > QVXM_CHANNELS)
        return QVX_ERR_ARGUMENT;
    int fd = -1;
    int32_t r = tp::connectTo(address, port, tp::kConnectTimeoutMs, fd);
    if (r != QVX_OK)
        return r;
    rec->Socket = fd;
    rec->OpenMark = kOpenMark;
    // The record is marked opened before the request, because call refuses records that are not.
    rec->Opened = 1;

    qvx::proto::ConnectRequest req;
    req.crate = qvx::proto::makeSerial(crateSerial);
    req.slot = slot;
    qvx::proto::Writer w;
    req.encode(w);
    tp::Reply reply;
    r = call(rec, MsgType::ModuleOpen, w.data(), reply);
    qvx::proto::ModuleInfo info;
    if (r == QVX_OK) {
        auto body = reply.body();
        if (!info.decode(body))
            r = QVX_ERR_PROTOCOL;
    }
    // A server refusal, a transport fault or a malformed ModuleInfo all end in forget, so a failed
    // open leaves a closed record.
    if (r != QVX_OK) {
        forget(rec);
        return r;
    }
    std::memcpy(rec->ModuleName, info.name.data(), sizeof rec->ModuleName);
    std::memcpy(rec->ModuleSerial, info.serial.data(), sizeof rec->ModuleSerial);
    // Forces termination even when the server filled all 16 bytes.
    rec->ModuleSerial[sizeof rec->ModuleSerial - 1] = 0;
    rec->FirmwareVersion = info.firmware;
    std::memcpy(rec->CoefficientArea, info.area.data(), sizeof rec->CoefficientArea);
    // Stores the at most 15-character, zero-terminated copy made by makeSerial rather than the
    // caller's string.
    std::memcpy(rec->CrateSerial, req.crate.data(), sizeof rec->CrateSerial);
    rec->Slot = slot;
    return QVX_OK;
}

extern "C" int32_t QVXM_IsOpened(const TQVXM *rec)
{
    if (!rec)
        return QVX_ERR_ARGUMENT;
    return rec->OpenMark == kOpenMark && rec->Opened ? QVX_OK : QVX_ERR_NOT_OPEN;
}

extern "C" int32_t QVXM_Close(TQVXM *rec)
{
    if (!rec)
        return QVX_ERR_ARGUMENT;
    // The release is requested only over a live socket, and its status is ignored: the record is
    // forgotten whatever the server answers.
    if (isOpen(rec)) {
        // Waits for the server to release the module so that the next open finds it free.
        tp::Reply reply;
        call(rec, MsgType::ModuleClose, {}, reply, kCloseTimeoutMs);
    }
    if (rec->OpenMark == kOpenMark)
        forget(rec);
    // Also resets a record whose OpenMark was never set, so its flags read as closed.
    rec->Socket = -1;
    rec->Opened = 0;
    rec->Running = 0;
    return QVX_OK;
}

extern "C" int32_t QVXM_FindFilterParams(int32_t single, double hz, double settleUs, TQVXMFilterParams *filter,
                                         double *extraUs)
{
    if (!filter || !extraUs)
        return QVX_ERR_ARGUMENT;
    model::FilterChoice c;
    // single selects the model's chooser; settleUs is used only by the multi-channel one.
    const int32_t r = single ? model::chooseSingle(hz, c) : model::chooseMulti(hz, settleUs, c);
    if (r != QVX_OK)
        return r;
    fillFilter(c, filter);
    *extraUs = c.settleUs;
    return QVX_OK;
}

extern "C" int32_t QVXM_FindISrcCode(const TQVXMCoefPair *pair, double mA, uint16_t *code, double *achievedMa)
{
    if (!pair || !achievedMa)
        return QVX_ERR_ARGUMENT;
    uint16_t c = 0;
    double achieved = 0.0;
    const int32_t r = model::chooseCurrent({pair->First, pair->Second}, mA, c, achieved);
    if (r != QVX_OK)
        return r;
    // code is optional for callers that only want the achievable current.
    if (code)
        *code = c;
    *achievedMa = achieved;
    return QVX_OK;
}

extern "C" int32_t QVXM_GetCoefPair(const TQVXM *rec, int32_t index, TQVXMCoefPair *pair)
{
    if (!rec || !pair || index < 0 || index >= QVXM_COEFFICIENT_PAIRS)
        return QVX_ERR_ARGUMENT;
    const auto p = model::coefPair(areaOf(rec), index);
    pair->First = p.first;
    pair->Second = p.second;
    return QVX_OK;
}

extern "C" int32_t QVXM_GetRangeLimits(const TQVXM *rec, int32_t range, double *lowVolts, double *highVolts)
{
    if (!rec || !lowVolts || !highVolts || range < 0 || range > 1)
        return QVX_ERR_ARGUMENT;
    // Range r is converted with coefficient pair r, the same pair that QVXM_ProcessData uses for
    // that range.
    const auto pair = model::coefPair(areaOf(rec), range);
    const double a = model::voltsOf(model::kCodeMin, range, pair);
    const double b = model::voltsOf(model::kCodeMax, range, pair);
    // A negative gain turns the span round; the lower value is the low limit either way.
    *lowVolts = a < b ? a : b;
    *highVolts = a < b ? b : a;
    return QVX_OK;
}

extern "C" int32_t QVXM_FillISrcCode(TQVXM *rec, double mA, double *achievedMa)
{
    if (!rec || !achievedMa)
        return QVX_ERR_ARGUMENT;
    TQVXMCoefPair pair;
    // QVXM_ISRC_PAIR is a valid index, so this call cannot fail, and its status is not checked.
    QVXM_GetCoefPair(rec, QVXM_ISRC_PAIR, &pair);
    uint16_t code = 0;
    const int32_t r = QVXM_FindISrcCode(&pair, mA, &code, achievedMa);
    if (r != QVX_OK)
        return r;
    rec->ISrcCode = code;
    rec->SupplyCurrent = *achievedMa;
    // Every Fill call clears Configured, so QVXM_Start refuses until QVXM_SetADC has sent the
    // changed value.
    rec->Configured = 0;
    return QVX_OK;
}

extern "C" int32_t QVXM_FillSyncFreqDiv(TQVXM *rec, double hz, double *achievedHz)
{
    if (!rec || !achievedHz)
        return QVX_ERR_ARGUMENT;
    model::FilterChoice c;
    // QVXM_FillFilterParams recomputes the choice from its own hz, so both calls need the same
    // rate and MultiChannelParam for SyncPeriod and FilterDecimation to describe the same period.
    const int32_t r = model::chooseMulti(hz, rec->MultiChannelParam, c);
    if (r != QVX_OK)
        return r;
    rec->SyncPeriod = c.syncPeriod;
    rec->Configured = 0;
    *achievedHz = c.conversionRateHz;
    return QVX_OK;
}

extern "C" int32_t QVXM_FillFilterParams(TQVXM *rec, double hz, TQVXMFilterParams *filter, uint32_t flags)
{
    // flags is reserved, and any non-zero value is refused.
    if (!rec || !filter || flags != 0)
        return QVX_ERR_ARGUMENT;
    model::FilterChoice c;
    const int32_t r =
        rec->SingleChannelMode ? model::chooseSingle(hz, c) : model::chooseMulti(hz, rec->MultiChannelParam, c);
    if (r != QVX_OK)
        return r;
    rec->FilterDecimation = c.decimation;
    rec->Configured = 0;
    fillFilter(c, filter);
    return QVX_OK;
}

extern "C" int32_t QVXM_SetADC(TQVXM *rec)
{
    if (!rec)
        return QVX_ERR_ARGUMENT;
    if (QVXM_IsOpened(rec) != QVX_OK)
        return QVX_ERR_NOT_OPEN;
    if (rec->Running)
        return QVX_ERR_STATE;
    // The table must hold 1..16 entries; they are sent in ChannelTable order, which fixes the
    // order of values within a frame.
    if (rec->ChannelCount < 1 || rec->ChannelCount > QVXM_CHANNELS)
        return QVX_ERR_ARGUMENT;
    qvx::proto::AdcConfig cfg;
    cfg.single = rec->SingleChannelMode ? 1 : 0;
    // Single-channel mode sends neither a settling time nor a sync period, whatever the record
    // holds.
    cfg.settleUs = rec->SingleChannelMode ? 0.0 : rec->MultiChannelParam;
    cfg.decimation = rec->FilterDecimation;
    cfg.syncPeriod = rec->SingleChannelMode ? 0 : rec->SyncPeriod;
    cfg.isrcCode = rec->ISrcCode;
    cfg.tare = rec->TareEnabled ? 1 : 0;
    cfg.clearedWord = rec->ClearedWord;
    cfg.clearedFlag = rec->ClearedFlag;
    for (int i = 0; i < rec->ChannelCount; ++i)
        cfg.table.push_back({rec->ChannelTable[i].Channel, rec->ChannelTable[i].Range});
    qvx::proto::Geometry g;
    // Runs the module's own check locally, so a bad configuration fails without a round trip and
    // leaves Configured unchanged; it also gives the expected frame size.
    int32_t r = qvx::proto::validateConfig(cfg, g);
    if (r != QVX_OK)
        return r;
    qvx::proto::Writer w;
    cfg.encode(w);
    tp::Reply reply;
    // Cleared before the request, so a refusal or a fault leaves the record unconfigured rather
    // than still claiming the previous configuration.
    rec->Configured = 0;
    r = call(rec, MsgType::SetAdc, w.data(), reply);
    if (r != QVX_OK)
        return r;
    qvx::proto::AdcConfigReply body;
    auto reader = reply.body();
    // The reply must agree with the local geometry; the test !(frameRate > 0) also rejects NaN.
    if (!body.decode(reader) || body.wordsPerFrame != g.wordsPerFrame || !(body.frameRate > 0.0))
        return QVX_ERR_PROTOCOL;
    rec->WordsPerFrame = body.wordsPerFrame;
    rec->FrameRate = body.frameRate;
    rec->Configured = 1;
    return QVX_OK;
}

extern "C" int32_t QVXM_DataStatusInit(TQVXMDataStatus *status)
{
    if (!status)
        return QVX_ERR_ARGUMENT;
    std::memset(status, 0, sizeof *status);
    return QVX_OK;
}

extern "C" int32_t QVXM_InitMeasParams(TQVXM *rec, uint32_t tests, uint32_t threshold, TQVXMDataStatus *status)
{
    if (!rec || !status)
        return QVX_ERR_ARGUMENT;
    // A configuration is demanded only of an opened record; an unopened one goes on to call, which
    // reports QVX_ERR_NOT_OPEN.
    if (QVXM_IsOpened(rec) == QVX_OK && !rec->Configured)
        return QVX_ERR_STATE;
    qvx::proto::MeasParamsRequest req{tests, threshold};
    qvx::proto::Writer w;
    req.encode(w);
    tp::Reply reply;
    const int32_t r = call(rec, MsgType::InitMeasParams, w.data(), reply);
    // QVX_ERR_WIRING still carries a body, so its fault bits are decoded into status before that
    // code is returned.
    if (r != QVX_OK && r != QVX_ERR_WIRING)
        return r;
    qvx::proto::MeasParamsReply body;
    auto reader = reply.body();
    if (!body.decode(reader))
        return QVX_ERR_PROTOCOL;
    status->Wiring = body.wiring;
    status->Checked = body.checked;
    status->Threshold = body.threshold;
    status->ChannelFlags = body.channelFlags;
    return r;
}

extern "C" int32_t QVXM_Start(TQVXM *rec)
{
    if (!rec)
        return QVX_ERR_ARGUMENT;
    if (QVXM_IsOpened(rec) != QVX_OK)
        return QVX_ERR_NOT_OPEN;
    // Start needs a configuration that the server accepted after the last Fill call.
    if (rec->Running || !rec->Configured)
        return QVX_ERR_STATE;
    tp::Reply reply;
    const int32_t r = call(rec, MsgType::Start, {}, reply);
    if (r == QVX_OK)
        rec->Running = 1;
    return r;
}

extern "C" int32_t QVXM_Stop(TQVXM *rec)
{
    if (!rec)
        return QVX_ERR_ARGUMENT;
    // Nothing is sent when not running, so Stop can be called in any state, even on a closed
    // record.
    if (!rec->Running)
        return QVX_OK;
    tp::Reply reply;
    const int32_t r = call(rec, MsgType::Stop, {}, reply);
    // If the request fails, Running stays set, so a later Stop tries again.
    if (r == QVX_OK)
        rec->Running = 0;
    return r;
}

extern "C" int32_t QVXM_Recv(TQVXM *rec, uint32_t *words, uint64_t *timeMarks, uint32_t count, uint32_t timeoutMs)
{
    // timeMarks is accepted only as NULL; a count of 0 with NULL words is allowed.
    if (!rec || (!words && count > 0) || timeMarks)
        return QVX_ERR_ARGUMENT;
    if (QVXM_IsOpened(rec) != QVX_OK)
        return QVX_ERR_NOT_OPEN;
    if (!rec->Running)
        return QVX_ERR_STATE;
    // The number of words received is returned as int32_t, so larger counts could not be reported.
    if (count > static_cast<uint32_t>(INT32_MAX))
        return QVX_ERR_ARGUMENT;
    // Caps the wait at ten minutes; the deadline covers the whole loop, not each request.
    timeoutMs = std::min<uint32_t>(timeoutMs, 600000);
    const auto deadline = tp::Clock::now() + std::chrono::milliseconds(timeoutMs);
    uint32_t received = 0;
    while (received < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - tp::Clock::now()).count();
        qvx::proto::RecvRequest req;
        // Requests go in blocks of at most kMaxWordsPerMessage: a count of 150000 asks for 65536,
        // 65536, then 18928 words, each with the time left until the deadline.
        req.count = std::min(count - received, qvx::proto::kMaxWordsPerMessage);
        req.timeoutMs = static_cast<uint32_t>(std::max<long long>(left, 0));
        qvx::proto::Writer w;
        req.encode(w);
        tp::Reply reply;
        const int32_t r =
            call(rec, MsgType::Recv, w.data(), reply, static_cast<int>(req.timeoutMs) + tp::kRecvMarginMs);
        // An error after earlier blocks returns only the status; the words already written are not
        // reported.
        if (r != QVX_OK)
            return r;
        auto body = reply.body();
        const uint32_t n = body.u32();
        // The body must be exactly a u32 count n, no larger than the count asked for, followed by
        // n words; any mismatch drops the connection like a transport fault.
        if (!body.ok() || n > req.count || body.remaining() != size_t{n} * 4) {
            dropConnection(rec);
            return QVX_ERR_PROTOCOL;
        }
        for (uint32_t i = 0; i < n; ++i)
            words[received + i] = body.u32();
        received += n;
        if (n < req.count)
            break; // the module delivered a short block
    }
    return static_cast<int32_t>(received);
}

extern "C" int32_t QVXM_ProcessData(TQVXM *rec, const uint32_t *words, double *values, uint32_t *count,
                                    uint32_t *channelStatus, const uint64_t *timeMarks, uint32_t flags)
{
    if (!rec || !count || timeMarks || flags != 0 || (*count > 0 && (!words || !values)))
        return QVX_ERR_ARGUMENT;
    const uint32_t nWords = *count;
    *count = 0;
    // Conversion relies on the last SetADC: WordsPerFrame must still equal 2 words per channel, so
    // a table resized after SetADC is refused.
    if (!rec->Configured || rec->ChannelCount < 1 || rec->ChannelCount > QVXM_CHANNELS
        || rec->WordsPerFrame != rec->ChannelCount * model::kWordsPerValue)
        return QVX_ERR_STATE;
    // Only whole values are converted; a trailing half value fails the call with *count left at 0.
    if (nWords % model::kWordsPerValue != 0)
        return QVX_ERR_DATA;
    const uint32_t nValues = nWords / model::kWordsPerValue;
    const auto area = areaOf(rec);
    const model::CoefPair adc[2] = {model::coefPair(area, 0), model::coefPair(area, 1)};
    const auto channels = static_cast<uint32_t>(rec->ChannelCount);
    for (uint32_t i = 0; i < nValues; ++i) {
        // Values cycle through the table, so words must begin on a frame boundary: with 3 channels
        // and 12 words, values 0..5 use entries 0, 1, 2, 0, 1, 2.
        const TQVXMChannelEntry &e = rec->ChannelTable[i % channels];
        if (e.Range > 1)
            return QVX_ERR_DATA;
        int32_t code = 0;
        uint8_t f = 0;
        // unpackValue is given the expected channel, so words out of step with the table end the
        // call with QVX_ERR_DATA; values already written stay in the buffer while *count stays 0.
        if (!model::unpackValue(words + size_t{i} * model::kWordsPerValue, e.Channel, code, f))
            return QVX_ERR_DATA;
        // adc holds pairs 0 and 1, indexed by the entry's range.
        values[i] = model::voltsOf(code, e.Range, adc[e.Range]);
        if (channelStatus)
            channelStatus[i] = f;
    }
    *count = nValues;
    return QVX_OK;
}

extern "C" int32_t QVXM_TareOffset(TQVXM *rec, uint32_t mask, uint32_t *result)
{
    if (!rec)
        return QVX_ERR_ARGUMENT;
    if (QVXM_IsOpened(rec) != QVX_OK)
        return QVX_ERR_NOT_OPEN;
    if (rec->Running)
        return QVX_ERR_STATE;
    // Only the 16 channel bits are sent.
    qvx::proto::TareRequest req{mask & 0xFFFFu};
    qvx::proto::Writer w;
    req.encode(w);
    tp::Reply reply;
    // Balancing takes seconds, so this longer timeout replaces the default reply limit.
    const int32_t r = call(rec, MsgType::Tare, w.data(), reply, kTareTimeoutMs);
    if (r != QVX_OK)
        return r;
    qvx::proto::TareReply body;
    auto reader = reply.body();
    if (!body.decode(reader))
        return QVX_ERR_PROTOCOL;
    if (result)
        *result = body.result;
    return QVX_OK;
}
