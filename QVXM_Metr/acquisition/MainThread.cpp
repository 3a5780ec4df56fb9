#include "MainThread.h"

#include "AcquisitionHost.h"
#include "FrameFanOut.h"
#include "GuiHandOff.h"
#include "ModuleContext.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <memory>

namespace {

const QString ThreadExceptionReport = QStringLiteral(
    "Опаньки!!!\nПоймали неустранимое исключение в потоке 'MainThread'!!!\nСрочно сообщите разработчику!");
const QString FrameLoopExceptionReport =
    QStringLiteral("Опаньки!!!\nПоймали неустранимое исключение потока сбора данных!!!\nСрочно сообщите разработчику!");

} // namespace

TMainThread::TMainThread(TAcquisitionHost *host, int threadPageIndex, int pageAtStart)
    : Host(host), ThreadPageIndex(threadPageIndex), PageAtStart(pageAtStart)
{
}

void TMainThread::Execute()
{
    TModuleContext &module = Host->Module();
    // Cleared before the running flag so that the controller never sees a running worker
    // whose measurement still counts as stopped.
    if (PageAtStart == 0)
        module.MultimeterStopped = false;
    module.MainThreadRunning = true;
    ErrorFlag = false;
    Pause(100);
    if (!ErrorFlag)
        RunMultimeter();
    while (!Terminated)
        msleep(50);
}

void TMainThread::RunMultimeter()
{
    // Whatever escapes the preparation or a frame, the end of the run follows, so START never
    // stays on the stop caption over a run that is over.
    bool prepared = false;
    try {
        prepared = Prepare();
    } catch (...) {
        Report(ThreadExceptionReport);
    }
    if (prepared) {
        Pause(100);
        try {
            FrameLoop();
        } catch (...) {
            Report(FrameLoopExceptionReport);
        }
    }
    try {
        EndOfRun();
    } catch (...) {
        Report(ThreadExceptionReport);
        Host->Module().MultimeterStopped = true;
    }
}

bool TMainThread::Prepare()
{
    Synchronize(Host->StepContext(), [this] { Host->BeginRunUi(); });
    if (ErrorFlag || Terminated)
        return false;
    Pause(50);

    TFrameGeometry geometry;
    const QString report = SetupAcquisition(*Host, Request, geometry);
    if (report.isEmpty()) {
        // The run's facts, made once; the frame time is shown in the same hand-off.
        Plan = MakeRunPlan(Host->Module(), Request, geometry);
        Plan.Start = QDateTime::currentDateTime();
        Host->FrameReceivers().RunBegins(Plan, [this] { Host->RunBegins(Plan); });
    } else {
        Report(report);
    }
    if (ErrorFlag || Terminated)
        return false;
    Pause(50);

    Run.Assign(Request, geometry);
    const QString failure = Run.Allocate(&Terminated);
    if (!failure.isEmpty())
        Report(failure);
    return !ErrorFlag && !Terminated;
}

void TMainThread::FrameLoop()
{
    TQVXM &module = Host->Module().Qvxm;
    TFrameFanOut &receivers = Host->FrameReceivers();
    while (!Terminated && !ErrorFlag) {
        if (!AcquireFrame() || Terminated)
            break;
        if (!Run.Convert(module)) {
            Report(QStringLiteral("Не могу обработать полученные данные с модуля!"));
            break;
        }
        if (Terminated)
            break;
        // A channel's signal is copied only while a receiver asks for it.
        std::shared_ptr<TFrameSignal> signal;
        if (const int channel = receivers.RequestedSignal(); channel >= 0) {
            signal = std::make_shared<TFrameSignal>();
            signal->Channel = channel;
        }
        const ChannelOutcome outcome = Run.ComputeFrame(Readings, &Terminated, signal.get());
        if (outcome == ChannelOutcome::NoSignal) {
            Report(QString::fromUtf8(NoSignalReport));
            break;
        }
        if (outcome == ChannelOutcome::Aborted || Terminated || ErrorFlag)
            break;
        Readings.DisplayScale = 2.5;
        TRunFrame frame;
        frame.Number = ++FramesDelivered;
        frame.Time = QDateTime::currentDateTime();
        frame.Readings = Readings;
        if (signal && !signal->Samples.empty())
            frame.Signal = std::move(signal);
        receivers.FrameArrived(frame, [this] { Host->ShowReadings(Readings); });
        // The indicators stay dark this long, so that they flash once per frame.
        Pause(100);
        Synchronize(Host->StepContext(), [this] { Host->ResetIndicators(Readings.Enabled); });
    }
}

bool TMainThread::AcquireFrame()
{
    TQVXM &module = Host->Module().Qvxm;
    const std::uint32_t recvWords = Run.Geometry.RecvWords;
    std::uint32_t received = 0;
    std::uint32_t chunk = Run.Geometry.RecvChunk;
    std::int32_t error = 0;
    if (QVXM_Start(&module) != QVX_OK) {
        Report(QStringLiteral("Не могу выполнить запуск сбора кадра данных!!!"));
        return false;
    }
    for (;;) {
        const std::int32_t r = QVXM_Recv(&module, Run.RcvBuffer.get() + received, nullptr, chunk, RecvTimeoutMs);
        if (r < 0) {
            error = r;
            Report(QStringLiteral("Не могу получить данные с модуля!"));
            break;
        }
        if (r == 0) {
            error = -1;
            Report(QStringLiteral("Не принято ни одного отсчёта с модуля!"));
            break;
        }
        if (static_cast<std::uint32_t>(r) != chunk) {
            error = r;
            Report(QStringLiteral("Принято неправильное кол-во данных с модуля!"));
            break;
        }
        received += chunk;
        if (received >= recvWords)
            break;
        chunk = std::min(chunk, recvWords - received);
        if (Terminated)
            break;
    }
    if (module.Running && QVXM_Stop(&module) != QVX_OK) {
        Report(QStringLiteral("Не могу выполнить останов сбора данных!!!"));
    } else {
        if (error != 0 || Terminated)
            return false;
        if (received != recvWords)
            Report(QStringLiteral("Приняты не все требуемые данные с АЦП модуля!"));
    }
    return !Terminated && !ErrorFlag;
}

void TMainThread::EndOfRun()
{
    TQVXM &module = Host->Module().Qvxm;
    if (module.Running && QVXM_Stop(&module) != QVX_OK)
        Report(QStringLiteral("QVXM_Stop() --> BAD!!!!"));
    Pause(100);
    // Released here, so that the memory is free again when START comes back.
    Run.Release();
    TRunEnd end;
    end.Why = ErrorFlag ? TRunEnd::Reason::Failed : TRunEnd::Reason::Stopped;
    if (ErrorFlag)
        end.Message = ReportText;
    end.Frames = FramesDelivered;
    // The flag follows START's caption on the same thread, so the two never disagree.
    Host->FrameReceivers().RunEnds(end, [this] {
        Host->EndRunUi();
        Host->Module().MultimeterStopped = true;
    });
}

void TMainThread::Report(const QString &text)
{
    if (ErrorFlag.exchange(true))
        return;
    ReportText = text;
    Synchronize(Host->StepContext(), [this] { Host->ReportMessage(ReportText); });
}

void TMainThread::Pause(int ms)
{
    // Short slices: a stop request ends the pause within a few milliseconds.
    QElapsedTimer clock;
    clock.start();
    while (!Terminated) {
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            break;
        msleep(static_cast<unsigned long>(std::min<qint64>(left, 5)));
    }
}
