/*
 * Simulates the crate server on the loopback interface. An accept thread polls the listening
 * socket, gives each client a Conn with its own thread running serve, and reaps connections that
 * have finished. serve reads one request at a time, takes the single mutex m, lets handle turn the
 * request into an Action, then sends the reply after unlocking, altered first if a
 * reply-corruption fault is set. Modules are keyed by crate serial and slot and held by at most
 * one connection id; Start snapshots the signals and fixes a time base, and Recv builds words from
 * that signal model through nextWord, paced by the wall clock unless options.fast is set. Every
 * waiter on cv also checks the stop and drop flags, so stop, dropConnections and setServerFaults
 * can wake blocked requests.
 */
#include "SimServer.h"

#include "protocol.h"
#include "qvxcommon.h"
#include "qvxmapi.h"
#include "transport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace qvxsim {

namespace {

using Clock = std::chrono::steady_clock;
namespace proto = qvx::proto;
namespace model = qvx::model;
namespace tp = qvx::transport;
using proto::MsgType;

struct Module {
    // Points into Impl::scenario. The constructor sets it after the scenario has been moved there.
    const ModuleScenario *sc = nullptr;
    ModuleFaults faults;
    // Value of stats.starts when the faults were set, so frameSinceArm restarts at zero.
    uint64_t faultBase = 0; // starts counted when the faults were set
    // Connection ids start at 1, so 0 can mean no owner.
    int owner = 0; // connection id, 0 = free
    bool configured = false;
    proto::AdcConfig config;
    proto::Geometry geo;
    bool running = false;
    Clock::time_point startTime;
    // Words served since the last Start. Dividing by kWordsPerValue gives the index of the value
    // they belong to.
    uint64_t wordIndex = 0;
    // Signal time in seconds of value 0 of the current frame.
    double t0 = 0.0;
    // In fast mode, the time where the previous frame ended, so the next Start continues the
    // waveform from there.
    double virtualTime = 0.0;
    // Index of the value whose words sit in cached. The value -1 forces nextWord to recompute.
    int64_t cachedValue = -1;
    uint32_t cached[2] = {0, 0};
    std::array<ChannelSignal, 16> signals{}; // as last set
    std::array<ChannelSignal, 16> frameSignals{}; // taken at Start: what the current frame carries
    // Per-channel balancing result, applied only when the channel's bit is set in balanced and the
    // configuration enables tare.
    std::array<double, 16> compensation{};
    uint32_t balanced = 0;
    // Seeded from the scenario, so the noise sequence repeats from run to run.
    std::mt19937 rng;
    std::normal_distribution<double> noise{0.0, 1.0};
    ModuleStats stats;

    // Frames (starts) since the faults were set; the current frame included.
    uint64_t frameSinceArm() const { return stats.starts - faultBase; }
    // A negative count disables the fault. Otherwise frames up to afterFrames pass and later ones
    // hit: with afterFrames 2, frames 1 and 2 are clean and frame 3 hits, while 0 makes the first
    // frame after arming hit.
    static bool hits(int afterFrames, uint64_t frame)
    {
        return afterFrames >= 0 && frame > static_cast<uint64_t>(afterFrames);
    }
};

struct Conn {
    int id = 0;
    int fd = -1;
    std::thread thread;
    // Set as the last step of serve. reap and connectionCount read it without the mutex.
    std::atomic<bool> done{false};
    bool dropped = false; // guarded by the server mutex
    std::string crate;
    // True only after a Connect that named a non-empty crate. GetCrateModules needs it.
    bool crateOpen = false;
    // Counts as held only while module->owner still equals id; handle and release both check this.
    Module *module = nullptr;
};

// What a handled request asks the connection to do, decided under the lock and done after it.
struct Action {
    // Makes serve shut the socket and end without sending a reply.
    bool drop = false;
    bool reply = true;
    int32_t status = QVX_OK;
    std::vector<uint8_t> body;
};

} // namespace

struct SimServer::Impl {
    Scenario scenario;
    SimOptions options;
    // Guards every field below except the atomics, and guards each Conn's dropped, crate and
    // module fields.
    mutable std::mutex m;
    std::condition_variable cv;
    ServerFaults faults;
    std::map<std::string, bool> crateModulesFail;
    // Entries are created only in the constructor, and std::map references stay valid, so the
    // Module pointers kept in Conn remain usable.
    std::map<std::pair<std::string, uint16_t>, Module> modules;
    // Each Conn is heap-held, so the reference its thread captured stays valid until reap removes
    // it after joining.
    std::list<std::unique_ptr<Conn>> conns;
    int nextConnId = 1;
    int listenFd = -1;
    uint16_t port = 0;
    std::thread acceptThread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> running{false};
    // Time base for t0 in real-time mode, so a restarted frame continues the waveform at
    // wall-clock time.
    Clock::time_point epoch = Clock::now();

    void acceptLoop();
    void reap(bool all);
    void serve(Conn &c);
    Action handle(Conn &c, std::unique_lock<std::mutex> &lk, MsgType type, proto::Reader &r);
    Action recv(Conn &c, std::unique_lock<std::mutex> &lk, Module &mod, const proto::RecvRequest &req);
    void sendReply(Conn &c, uint16_t type, uint32_t id, const Action &a, ReplyCorruption corruption);
    void release(Conn &c);
    uint32_t nextWord(Module &mod);
    // Every wait on cv uses this as its wake condition besides its own deadline.
    bool interrupted(const Conn &c) const { return stopping.load() || c.dropped; }
};

SimServer::SimServer(Scenario scenario, SimOptions options) : d(std::make_unique<Impl>())
{
    d->scenario = std::move(scenario);
    d->options = options;
    d->faults = d->scenario.faults;
    for (const auto &c : d->scenario.crates) {
        d->crateModulesFail[c.serial] = c.modulesFail;
        for (const auto &ms : c.modules) {
            if (!ms.isQvxm())
                continue;
            // Only QVXM modules get state. Other slots are answered from the scenario alone.
            Module &mod = d->modules[{c.serial, ms.slot}];
            mod.sc = &ms;
            mod.signals = ms.channels;
            mod.frameSignals = ms.channels;
            mod.faults = ms.faults;
            mod.rng.seed(ms.seed);
        }
    }
}

SimServer::~SimServer()
{
    stop();
}

bool SimServer::start(uint16_t port, std::string *error)
{
    auto fail = [&](const std::string &msg) {
        if (error)
            *error = msg;
        if (d->listenFd >= 0)
            ::close(d->listenFd);
        d->listenFd = -1;
        return false;
    };
    // A second start while running is refused.
    if (d->running.load())
        return fail("the simulator is already running");
    d->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (d->listenFd < 0)
        return fail(std::string("cannot create a socket: ") + std::strerror(errno));
    // Lets a restarted simulator bind the same port while old sockets are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(d->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(d->listenFd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0) {
        const int e = errno;
        if (e == EADDRINUSE)
            return fail("port " + std::to_string(port) + " on 127.0.0.1 is already in use");
        return fail("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(e));
    }
    if (::listen(d->listenFd, 64) != 0)
        return fail(std::string("cannot listen: ") + std::strerror(errno));
    // With port 0 the kernel picks the port, so the real one is read back here.
    socklen_t len = sizeof sa;
    ::getsockname(d->listenFd, reinterpret_cast<sockaddr *>(&sa), &len);
    d->port = ntohs(sa.sin_port);
    // Cleared so that a server that was stopped can be started again.
    d->stopping = false;
    d->running = true;
    d->acceptThread = std::thread([this] { d->acceptLoop(); });
    return true;
}

void SimServer::stop()
{
    // The exchange lets exactly one caller do the teardown. A second call, or a call before start,
    // returns here.
    if (!d->running.exchange(false))
        return;
    {
        // stopping is set and the sockets are shut under the lock, so acceptLoop cannot add a
        // connection that this pass misses. Blocked reads in serve then return.
        std::lock_guard lk(d->m);
        d->stopping = true;
        for (auto &c : d->conns)
            ::shutdown(c->fd, SHUT_RDWR);
    }
    // Wakes requests waiting in a hang fault, in Recv pacing or in Tare, so they see interrupted.
    d->cv.notify_all();
    // The accept thread is joined before the listening socket is closed, because it still polls
    // that descriptor.
    if (d->acceptThread.joinable())
        d->acceptThread.join();
    ::close(d->listenFd);
    d->listenFd = -1;
    // Joins every connection thread and closes its socket.
    d->reap(true);
}

bool SimServer::isRunning() const
{
    return d->running.load();
}

uint16_t SimServer::port() const
{
    return d->port;
}

const Scenario &SimServer::scenario() const
{
    return d->scenario;
}

void SimServer::setServerFaults(const ServerFaults &faults)
{
    {
        std::lock_guard lk(d->m);
        d->faults = faults;
    }
    d->cv.notify_all();
}

ServerFaults SimServer::serverFaults() const
{
    std::lock_guard lk(d->m);
    return d->faults;
}

bool SimServer::setModuleFaults(const std::string &crate, uint16_t slot, const ModuleFaults &faults)
{
    std::lock_guard lk(d->m);
    auto it = d->modules.find({crate, slot});
    if (it == d->modules.end())
        return false;
    it->second.faults = faults;
    // A frame already running at this moment counts as frame 0 and is never hit. For example, with
    // starts at 5 and recvErrorAfterFrames 0, the next Start makes frame 1, and that frame fails.
    it->second.faultBase = it->second.stats.starts;
    return true;
}

bool SimServer::setChannelSignal(const std::string &crate, uint16_t slot, int channel, const ChannelSignal &signal)
{
    std::lock_guard lk(d->m);
    auto it = d->modules.find({crate, slot});
    if (it == d->modules.end() || channel < 0 || channel >= 16)
        return false;
    // Only signals changes here. frameSignals picks it up at the next Start.
    it->second.signals[static_cast<size_t>(channel)] = signal;
    return true;
}

bool SimServer::setCrateModulesFail(const std::string &crate, bool fail)
{
    std::lock_guard lk(d->m);
    auto it = d->crateModulesFail.find(crate);
    if (it == d->crateModulesFail.end())
        return false;
    it->second = fail;
    return true;
}

void SimServer::dropConnections()
{
    {
        std::lock_guard lk(d->m);
        for (auto &c : d->conns) {
            // Connections that have already ended are skipped. dropped makes interrupted true for
            // waits in progress.
            if (!c->done.load()) {
                c->dropped = true;
                ::shutdown(c->fd, SHUT_RDWR);
            }
        }
    }
    d->cv.notify_all();
}

ModuleStats SimServer::moduleStats(const std::string &crate, uint16_t slot) const
{
    std::lock_guard lk(d->m);
    auto it = d->modules.find({crate, slot});
    if (it == d->modules.end())
        return {};
    ModuleStats s = it->second.stats;
    // open is derived from ownership rather than stored in stats.
    s.open = it->second.owner != 0;
    s.running = it->second.running;
    s.balancedMask = it->second.balanced;
    return s;
}

size_t SimServer::connectionCount() const
{
    std::lock_guard lk(d->m);
    return static_cast<size_t>(
        std::count_if(d->conns.begin(), d->conns.end(), [](const auto &c) { return !c->done.load(); }));
}

void SimServer::Impl::reap(bool all)
{
    std::list<std::unique_ptr<Conn>> finished;
    {
        std::lock_guard lk(m);
        for (auto it = conns.begin(); it != conns.end();) {
            // Entries are moved out under the lock and joined after it is released. serve takes m
            // before it finishes, so joining under the lock would deadlock.
            if (all || (*it)->done.load()) {
                finished.push_back(std::move(*it));
                it = conns.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &c : finished) {
        if (c->thread.joinable())
            c->thread.join();
        ::close(c->fd);
    }
}

void SimServer::Impl::acceptLoop()
{
    while (!stopping.load()) {
        pollfd p{listenFd, POLLIN, 0};
        // The 100 ms timeout lets the loop notice stopping and reap finished clients even when
        // nobody connects.
        const int r = ::poll(&p, 1, 100);
        reap(false);
        if (r <= 0)
            continue;
        // Errors such as a client that vanished before being accepted just restart the loop.
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto conn = std::make_unique<Conn>();
        conn->fd = fd;
        Conn *c = conn.get();
        // Taken before checking stopping, so a connection accepted during stop is closed instead
        // of being added after stop's shutdown pass.
        std::lock_guard lk(m);
        if (stopping.load()) {
            ::close(fd);
            break;
        }
        c->id = nextConnId++;
        conns.push_back(std::move(conn));
        // The thread handle is assigned under the lock, so reap never sees a Conn without its
        // thread.
        c->thread = std::thread([this, c] { serve(*c); });
    }
}

void SimServer::Impl::release(Conn &c)
{
    // Ownership is checked because the module may have been reopened by this connection or
    // released already. A running module counts one extra stop.
    if (c.module && c.module->owner == c.id) {
        if (c.module->running)
            ++c.module->stats.stops;
        c.module->running = false;
        c.module->owner = 0;
    }
    c.module = nullptr;
}

void SimServer::Impl::serve(Conn &c)
{
    for (;;) {
        proto::Header h;
        std::vector<uint8_t> payload;
        // Idle clients may stay for as long as they like; stop() and drops shut the socket.
        const auto forever = Clock::now() + std::chrono::hours(24 * 365);
        // A reply-flagged message from a client counts as malformed.
        if (tp::readMessage(c.fd, h, payload, forever) != QVX_OK || (h.type & proto::kReplyFlag))
            break; // closed, or a malformed request: drop the client
        std::unique_lock lk(m);
        // A hang fault holds every request here, with the lock released, until the fault is
        // cleared or the connection is stopped or dropped.
        cv.wait(lk, [&] { return !faults.hang || interrupted(c); });
        if (interrupted(c))
            break;
        proto::Reader r(payload);
        const Action a = handle(c, lk, static_cast<MsgType>(h.type), r);
        // Read under the lock, together with the handling, so the reply uses the faults in force
        // for this request.
        const ReplyCorruption corruption = faults.corruption;
        if (a.drop) {
            c.dropped = true;
            ::shutdown(c.fd, SHUT_RDWR);
            break;
        }
        // Released before sending, so a slow client does not block other connections.
        lk.unlock();
        if (a.reply)
            sendReply(c, h.type, h.id, a, corruption);
    }
    {
        std::lock_guard lk(m);
        // A client that goes away frees its module, counting a stop if the module was running.
        release(c);
        ::shutdown(c.fd, SHUT_RDWR);
    }
    // Set last, so reap joins only a thread that has left the mutex.
    c.done = true;
}

void SimServer::Impl::sendReply(Conn &c, uint16_t type, uint32_t id, const Action &a, ReplyCorruption corruption)
{
    proto::Writer w;
    w.i32(a.status);
    w.bytes(a.body.data(), a.body.size());
    auto msg = proto::encodeMessage(static_cast<uint16_t>(type | proto::kReplyFlag), id, w.data());
    size_t size = msg.size();
    // The finished message is decoded, one header field is altered, and the header is encoded back
    // over it.
    if (corruption != ReplyCorruption::None) {
        proto::Header h;
        proto::decodeHeader(msg.data(), h);
        switch (corruption) {
        case ReplyCorruption::None:
            break;
        case ReplyCorruption::BadMagic:
            h.magic ^= 0x00FF00FFu;
            break;
        case ReplyCorruption::BadVersion:
            h.version = proto::kVersion + 1;
            break;
        case ReplyCorruption::Oversized:
            h.length = proto::kMaxPayload + 1;
            // Only the header goes out, claiming a payload larger than the protocol allows.
            size = proto::kHeaderSize;
            break;
        case ReplyCorruption::WrongId:
            h.id ^= 0x5A5Au;
            break;
        case ReplyCorruption::Truncated:
            // Header plus half the payload: a 40-byte payload is cut to 20 bytes.
            size = proto::kHeaderSize + (msg.size() - proto::kHeaderSize) / 2;
            break;
        }
        proto::encodeHeader(h, msg.data());
    }
    // Send failures are ignored. A broken client shows up on the next read.
    tp::sendAll(c.fd, msg.data(), size, Clock::now() + std::chrono::seconds(10));
}

uint32_t SimServer::Impl::nextWord(Module &mod)
{
    // Several words carry one value, so the value is computed once, on the first of its words, and
    // cached.
    const uint64_t j = mod.wordIndex / model::kWordsPerValue;
    if (static_cast<int64_t>(j) != mod.cachedValue) {
        const auto &table = mod.config.table;
        // The channel table repeats cyclically, so value j samples entry j modulo the table size.
        const proto::ChannelEntry &e = table[j % table.size()];
        const ChannelSignal &s = mod.frameSignals[e.channel];
        // Each value gets its own sample time: at 1000 Hz, value 250 is taken at t0 + 0.25 s.
        const double t = mod.t0 + static_cast<double>(j) / mod.geo.conversionRateHz;
        // Compensation is subtracted only when the configuration enables tare and this channel was
        // balanced.
        const double comp = mod.config.tare && (mod.balanced >> e.channel & 1u) ? mod.compensation[e.channel] : 0.0;
        double mv = signalMv(s, t, comp);
        if (s.NoiseMv > 0.0)
            mv += s.NoiseMv * mod.noise(mod.rng);
        bool clipped = false;
        const int32_t code = model::codeOf(mv, e.range, model::coefPair(mod.sc->coefficients, e.range), clipped);
        model::packValue(code, e.channel, clipped ? model::kFlagClipped : 0, mod.cached);
        mod.cachedValue = static_cast<int64_t>(j);
    }
    // Returns the word at this position within the value, then advances.
    return mod.cached[mod.wordIndex++ % model::kWordsPerValue];
}

Action SimServer::Impl::recv(Conn &c, std::unique_lock<std::mutex> &lk, Module &mod, const proto::RecvRequest &req)
{
    Action a;
    auto emptyBody = [&a] {
        proto::Writer w;
        proto::encodeWords(w, nullptr, 0);
        a.body = std::move(w.data());
    };
    // The checks run in a fixed order: not running, drop, receive error, then short frame.
    if (!mod.running) {
        a.status = QVX_ERR_STATE;
        emptyBody();
        return a;
    }
    const uint64_t frame = mod.frameSinceArm();
    if (Module::hits(mod.faults.dropAfterFrames, frame)) {
        a.drop = true;
        return a;
    }
    if (Module::hits(mod.faults.recvErrorAfterFrames, frame)) {
        a.status = QVX_ERR_DEVICE;
        emptyBody();
        return a;
    }
    uint32_t count = req.count;
    if (Module::hits(mod.faults.shortFrameAfterFrames, frame))
        count /= 2;
    if (!options.fast) {
        // Pace by the clock: the words asked for exist once their last value is converted.
        const uint64_t valuesNeeded = (mod.wordIndex + count + model::kWordsPerValue - 1) / model::kWordsPerValue;
        // Example: at 1000 values per second, 2000 values are ready 2 s after Start.
        const auto readyAt = mod.startTime
            + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                static_cast<double>(valuesNeeded) / mod.geo.conversionRateHz));
        const auto deadline = Clock::now() + std::chrono::milliseconds(req.timeoutMs);
        // The lock is released during the wait. A true result means the connection was stopped or
        // dropped.
        if (cv.wait_until(lk, std::min(readyAt, deadline), [&] { return interrupted(c); })) {
            a.drop = true;
            return a;
        }
        // The words would not be ready before the client's deadline, so nothing is consumed and
        // the next Recv asks again from the same position.
        if (readyAt > deadline) {
            a.status = QVX_ERR_TIMEOUT;
            emptyBody();
            return a;
        }
        // While the lock was released, another request could have stopped or released the module.
        if (!mod.running || mod.owner != c.id) {
            a.status = QVX_ERR_STATE;
            emptyBody();
            return a;
        }
    }
    std::vector<uint32_t> words(count);
    for (auto &w : words)
        w = nextWord(mod);
    // Counts the words actually sent, which is the halved count under a short-frame fault.
    mod.stats.wordsSent += count;
    proto::Writer w;
    proto::encodeWords(w, words.data(), count);
    a.body = std::move(w.data());
    return a;
}

Action SimServer::Impl::handle(Conn &c, std::unique_lock<std::mutex> &lk, MsgType type, proto::Reader &r)
{
    Action a;
    proto::Writer w;
    // Any payload that fails to decode, or has trailing bytes, closes the connection instead of
    // getting an error status.
    auto bad = [&] {
        a.drop = true;
        return a;
    };
    // A module this connection once opened but lost to release no longer counts.
    Module *mod = c.module && c.module->owner == c.id ? c.module : nullptr;
    auto needModule = [&]() -> bool {
        if (!mod)
            a.status = QVX_ERR_NOT_OPEN;
        return mod != nullptr;
    };

    switch (type) {
    case MsgType::Connect: {
        proto::ConnectRequest req;
        if (!req.decode(r))
            return bad();
        const std::string crate = proto::serialText(req.crate);
        // An empty crate name is accepted and only clears crateOpen.
        if (req.slot > 16)
            a.status = QVX_ERR_ARGUMENT;
        else if (!crate.empty() && !scenario.crate(crate))
            a.status = QVX_ERR_NOT_FOUND;
        else {
            c.crate = crate;
            c.crateOpen = !crate.empty();
        }
        return a;
    }
    case MsgType::GetCrates: {
        proto::CratesReply body;
        if (!r.atEnd())
            return bad();
        // Under the fault the encoded list stays empty, but a body is still sent.
        if (faults.crateListFails)
            a.status = QVX_ERR_DEVICE;
        else
            for (const auto &cr : scenario.crates)
                body.crates.push_back(proto::makeSerial(cr.serial.c_str()));
        body.encode(w);
        a.body = std::move(w.data());
        return a;
    }
    case MsgType::GetCrateModules: {
        proto::ModulesReply body;
        if (!r.atEnd())
            return bad();
        const CrateScenario *cr = c.crateOpen ? scenario.crate(c.crate) : nullptr;
        if (!cr)
            a.status = QVX_ERR_STATE;
        else if (crateModulesFail[cr->serial])
            a.status = QVX_ERR_DEVICE;
        else
            for (const auto &ms : cr->modules)
                body.ids[ms.slot - 1u] = ms.id;
        body.encode(w);
        a.body = std::move(w.data());
        return a;
    }
    case MsgType::ModuleOpen: {
        proto::ConnectRequest req;
        if (!req.decode(r))
            return bad();
        proto::ModuleInfo info;
        const std::string crate = proto::serialText(req.crate);
        const ModuleScenario *ms = scenario.module(crate, req.slot);
        // Slots outside 1 to 16 and unknown crates both report QVX_ERR_NOT_FOUND.
        if (!scenario.crate(crate) || req.slot < 1 || req.slot > 16 || !ms)
            a.status = QVX_ERR_NOT_FOUND;
        else if (!ms->isQvxm())
            a.status = QVX_ERR_NOT_QVXM;
        else {
            Module &target = modules[{crate, req.slot}];
            if (target.faults.openFails)
                a.status = QVX_ERR_DEVICE;
            else if (target.owner != 0 && target.owner != c.id)
                a.status = QVX_ERR_BUSY;
            else {
                if (mod && mod != &target)
                    release(c);
                target.owner = c.id;
                c.module = &target;
                ++target.stats.opens;
                // At most 8 characters of the name are copied.
                std::copy_n(ms->name.c_str(), std::min<size_t>(ms->name.size(), 8), info.name.begin());
                info.serial = proto::makeSerial(ms->serial.c_str());
                info.firmware = ms->firmware;
                info.area = ms->coefficients;
            }
        }
        // Sent even on failure, with the default info.
        info.encode(w);
        a.body = std::move(w.data());
        return a;
    }
    case MsgType::ModuleClose:
        if (!r.atEnd())
            return bad();
        release(c);
        return a;
    case MsgType::SetAdc: {
        proto::AdcConfig cfg;
        proto::AdcConfigReply body;
        if (!cfg.decode(r))
            return bad();
        if (needModule()) {
            proto::Geometry g;
            // The configuration cannot change while running.
            if (mod->running)
                a.status = QVX_ERR_STATE;
            else if ((a.status = proto::validateConfig(cfg, g)) == QVX_OK) {
                mod->config = cfg;
                mod->geo = g;
                mod->configured = true;
                mod->stats.tareEnabled = cfg.tare;
                mod->stats.isrcCode = cfg.isrcCode;
                body.wordsPerFrame = g.wordsPerFrame;
                body.frameRate = g.frameRateHz;
            } else {
                // A rejected configuration also discards the previous one, so Start is refused
                // until a valid one is set.
                mod->configured = false;
            }
        }
        body.encode(w);
        a.body = std::move(w.data());
        return a;
    }
    case MsgType::InitMeasParams: {
        proto::MeasParamsRequest req;
        proto::MeasParamsReply body;
        if (!req.decode(r))
            return bad();
        if (needModule()) {
            if (!mod->configured || mod->running)
                a.status = QVX_ERR_STATE;
            else {
                // Bit 0 requests the open-circuit test and bit 1 the short-circuit test.
                body.checked = static_cast<uint8_t>(req.tests & 3u);
                body.threshold = req.threshold;
                uint8_t found = 0;
                if (req.tests & 1u) // open-circuit test
                    found |= mod->faults.wiring & (QVXM_REF_CHANNEL_OPEN | QVXM_LINE_U_OPEN);
                if (req.tests & 2u) // short-circuit test
                    found |= mod->faults.wiring & QVXM_REF_CHANNEL_SHORT;
                // Wiring fault bits outside QVXM_WIRING_MASK are reported whichever tests were
                // asked for.
                found |= mod->faults.wiring & ~QVXM_WIRING_MASK; // other faults show whatever was tested
                body.wiring = found;
                // Marks every channel that appears in the configured table.
                for (const auto &e : mod->config.table)
                    body.channelFlags |= 1u << e.channel;
                // The body is still filled, so the client can see which faults were found.
                if (found)
                    a.status = QVX_ERR_WIRING;
            }
        }
        body.encode(w);
        a.body = std::move(w.data());
        return a;
    }
    case MsgType::Start:
        if (!r.atEnd())
            return bad();
        if (needModule()) {
            if (!mod->configured || mod->running)
                a.status = QVX_ERR_STATE;
            else {
                mod->running = true;
                ++mod->stats.starts;
                mod->startTime = Clock::now();
                // Each frame starts word numbering at zero. Resetting cachedValue keeps a value
                // from the last frame from being reused.
                mod->wordIndex = 0;
                mod->cachedValue = -1;
                // Signals set during a frame take effect only now, so a frame never mixes two
                // signals.
                mod->frameSignals = mod->signals;
                mod->t0 =
                    options.fast ? mod->virtualTime : std::chrono::duration<double>(mod->startTime - epoch).count();
            }
        }
        return a;
    case MsgType::Stop:
        if (!r.atEnd())
            return bad();
        // Stop on a module that is not running succeeds without doing anything.
        if (needModule() && mod->running) {
            // Under a stop fault the module keeps running.
            if (mod->faults.stopFails)
                a.status = QVX_ERR_DEVICE;
            else {
                mod->running = false;
                ++mod->stats.stops;
                // Counts whole values served: with t0 at 1.0 s and 500 values at 1000 Hz, the next
                // fast frame starts at 1.5 s.
                mod->virtualTime =
                    mod->t0 + static_cast<double>(mod->wordIndex / model::kWordsPerValue) / mod->geo.conversionRateHz;
            }
        }
        return a;
    case MsgType::Recv: {
        proto::RecvRequest req;
        if (!req.decode(r))
            return bad();
        if (!needModule()) {
            // Without a module the reply still carries an empty word list, with status
            // QVX_ERR_NOT_OPEN.
            proto::encodeWords(w, nullptr, 0);
            a.body = std::move(w.data());
            return a;
        }
        return recv(c, lk, *mod, req);
    }
    case MsgType::Tare: {
        proto::TareRequest req;
        proto::TareReply body;
        if (!req.decode(r))
            return bad();
        if (needModule()) {
            if (mod->running)
                a.status = QVX_ERR_STATE;
            else if (mod->faults.tareFails)
                a.status = QVX_ERR_DEVICE;
            else {
                const double seconds = options.fast ? 0.02 : options.tareSeconds;
                const auto until =
                    Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
                // The lock is released for the balancing time. A stop or drop during it closes the
                // connection.
                if (cv.wait_until(lk, until, [&] { return interrupted(c); }))
                    return bad();
                for (int ch = 0; ch < 16; ++ch) {
                    if (!(req.mask >> ch & 1u))
                        continue;
                    double comp = 0.0;
                    // Balancing uses the latest set signal, not the one of the last frame. A
                    // channel that fails keeps its previous compensation and balanced bit, and is
                    // left out of the result.
                    if (model::tareCompensation(mod->signals[static_cast<size_t>(ch)].OffsetMv, comp)) {
                        mod->compensation[static_cast<size_t>(ch)] = comp;
                        mod->balanced |= 1u << ch;
                        body.result |= 1u << ch;
                    }
                }
            }
        }
        body.encode(w);
        a.body = std::move(w.data());
        return a;
    }
    }
    // Unknown message types close the connection.
    return bad();
}

} // namespace qvxsim
