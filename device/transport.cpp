/*
 * Wraps non-blocking TCP sockets in helpers that block until a deadline, plus one process-wide way
 * to cut client waits short. Every send and receive loop calls waitFor when the socket would
 * block; waitFor polls the socket and, for cancellable waits, an eventfd that QVX_CancelWaits
 * writes after moving a shared cancel time earlier, while QVX_ResumeWaits clears the time and
 * drains the eventfd. exchange chains these: it takes a fresh request id, sends the framed
 * message, reads one reply with readMessage and checks its type, id and leading status. A test
 * port override redirects only connections to the default address and port.
 */
#include "transport.h"

#include "qvxcommon.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>

namespace {

using qvx::transport::Waits;

// Zero means no override.
std::atomic<uint16_t> g_portOverride{0};
// Ids start at 1 and rise by one for each exchange, shared by all connections.
std::atomic<uint32_t> g_nextId{1};

constexpr int64_t kNoCancel = INT64_MAX;
// Monotonic nanoseconds after which the cancellable waits give up.
std::atomic<int64_t> g_cancelAt{kNoCancel};
// Made by the first cancellable wait, written by QVX_CancelWaits: it ends the polls in progress.
std::atomic<int> g_cancelWake{-1};
static_assert(std::atomic<int64_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "used from a signal handler");

int64_t monotonicNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// Made on first use; compare_exchange lets racing first callers agree on one descriptor, and the
// loser closes its own and returns the winner's, which the failed exchange wrote into fd. If
// eventfd fails it returns -1, and a cancel asked during a poll is then seen only when that poll
// returns.
int cancelWakeFd()
{
    int fd = g_cancelWake.load();
    if (fd >= 0)
        return fd;
    const int made = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (made < 0)
        return -1;
    if (g_cancelWake.compare_exchange_strong(fd, made))
        return made;
    ::close(made);
    return fd;
}

// A past deadline gives 0, so poll returns at once and the wait times out.
int remainingMs(qvx::transport::Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - qvx::transport::Clock::now());
    // Far deadlines (an idle server connection) wait in slices of about 24 days.
    return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

// Waits for the socket to become ready; QVX_OK, QVX_ERR_TIMEOUT, QVX_ERR_CLOSED or, for a
// cancellable wait, QVX_ERR_CANCELLED.
int32_t waitFor(int fd, short events, qvx::transport::Clock::time_point deadline, Waits waits)
{
    const bool cancellable = waits == Waits::Cancellable;
    // Made before the cancel time is read, so that a cancel either is seen or wakes the poll.
    const int wake = cancellable ? cancelWakeFd() : -1;
    for (;;) {
        int timeoutMs = remainingMs(deadline);
        bool cutShort = false;
        // The cancel time is turned into milliseconds rounded up (1.5 ms left gives 2); when it
        // comes no later than the deadline it shortens the poll, and a timeout then reports a
        // cancel.
        const int64_t cancelAt = cancellable ? g_cancelAt.load() : kNoCancel;
        if (cancelAt != kNoCancel) {
            const int64_t leftNs = cancelAt - monotonicNs();
            const int leftMs =
                leftNs <= 0 ? 0 : static_cast<int>(std::min<int64_t>((leftNs + 999999) / 1000000, INT_MAX));
            if (leftMs <= timeoutMs) {
                timeoutMs = leftMs;
                cutShort = true;
            }
        }
        pollfd p[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
        // Once a cancel is asked the shortened time ends the poll, and the wake-up stays readable.
        const nfds_t count = cancelAt == kNoCancel && wake >= 0 ? 2 : 1;
        const int r = ::poll(p, count, timeoutMs);
        if (r > 0) {
            // Only the eventfd fired: loop to read the cancel time it announces.
            if (p[0].revents == 0)
                continue; // the wake-up of a cancel: take its time limit
            if (p[0].revents & (POLLERR | POLLNVAL))
                return QVX_ERR_CLOSED;
            return QVX_OK; // readable, writable or hang-up: the next call tells which
        }
        if (r == 0)
            return cutShort ? QVX_ERR_CANCELLED : QVX_ERR_TIMEOUT;
        // An interrupted poll restarts with times recomputed from the clock.
        if (errno != EINTR)
            return QVX_ERR_CLOSED;
    }
}

} // namespace

extern "C" void QVX_SetServerPortOverride(uint16_t port)
{
    g_portOverride.store(port);
}

extern "C" uint16_t QVX_ServerPortOverride(void)
{
    return g_portOverride.load();
}

// Saves and restores errno, since it may be called from a signal handler. The compare_exchange
// loop only ever moves the cancel time earlier, so a later call with a longer grace does not
// extend an earlier one; a failed exchange reloads current.
extern "C" void QVX_CancelWaits(uint32_t graceMs)
{
    const int savedErrno = errno;
    const int64_t at = monotonicNs() + int64_t{graceMs} * 1000000;
    int64_t current = g_cancelAt.load();
    while (at < current && !g_cancelAt.compare_exchange_weak(current, at)) {
    }
    // Written after the time, so that a woken wait reads it.
    const int wake = g_cancelWake.load();
    if (wake >= 0) {
        const uint64_t one = 1;
        // Adds one to the eventfd counter, making it readable and waking every poll that watches
        // it.
        [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
    }
    errno = savedErrno;
}

extern "C" void QVX_ResumeWaits(void)
{
    // Clears the cancel time and reads the counter back to zero, so the eventfd is no longer
    // readable; with nothing written, the read fails at once because the descriptor is
    // non-blocking.
    g_cancelAt.store(kNoCancel);
    const int wake = g_cancelWake.load();
    uint64_t count = 0;
    if (wake >= 0) {
        [[maybe_unused]] const ssize_t drained = ::read(wake, &count, sizeof count);
    }
}

extern "C" const char *QVX_StatusName(int32_t status)
{
    switch (status) {
    case QVX_OK:
        return "QVX_OK";
    case QVX_ERR_ARGUMENT:
        return "QVX_ERR_ARGUMENT";
    case QVX_ERR_CONNECT:
        return "QVX_ERR_CONNECT";
    case QVX_ERR_TIMEOUT:
        return "QVX_ERR_TIMEOUT";
    case QVX_ERR_PROTOCOL:
        return "QVX_ERR_PROTOCOL";
    case QVX_ERR_CLOSED:
        return "QVX_ERR_CLOSED";
    case QVX_ERR_NOT_OPEN:
        return "QVX_ERR_NOT_OPEN";
    case QVX_ERR_NOT_FOUND:
        return "QVX_ERR_NOT_FOUND";
    case QVX_ERR_BUSY:
        return "QVX_ERR_BUSY";
    case QVX_ERR_STATE:
        return "QVX_ERR_STATE";
    case QVX_ERR_DEVICE:
        return "QVX_ERR_DEVICE";
    case QVX_ERR_WIRING:
        return "QVX_ERR_WIRING";
    case QVX_ERR_DATA:
        return "QVX_ERR_DATA";
    case QVX_ERR_NOT_QVXM:
        return "QVX_ERR_NOT_QVXM";
    case QVX_ERR_CANCELLED:
        return "QVX_ERR_CANCELLED";
    default:
        // Positive values get one shared name, unlisted negative ones another.
        return status > 0 ? "QVX_POSITIVE" : "QVX_ERR_UNKNOWN";
    }
}

namespace qvx::transport {

uint16_t effectivePort(uint32_t address, uint16_t port)
{
    const uint16_t o = g_portOverride.load();
    // Only the default address with the default port is redirected; every other target keeps its
    // port.
    if (o != 0 && address == QVX_DEFAULT_ADDRESS && port == QVX_DEFAULT_PORT)
        return o;
    return port;
}

// Safe to repeat: the descriptor is set to -1 after closing.
void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

int32_t connectTo(uint32_t address, uint16_t port, int timeoutMs, int &fd)
{
    fd = -1;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0)
        return QVX_ERR_CONNECT;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(effectivePort(address, port));
    sa.sin_addr.s_addr = htonl(address);
    int result = QVX_OK;
    // A connect that completes immediately skips the wait; otherwise EINPROGRESS means wait for
    // writability and then read the outcome from SO_ERROR.
    if (::connect(s, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0) {
        if (errno != EINPROGRESS) {
            result = QVX_ERR_CONNECT;
        } else {
            const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
            result = waitFor(s, POLLOUT, deadline, Waits::Cancellable);
            if (result == QVX_OK) {
                int err = 0;
                socklen_t len = sizeof err;
                if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
                    result = QVX_ERR_CONNECT;
            } else if (result == QVX_ERR_CLOSED) {
                result = QVX_ERR_CONNECT;
            }
        }
    }
    if (result != QVX_OK) {
        ::close(s);
        return result;
    }
    const int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fd = s;
    return QVX_OK;
}

int32_t sendAll(int fd, const void *data, size_t size, Clock::time_point deadline, Waits waits)
{
    const auto *p = static_cast<const uint8_t *>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns writing to a closed peer into an error, reported as QVX_ERR_CLOSED,
        // rather than SIGPIPE; one deadline covers the whole buffer, not each chunk.
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int32_t w = waitFor(fd, POLLOUT, deadline, waits);
            if (w != QVX_OK)
                return w;
            continue;
        }
        return QVX_ERR_CLOSED;
    }
    return QVX_OK;
}

int32_t recvAll(int fd, void *data, size_t size, Clock::time_point deadline, Waits waits)
{
    auto *p = static_cast<uint8_t *>(data);
    while (size > 0) {
        const ssize_t n = ::recv(fd, p, size, MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        // The peer closed, even in the middle of the requested bytes; the bytes already received
        // stay in the buffer.
        if (n == 0)
            return QVX_ERR_CLOSED;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            const int32_t w = waitFor(fd, POLLIN, deadline, waits);
            if (w != QVX_OK)
                return w;
            continue;
        }
        return QVX_ERR_CLOSED;
    }
    return QVX_OK;
}

int32_t readMessage(int fd, proto::Header &header, std::vector<uint8_t> &payload, Clock::time_point deadline,
                    Waits waits)
{
    uint8_t raw[proto::kHeaderSize];
    int32_t r = recvAll(fd, raw, sizeof raw, deadline, waits);
    if (r != QVX_OK)
        return r;
    if (!proto::decodeHeader(raw, header))
        return QVX_ERR_PROTOCOL;
    // The header was checked by decodeHeader, so its length is the payload size; on a later
    // failure the payload may be partly filled.
    payload.resize(header.length);
    if (header.length == 0)
        return QVX_OK;
    return recvAll(fd, payload.data(), payload.size(), deadline, waits);
}

proto::Reader Reply::body() const
{
    proto::Reader r(payload);
    // Skips the leading status so the reader starts at the reply body.
    r.i32();
    return r;
}

int32_t exchange(int fd, proto::MsgType type, const std::vector<uint8_t> &request, Reply &reply, int replyTimeoutMs)
{
    if (fd < 0)
        return QVX_ERR_NOT_OPEN;
    const uint32_t id = g_nextId.fetch_add(1);
    const auto msg = proto::encodeMessage(static_cast<uint16_t>(type), id, request);
    // The send gets the fixed reply limit; the reply's own limit starts only after the whole
    // request is sent.
    const auto sendDeadline = Clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
    int32_t r = sendAll(fd, msg.data(), msg.size(), sendDeadline, Waits::Cancellable);
    if (r != QVX_OK)
        return r;
    const auto deadline = Clock::now() + std::chrono::milliseconds(replyTimeoutMs);
    proto::Header h;
    r = readMessage(fd, h, reply.payload, deadline, Waits::Cancellable);
    if (r != QVX_OK)
        return r;
    // The reply must carry the request type with the reply flag, the same id and at least the four
    // status bytes; a late reply to an earlier request fails the id check.
    if (h.type != (static_cast<uint16_t>(type) | proto::kReplyFlag) || h.id != id || reply.payload.size() < 4)
        return QVX_ERR_PROTOCOL;
    proto::Reader s(reply.payload);
    reply.status = s.i32();
    // reply.status is already set even when a positive status is rejected.
    if (reply.status > 0)
        return QVX_ERR_PROTOCOL; // the server only answers 0 or a negative code
    return QVX_OK;
}

} // namespace qvx::transport
