#pragma once

// What the broker publisher sends, as a schema that subscribers rely on. Under the run's topic
// prefix ("qvxm/QVX-2301/2/" by default):
//   status  retained: "online", "running", "stopped" or "offline" (also the last will)
//   run     retained: the run plan as JSON, once per run
//   frame   one JSON object per frame: "run", "seq", then the fields of `qvxm_meter --format jsonl`
// Numbers are the texts of the recording's rows; a field without a value is null.

#include "FrameReceiver.h"
#include "ReadingRecorder.h"
#include "RunPlan.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

struct MqttTopics {
    QByteArray Status;
    QByteArray Run;
    QByteArray Frame;
};

// The prefix with "{crate}", "{slot}" and "{module}" replaced by the plan's module location;
// characters that MQTT reads as level separators or wildcards become "_".
MqttTopics MqttTopicsFor(const QString &prefix, const TRunPlan &plan);

// The run's identifier: module serial number and start time, unique per module.
QString MqttRunId(const TRunPlan &plan);

// The messages of one run.
class MqttRunPayloads {
public:
    explicit MqttRunPayloads(const TRunPlan &plan);

    const QString &RunId() const { return FRunId; }
    // The retained description: identity, rate, current, method, channel table, frame geometry
    // and the names of the fields every frame message carries.
    QByteArray Description() const;
    // One frame: its jsonl row with the run's identifier and the sequence number in front.
    QByteArray Frame(const TRunFrame &frame, std::uint64_t seq) const;

private:
    TRunPlan Plan;
    QString FRunId;
    RecordingTable Table;
};

// A text as a JSON string literal, quotes included.
QByteArray JsonString(const QString &text);
