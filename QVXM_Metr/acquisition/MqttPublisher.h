#pragma once

// The broker publisher: a frame receiver that sends every frame of a run to an MQTT broker
// (MQTT 3.1.1, QoS 1, libmosquitto), with the run's description and the bench's status kept
// there as retained messages (topics and payloads: MqttPayload.h).
//
// Its steps only hand the frame over and return: the network work runs on a thread of the
// publisher's own, so an absent, slow or restarting broker never holds up the caller.
//  - Outage: frames wait in order in a queue of MqttSettings::QueueFrames frames and go out
//    when the connection is back; nothing is taken off the queue before the broker has
//    acknowledged it, so a broker restart loses nothing (a frame may arrive twice; its "seq"
//    tells). Attempts follow each other from half a second apart to RetryMaxMs.
//  - Full queue: further frames are dropped but still numbered, so a subscriber sees the gap;
//    one notice says how many once the queue takes frames again or the run ends.
//  - Refusal (user name or password, not authorised, TLS handshake): one notice, no further
//    attempt in this run; the measurement is not affected.
// The program's end waits up to FlushTimeoutMs for queued frames while connected, then says
// how many never went out.

#include "FrameReceiver.h"
#include "MqttSettings.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

struct MqttNotice {
    enum class Kind {
        Connected, // the broker accepted the connection (first time, or after an outage)
        Lost, // the broker cannot be reached; frames wait in the queue
        Refused, // the broker or the TLS handshake refused us; no more attempts this run
        Dropped, // the queue was full: Frames frames were not published
        Unsent, // the end came with Frames frames not acknowledged
    };
    Kind What = Kind::Connected;
    std::uint64_t Frames = 0;
    QString Text; // in Russian, for the operator
};

class MqttPublisher : public TFrameReceiver {
public:
    // Called on the publisher's own thread; it must not block for long.
    using NoticeHandler = std::function<void(const MqttNotice &)>;

    // No connection is made before the first run begins.
    MqttPublisher(MqttSettings settings, NoticeHandler notices);
    // Publishes "offline", waits for the queue as said above and ends the thread.
    ~MqttPublisher() override;
    MqttPublisher(const MqttPublisher &) = delete;
    MqttPublisher &operator=(const MqttPublisher &) = delete;

    // Any thread; each returns at once.
    void RunBegins(const TRunPlan &plan) override;
    void FrameArrived(const TRunFrame &frame) override;
    void RunEnds(const TRunEnd &end) override;

    // Publishing on or off (the window's switch). Off: what is queued goes out, the status
    // becomes "offline" and the connection is closed; new frames are not taken. On: the run in
    // progress is announced again and its next frames are published.
    void SetEnabled(bool enabled);
    bool Enabled() const;

    // Frames handed over and not yet acknowledged by the broker.
    std::uint64_t Pending() const;
    // True while the broker has the connection.
    bool Connected() const;

    const MqttSettings &Settings() const;

private:
    class Engine;
    std::unique_ptr<Engine> FEngine;
};
