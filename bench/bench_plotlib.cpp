// The two plotting libraries Debian offers for Qt 6 on the chart window's heaviest picture: the
// amplitude spectrum of the largest frame, 2^19 bins, drawn as one line into a 1000 x 560 view.
//  - BM_*_NewData: the series replaced by a new spectrum and the view painted (once a frame);
//  - BM_*_Repaint: the view painted again over the same data after a zoom (mouse wheel, panning);
//  - BM_*_LogAxis: the same as NewData with a logarithmic frequency axis.
// Both paint through the raster engine (QT_QPA_PLATFORM=offscreen is set when none is given).
// Run: build/bench/bench_plotlib --benchmark_min_time=2
#include "QCustomPlotHeader.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QValueAxis>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int Bins = 1 << 19;
constexpr double BinWidthHz = 1250.0 / (2.0 * Bins); // 16 channels at 20 kHz: 1250 Hz per channel
constexpr int ViewWidth = 1000;
constexpr int ViewHeight = 560;

// A sine of 7 mV at 50 Hz on a noise floor, as the five-term window spreads it; `seed` varies the
// noise so that every frame is new data.
struct Spectrum {
    std::vector<double> frequency;
    std::vector<double> amplitude;
};

Spectrum MakeSpectrum(unsigned seed)
{
    Spectrum s;
    s.frequency.resize(Bins);
    s.amplitude.resize(Bins);
    std::mt19937 random(seed);
    std::exponential_distribution<double> floor(1.0 / 2e-4);
    const double peakBin = 50.0 / BinWidthHz;
    for (int k = 0; k < Bins; ++k) {
        s.frequency[k] = k * BinWidthHz;
        const double d = (k - peakBin) / 2.0;
        s.amplitude[k] = floor(random) + 7.0 * std::exp(-d * d);
    }
    return s;
}

// ---- QCustomPlot ----

struct QcpView {
    QCustomPlot plot;
    QCPGraph *graph = nullptr;

    explicit QcpView(bool logAxis)
    {
        plot.resize(ViewWidth, ViewHeight);
        graph = plot.addGraph();
        graph->setAdaptiveSampling(true);
        plot.xAxis->setLabel(QStringLiteral("Частота, Гц"));
        plot.yAxis->setLabel(QStringLiteral("Амплитуда, мВ"));
        if (logAxis) {
            plot.xAxis->setScaleType(QCPAxis::stLogarithmic);
            plot.xAxis->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
            plot.xAxis->setRange(BinWidthHz, Bins * BinWidthHz);
        } else {
            plot.xAxis->setRange(0.0, Bins * BinWidthHz);
        }
        plot.yAxis->setRange(0.0, 8.0);
        plot.show();
        QApplication::processEvents();
    }
    void SetData(const Spectrum &s)
    {
        // The container is filled in place: sorted keys need no sort and no second copy.
        QVector<QCPGraphData> points(Bins);
        for (int k = 0; k < Bins; ++k)
            points[k] = {s.frequency[k], s.amplitude[k]};
        graph->data()->set(points, true);
    }
    void Paint() { plot.replot(QCustomPlot::rpImmediateRefresh); }
};

template <bool LogAxis> void BM_QCustomPlot_NewData(benchmark::State &state)
{
    QcpView view(LogAxis);
    const Spectrum spectra[2] = {MakeSpectrum(1), MakeSpectrum(2)};
    int i = 0;
    for (auto _ : state) {
        view.SetData(spectra[i++ & 1]);
        view.Paint();
    }
}

void BM_QCustomPlot_Repaint(benchmark::State &state)
{
    QcpView view(false);
    view.SetData(MakeSpectrum(1));
    const double top = Bins * BinWidthHz;
    int i = 0;
    for (auto _ : state) {
        view.plot.xAxis->setRange(0.0, (i++ & 1) ? top : top / 2.0);
        view.Paint();
    }
}

// ---- Qt Charts ----

struct ChartsView {
    QChart *chart = new QChart;
    QChartView view{chart};
    QLineSeries *series = new QLineSeries;
    QAbstractAxis *xAxis = nullptr;

    explicit ChartsView(bool logAxis)
    {
        view.resize(ViewWidth, ViewHeight);
        chart->legend()->hide();
        chart->addSeries(series);
        if (logAxis) {
            auto *axis = new QLogValueAxis;
            axis->setRange(BinWidthHz, Bins * BinWidthHz);
            xAxis = axis;
        } else {
            auto *axis = new QValueAxis;
            axis->setRange(0.0, Bins * BinWidthHz);
            xAxis = axis;
        }
        xAxis->setTitleText(QStringLiteral("Частота, Гц"));
        auto *yAxis = new QValueAxis;
        yAxis->setRange(0.0, 8.0);
        yAxis->setTitleText(QStringLiteral("Амплитуда, мВ"));
        chart->addAxis(xAxis, Qt::AlignBottom);
        chart->addAxis(yAxis, Qt::AlignLeft);
        series->attachAxis(xAxis);
        series->attachAxis(yAxis);
        view.show();
        QApplication::processEvents();
    }
    void SetData(const Spectrum &s, bool logAxis)
    {
        QList<QPointF> points;
        points.reserve(Bins);
        // A logarithmic axis takes no zero: the DC bin stays out.
        for (int k = logAxis ? 1 : 0; k < Bins; ++k)
            points.append({s.frequency[k], s.amplitude[k]});
        series->replace(points);
    }
    void Paint()
    {
        // The scene is brought up to date by posted events; then the view paints it at once.
        QApplication::processEvents();
        view.viewport()->repaint();
    }
};

template <bool LogAxis> void BM_QtCharts_NewData(benchmark::State &state)
{
    ChartsView view(LogAxis);
    const Spectrum spectra[2] = {MakeSpectrum(1), MakeSpectrum(2)};
    int i = 0;
    for (auto _ : state) {
        view.SetData(spectra[i++ & 1], LogAxis);
        view.Paint();
    }
}

void BM_QtCharts_Repaint(benchmark::State &state)
{
    ChartsView view(false);
    view.SetData(MakeSpectrum(1), false);
    const double top = Bins * BinWidthHz;
    int i = 0;
    for (auto _ : state) {
        static_cast<QValueAxis *>(view.xAxis)->setRange(0.0, (i++ & 1) ? top : top / 2.0);
        view.Paint();
    }
}

} // namespace

BENCHMARK(BM_QCustomPlot_NewData<false>)->Name("BM_QCustomPlot_NewData")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtCharts_NewData<false>)->Name("BM_QtCharts_NewData")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QCustomPlot_Repaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtCharts_Repaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QCustomPlot_NewData<true>)->Name("BM_QCustomPlot_LogAxis")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtCharts_NewData<true>)->Name("BM_QtCharts_LogAxis")->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
