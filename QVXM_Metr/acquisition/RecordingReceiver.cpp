#include "RecordingReceiver.h"

#include <QDir>

// The receiver on the recorder's thread; every member is that thread's alone.
class RecordingReceiver::Writer : public TFrameReceiver {
public:
    explicit Writer(RecordingReceiver &recording) : owner(recording) {}

    void RunBegins(const TRunPlan &runPlan) override
    {
        plan = runPlan;
        inRun = true;
    }
    void FrameArrived(const TRunFrame &frame) override
    {
        if (!armed || !inRun)
            return;
        if (!file.IsOpen()) {
            const QString failure = file.Open(folder, plan, frame.Time);
            if (!failure.isEmpty()) {
                Fail(failure);
                return;
            }
            owner.SetPath(file.FilePath());
            Q_EMIT owner.FileOpened(file.FilePath());
        }
        const QString failure = file.Write(frame.Readings, frame.Time);
        if (!failure.isEmpty())
            Fail(failure);
    }
    void RunEnds(const TRunEnd &) override
    {
        inRun = false;
        Close();
    }

    void Arm(const QString &into)
    {
        // A file of an earlier switching-on is complete; the next frame starts a new one.
        Close();
        folder = into;
        armed = true;
    }
    void Disarm()
    {
        armed = false;
        Close();
    }

private:
    void Close()
    {
        if (!file.IsOpen())
            return;
        file.Close();
        owner.SetPath(QString());
        Q_EMIT owner.FileClosed(file.FilePath());
    }
    void Fail(const QString &message)
    {
        armed = false;
        // A failed write has closed the file already.
        file.Close();
        owner.SetPath(QString());
        Q_EMIT owner.Failed(message);
    }

    RecordingReceiver &owner;
    ReadingRecorder file;
    TRunPlan plan;
    QString folder;
    bool inRun = false;
    bool armed = false;
};

RecordingReceiver::RecordingReceiver(std::size_t maxFrames, QObject *parent)
    : QObject(parent), writer(std::make_unique<Writer>(*this)),
      queue(std::make_unique<TQueuedReceiver>(
          *writer, [this](std::uint64_t frame) { Overflowed(frame); }, maxFrames))
{
}

RecordingReceiver::~RecordingReceiver()
{
    queue->Post([this] { writer->Disarm(); });
    // Its thread delivers what is queued before it ends.
    queue.reset();
}

void RecordingReceiver::SwitchOn(const QString &folder)
{
    queue->Post([this, folder] { writer->Arm(folder); });
}

void RecordingReceiver::SwitchOff()
{
    queue->Post([this] { writer->Disarm(); });
}

void RecordingReceiver::Overflowed(std::uint64_t)
{
    // The frames queued before it are still written; recording stops behind them.
    queue->Post([this] { writer->Disarm(); });
    QString path;
    {
        const std::lock_guard lock(pathMutex);
        path = currentPath;
    }
    Q_EMIT Failed(RecordingQueueFull(path, queue->MaxFrames()));
}

void RecordingReceiver::SetPath(const QString &path)
{
    const std::lock_guard lock(pathMutex);
    currentPath = path;
}

QString RecordingQueueFull(const QString &path, std::size_t frames)
{
    const QString into =
        path.isEmpty() ? QString() : QStringLiteral(" в файл '") + QDir::toNativeSeparators(path) + QLatin1Char('\'');
    return QStringLiteral("Запись показаний") + into + QStringLiteral(" не успевает за измерением: в очереди ")
        + QString::number(frames) + QStringLiteral(" кадров!");
}
