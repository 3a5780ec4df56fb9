// The chart window on a real display for a look at it and for the README's pictures; not a test.
// It feeds the window a minute of frames made from the demo module's signals (DemoFrames.h) as the
// frame fan-out would, then saves each view. Arguments: the folder for the pictures (default: the
// current one), the channel of the waveform and the spectrum (1..16, default 16), then "db" and
// "log" for those scales of the spectrum.
#include "ChartWindow.h"
#include "DemoFrames.h"
#include "QCustomPlotHeader.h"
#include "QVXMMainForm.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    const int channel = (argc > 2 ? std::atoi(argv[2]) : 16) - 1;
    QTemporaryDir dir;
    // No discovery: the frames come from the demo's signals.
    TMainForm form(nullptr, wintest::WithoutDiscovery(dir.filePath(QStringLiteral("Qvxm_Metr.ini"))));
    form.findChild<QAction *>(QStringLiteral("ChartWindowMenuItem"))->trigger();
    TChartWindow *chart = wintest::Charts(form).Chart();
    chart->resize(1100, 660);
    QTest::qWait(300);

    charttest::DemoFrames demo;
    const QDateTime start = QDateTime::currentDateTime().addSecs(-70);
    chart->RunBegins(demo.Plan(start));
    std::uint64_t number = 1;
    for (; number * demo.PeriodSeconds() < 66.0; ++number)
        chart->FrameArrived(demo.Frame(number, start, -1));
    QTest::qWait(300);
    // The cursor on the curve of channel 8 (AC, 45 mV), two thirds along the minute.
    QCustomPlot *plot = chart->TrendPlot();
    plot->replot(QCustomPlot::rpImmediateRefresh);
    const std::size_t frame = chart->Trend().Size() * 2 / 3;
    const QString reading = chart->CursorReadingAt(
        QPointF(plot->xAxis->coordToPixel(chart->Trend().Time(frame)),
                plot->yAxis->coordToPixel(chart->Trend().Value(std::size_t(chart->TrendSeries(7, false)), frame))));
    QTest::qWait(200);
    bool saved = chart->grab().save(out.filePath(QStringLiteral("chart-trend.png")));

    chart->Tabs()->setCurrentIndex(TChartWindow::WaveformTab);
    chart->SetSignalChannel(channel);
    chart->FrameArrived(demo.Frame(number++, start, channel));
    QTest::qWait(300);
    saved = chart->grab().save(out.filePath(QStringLiteral("chart-waveform.png"))) && saved;

    for (int i = 3; i < argc; ++i) {
        const QString scale = QString::fromLocal8Bit(argv[i]);
        if (scale == QLatin1String("db"))
            chart->findChild<QComboBox *>(QStringLiteral("AmplitudeScaleComboBox"))->setCurrentIndex(1);
        if (scale == QLatin1String("log"))
            chart->findChild<QComboBox *>(QStringLiteral("FrequencyScaleComboBox"))->setCurrentIndex(1);
    }
    chart->Tabs()->setCurrentIndex(TChartWindow::SpectrumTab);
    chart->FrameArrived(demo.Frame(number++, start, channel));
    QTest::qWait(300);
    saved = chart->grab().save(out.filePath(QStringLiteral("chart-amplitudes.png"))) && saved;
    std::printf("cursor: %s\npeak: %s\n", qPrintable(reading), qPrintable(chart->PeakLabel()));
    return saved ? 0 : 1;
}
