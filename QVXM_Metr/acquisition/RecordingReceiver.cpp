/*
 * Runs the recorder behind a bounded queue. The public calls on the owning thread post Arm and
 * Disarm onto that queue, so they reach the Writer in the same order as the run's steps and
 * frames, and only the Writer touches the ReadingRecorder. The Writer opens a file on the first
 * frame that finds it both armed and inside a run. It closes that file at the run's end, on
 * disarming, on re-arming or on failure. The current path is guarded by PathMutex, because the
 * overflow callback reads it from the worker's thread to name the file in its message.
 */
#include "RecordingReceiver.h"

#include <QDir>

// The receiver on the recorder's thread; every member is that thread's alone.
class RecordingReceiver::Writer : public TFrameReceiver {
public:
    explicit Writer(RecordingReceiver &recording) : Owner(recording) {}

    void RunBegins(const TRunPlan &runPlan) override
    {
        Plan = runPlan;
        InRun = true;
    }
    void FrameArrived(const TRunFrame &frame) override
    {
        // Frames outside a run or while switched off are dropped, not kept for later.
        if (!Armed || !InRun)
            return;
        // The file is opened only here, so a run that began before switching on gets a file from
        // the first frame after it, described by that run's plan and stamped with that frame's
        // time.
        if (!File.IsOpen()) {
            const QString failure = File.Open(Folder, Plan, frame.Time);
            if (!failure.isEmpty()) {
                Fail(failure);
                return;
            }
            // The path is published before the signal, so an overflow reported from the worker's
            // thread can already name the file.
            Owner.SetPath(File.FilePath());
            Q_EMIT Owner.FileOpened(File.FilePath());
        }
        const QString failure = File.Write(frame.Readings, frame.Time);
        if (!failure.isEmpty())
            Fail(failure);
    }
    void RunEnds(const TRunEnd &) override
    {
        InRun = false;
        // Armed is left as it is, so the next run's first frame opens a new file in the same
        // folder.
        Close();
    }

    void Arm(const QString &into)
    {
        // A file of an earlier switching-on is complete; the next frame starts a new one.
        Close();
        Folder = into;
        Armed = true;
    }
    void Disarm()
    {
        Armed = false;
        Close();
    }

private:
    // Returning when nothing is open lets Arm, Disarm and RunEnds all call this freely: a repeated
    // SwitchOff or a run end after a failure emits no second FileClosed.
    void Close()
    {
        if (!File.IsOpen())
            return;
        File.Close();
        Owner.SetPath(QString());
        Q_EMIT Owner.FileClosed(File.FilePath());
    }
    // Clearing Armed makes every later frame be dropped until SwitchOn arms again; a failure sends
    // Failed and no FileClosed.
    void Fail(const QString &message)
    {
        Armed = false;
        // A failed write has closed the file already.
        File.Close();
        Owner.SetPath(QString());
        Q_EMIT Owner.Failed(message);
    }

    RecordingReceiver &Owner;
    ReadingRecorder File;
    TRunPlan Plan;
    QString Folder;
    bool InRun = false;
    bool Armed = false;
};

// The queue is given a reference to the writer, so the writer must exist first; FWriter is
// declared before Queue, which gives that order.
RecordingReceiver::RecordingReceiver(std::size_t maxFrames, QObject *parent)
    : QObject(parent), FWriter(std::make_unique<Writer>(*this)),
      Queue(std::make_unique<TQueuedReceiver>(
          *FWriter, [this](std::uint64_t frame) { Overflowed(frame); }, maxFrames))
{
}

RecordingReceiver::~RecordingReceiver()
{
    // Disarm is queued behind every frame already waiting, so those are written and the file
    // closed before the queue is reset while FWriter still exists.
    Queue->Post([this] { FWriter->Disarm(); });
    // Its thread delivers what is queued before it ends.
    Queue.reset();
}

void RecordingReceiver::SwitchOn(const QString &folder)
{
    Queue->Post([this, folder] { FWriter->Arm(folder); });
}

void RecordingReceiver::SwitchOff()
{
    Queue->Post([this] { FWriter->Disarm(); });
}

// Runs on the worker's thread when the queue is full; the path is read under the mutex because the
// writer's thread may be setting it at the same moment.
void RecordingReceiver::Overflowed(std::uint64_t)
{
    // The frames queued before it are still written; recording stops behind them.
    Queue->Post([this] { FWriter->Disarm(); });
    QString path;
    {
        const std::lock_guard lock(PathMutex);
        path = CurrentPath;
    }
    Q_EMIT Failed(RecordingQueueFull(path, Queue->MaxFrames()));
}

void RecordingReceiver::SetPath(const QString &path)
{
    const std::lock_guard lock(PathMutex);
    CurrentPath = path;
}

QString RecordingQueueFull(const QString &path, std::size_t frames)
{
    // Without a path the sentence has no file part; with one, the path is quoted in the platform's
    // native separators.
    const QString into =
        path.isEmpty() ? QString() : QStringLiteral(" в файл '") + QDir::toNativeSeparators(path) + QLatin1Char('\'');
    return QStringLiteral("Запись показаний") + into + QStringLiteral(" не успевает за измерением: в очереди ")
        + QString::number(frames) + QStringLiteral(" кадров!");
}
