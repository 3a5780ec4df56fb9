// The chart window "Графики" through the main window: opened and closed by its pop-up menu item
// and Ctrl+G, fed run plans and frames as the frame fan-out feeds a receiver on the GUI thread
// (frames made from the demo module's signals by the real estimators, DemoFrames.h), the same
// readings shown in the channel panels. The trend holds what the panels showed, the legend hides a
// channel, the spectrum's peak names the panel's frequency, the geometry and choices come back
// after a restart without another line of the settings file changing, and closed it keeps nothing.
#include "ChartWindow.h"
#include "ReadingsDisplay.h"
#include "DemoFrames.h"
#include "IniFile.h"
#include "QCustomPlotHeader.h"
#include "QVXMAdcChannelPanel.h"
#include "QVXMMainForm.h"
#include "ReadingFormat.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

struct World {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("Qvxm_Metr.ini"));
    std::unique_ptr<TMainForm> form;
    charttest::DemoFrames demo;
    QDateTime start = QDateTime::currentDateTime();
    std::uint64_t number = 0;
    // The panels' receiver, fed as the fan-out feeds it.
    std::unique_ptr<ReadingsDisplay> display;
    std::array<TQvxmAdcChannelFrame *, MultimeterChannels> panels{};

    explicit World(bool settingsFile = true)
    {
        makeForm();
        if (settingsFile)
            wintest::DiscoveryHost(*form).CreateDefaultIniFile(path);
    }
    void makeForm()
    {
        // No discovery: the frames come from the demo's signals.
        form = std::make_unique<TMainForm>(nullptr, wintest::WithoutDiscovery(path));
        panels = wintest::Panels(*form);
    }
    QAction *menuItem() const { return form->findChild<QAction *>(QStringLiteral("ChartWindowMenuItem")); }
    TChartWindow *open()
    {
        if (!wintest::Charts(*form).Chart() || !wintest::Charts(*form).Chart()->isVisible())
            menuItem()->trigger();
        TChartWindow *chart = wintest::Charts(*form).Chart();
        if (chart && !QTest::qWaitForWindowExposed(chart))
            return nullptr;
        return chart;
    }
    // A run begins: the plan to the chart window and to the panels' display.
    void begin()
    {
        start = QDateTime::currentDateTime();
        number = 0;
        display = std::make_unique<ReadingsDisplay>(panels);
        display->RunBegins(demo.Plan(start));
        if (TChartWindow *chart = wintest::Charts(*form).Chart())
            chart->RunBegins(demo.Plan(start));
    }
    // One frame, to the panels and (as the fan-out does only while it is open) the chart window.
    TRunFrame frame(int signalChannel = -1)
    {
        TRunFrame f = demo.Frame(++number, start, signalChannel);
        wintest::AcquisitionHost(*form).ShowReadings(f.Readings);
        if (display)
            display->FrameArrived(f);
        if (TChartWindow *chart = wintest::Charts(*form).Chart())
            chart->FrameArrived(f);
        return f;
    }
    QString panelText(int channel, int field) const
    {
        const TQvxmAdcChannelFrame *panel = wintest::Panel(*form, channel);
        return (field == 1 ? panel->Value1LMDEdit : panel->Value2LMDEdit)->text();
    }
};

int PixelsOfImage(const QImage &image, const QColor &color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y).rgb() == color.rgb() ? 1 : 0;
    return count;
}

// Pixels of the plot's curve area in a colour, drawn without smoothing so that a curve is drawn in
// its own colour exactly.
int PixelsOf(QCustomPlot *plot, const QColor &color)
{
    plot->setNotAntialiasedElements(QCP::aeAll);
    plot->replot(QCustomPlot::rpImmediateRefresh);
    return PixelsOfImage(plot->grab(plot->axisRect()->rect().adjusted(2, 2, -2, -2)).toImage(), color);
}

} // namespace

class TestChartWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void menuItemAndShortcut();
    void trendHoldsThePanelsValues_data();
    void trendHoldsThePanelsValues();
    void legendHidesAChannel();
    void waveformAndSpectrumOfTheChosenChannel();
    void spectrumOnlyUnderFft();
    void closedItKeepsNothing();
    void geometryAndChoicesComeBack();
    void viewSavesAsPngAndPdf();
};

// The item after the recording switch, checkable, Ctrl+G in either window; the chart window is
// made on first use only, and it is the frames' receiver exactly while it is open.
void TestChartWindow::menuItemAndShortcut()
{
    World w;
    const QList<QAction *> actions = wintest::PopupMenu(*w.form)->actions();
    // Right after the recording switch.
    const qsizetype at = actions.indexOf(w.menuItem());
    QVERIFY(at > 0);
    QCOMPARE(actions.at(at - 1)->objectName(), QStringLiteral("RecordReadingsMenuItem"));
    QCOMPARE(w.menuItem()->text(), QStringLiteral("Графики"));
    QVERIFY(w.menuItem()->isCheckable());
    QCOMPARE(w.menuItem()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
    QVERIFY(wintest::Charts(*w.form).Chart() == nullptr);
    QVERIFY(wintest::Charts(*w.form).FrameReceiver() == nullptr);

    w.form->show();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    QTest::keyClick(w.form.get(), Qt::Key_G, Qt::ControlModifier);
    TChartWindow *chart = wintest::Charts(*w.form).Chart();
    QVERIFY(chart != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(chart));
    QCOMPARE(chart->windowTitle(), QStringLiteral("Графики"));
    QVERIFY(w.menuItem()->isChecked());
    QCOMPARE(wintest::Charts(*w.form).FrameReceiver(), static_cast<TFrameReceiver *>(chart));

    QVERIFY(QTest::qWaitForWindowActive(chart));
    QTest::keyClick(chart, Qt::Key_G, Qt::ControlModifier);
    QTRY_VERIFY(!chart->isVisible());
    QVERIFY(!w.menuItem()->isChecked());
    QVERIFY(wintest::Charts(*w.form).FrameReceiver() == nullptr);
    w.menuItem()->trigger();
    QVERIFY(chart->isVisible());
    QCOMPARE(wintest::Charts(*w.form).Chart(), chart);
}

void TestChartWindow::trendHoldsThePanelsValues_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<quint32>("offChannels");
    QTest::newRow("one frame, all sixteen") << 1 << 0u;
    QTest::newRow("a minute, channels 5 and 12 off") << 67 << ((1u << 4) | (1u << 11));
}

// After N frames every enabled channel's curve holds N points, each the value its panel showed
// (the last one as text, to the digit), at the frame's time since the run began; the AC channels'
// frequencies likewise. A channel that is off has no curve.
void TestChartWindow::trendHoldsThePanelsValues()
{
    QFETCH(int, frames);
    QFETCH(quint32, offChannels);
    World w;
    for (int c = 0; c < 16; ++c)
        w.demo.enabled[c] = !(offChannels & (1u << c));
    TChartWindow *chart = w.open();
    QVERIFY(chart);
    w.begin();
    std::vector<TRunFrame> fed;
    for (int i = 0; i < frames; ++i)
        fed.push_back(w.frame());
    QCOMPARE(chart->Trend().Size(), std::size_t(frames));
    for (int c = 0; c < 16; ++c) {
        const bool ac = w.demo.method[c] == 1;
        if (!w.demo.enabled[c]) {
            QCOMPARE(chart->TrendSeries(c, false), -1);
            QVERIFY(chart->TrendGraph(c, false) == nullptr);
            continue;
        }
        const int voltage = chart->TrendSeries(c, false);
        const int frequency = chart->TrendSeries(c, true);
        QVERIFY(voltage >= 0);
        QCOMPARE(frequency >= 0, ac);
        for (int i = 0; i < frames; ++i) {
            const ChannelReading &r = fed[i].Readings.Readings[c];
            QCOMPARE(chart->Trend().Value(voltage, i), (ac ? r.AcValue : r.DcValue) * 1000.0);
            if (ac)
                QCOMPARE(chart->Trend().Value(frequency, i), r.Frequency * 0.001);
            QCOMPARE(chart->Trend().Time(i), double(w.start.msecsTo(fed[i].Time)) / 1000.0);
        }
        const double last = chart->Trend().Value(voltage, frames - 1);
        QCOMPARE(QString::fromStdString(FormatFixed(last, 4)), w.panelText(c, 1));
        if (ac)
            QCOMPARE(QString::fromStdString(FormatFixed(chart->Trend().Value(frequency, frames - 1), 4)),
                     w.panelText(c, 2));
        // What the plot draws: every frame, while the minute holds them all and they are fewer than
        // the pixels.
        QCOMPARE(chart->TrendGraph(c, false)->data()->size(), frames);
    }
    QVERIFY(chart->Following());
    // The cursor reads a frame's time and a curve's value as the panel shows it.
    QCustomPlot *plot = chart->TrendPlot();
    plot->replot(QCustomPlot::rpImmediateRefresh);
    const int c = w.demo.enabled[7] ? 7 : 0;
    const double x = plot->xAxis->coordToPixel(chart->Trend().Newest());
    const double y = plot->yAxis->coordToPixel(chart->Trend().Value(chart->TrendSeries(c, false), frames - 1));
    const QString reading = chart->CursorReadingAt(QPointF(x - 1.0, y));
    QVERIFY2(reading.endsWith(QStringLiteral("Канал %1: %2 мВ").arg(c + 1).arg(w.panelText(c, 1))), qPrintable(reading));
}

// A click on a channel's legend entry takes its curve off the plot; a second click brings it back.
void TestChartWindow::legendHidesAChannel()
{
    World w;
    TChartWindow *chart = w.open();
    QVERIFY(chart);
    w.begin();
    for (int i = 0; i < 5; ++i)
        w.frame();
    const int channel = 2;
    QCustomPlot *plot = chart->TrendPlot();
    QCPGraph *graph = chart->TrendGraph(channel, false);
    QVERIFY(graph);
    const QColor color = TChartWindow::ChannelColor(channel);
    QVERIFY(PixelsOf(plot, color) > 0);
    QCPPlottableLegendItem *entry = plot->legend->itemWithPlottable(graph);
    QVERIFY(entry);

    QTest::mouseClick(plot, Qt::LeftButton, {}, entry->rect().center());
    QVERIFY(!chart->ChannelShown(channel));
    QVERIFY(!graph->visible());
    QCOMPARE(PixelsOf(plot, color), 0);
    QVERIFY(chart->TrendGraph(channel + 1, false)->visible());
    QVERIFY(PixelsOf(plot, TChartWindow::ChannelColor(channel + 1)) > 0);
    // Hidden, the channel's frames are still kept.
    w.frame();
    QCOMPARE(chart->Trend().Size(), std::size_t(6));

    QTest::mouseClick(plot, Qt::LeftButton, {}, entry->rect().center());
    QVERIFY(chart->ChannelShown(channel));
    QVERIFY(PixelsOf(plot, color) > 0);
}

// The waveform and the spectrum ask for their channel only while shown; the waveform is the
// frame's samples in mV against ms; the spectrum's peak is labelled with the frequency and the AC
// value that the channel's panel shows, on either scale.
void TestChartWindow::waveformAndSpectrumOfTheChosenChannel()
{
    World w;
    TChartWindow *chart = w.open();
    QVERIFY(chart);
    QSignalSpy asked(chart, &TChartWindow::SignalChannelChanged);
    QCOMPARE(chart->SignalChannel(), -1);
    QVERIFY(!chart->WantsSignal());
    chart->SetSignalChannel(3);
    QCOMPARE(chart->SignalChannel(), -1);
    chart->Tabs()->setCurrentIndex(TChartWindow::WaveformTab);
    QCOMPARE(chart->SignalChannel(), 3);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.at(0).at(0).toInt(), 3);

    w.begin();
    // A frame with another channel's signal changes nothing.
    w.frame(5);
    QCOMPARE(chart->WaveformGraph()->data()->size(), 0);
    const TRunFrame f = w.frame(3);
    const TFrameSignal &s = *f.Signal;
    QCPGraphDataContainer &points = *chart->WaveformGraph()->data();
    QCOMPARE(points.size(), int(s.Samples.size()));
    QCOMPARE(points.at(0)->key, 0.0);
    QCOMPARE(points.at(points.size() - 1)->key, double(s.Samples.size() - 1) * 1000.0 / s.SampleRate);
    for (int k : {0, 1, 517, points.size() - 1})
        QCOMPARE(points.at(k)->value, s.Samples[k] * 1000.0);

    chart->Tabs()->setCurrentIndex(TChartWindow::SpectrumTab);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(chart->SpectrumGraph()->data()->size(), int(s.Amplitude.size()));
    QStringList label = chart->PeakLabel().split(QLatin1Char('\n'));
    QCOMPARE(label.size(), 2);
    QCOMPARE(label.at(0), w.panelText(3, 2) + QStringLiteral(" кГц"));
    QCOMPARE(label.at(1), w.panelText(3, 1) + QStringLiteral(" мВ СКЗ"));

    // The next frame's label, on a dB scale and a logarithmic frequency axis: the same frequency.
    chart->findChild<QComboBox *>(QStringLiteral("AmplitudeScaleComboBox"))->setCurrentIndex(1);
    chart->findChild<QComboBox *>(QStringLiteral("FrequencyScaleComboBox"))->setCurrentIndex(1);
    w.frame(3);
    label = chart->PeakLabel().split(QLatin1Char('\n'));
    QCOMPARE(label.at(0), w.panelText(3, 2) + QStringLiteral(" кГц"));
    QCOMPARE(label.at(1), w.panelText(3, 1) + QStringLiteral(" мВ СКЗ"));
    QCOMPARE(chart->SpectrumGraph()->data()->size(), int(s.Amplitude.size()) - 1);
    QCOMPARE(chart->SpectrumPlot()->xAxis->scaleType(), QCPAxis::stLogarithmic);

    chart->Tabs()->setCurrentIndex(TChartWindow::TrendTab);
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.at(1).at(0).toInt(), -1);
}

// Under "sum" a frame carries samples but no spectrum: the waveform shows, the spectrum says why
// it is empty and marks nothing.
void TestChartWindow::spectrumOnlyUnderFft()
{
    World w;
    TChartWindow *chart = w.open();
    QVERIFY(chart);
    chart->Tabs()->setCurrentIndex(TChartWindow::SpectrumTab);
    chart->SetSignalChannel(1);
    TRunPlan plan = w.demo.Plan(QDateTime::currentDateTime());
    plan.CalcMethod = QStringLiteral("sum");
    chart->RunBegins(plan);
    TRunFrame f = w.demo.Frame(1, plan.Start, 1);
    f.Readings.Spectral = false;
    auto signal = std::make_shared<TFrameSignal>(*f.Signal);
    signal->Amplitude.clear();
    f.Signal = signal;
    chart->FrameArrived(f);
    QCOMPARE(chart->SpectrumGraph()->data()->size(), 0);
    QCOMPARE(chart->PeakLabel(), QString());
    QVERIFY(chart->findChild<QLabel *>(QStringLiteral("SpectrumStatusLabel"))->text().contains(QStringLiteral("fft")));
    QCOMPARE(chart->TrendSeries(1, true), -1);
    chart->Tabs()->setCurrentIndex(TChartWindow::WaveformTab);
    QCOMPARE(chart->WaveformGraph()->data()->size(), int(signal->Samples.size()));
}

// Closed, the window is no receiver, asks for no signal and keeps nothing of what reaches it; opened
// again during the run, its trend counts from the run's start.
void TestChartWindow::closedItKeepsNothing()
{
    World w;
    TChartWindow *chart = w.open();
    QVERIFY(chart);
    w.begin();
    chart->Tabs()->setCurrentIndex(TChartWindow::WaveformTab);
    for (int i = 0; i < 3; ++i)
        w.frame(chart->SignalChannel());
    QVERIFY(chart->Trend().ReservedBytes() > 0);
    QVERIFY(chart->WaveformGraph()->data()->size() > 0);

    chart->close();
    QVERIFY(wintest::Charts(*w.form).FrameReceiver() == nullptr);
    QCOMPARE(chart->SignalChannel(), -1);
    QCOMPARE(chart->Trend().Size(), std::size_t(0));
    QCOMPARE(chart->Trend().ReservedBytes(), std::size_t(0));
    QCOMPARE(chart->WaveformGraph()->data()->size(), 0);
    // Even a frame delivered to it now is dropped at the door.
    for (int i = 0; i < 3; ++i)
        chart->FrameArrived(w.demo.Frame(++w.number, w.start, 1));
    QCOMPARE(chart->Trend().Size(), std::size_t(0));
    QCOMPARE(chart->Trend().ReservedBytes(), std::size_t(0));
    for (int c = 0; c < 16; ++c)
        if (QCPGraph *graph = chart->TrendGraph(c, false))
            QCOMPARE(graph->data()->size(), 0);

    QVERIFY(w.open() == chart);
    chart->Tabs()->setCurrentIndex(TChartWindow::TrendTab);
    const TRunFrame f = w.frame();
    QCOMPARE(chart->Trend().Size(), std::size_t(1));
    QCOMPARE(chart->Trend().Time(0), double(w.start.msecsTo(f.Time)) / 1000.0);
    QVERIFY(chart->Trend().Time(0) > 5.0);
}

// What the operator set comes back in the next run of the program, from the window's own section;
// every other byte of the settings file stays as it was.
void TestChartWindow::geometryAndChoicesComeBack()
{
    World w;
    QFile file(w.path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    TChartWindow *chart = w.open();
    QVERIFY(chart);
    const QRect place(140, 120, 900, 560);
    chart->setGeometry(place);
    QTRY_COMPARE(chart->geometry(), place);
    chart->findChild<QComboBox *>(QStringLiteral("TrendSpanComboBox"))->setCurrentIndex(2);
    chart->findChild<QCheckBox *>(QStringLiteral("FrequencyAxisCheckBox"))->setChecked(true);
    chart->findChild<QComboBox *>(QStringLiteral("AmplitudeScaleComboBox"))->setCurrentIndex(1);
    chart->SetChannelShown(3, false);
    chart->SetChannelShown(14, false);
    chart->SetSignalChannel(6);
    chart->Tabs()->setCurrentIndex(TChartWindow::SpectrumTab);
    const ChartSettings chosen = chart->Settings();
    QCOMPARE(chosen.Geometry, place);
    w.form->close();
    QVERIFY(!chart->isVisible());

    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    file.close();
    QVERIFY2(after.startsWith(before), "the other sections keep every byte");
    const IniFile ini(w.path);
    QCOMPARE(ini.ReadString(SettingsKeys::ChartSection, SettingsKeys::ChartHiddenChannels, QString()),
             QStringLiteral("4,15"));
    QCOMPARE(ini.ReadInteger(SettingsKeys::ChartSection, SettingsKeys::ChartSignalChannel, 0), 7);

    w.form.reset();
    w.makeForm();
    QVERIFY(wintest::Charts(*w.form).Chart() == nullptr);
    chart = w.open();
    QVERIFY(chart);
    QTRY_COMPARE(chart->geometry(), place);
    QCOMPARE(chart->Settings(), chosen);
    QCOMPARE(chart->Tabs()->currentIndex(), int(TChartWindow::SpectrumTab));
    QCOMPARE(chart->SignalChannel(), 6);
    QVERIFY(!chart->ChannelShown(3) && !chart->ChannelShown(14) && chart->ChannelShown(4));
}

// A view as a PNG picture of its size or a PDF document, by the name's ending; a folder that is not
// there is a failure, not a silent nothing.
void TestChartWindow::viewSavesAsPngAndPdf()
{
    World w;
    TChartWindow *chart = w.open();
    QVERIFY(chart);
    w.begin();
    w.frame();
    QCustomPlot *plot = chart->TrendPlot();
    plot->replot(QCustomPlot::rpImmediateRefresh);
    const QString png = w.dir.filePath(QStringLiteral("Тренд.png"));
    const QString pdf = w.dir.filePath(QStringLiteral("Тренд.PDF"));
    QVERIFY(TChartWindow::SavePlot(plot, png));
    QVERIFY(TChartWindow::SavePlot(plot, pdf));
    const QImage image(png);
    QCOMPARE(image.size(), plot->size());
    QVERIFY(PixelsOfImage(image, TChartWindow::ChannelColor(0)) > 0);
    QFile document(pdf);
    QVERIFY(document.open(QIODevice::ReadOnly));
    QVERIFY(document.read(5) == "%PDF-");
    QVERIFY(!TChartWindow::SavePlot(plot, w.dir.filePath(QStringLiteral("нет/Тренд.png"))));
}

QTEST_MAIN(TestChartWindow)
#include "tst_chartwindow.moc"
