#pragma once

#include "QueuedReceiver.h"
#include "ReadingRecorder.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <memory>
#include <mutex>

// The recorder as a frame receiver: while switched on, every frame of a run goes into a file of
// its own per run (ReadingRecorder), opened at the first frame after switching on, described from
// the run's plan and closed at the run's end or when switched off. The file is opened, written
// and closed on the recorder's own thread behind a bounded queue (TQueuedReceiver), so that a slow
// disk holds up neither the window nor the frame cycle.
//
// Threads: construction, SwitchOn, SwitchOff and destruction on the thread that owns this object
// (the GUI thread); the signals are emitted on the recorder's thread (or, for a full queue, on the
// worker's), so a connection to the window is a queued one and never waits for it.
class RecordingReceiver : public QObject {
    Q_OBJECT

public:
    explicit RecordingReceiver(std::size_t maxFrames = TQueuedReceiver::DefaultMaxFrames, QObject *parent = nullptr);
    // Writes what is still queued and closes the file; take it out of every fan-out first.
    ~RecordingReceiver() override;

    // What a fan-out queues the run's steps to.
    TQueuedReceiver &Receiver() { return *Queue; }

    // From the next frame on, frames go into a new file in `folder`; the frames before it do not.
    void SwitchOn(const QString &folder);
    // The frames from here on are not recorded; the file is closed.
    void SwitchOff();

Q_SIGNALS:
    void FileOpened(const QString &path);
    void FileClosed(const QString &path);
    // The file cannot be made or written, or the queue is full: recording is off already.
    void Failed(const QString &message);

private:
    class Writer;
    void Overflowed(std::uint64_t frame);
    void SetPath(const QString &path);

    std::unique_ptr<Writer> FWriter;
    std::unique_ptr<TQueuedReceiver> Queue;
    // The file being written, for the message of a full queue, which comes on the worker's thread.
    std::mutex PathMutex;
    QString CurrentPath;
};

// The message of a queue that is full while recording into `path`.
QString RecordingQueueFull(const QString &path, std::size_t frames);
