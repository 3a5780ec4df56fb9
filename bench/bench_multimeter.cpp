// The multimeter as the operator sees it: the main window with its acquisition worker against the
// crate-server simulator running as a process of its own (so that its work is not counted here).
//  - stop latency: from the click on "С Т О П" to START back, at random points of a real-time frame;
//  - display period against the frame's acquisition time, at the default settings;
//  - CPU time of the program per second of a run, at the default settings;
//  - the longest gap between ticks of a 5 ms GUI timer during a run (START and STOP included), at
//    the defaults and at the largest frame (16 channels, "fft", 2^20 samples each), with the GUI
//    thread's own CPU time in the worst gap and the longest gap of the idle window for comparison;
//    and the program's peak memory at the largest frame against the bytes its buffers take and
//    against what the run truly needs (raw words, converted frame, one channel's work buffers);
//  - the same gap and the display period with a queued frame receiver that takes 500 ms over
//    each frame (a slow disk), against none.
// Every benchmark runs once; its figures are the counters. Run: build/bench/bench_multimeter
#include "FrameFanOut.h"
#include "IniFile.h"
#include "MainThread.h"
#include "QVXMAdcChannelPanel.h"
#include "QVXMMainForm.h"
#include "QueuedReceiver.h"
#include "SettingsKeys.h"
#include "WorkerController.h"
#include "qvxcommon.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the event loop until `done` holds or `timeoutMs` has passed; the loop sleeps between
// events, so a timer in it is served as soon as it is due.
template <class Done> bool RunUntil(Done &&done, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() >= timeoutMs)
            loop.quit();
    });
    check.start(5);
    if (!done())
        loop.exec();
    return done();
}

// Runs the event loop for `ms` without waking up in between.
void Pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU time of the calling thread, ms.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// What a spectral run truly needs: the raw words, the converted frame, and one channel's work
// (window, windowed samples, transform scratch, spectrum: N doubles each; amplitudes: N/2).
double NeededMiB(const TFrameGeometry &g)
{
    const double n = g.SamplesPerChannel;
    const double bytes = 4.0 * g.RecvWords + 8.0 * g.TotalValues + 8.0 * 4.5 * n;
    return bytes / (1024.0 * 1024.0);
}

// The window with a clock on its display step.
class TimedForm : public TMainForm {
public:
    using TMainForm::TMainForm;
    std::vector<qint64> shownAt; // ms of `clock` at each display step
    QElapsedTimer clock;
    void ShowReadings(const TFrameReadings &readings) override
    {
        shownAt.push_back(clock.elapsed());
        TMainForm::ShowReadings(readings);
    }
    TFrameFanOut &Receivers() { return FrameReceivers(); }
};

// A receiver that takes `ms` over each frame, as one writing to a slow disk would.
class SlowReceiver : public TFrameReceiver {
public:
    explicit SlowReceiver(int ms) : delay(ms) {}
    std::atomic<int> done{0};
    void RunBegins(const TRunPlan &) override {}
    void FrameArrived(const TRunFrame &) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        ++done;
    }
    void RunEnds(const TRunEnd &) override {}

private:
    const int delay;
};

// The simulator as a child process on a free port, with the libraries pointed at it.
class SimProcess {
public:
    explicit SimProcess(bool fast)
    {
        QStringList arguments{QStringLiteral("--port"), QStringLiteral("0")};
        if (fast)
            arguments << QStringLiteral("--fast");
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(QVXM_SIMULATOR_PATH), arguments);
        const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        QString output;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000 && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            output += QString::fromLocal8Bit(process.readAll());
            if (const auto match = listening.match(output); match.hasMatch()) {
                port = match.captured(1).toUShort();
                QVX_SetServerPortOverride(port);
                return;
            }
        }
    }
    ~SimProcess()
    {
        QVX_SetServerPortOverride(0);
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
    }
    std::uint16_t port = 0;

private:
    QProcess process;
};

// The window's worker controller, found as its controls are.
WorkerController &Controller(const TMainForm &form)
{
    return *form.findChild<WorkerController *>();
}

// The demo module in a window after its start-up discovery, with the default settings.
struct World {
    QTemporaryDir dir;
    std::unique_ptr<TimedForm> form;
    QTimer dialogGuard;
    QStringList messages;

    bool startUp()
    {
        form = std::make_unique<TimedForm>(nullptr, dir.filePath(QStringLiteral("Qvxm_Metr.ini")));
        // A message would stop everything here: it is answered and counted as a failure.
        QObject::connect(&dialogGuard, &QTimer::timeout, [this] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                messages << modal->windowTitle();
                modal->close();
            }
        });
        dialogGuard.start(500);
        form->show();
        return RunUntil(
                   [&] {
                       const WorkerController &controller = Controller(*form);
                       return controller.StartupStage() == 3 && controller.InitDevicesIdle()
                           && !controller.InitAndConfigThread() && !controller.Context().InitDevicesThreadRunning;
                   },
                   20000)
            && Controller(*form).Context().ModuleState == msOpen;
    }
    QPushButton *start() const { return form->Controls().StartMultimeterLMDSpeedButton; }
    bool startRun()
    {
        form->shownAt.clear();
        form->clock.start();
        start()->click();
        return RunUntil([&] { return !form->shownAt.empty() || !messages.isEmpty(); }, 60000) && messages.isEmpty();
    }
    void oneChannel(double rate)
    {
        for (int c = 1; c < MultimeterChannels; ++c)
            form->findChild<TQvxmAdcChannelFrame *>(QStringLiteral("QvxmAdcChannel%1Frame").arg(c))
                ->ChannelNumberLMDCheckBox->setChecked(false);
        form->Controls().SingleChannelAdcRateComboBox->setEditText(QString::number(rate, 'f', 4));
        form->Controls().SingleChannelAdcRateComboBox->setVisible(true);
    }
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Resident set of this process now and at its peak, in MiB.
double StatusMiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(key.size())) / 1024.0;
    return 0.0;
}

// The longest time the GUI thread went without serving a 5 ms timer while `during` ran, and the
// most CPU time the GUI thread itself spent within one such gap: the rest of a gap is time the
// machine gave to other work.
struct GuiGaps {
    qint64 longestMs = 0;
    double busiestMs = 0.0;
};
template <class During> GuiGaps MeasureGuiGaps(During &&during)
{
    QTimer tick;
    tick.setInterval(5);
    tick.setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    GuiGaps gaps;
    double cpuAtTick = ThreadCpuMs();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double cpu = ThreadCpuMs();
        gaps.longestMs = std::max(gaps.longestMs, clock.restart());
        gaps.busiestMs = std::max(gaps.busiestMs, cpu - cpuAtTick);
        cpuAtTick = cpu;
    });
    clock.start();
    tick.start();
    during();
    tick.stop();
    return gaps;
}

void BM_StopLatency(benchmark::State &state)
{
    const bool single = state.range(0) == 1;
    SimProcess sim(false);
    World world;
    if (!sim.port || !world.startUp()) {
        state.SkipWithError("no simulator or no module");
        return;
    }
    if (single)
        world.oneChannel(50000.0);
    std::mt19937 rng(11);
    std::vector<double> latencies;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            if (!world.startRun()) {
                state.SkipWithError("no readings");
                return;
            }
            // Somewhere inside the next frame's receive.
            const qint64 frameMs = world.form->shownAt.front();
            Pause(int(std::uniform_int_distribution<qint64>(150, std::max<qint64>(200, frameMs))(rng)));
            QElapsedTimer clock;
            clock.start();
            world.start()->click();
            latencies.push_back(double(clock.nsecsElapsed()) * 1e-6);
            if (world.start()->isChecked() || Controller(*world.form).MainThread()) {
                state.SkipWithError("the run did not stop");
                return;
            }
        }
    }
    state.counters["median_ms"] = Median(latencies);
    state.counters["worst_ms"] = *std::max_element(latencies.begin(), latencies.end());
    state.counters["stops"] = double(latencies.size());
}

void BM_DisplayPeriodAndCpu(benchmark::State &state)
{
    SimProcess sim(false);
    World world;
    if (!sim.port || !world.startUp()) {
        state.SkipWithError("no simulator or no module");
        return;
    }
    for (auto _ : state) {
        if (!world.startRun()) {
            state.SkipWithError("no readings");
            return;
        }
        const double acquisitionMs = Controller(*world.form).MainThread()->Run.Geometry.SamplesPerChannel * 1000.0
            / Controller(*world.form).MainThread()->Run.Geometry.FrameRate;
        const double cpuBefore = CpuSeconds();
        const double guiBefore = ThreadCpuMs();
        QElapsedTimer wall;
        wall.start();
        Pause(12000);
        const double cpu = CpuSeconds() - cpuBefore;
        state.counters["gui_cpu_ms"] = ThreadCpuMs() - guiBefore;
        const double seconds = double(wall.nsecsElapsed()) * 1e-9;
        world.start()->click();
        std::vector<double> periods;
        const auto &at = world.form->shownAt;
        for (std::size_t i = 1; i < at.size(); ++i)
            periods.push_back(double(at[i] - at[i - 1]));
        state.counters["frame_ms"] = acquisitionMs;
        state.counters["period_ms"] = Median(periods);
        state.counters["overhead_ms"] = Median(periods) - acquisitionMs;
        state.counters["cpu_percent"] = 100.0 * cpu / seconds;
    }
}

void BM_GuiGap(benchmark::State &state)
{
    const bool largest = state.range(0) == 1;
    SimProcess sim(largest);
    World world;
    if (!sim.port || !world.startUp()) {
        state.SkipWithError("no simulator or no module");
        return;
    }
    if (largest) {
        // The settings file asks for far more time than a frame may hold, as a discovery step
        // would load it.
        IniFile ini(world.dir.filePath(QStringLiteral("Qvxm_Metr.ini")));
        ini.WriteDouble(SettingsKeys::ModuleSection, SettingsKeys::MaxAcqTime, 1e9);
        ini.Flush();
        TDiscoveryHost &host = *world.form;
        if (!host.LoadIniFile(&ini)) {
            state.SkipWithError("the settings did not load");
            return;
        }
    }
    const double rssBefore = StatusMiB("VmRSS");
    for (auto _ : state) {
        double bufferMiB = 0.0;
        double neededMiB = 0.0;
        bool ok = true;
        const GuiGaps idle = MeasureGuiGaps([] { Pause(3000); });
        const GuiGaps gaps = MeasureGuiGaps([&] {
            ok = world.startRun();
            if (ok) {
                const TMultimeterRun &run = Controller(*world.form).MainThread()->Run;
                bufferMiB = double(run.AllocatedBytes()) / (1024.0 * 1024.0);
                neededMiB = NeededMiB(run.Geometry);
            }
            // Two more frames, or five seconds of the defaults.
            ok = ok && RunUntil([&] { return world.form->shownAt.size() >= 3; }, largest ? 60000 : 5000);
            world.start()->click();
        });
        if (!ok) {
            state.SkipWithError("no readings");
            return;
        }
        state.counters["longest_gap_ms"] = double(gaps.longestMs);
        state.counters["busiest_gap_cpu_ms"] = gaps.busiestMs;
        state.counters["idle_longest_gap_ms"] = double(idle.longestMs);
        if (largest) {
            state.counters["buffers_MiB"] = bufferMiB;
            state.counters["needed_MiB"] = neededMiB;
            state.counters["growth_per_need"] = (StatusMiB("VmHWM") - rssBefore) / neededMiB;
            state.counters["peak_growth_MiB"] = StatusMiB("VmHWM") - rssBefore;
        }
    }
}

// The window at the defaults for twelve seconds, with or without a queued receiver that sleeps
// 500 ms per frame: the GUI thread's longest gap and the display period should not tell them apart.
void BM_SlowReceiver(benchmark::State &state)
{
    const bool slow = state.range(0) == 1;
    SimProcess sim(false);
    World world;
    if (!sim.port || !world.startUp()) {
        state.SkipWithError("no simulator or no module");
        return;
    }
    SlowReceiver receiver(500);
    std::atomic<int> overflows{0};
    TQueuedReceiver queue(receiver, [&](std::uint64_t) { ++overflows; });
    if (slow)
        world.form->Receivers().AddQueuedReceiver(&queue);
    for (auto _ : state) {
        bool ok = true;
        const GuiGaps gaps = MeasureGuiGaps([&] {
            ok = world.startRun();
            Pause(12000);
            world.start()->click();
        });
        if (!ok) {
            state.SkipWithError("no readings");
            return;
        }
        std::vector<double> periods;
        const auto &at = world.form->shownAt;
        for (std::size_t i = 1; i < at.size(); ++i)
            periods.push_back(double(at[i] - at[i - 1]));
        state.counters["longest_gap_ms"] = double(gaps.longestMs);
        state.counters["period_ms"] = Median(periods);
        state.counters["frames_shown"] = double(at.size());
        state.counters["frames_received_slowly"] = double(receiver.done.load());
        state.counters["overflows"] = double(overflows.load());
    }
    world.form->Receivers().RemoveReceiver(&queue);
}

BENCHMARK(BM_StopLatency)->Arg(16)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayPeriodAndCpu)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuiGap)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlowReceiver)->ArgName("slow")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
