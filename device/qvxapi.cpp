/*
 * Client for the crate server's listing requests on a TQVX record. QVX_Open connects and sends
 * Connect; QVX_GetCrates and QVX_GetCrateModules each send one request through call and decode the
 * reply into the caller's array. A record counts as open while OpenMark holds kOpenMark and Socket
 * is non-negative. Any failure of Open, GetCrates or GetCrateModules drops the connection, so
 * later calls fail with QVX_ERR_NOT_OPEN until the record is opened again.
 */
#include "qvxapi.h"

#include "protocol.h"
#include "transport.h"

#include <cstring>

namespace {

constexpr uint32_t kOpenMark = 0x51565831u;

using qvx::proto::MsgType;
namespace tp = qvx::transport;

void dropConnection(TQVX *rec)
{
    int fd = rec->Socket;
    tp::closeFd(fd);
    rec->Socket = -1;
    rec->OpenMark = 0;
}

int replyTimeout(const TQVX *rec)
{
    // A record value outside 1..60000 ms, such as the 0 of a record zeroed by the caller, falls
    // back to the transport default.
    return rec->ReplyTimeoutMs > 0 && rec->ReplyTimeoutMs <= 60000 ? static_cast<int>(rec->ReplyTimeoutMs)
                                                                   : tp::kReplyTimeoutMs;
}

bool isOpen(const TQVX *rec)
{
    return rec->OpenMark == kOpenMark && rec->Socket >= 0;
}

// Runs one request on an open record; any transport fault drops the connection.
int32_t call(TQVX *rec, MsgType type, const std::vector<uint8_t> &request, tp::Reply &reply)
{
    if (!isOpen(rec))
        return QVX_ERR_NOT_OPEN;
    const int32_t r = tp::exchange(rec->Socket, type, request, reply, replyTimeout(rec));
    if (r != QVX_OK) {
        dropConnection(rec);
        return r;
    }
    // The transport succeeded, so the server's status is returned; call itself keeps the
    // connection when that status is an error.
    return reply.status;
}

} // namespace

extern "C" int32_t QVX_Init(TQVX *rec)
{
    if (!rec)
        return QVX_ERR_ARGUMENT;
    if (isOpen(rec))
        dropConnection(rec);
    // Memory is cleared only after an open socket has been closed; a record that does not look
    // open is overwritten without closing anything.
    std::memset(rec, 0, sizeof *rec);
    rec->ServerAddress = QVX_DEFAULT_ADDRESS;
    rec->ServerPort = QVX_DEFAULT_PORT;
    rec->Socket = -1;
    rec->ReplyTimeoutMs = tp::kReplyTimeoutMs;
    return QVX_OK;
}

extern "C" int32_t QVX_Open(TQVX *rec)
{
    if (!rec)
        return QVX_ERR_ARGUMENT;
    if (isOpen(rec))
        dropConnection(rec);
    int fd = -1;
    int32_t r = tp::connectTo(rec->ServerAddress, rec->ServerPort, tp::kConnectTimeoutMs, fd);
    if (r != QVX_OK) {
        rec->Socket = -1;
        rec->OpenMark = 0;
        return r;
    }
    rec->Socket = fd;
    rec->OpenMark = kOpenMark;
    // Forces a terminator into the caller's serial so makeSerial reads at most 15 characters.
    rec->CrateSerial[QVX_SERIAL_LEN - 1] = 0;
    qvx::proto::ConnectRequest req;
    req.crate = qvx::proto::makeSerial(rec->CrateSerial);
    req.slot = rec->Slot;
    qvx::proto::Writer w;
    req.encode(w);
    tp::Reply reply;
    r = call(rec, MsgType::Connect, w.data(), reply);
    // A server refusal such as QVX_ERR_NOT_FOUND also drops the connection, so a failed open
    // leaves nothing to close.
    if (r != QVX_OK)
        dropConnection(rec);
    return r;
}

extern "C" int32_t QVX_GetCrates(TQVX *rec, char crates[QVX_MAX_CRATES][QVX_SERIAL_LEN])
{
    if (!rec || !crates)
        return QVX_ERR_ARGUMENT;
    tp::Reply reply;
    int32_t r = call(rec, MsgType::GetCrates, {}, reply);
    if (r == QVX_OK) {
        qvx::proto::CratesReply body;
        auto reader = reply.body();
        if (!body.decode(reader))
            r = QVX_ERR_PROTOCOL;
        else {
            // Entries after the last crate are zeroed, and any crates beyond QVX_MAX_CRATES are
            // ignored.
            std::memset(crates, 0, QVX_MAX_CRATES * QVX_SERIAL_LEN);
            for (size_t i = 0; i < body.crates.size() && i < QVX_MAX_CRATES; ++i)
                std::memcpy(crates[i], body.crates[i].data(), QVX_SERIAL_LEN);
            return QVX_OK;
        }
    }
    dropConnection(rec);
    return r;
}

extern "C" int32_t QVX_GetCrateModules(TQVX *rec, uint16_t modules[QVX_SLOT_COUNT])
{
    if (!rec || !modules)
        return QVX_ERR_ARGUMENT;
    tp::Reply reply;
    int32_t r = call(rec, MsgType::GetCrateModules, {}, reply);
    if (r == QVX_OK) {
        qvx::proto::ModulesReply body;
        auto reader = reply.body();
        if (!body.decode(reader))
            r = QVX_ERR_PROTOCOL;
        else {
            for (int i = 0; i < QVX_SLOT_COUNT; ++i)
                modules[i] = body.ids[static_cast<size_t>(i)];
            return QVX_OK;
        }
    }
    dropConnection(rec);
    return r;
}

extern "C" int32_t QVX_Close(TQVX *rec)
{
    if (!rec)
        return QVX_ERR_ARGUMENT;
    if (isOpen(rec))
        dropConnection(rec);
    // Set even on a record that was not open, so stale memory reads as closed.
    rec->Socket = -1;
    return QVX_OK;
}
