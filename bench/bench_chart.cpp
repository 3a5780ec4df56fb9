// The chart window's cost to the GUI thread, fed frames as the frame fan-out feeds a receiver on
// the GUI thread (frames made from the demo module's signals by the real estimators), beside the
// main window's own display step that every frame has anyway:
//  - BM_GuiPerFrame/<frame>/<view>: the GUI thread's own CPU time for one frame's display step
//    (the panels, and the chart window when it is open) with everything it posts (the plots'
//    queued redraws) served; frame 0 the defaults (16 channels, "fft", 1024 samples), frame 1 the
//    largest (16 channels, "fft", 2^20 samples); view 0 chart window closed, 1 trend, 2 waveform,
//    3 spectrum. Counters: mean and worst CPU ms per frame.
//  - BM_GuiTimerGap/<frame>/<view>: a 5 ms GUI timer running while frames come every 250 ms
//    (default) or every second (largest): its longest gap, and the GUI thread's CPU time in it.
//  - BM_TrendAfterDay/<span>: 24 h of frames at the demo's frame period (0.889 s: 97 200 frames)
//    fed faster than real time, then the trend redrawn with the span 1 min, 10 min, 1 h, every
//    frame kept, and after a pan; counters: redraw ms, wall and the GUI thread's CPU (median,
//    worst of 9), the trend's bytes
//    against its bound, the process's resident growth, the feed's CPU per frame.
//  - BM_FrameCycle/<view>: the multimeter's frame cycle at the largest frame (16 channels, "fft",
//    2^20 samples) through the real worker against the in-process simulator (fast mode), the chart
//    window a receiver of the window's fan-out, with the chosen channel's signal kept for it by
//    the worker: view 0 closed, 2 waveform, 3 spectrum, alternated with
//    closed in the same run (three rounds of three frames each); counters: the median frame period
//    and the process's CPU time per frame (the simulator's included), open and closed, and their
//    ratios. On a shared machine the periods swing with its load; the CPU time much less.
//  - BM_SignalCopy/<samples>: what keeping one channel's signal costs the worker per frame while
//    the chart window asks for it: its samples and amplitude spectrum copied into a new
//    TFrameSignal, as the frame fan-out keeps them (compare with bench_frame's BM_WorkerSpectralFrame).
// Run: build/bench/bench_chart (about two minutes; the largest frame is made once, ~10 s).
#include "ChartWindow.h"
#include "DemoFrames.h"
#include "QCustomPlotHeader.h"
#include "ChartSwitch.h"
#include "IniFile.h"
#include "QVXMMainForm.h"
#include "SettingsKeys.h"
#include "WorkerController.h"
#include "SimServer.h"
#include "qvxcommon.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

double ResidentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

// Everything the step posted (a queued redraw, then the paint it asks for) served.
void Drain()
{
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The window's parts, found as its controls are.
ChartSwitch &Charts(const TMainForm &form)
{
    return *form.findChild<ChartSwitch *>();
}

const WorkerController &Controller(const TMainForm &form)
{
    return *form.findChild<WorkerController *>();
}

// A window that places itself on its first show but looks for no module.
TMainForm::Options WithoutDiscovery(const QString &settingsPath)
{
    TMainForm::Options options;
    options.SettingsPath = settingsPath;
    options.StartupDiscovery = false;
    return options;
}

// The main window shown, the chart window open on a view or closed, a run begun.
struct Bench {
    QTemporaryDir dir;
    TMainForm form{nullptr, WithoutDiscovery(dir.filePath(QStringLiteral("Qvxm_Metr.ini")))};
    TChartWindow *chart = nullptr;
    QDateTime start = QDateTime::currentDateTime();

    Bench(int view, const TRunPlan &plan)
    {
        form.show();
        form.findChild<QAction *>(QStringLiteral("ChartWindowMenuItem"))->trigger();
        chart = Charts(form).Chart();
        chart->resize(1100, 660);
        chart->SetSignalChannel(15);
        if (view > 0)
            chart->Tabs()->setCurrentIndex(view - 1);
        else
            chart->close();
        Drain();
        TRunPlan p = plan;
        p.Start = start;
        chart->RunBegins(p);
    }
    // One frame's display step, as the worker's hand-off runs it: the panels, then every receiver
    // on the GUI thread (the chart window while it is open).
    void Show(const TRunFrame &frame)
    {
        static_cast<TAcquisitionHost &>(form).ShowReadings(frame.Readings);
        if (TFrameReceiver *receiver = Charts(form).FrameReceiver())
            receiver->FrameArrived(frame);
    }
};

// Frames of a size made once: the largest takes seconds to compute.
const std::vector<TRunFrame> &Frames(int size)
{
    static std::map<int, std::vector<TRunFrame>> made;
    auto &frames = made[size];
    if (frames.empty()) {
        charttest::DemoFrames demo(size == 0 ? 1024 : 1u << 20);
        const QDateTime start = QDateTime::currentDateTime();
        for (int i = 1; i <= (size == 0 ? 8 : 2); ++i)
            frames.push_back(demo.Frame(i, start, 15));
    }
    return frames;
}

TRunPlan PlanOf(int size)
{
    return charttest::DemoFrames(size == 0 ? 1024 : 1u << 20).Plan(QDateTime::currentDateTime());
}

// Frame k of a run: a made frame under its own number and time.
TRunFrame FrameAt(int size, std::uint64_t k, const QDateTime &start, double period)
{
    const std::vector<TRunFrame> &frames = Frames(size);
    TRunFrame f = frames[(k - 1) % frames.size()];
    f.Number = k;
    f.Time = start.addMSecs(qint64(double(k) * period * 1000.0));
    return f;
}

void BM_GuiPerFrame(benchmark::State &state)
{
    const int size = int(state.range(0));
    const int view = int(state.range(1));
    Frames(size);
    Bench bench(view, PlanOf(size));
    const double period = size == 0 ? 0.889 : 840.0;
    std::uint64_t k = 0;
    std::vector<double> cpu;
    for (auto _ : state) {
        const TRunFrame frame = FrameAt(size, ++k, bench.start, period);
        const double before = ThreadCpuMs();
        bench.Show(frame);
        Drain();
        cpu.push_back(ThreadCpuMs() - before);
    }
    std::sort(cpu.begin(), cpu.end());
    double sum = 0.0;
    for (double c : cpu)
        sum += c;
    state.counters["cpu_ms_mean"] = sum / double(cpu.size());
    state.counters["cpu_ms_median"] = cpu[cpu.size() / 2];
    state.counters["cpu_ms_worst"] = cpu.back();
}

void BM_GuiTimerGap(benchmark::State &state)
{
    const int size = int(state.range(0));
    const int view = int(state.range(1));
    Frames(size);
    Bench bench(view, PlanOf(size));
    const int every = size == 0 ? 250 : 1000;
    const int frames = size == 0 ? 24 : 6;
    for (auto _ : state) {
        QTimer tick;
        tick.setInterval(5);
        tick.setTimerType(Qt::PreciseTimer);
        QElapsedTimer clock;
        qint64 longest = 0;
        double busiest = 0.0;
        double cpuAtTick = ThreadCpuMs();
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const double cpu = ThreadCpuMs();
            longest = std::max(longest, clock.restart());
            busiest = std::max(busiest, cpu - cpuAtTick);
            cpuAtTick = cpu;
        });
        QTimer feed;
        feed.setInterval(every);
        std::uint64_t k = 0;
        QEventLoop loop;
        QObject::connect(&feed, &QTimer::timeout, [&] {
            if (int(k) == frames) {
                loop.quit();
                return;
            }
            bench.Show(FrameAt(size, ++k, bench.start, every / 1000.0));
        });
        clock.start();
        tick.start();
        feed.start();
        loop.exec();
        state.counters["longest_gap_ms"] = double(longest);
        state.counters["busiest_gap_cpu_ms"] = busiest;
    }
}

// A day of the demo's frames in the trend, made once and kept for every span.
struct Day {
    static constexpr double Period = 0.889;
    static constexpr std::uint64_t Count = std::uint64_t(24.0 * 3600.0 / Period);
    std::unique_ptr<Bench> bench;
    double feedCpuMsPerFrame = 0.0;
    double residentGrowthMiB = 0.0;

    Day()
    {
        const TRunPlan plan = PlanOf(0);
        bench = std::make_unique<Bench>(1, plan);
        const double residentBefore = ResidentMiB();
        // Readings of the demo's frames with a slow drift and noise on every value, so that the
        // envelope has something to find in each column.
        const std::vector<TRunFrame> &frames = Frames(0);
        std::mt19937 random(5);
        std::normal_distribution<double> noise(0.0, 2e-6);
        const double before = ThreadCpuMs();
        for (std::uint64_t k = 1; k <= Count; ++k) {
            TRunFrame f = frames[k % frames.size()];
            f.Signal.reset();
            f.Number = k;
            f.Time = bench->start.addMSecs(qint64(double(k) * Period * 1000.0));
            const double drift = 1.0 + 0.01 * std::sin(double(k) * 2e-4);
            for (ChannelReading &r : f.Readings.Readings) {
                r.DcValue = r.DcValue * drift + noise(random);
                r.AcValue = r.AcValue * drift + noise(random);
            }
            bench->chart->FrameArrived(f);
            // The panels' step is left out here: this measures the trend's side of a day.
            if (k % 4096 == 0)
                Drain();
        }
        Drain();
        feedCpuMsPerFrame = (ThreadCpuMs() - before) / double(Count);
        residentGrowthMiB = ResidentMiB() - residentBefore;
    }
};

void BM_TrendAfterDay(benchmark::State &state)
{
    static Day day;
    TChartWindow *chart = day.bench->chart;
    QCustomPlot *plot = chart->TrendPlot();
    const int span = int(state.range(0));
    std::vector<double> redraws;
    std::vector<double> cpu;
    for (auto _ : state) {
        if (span < 4) {
            chart->findChild<QComboBox *>(QStringLiteral("TrendSpanComboBox"))->setCurrentIndex(span);
            chart->FollowNewest();
        }
        Drain();
        for (int i = 0; i < 9; ++i) {
            QElapsedTimer clock;
            clock.start();
            const double cpuBefore = ThreadCpuMs();
            if (span < 4) {
                chart->FollowNewest(); // the redraw a new frame brings: envelopes, axes, paint
            } else {
                // The operator drags the curves by a tenth of the view: the envelopes follow.
                const QCPRange x = plot->xAxis->range();
                plot->xAxis->setRange(x.lower - x.size() / 10.0, x.upper - x.size() / 10.0);
            }
            plot->replot(QCustomPlot::rpImmediateRefresh);
            Drain();
            redraws.push_back(double(clock.nsecsElapsed()) * 1e-6);
            cpu.push_back(ThreadCpuMs() - cpuBefore);
        }
    }
    std::sort(redraws.begin(), redraws.end());
    std::sort(cpu.begin(), cpu.end());
    state.counters["redraw_cpu_ms_median"] = cpu[cpu.size() / 2];
    state.counters["redraw_cpu_ms_worst"] = cpu.back();
    state.counters["redraw_ms_median"] = redraws[redraws.size() / 2];
    state.counters["redraw_ms_worst"] = redraws.back();
    state.counters["frames"] = double(chart->Trend().Size());
    state.counters["trend_MiB"] = double(chart->Trend().ReservedBytes()) / 1048576.0;
    state.counters["bound_MiB"] =
        double(TrendHistory::BoundBytes(chart->Trend().Capacity(), chart->Trend().SeriesCount())) / 1048576.0;
    state.counters["resident_growth_MiB"] = day.residentGrowthMiB;
    state.counters["feed_cpu_ms_per_frame"] = day.feedCpuMsPerFrame;
}

double ProcessCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// The window as the worker's host, its display step timed. The chart window, once opened, takes
// its frames from the window's fan-out inside the same hand-off, with the signal the worker keeps
// for it, as in the program.
class CycleForm : public TMainForm {
public:
    using TMainForm::TMainForm;
    std::vector<qint64> shownAt;
    std::vector<double> cpuAt; // process CPU ms at each display step
    QElapsedTimer clock;

protected:
    void ShowReadings(const TFrameReadings &readings) override
    {
        shownAt.push_back(clock.elapsed());
        cpuAt.push_back(ProcessCpuMs());
        TMainForm::ShowReadings(readings);
    }
};

template <class Done> bool RunUntil(Done &&done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return done();
}

void BM_FrameCycle(benchmark::State &state)
{
    const int view = int(state.range(0));
    qvxsim::SimOptions options;
    options.fast = true;
    qvxsim::SimServer server(qvxsim::Scenario::builtIn(), options);
    if (!server.start()) {
        state.SkipWithError("no simulator");
        return;
    }
    QVX_SetServerPortOverride(server.port());
    QTemporaryDir dir;
    CycleForm form(nullptr, dir.filePath(QStringLiteral("Qvxm_Metr.ini")));
    form.show();
    if (!RunUntil(
            [&] {
                const WorkerController &controller = Controller(form);
                return controller.StartupStage() == 3 && controller.InitDevicesIdle()
                    && !controller.InitAndConfigThread();
            },
            20000)
        || Controller(form).Context().ModuleState != msOpen) {
        state.SkipWithError("no module");
        QVX_SetServerPortOverride(0);
        return;
    }
    {
        // The settings file asks for far more time than a frame may hold, as a discovery step
        // would load it.
        IniFile ini(dir.filePath(QStringLiteral("Qvxm_Metr.ini")));
        ini.WriteDouble(SettingsKeys::ModuleSection, SettingsKeys::MaxAcqTime, 1e9);
        ini.Flush();
        TDiscoveryHost &host = form;
        if (!host.LoadIniFile(&ini)) {
            state.SkipWithError("the settings did not load");
            QVX_SetServerPortOverride(0);
            return;
        }
    }
    form.findChild<QAction *>(QStringLiteral("ChartWindowMenuItem"))->trigger();
    Charts(form).Chart()->Tabs()->setCurrentIndex(std::max(view - 1, 0));
    Charts(form).Chart()->close();
    std::vector<double> open;
    std::vector<double> closed;
    std::vector<double> openCpu;
    std::vector<double> closedCpu;
    for (auto _ : state) {
        for (int round = 0; round < 6; ++round) {
            const bool chartOpen = view > 0 && round % 2 == 1;
            if (chartOpen) {
                form.findChild<QAction *>(QStringLiteral("ChartWindowMenuItem"))->trigger();
                Charts(form).Chart()->Tabs()->setCurrentIndex(view - 1);
            }
            form.shownAt.clear();
            form.cpuAt.clear();
            form.clock.start();
            form.Controls().StartMultimeterLMDSpeedButton->click();
            RunUntil([&] { return form.shownAt.size() >= 4; }, 300000);
            form.Controls().StartMultimeterLMDSpeedButton->click();
            RunUntil([&] { return Controller(form).MainThread() == nullptr; }, 30000);
            if (chartOpen)
                Charts(form).Chart()->close();
            for (std::size_t i = 1; i < form.shownAt.size(); ++i) {
                (chartOpen ? open : closed).push_back(double(form.shownAt[i] - form.shownAt[i - 1]));
                (chartOpen ? openCpu : closedCpu).push_back(form.cpuAt[i] - form.cpuAt[i - 1]);
            }
        }
    }
    QVX_SetServerPortOverride(0);
    for (auto *values : {&open, &closed, &openCpu, &closedCpu})
        std::sort(values->begin(), values->end());
    if (closed.empty()) {
        state.SkipWithError("no frames");
        return;
    }
    state.counters["closed_period_ms"] = closed[closed.size() / 2];
    state.counters["closed_cpu_ms"] = closedCpu[closedCpu.size() / 2];
    if (!open.empty()) {
        state.counters["open_period_ms"] = open[open.size() / 2];
        state.counters["open_over_closed"] = open[open.size() / 2] / closed[closed.size() / 2];
        state.counters["open_cpu_ms"] = openCpu[openCpu.size() / 2];
        state.counters["open_over_closed_cpu"] = openCpu[openCpu.size() / 2] / closedCpu[closedCpu.size() / 2];
    }
}

void BM_SignalCopy(benchmark::State &state)
{
    const std::size_t n = std::size_t(state.range(0));
    std::vector<double> samples(n, 0.001);
    std::vector<double> amplitudes(n / 2, 0.0001);
    for (auto _ : state) {
        auto signal = std::make_shared<TFrameSignal>();
        signal->Channel = 15;
        signal->SampleRate = 1250.0;
        signal->Samples.assign(samples.begin(), samples.end());
        signal->BinWidth = 1250.0 / double(n);
        signal->Amplitude.assign(amplitudes.begin(), amplitudes.end());
        std::shared_ptr<const TFrameSignal> kept = std::move(signal);
        benchmark::DoNotOptimize(kept.get());
    }
}

} // namespace

BENCHMARK(BM_SignalCopy)->Arg(1024)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuiPerFrame)
    ->ArgsProduct({{0}, {0, 1, 2, 3}})
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuiPerFrame)
    ->ArgsProduct({{1}, {0, 1, 2, 3}})
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuiTimerGap)->ArgsProduct({{0, 1}, {0, 1, 2, 3}})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrendAfterDay)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameCycle)->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
