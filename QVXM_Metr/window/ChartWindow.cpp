#include "ChartWindow.h"

#include "Multimeter.h"
#include "QCustomPlotHeader.h"
#include "ReadingFormat.h"
#include "SeriesEnvelope.h"
#include "SpectrumPeak.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
const QString CursorLayer = QStringLiteral("cursor");
const QColor HiddenLegendText(160, 160, 160);
// Curves are drawn one pixel wide: a wider pen goes through the painter's stroker, which takes
// seconds for the few thousand points of a noisy curve.
constexpr double CurveWidth = 1.0;

// Sixteen colours that stay apart from each other on white, on a projector and in print.
constexpr std::array<QRgb, 16> ChannelColors{0x1f77b4, 0xff7f0e, 0x2ca02c, 0xd62728, 0x9467bd, 0x8c564b,
                                             0xe377c2, 0x7f7f7f, 0xbcbd22, 0x17becf, 0x393b79, 0x637939,
                                             0x8c6d31, 0x843c39, 0x7b4173, 0x000000};

QString ChannelName(int channel)
{
    return QStringLiteral("Канал ") + QString::number(channel + 1);
}

// "1:02:03.4": hours, minutes and seconds since the run began.
QString ElapsedText(double seconds)
{
    const double tenths = std::floor(std::max(seconds, 0.0) * 10.0 + 0.5);
    const qint64 t = static_cast<qint64>(tenths);
    return QStringLiteral("%1:%2:%3.%4")
        .arg(t / 36000)
        .arg((t / 600) % 60, 2, 10, QLatin1Char('0'))
        .arg((t / 10) % 60, 2, 10, QLatin1Char('0'))
        .arg(t % 10);
}

QString Text(const std::string &text)
{
    return QString::fromStdString(text);
}

// The window of every run, as the estimator uses it: its peak half-width and coherent gain.
const WindowDescriptor &RunWindow()
{
    static const WindowDescriptor descriptor = [] {
        WindowDescriptor d;
        MakeWindow(RunWindowType, nullptr, 0, d, nullptr);
        return d;
    }();
    return descriptor;
}

QHBoxLayout *ToolRow(QVBoxLayout *page)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    page->addLayout(row);
    return row;
}

QLabel *StatusLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QComboBox *ChannelBox(QWidget *parent, const char *name)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    for (int c = 0; c < MultimeterChannels; ++c)
        box->addItem(ChannelName(c));
    box->setToolTip(QStringLiteral("Канал, чьи отсчёты и спектр показываются"));
    return box;
}

// Sets a range unless it is already there, so that no change is signalled for nothing.
void SetRange(QCPAxis *axis, double lower, double upper)
{
    if (!(upper > lower))
        upper = lower + 1.0;
    if (axis->range().lower != lower || axis->range().upper != upper)
        axis->setRange(lower, upper);
}

// A value range with a margin, never narrower than a thousandth of its level.
void SetPaddedRange(QCPAxis *axis, double low, double high, double topMargin = 0.05)
{
    if (!(low <= high))
        return;
    const double least = std::max(1e-3, std::max(std::fabs(low), std::fabs(high)) * 1e-3);
    double span = high - low;
    if (span < least) {
        const double middle = 0.5 * (low + high);
        low = middle - 0.5 * least;
        high = middle + 0.5 * least;
        span = least;
    }
    SetRange(axis, low - 0.05 * span, high + topMargin * span);
}

} // namespace

TChartWindow::TChartWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ChartWindow"));
    setWindowTitle(QStringLiteral("Графики"));
    voltageSeries.fill(-1);
    frequencySeries.fill(-1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("ChartTabs"));
    layout->addWidget(tabs);
    BuildTrendTab();
    BuildWaveformTab();
    BuildSpectrumTab();
    connect(tabs, &QTabWidget::currentChanged, this, [this](int tab) {
        TellSignalChannel();
        if (tab == TrendTab)
            RefreshTrend();
        else
            ShowSignal();
    });
    setMinimumSize(560, 380);
    resize(980, 640);
}

TChartWindow::~TChartWindow() = default;

QColor TChartWindow::ChannelColor(int channel)
{
    return QColor(ChannelColors[static_cast<std::size_t>(std::clamp(channel, 0, MultimeterChannels - 1))]);
}

QCustomPlot *TChartWindow::MakePlot(QWidget *parent)
{
    auto *plot = new QCustomPlot(parent);
    // "." in every number, as everywhere in the program.
    plot->setLocale(QLocale::c());
    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot->setNoAntialiasingOnDrag(true);
    plot->setContextMenuPolicy(Qt::CustomContextMenu);
    plot->setMinimumSize(320, 200);
    plot->xAxis->grid()->setSubGridVisible(false);
    return plot;
}

void TChartWindow::ConnectSaving(QCustomPlot *plot, QPushButton *button, const QString &name)
{
    button->setToolTip(QStringLiteral("Сохранить рисунок в файл PNG или PDF"));
    connect(button, &QPushButton::clicked, this, [this, plot, name] { AskAndSave(plot, name); });
    connect(plot, &QWidget::customContextMenuRequested, this, [this, plot, name](const QPoint &pos) {
        QMenu menu(plot);
        menu.addAction(QStringLiteral("Сохранить рисунок…"), this, [this, plot, name] { AskAndSave(plot, name); });
        menu.exec(plot->mapToGlobal(pos));
    });
}

void TChartWindow::BuildTrendTab()
{
    auto *page = new QWidget(tabs);
    page->setObjectName(QStringLiteral("TrendTabSheet"));
    auto *v = new QVBoxLayout(page);
    QHBoxLayout *row = ToolRow(v);
    row->addWidget(new QLabel(QStringLiteral("Интервал:"), page));
    spanBox = new QComboBox(page);
    spanBox->setObjectName(QStringLiteral("TrendSpanComboBox"));
    spanBox->addItems({QStringLiteral("1 мин"), QStringLiteral("10 мин"), QStringLiteral("1 ч"),
                       QStringLiteral("Все кадры")});
    spanBox->setToolTip(QStringLiteral("Сколько последних минут показывает тренд;\n«Все кадры» — всё, что он хранит"));
    row->addWidget(spanBox);
    row->addSpacing(16);
    frequencyAxisBox = new QCheckBox(QStringLiteral("Частота AC-каналов (ось справа)"), page);
    frequencyAxisBox->setObjectName(QStringLiteral("FrequencyAxisCheckBox"));
    frequencyAxisBox->setToolTip(QStringLiteral("Частоту AC-каналов показывает штриховая линия того же цвета"));
    row->addWidget(frequencyAxisBox);
    row->addStretch(1);
    followButton = new QPushButton(QStringLiteral("Следить"), page);
    followButton->setObjectName(QStringLiteral("TrendFollowButton"));
    followButton->setToolTip(QStringLiteral("Снова показывать последние кадры по мере их прихода"));
    followButton->setEnabled(false);
    row->addWidget(followButton);
    auto *save = new QPushButton(QStringLiteral("Сохранить…"), page);
    save->setObjectName(QStringLiteral("TrendSaveButton"));
    row->addWidget(save);

    trendPlot = MakePlot(page);
    trendPlot->setObjectName(QStringLiteral("TrendPlot"));
    trendPlot->setToolTip(QString());
    v->addWidget(trendPlot, 1);
    trendStatus = StatusLabel(page, "TrendStatusLabel");
    v->addWidget(trendStatus);
    tabs->addTab(page, QStringLiteral("Тренд"));

    auto ticker = QSharedPointer<QCPAxisTickerTime>::create();
    ticker->setTimeFormat(QStringLiteral("%h:%m:%s"));
    trendPlot->xAxis->setTicker(ticker);
    trendPlot->xAxis->setLabel(QStringLiteral("Время от начала измерения, ч:мм:сс"));
    trendPlot->yAxis->setLabel(QStringLiteral("Напряжение, мВ"));
    trendPlot->yAxis2->setLabel(QStringLiteral("Частота, кГц"));
    trendPlot->xAxis->setRange(0.0, 60.0);
    trendPlot->axisRect()->setRangeDragAxes({trendPlot->xAxis}, {trendPlot->yAxis, trendPlot->yAxis2});
    trendPlot->axisRect()->setRangeZoomAxes({trendPlot->xAxis}, {trendPlot->yAxis, trendPlot->yAxis2});

    // The legend in a column of its own beside the curves, each entry a switch for its channel.
    QCPLegend *legend = trendPlot->legend;
    legend->setVisible(true);
    legend->setSelectableParts(QCPLegend::spItems);
    legend->setBorderPen(QPen(QColor(200, 200, 200)));
    legend->setIconSize(22, 10);
    auto *side = new QCPLayoutGrid;
    trendPlot->plotLayout()->addElement(0, 1, side);
    side->setMargins(QMargins(0, 12, 8, 12));
    side->addElement(0, 0, legend);
    side->addElement(1, 0, new QCPLayoutElement(trendPlot));
    side->setRowStretchFactor(0, 0.001);
    trendPlot->plotLayout()->setColumnStretchFactor(1, 0.001);

    // The cursor on a layer of its own: following the mouse repaints it alone, not the curves.
    trendPlot->addLayer(CursorLayer, nullptr, QCustomPlot::limAbove);
    trendPlot->layer(CursorLayer)->setMode(QCPLayer::lmBuffered);
    cursorLine = new QCPItemStraightLine(trendPlot);
    cursorLine->setLayer(CursorLayer);
    cursorLine->setPen(QPen(QColor(90, 90, 90), 1, Qt::DashLine));
    cursorDot = new QCPItemTracer(trendPlot);
    cursorDot->setLayer(CursorLayer);
    cursorDot->setStyle(QCPItemTracer::tsCircle);
    cursorDot->setSize(8);
    cursorText = new QCPItemText(trendPlot);
    cursorText->setLayer(CursorLayer);
    cursorText->setClipToAxisRect(true);
    cursorText->position->setType(QCPItemPosition::ptAxisRectRatio);
    cursorText->position->setCoords(0.01, 0.02);
    cursorText->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
    cursorText->setTextAlignment(Qt::AlignLeft);
    cursorText->setPadding(QMargins(5, 3, 5, 3));
    cursorText->setBrush(QColor(255, 255, 255, 230));
    cursorText->setPen(QPen(QColor(150, 150, 150)));
    for (QCPAbstractItem *item : std::initializer_list<QCPAbstractItem *>{cursorLine, cursorDot, cursorText}) {
        item->setSelectable(false);
        item->setVisible(false);
    }
    // The cursor follows the pointer without a button held.
    trendPlot->setMouseTracking(true);
    trendPlot->installEventFilter(this);

    connect(spanBox, &QComboBox::currentIndexChanged, this, [this] {
        trendFollowing = true;
        followButton->setEnabled(false);
        RefreshTrend();
    });
    connect(frequencyAxisBox, &QCheckBox::toggled, this, [this] { ApplyFrequencyAxis(); });
    connect(followButton, &QPushButton::clicked, this, [this] {
        trendFollowing = true;
        followButton->setEnabled(false);
        RefreshTrend();
    });
    connect(trendPlot->xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this,
            [this] { TrendRangeChanged(); });
    connect(trendPlot->yAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this,
            [this] { TrendRangeChanged(); });
    connect(trendPlot, &QCustomPlot::mouseMove, this, &TChartWindow::TrendMouseMove);
    connect(trendPlot, &QCustomPlot::legendClick, this, &TChartWindow::TrendLegendClick);
    ConnectSaving(trendPlot, save, QStringLiteral("Тренд"));
    ApplyFrequencyAxis();
}

void TChartWindow::BuildWaveformTab()
{
    auto *page = new QWidget(tabs);
    page->setObjectName(QStringLiteral("WaveformTabSheet"));
    auto *v = new QVBoxLayout(page);
    QHBoxLayout *row = ToolRow(v);
    row->addWidget(new QLabel(QStringLiteral("Канал:"), page));
    waveformChannelBox = ChannelBox(page, "WaveformChannelComboBox");
    row->addWidget(waveformChannelBox);
    row->addStretch(1);
    auto *fit = new QPushButton(QStringLiteral("Весь кадр"), page);
    fit->setObjectName(QStringLiteral("WaveformFitButton"));
    fit->setToolTip(QStringLiteral("Показать весь кадр после масштабирования или сдвига мышью"));
    row->addWidget(fit);
    auto *save = new QPushButton(QStringLiteral("Сохранить…"), page);
    save->setObjectName(QStringLiteral("WaveformSaveButton"));
    row->addWidget(save);
    waveformPlot = MakePlot(page);
    waveformPlot->setObjectName(QStringLiteral("WaveformPlot"));
    v->addWidget(waveformPlot, 1);
    waveformStatus = StatusLabel(page, "WaveformStatusLabel");
    v->addWidget(waveformStatus);
    tabs->addTab(page, QStringLiteral("Осциллограмма"));

    waveformPlot->xAxis->setLabel(QStringLiteral("Время от начала кадра, мс"));
    waveformPlot->yAxis->setLabel(QStringLiteral("Напряжение, мВ"));
    waveformGraph = waveformPlot->addGraph();
    waveformGraph->setAdaptiveSampling(true);

    connect(waveformChannelBox, &QComboBox::activated, this, [this](int channel) { SetSignalChannel(channel); });
    connect(fit, &QPushButton::clicked, this, [this] {
        waveformFitted = true;
        ShowWaveform();
    });
    // Zoomed or panned by the operator: the view stays there, drawn again from the frame's samples.
    for (QCPAxis *axis : {waveformPlot->xAxis, waveformPlot->yAxis})
        connect(axis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this, [this] {
            if (settingRanges)
                return;
            waveformFitted = false;
            ShowWaveform();
        });
    ConnectSaving(waveformPlot, save, QStringLiteral("Осциллограмма"));
}

void TChartWindow::BuildSpectrumTab()
{
    auto *page = new QWidget(tabs);
    page->setObjectName(QStringLiteral("SpectrumTabSheet"));
    auto *v = new QVBoxLayout(page);
    QHBoxLayout *row = ToolRow(v);
    row->addWidget(new QLabel(QStringLiteral("Канал:"), page));
    spectrumChannelBox = ChannelBox(page, "SpectrumChannelComboBox");
    row->addWidget(spectrumChannelBox);
    row->addSpacing(16);
    row->addWidget(new QLabel(QStringLiteral("Амплитуда:"), page));
    amplitudeScaleBox = new QComboBox(page);
    amplitudeScaleBox->setObjectName(QStringLiteral("AmplitudeScaleComboBox"));
    amplitudeScaleBox->addItems({QStringLiteral("мВ"), QStringLiteral("дБ отн. 1 мВ")});
    row->addWidget(amplitudeScaleBox);
    row->addSpacing(16);
    row->addWidget(new QLabel(QStringLiteral("Частота:"), page));
    frequencyScaleBox = new QComboBox(page);
    frequencyScaleBox->setObjectName(QStringLiteral("FrequencyScaleComboBox"));
    frequencyScaleBox->addItems({QStringLiteral("линейная шкала"), QStringLiteral("логарифмическая шкала")});
    row->addWidget(frequencyScaleBox);
    row->addStretch(1);
    auto *fit = new QPushButton(QStringLiteral("Весь спектр"), page);
    fit->setObjectName(QStringLiteral("SpectrumFitButton"));
    fit->setToolTip(QStringLiteral("Показать весь спектр после масштабирования или сдвига мышью"));
    row->addWidget(fit);
    auto *save = new QPushButton(QStringLiteral("Сохранить…"), page);
    save->setObjectName(QStringLiteral("SpectrumSaveButton"));
    row->addWidget(save);
    spectrumPlot = MakePlot(page);
    spectrumPlot->setObjectName(QStringLiteral("SpectrumPlot"));
    v->addWidget(spectrumPlot, 1);
    spectrumStatus = StatusLabel(page, "SpectrumStatusLabel");
    spectrumStatus->setWordWrap(true);
    v->addWidget(spectrumStatus);
    tabs->addTab(page, QStringLiteral("Спектр"));

    spectrumPlot->xAxis->setLabel(QStringLiteral("Частота, Гц"));
    spectrumGraph = spectrumPlot->addGraph();
    spectrumGraph->setAdaptiveSampling(true);
    peakDot = new QCPItemTracer(spectrumPlot);
    peakDot->setStyle(QCPItemTracer::tsCircle);
    peakDot->setSize(9);
    peakDot->setPen(QPen(QColor(200, 0, 0), 2));
    peakText = new QCPItemText(spectrumPlot);
    peakText->position->setParentAnchor(peakDot->position);
    peakText->position->setCoords(0.0, -10.0);
    peakText->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    peakText->setTextAlignment(Qt::AlignHCenter);
    peakText->setPadding(QMargins(5, 3, 5, 3));
    peakText->setBrush(QColor(255, 255, 255, 230));
    peakText->setPen(QPen(QColor(200, 0, 0)));
    QFont bold = peakText->font();
    bold.setBold(true);
    peakText->setFont(bold);
    peakText->setColor(QColor(160, 0, 0));
    for (QCPAbstractItem *item : std::initializer_list<QCPAbstractItem *>{peakDot, peakText}) {
        item->setSelectable(false);
        item->setVisible(false);
    }

    connect(spectrumChannelBox, &QComboBox::activated, this, [this](int channel) { SetSignalChannel(channel); });
    connect(amplitudeScaleBox, &QComboBox::currentIndexChanged, this, [this] { ApplySpectrumScales(); });
    connect(frequencyScaleBox, &QComboBox::currentIndexChanged, this, [this] { ApplySpectrumScales(); });
    connect(fit, &QPushButton::clicked, this, [this] {
        spectrumFitted = true;
        ShowSpectrum();
    });
    for (QCPAxis *axis : {spectrumPlot->xAxis, spectrumPlot->yAxis})
        connect(axis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this, [this] {
            if (settingRanges)
                return;
            spectrumFitted = false;
            ShowSpectrum();
        });
    ConnectSaving(spectrumPlot, save, QStringLiteral("Спектр"));
    ApplySpectrumScales();
}

// ---- The receiver's steps ----

void TChartWindow::RunBegins(const TRunPlan &runPlan)
{
    plan = runPlan;
    origin = runPlan.Start;
    running = true;
    lastSignal.reset();
    trendFollowing = true;
    followButton->setEnabled(false);
    LayOutSeries(runPlan.Enabled, runPlan.Method, runPlan.CalcMethod == QLatin1String("fft"));
    if (isVisible()) {
        RefreshTrend();
        ShowSignal();
    }
}

void TChartWindow::FrameArrived(const TRunFrame &frame)
{
    // Closed, a frame costs this test and nothing more.
    if (!isVisible())
        return;
    if (!seriesLaidOut)
        LayOutSeries(frame.Readings.Enabled, frame.Readings.Method, frame.Readings.Spectral);
    // A window that met the run without its plan counts from the first frame it saw.
    if (!origin.isValid())
        origin = frame.Time;
    AppendToTrend(frame);
    if (frame.Signal && frame.Signal->Channel == signalChannel) {
        lastSignal = frame.Signal;
        lastSignalFrame = frame.Number;
    }
    if (tabs->currentIndex() == TrendTab)
        RefreshTrend();
    else
        ShowSignal();
}

void TChartWindow::RunEnds(const TRunEnd &)
{
    running = false;
    if (isVisible())
        ShowTrendStatus();
}

// ---- Trend ----

void TChartWindow::LayOutSeries(const std::array<bool, 16> &enabled, const std::array<int, 16> &method,
                                bool spectral)
{
    HideCursor();
    trendPlot->clearGraphs();
    series.clear();
    voltageSeries.fill(-1);
    frequencySeries.fill(-1);
    for (int c = 0; c < MultimeterChannels; ++c) {
        if (!enabled[c] || (method[c] != 0 && method[c] != 1))
            continue;
        QCPGraph *graph = trendPlot->addGraph(trendPlot->xAxis, trendPlot->yAxis);
        const TChannelSensor *sensor = SensorOf(c);
        graph->setName(ChannelName(c) + (method[c] == 1 ? QStringLiteral(" (AC)") : QStringLiteral(" (DC)"))
                       + (sensor ? QStringLiteral(": ") + sensor->Caption() : QString()));
        graph->setPen(QPen(ChannelColor(c), CurveWidth));
        // Sixteen thin curves read better crisp, each pixel in its channel's own colour.
        graph->setAntialiased(false);
        voltageSeries[c] = static_cast<int>(series.size());
        series.push_back({c, false, graph});
    }
    for (int c = 0; c < MultimeterChannels; ++c) {
        if (!enabled[c] || method[c] != 1 || !spectral)
            continue;
        QCPGraph *graph = trendPlot->addGraph(trendPlot->xAxis, trendPlot->yAxis2);
        graph->setName(ChannelName(c) + QStringLiteral(", частота"));
        graph->setPen(QPen(ChannelColor(c), CurveWidth, Qt::DashLine));
        graph->setAntialiased(false);
        graph->removeFromLegend();
        frequencySeries[c] = static_cast<int>(series.size());
        series.push_back({c, true, graph});
    }
    bool anySensor = false;
    for (int c = 0; c < MultimeterChannels; ++c)
        anySensor = anySensor || (voltageSeries[c] >= 0 && SensorOf(c));
    trendPlot->yAxis->setLabel(anySensor ? QStringLiteral("Напряжение, мВ; у каналов с датчиками — их единицы")
                                         : QStringLiteral("Напряжение, мВ"));
    trend.Reset(series.size());
    seriesLaidOut = true;
    for (int c = 0; c < MultimeterChannels; ++c)
        ShowChannelCurves(c);
    ApplyFrequencyAxis();
}

int TChartWindow::TrendSeries(int channel, bool frequency) const
{
    if (channel < 0 || channel >= MultimeterChannels)
        return -1;
    return frequency ? frequencySeries[channel] : voltageSeries[channel];
}

QCPGraph *TChartWindow::TrendGraph(int channel, bool frequency) const
{
    const int s = TrendSeries(channel, frequency);
    return s < 0 ? nullptr : series[s].Graph;
}

void TChartWindow::AppendToTrend(const TRunFrame &frame)
{
    const TFrameReadings &r = frame.Readings;
    std::array<double, TrendHistory::MaxSeries> values{};
    for (std::size_t s = 0; s < series.size() && s < values.size(); ++s) {
        const int c = series[s].Channel;
        const ChannelReading &reading = r.Readings[c];
        const int method = r.Method[c];
        double v = NaN;
        // The same arithmetic as the panels' texts, so that a point formats as its panel shows it.
        if (r.Enabled[c] && series[s].Frequency && method == 1 && r.Spectral)
            v = reading.Frequency * 0.001;
        else if (r.Enabled[c] && !series[s].Frequency && (method == 0 || method == 1))
            v = (method == 0 ? reading.DcValue : reading.AcValue) * 1000.0;
        // A channel with a sensor draws its value in the sensor's unit, as its panel shows it.
        if (const TChannelSensor *sensor = SensorOf(c); sensor && !series[s].Frequency && !std::isnan(v))
            v = sensor->Value(v, method);
        values[s] = v;
    }
    const double seconds = frame.Time.isValid() ? static_cast<double>(origin.msecsTo(frame.Time)) / 1000.0 : 0.0;
    trend.Append(seconds, values.data());
}

void TChartWindow::RefreshTrend()
{
    if (!isVisible() || tabs->currentIndex() != TrendTab)
        return;
    settingRanges = true;
    if (trendFollowing && !trend.Empty()) {
        const AxisRange range =
            FollowRange(TrendSpanFromIndex(spanBox->currentIndex()), trend.Oldest(), trend.Newest());
        SetRange(trendPlot->xAxis, range.Lower, range.Upper);
    }
    const QCPRange x = trendPlot->xAxis->range();
    const std::size_t columns = static_cast<std::size_t>(std::max(1, trendPlot->axisRect()->width()));
    double low[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    double high[2] = {-low[0], -low[1]};
    QVector<QCPGraphData> points;
    trend.FindColumns(x.lower, x.upper, columns, trendColumns);
    for (std::size_t s = 0; s < series.size(); ++s) {
        QCPGraph *graph = series[s].Graph;
        if (!graph->visible() || trend.Empty()) {
            graph->data()->clear();
            continue;
        }
        trend.Envelope(s, trendColumns, envelopeKeys, envelopeValues);
        points.resize(static_cast<qsizetype>(envelopeKeys.size()));
        const int axis = series[s].Frequency ? 1 : 0;
        for (std::size_t i = 0; i < envelopeKeys.size(); ++i) {
            const double v = envelopeValues[i];
            points[static_cast<qsizetype>(i)] = QCPGraphData(envelopeKeys[i], v);
            if (!std::isnan(v) && envelopeKeys[i] >= x.lower && envelopeKeys[i] <= x.upper) {
                low[axis] = std::min(low[axis], v);
                high[axis] = std::max(high[axis], v);
            }
        }
        graph->data()->set(points, true);
    }
    if (trendFollowing) {
        SetPaddedRange(trendPlot->yAxis, low[0], high[0]);
        SetPaddedRange(trendPlot->yAxis2, low[1], high[1]);
    }
    settingRanges = false;
    trendPlot->replot(QCustomPlot::rpQueuedReplot);
    ShowTrendStatus();
}

void TChartWindow::TrendRangeChanged()
{
    if (settingRanges)
        return;
    // The operator zoomed or panned: the view stays where it was put until "Следить".
    trendFollowing = false;
    followButton->setEnabled(true);
    HideCursor();
    RefreshTrend();
}

void TChartWindow::ShowTrendStatus()
{
    if (!trendStatus)
        return;
    QString text = QStringLiteral("Кадров в тренде: %1 из %2").arg(trend.Size()).arg(trend.Capacity());
    if (trend.Size() >= 2) {
        const double period = (trend.Newest() - trend.Oldest()) / static_cast<double>(trend.Size() - 1);
        if (period > 0.0)
            text += QStringLiteral(" · кадр ≈ %1 с, тренд вмещает ≈ %2 ч")
                        .arg(period, 0, 'f', 2)
                        .arg(period * static_cast<double>(trend.Capacity()) / 3600.0, 0, 'f', 1);
    }
    if (trend.Dropped() > 0)
        text += QStringLiteral(" · старейшие кадры уходят (ушло %1)").arg(trend.Dropped());
    text += QStringLiteral(" · память %1 из %2 МБ")
                .arg(static_cast<double>(trend.ReservedBytes()) / 1048576.0, 0, 'f', 1)
                .arg(static_cast<double>(TrendHistory::BoundBytes(trend.Capacity(), trend.SeriesCount())) / 1048576.0,
                     0, 'f', 1);
    if (plan && !running)
        text += QStringLiteral(" · измерение остановлено");
    trendStatus->setText(text);
}

void TChartWindow::ApplyFrequencyAxis()
{
    const bool on = frequencyAxisBox->isChecked();
    trendPlot->yAxis2->setVisible(on);
    for (const SeriesSlot &slot : series)
        if (slot.Frequency)
            slot.Graph->setVisible(on && ChannelShown(slot.Channel));
    RefreshTrend();
}

bool TChartWindow::ChannelShown(int channel) const
{
    return channel >= 0 && channel < MultimeterChannels && !(hiddenChannels & (1u << channel));
}

void TChartWindow::SetChannelShown(int channel, bool shown)
{
    if (channel < 0 || channel >= MultimeterChannels)
        return;
    if (shown)
        hiddenChannels &= ~(1u << channel);
    else
        hiddenChannels |= 1u << channel;
    ShowChannelCurves(channel);
    HideCursor();
    RefreshTrend();
}

void TChartWindow::ShowChannelCurves(int channel)
{
    const bool shown = ChannelShown(channel);
    for (const SeriesSlot &slot : series) {
        if (slot.Channel != channel)
            continue;
        slot.Graph->setVisible(shown && (!slot.Frequency || frequencyAxisBox->isChecked()));
        if (QCPPlottableLegendItem *item = trendPlot->legend->itemWithPlottable(slot.Graph)) {
            item->setTextColor(shown ? QColor(Qt::black) : HiddenLegendText);
            QFont font = item->font();
            font.setStrikeOut(!shown);
            item->setFont(font);
        }
    }
}

void TChartWindow::TrendLegendClick(QCPLegend *, QCPAbstractLegendItem *item, QMouseEvent *)
{
    auto *entry = qobject_cast<QCPPlottableLegendItem *>(item);
    if (!entry)
        return;
    for (const SeriesSlot &slot : series)
        if (slot.Graph == entry->plottable())
            SetChannelShown(slot.Channel, !ChannelShown(slot.Channel));
}

void TChartWindow::TrendMouseMove(QMouseEvent *event)
{
    if (event->buttons() != Qt::NoButton) {
        HideCursor();
        return;
    }
    CursorReadingAt(event->position());
}

QString TChartWindow::CursorReadingAt(const QPointF &pixel)
{
    if (trend.Empty() || !trendPlot->axisRect()->rect().contains(pixel.toPoint())) {
        HideCursor();
        return {};
    }
    const std::size_t i = trend.Nearest(trendPlot->xAxis->pixelToCoord(pixel.x()));
    // The curve nearest to the pointer at that frame.
    int best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t s = 0; s < series.size(); ++s) {
        if (!series[s].Graph->visible())
            continue;
        const double v = trend.Value(s, i);
        if (std::isnan(v))
            continue;
        QCPAxis *axis = series[s].Frequency ? trendPlot->yAxis2 : trendPlot->yAxis;
        const double distance = std::fabs(axis->coordToPixel(v) - pixel.y());
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(s);
        }
    }
    if (best < 0) {
        HideCursor();
        return {};
    }
    const SeriesSlot &slot = series[static_cast<std::size_t>(best)];
    const double t = trend.Time(i);
    const double v = trend.Value(static_cast<std::size_t>(best), i);
    const int kind = slot.Frequency ? 2 : (plan ? plan->Method[slot.Channel] : 0) == 1 ? 1 : 0;
    const TChannelSensor *sensor = slot.Frequency ? nullptr : SensorOf(slot.Channel);
    const int decimals = sensor ? sensor->Decimals(Decimals(kind, slot.Channel)) : Decimals(kind, slot.Channel);
    const QString text = ElapsedText(t) + QStringLiteral("\n") + ChannelName(slot.Channel) + QStringLiteral(": ")
        + Text(FormatFixed(v, decimals))
        + (sensor ? QStringLiteral(" ") + sensor->Unit
                  : slot.Frequency ? QStringLiteral(" кГц") : QStringLiteral(" мВ"));
    cursorLine->point1->setCoords(t, 0.0);
    cursorLine->point2->setCoords(t, 1.0);
    cursorDot->position->setAxes(trendPlot->xAxis, slot.Frequency ? trendPlot->yAxis2 : trendPlot->yAxis);
    cursorDot->position->setCoords(t, v);
    cursorDot->setPen(QPen(ChannelColor(slot.Channel), 2));
    cursorText->setText(text);
    cursorText->setColor(ChannelColor(slot.Channel).darker(130));
    for (QCPAbstractItem *item : std::initializer_list<QCPAbstractItem *>{cursorLine, cursorDot, cursorText})
        item->setVisible(true);
    trendPlot->layer(CursorLayer)->replot();
    return text;
}

void TChartWindow::HideCursor()
{
    if (!cursorText || !cursorText->visible())
        return;
    for (QCPAbstractItem *item : std::initializer_list<QCPAbstractItem *>{cursorLine, cursorDot, cursorText})
        item->setVisible(false);
    trendPlot->layer(CursorLayer)->replot();
}

// ---- Waveform and spectrum ----

int TChartWindow::SignalChannel() const
{
    return isVisible() && tabs->currentIndex() != TrendTab ? signalChannel : -1;
}

void TChartWindow::SetSignalChannel(int channel)
{
    channel = std::clamp(channel, 0, MultimeterChannels - 1);
    for (QComboBox *box : {waveformChannelBox, spectrumChannelBox}) {
        const QSignalBlocker blocker(box);
        box->setCurrentIndex(channel);
    }
    if (channel != signalChannel) {
        signalChannel = channel;
        lastSignal.reset();
        waveformFitted = true;
        spectrumFitted = true;
    }
    TellSignalChannel();
    ShowSignal();
}

void TChartWindow::TellSignalChannel()
{
    const int channel = SignalChannel();
    if (channel == toldSignalChannel)
        return;
    toldSignalChannel = channel;
    Q_EMIT SignalChannelChanged(channel);
}

void TChartWindow::ShowSignal()
{
    if (!isVisible())
        return;
    if (tabs->currentIndex() == WaveformTab)
        ShowWaveform();
    else if (tabs->currentIndex() == SpectrumTab)
        ShowSpectrum();
}

const TChannelSensor *TChartWindow::SensorOf(int channel) const
{
    if (!plan || channel < 0 || channel >= MultimeterChannels || !plan->Sensors[channel].Present)
        return nullptr;
    return &plan->Sensors[channel];
}

int TChartWindow::Decimals(int kind, int channel) const
{
    if (!plan || kind < 0 || kind > 2 || channel < 0 || channel >= MultimeterChannels)
        return DefaultValuePrecision;
    return std::min<int>(plan->Precisions[kind][plan->Range[channel] == 1 ? 1 : 0], MaxValuePrecision);
}

void TChartWindow::ShowWaveform()
{
    const QString name = ChannelName(signalChannel);
    waveformGraph->setPen(QPen(ChannelColor(signalChannel), CurveWidth));
    if (!lastSignal || lastSignal->Samples.empty()) {
        waveformGraph->data()->clear();
        waveformStatus->setText(name + QStringLiteral(": отсчётов пока нет — они приходят с каждым кадром измерения, "
                                                      "пока открыта эта вкладка"));
        waveformPlot->replot(QCustomPlot::rpQueuedReplot);
        return;
    }
    const TFrameSignal &s = *lastSignal;
    const std::size_t n = s.Samples.size();
    if (waveformFitted) {
        settingRanges = true;
        const auto [low, high] = std::minmax_element(s.Samples.begin(), s.Samples.end());
        SetRange(waveformPlot->xAxis, 0.0, std::max(SampleTimeMs(n - 1, s.SampleRate), 1e-3));
        SetPaddedRange(waveformPlot->yAxis, *low * 1000.0, *high * 1000.0);
        settingRanges = false;
    }
    // The plot gets what its pixels can show of the range in view, never the million samples.
    const QCPRange x = waveformPlot->xAxis->range();
    UniformEnvelope(s.Samples.data(), n, 0.0, SampleTimeMs(1, s.SampleRate), x.lower, x.upper,
                    static_cast<std::size_t>(std::max(1, waveformPlot->axisRect()->width())), false, picked);
    QVector<QCPGraphData> points(static_cast<qsizetype>(picked.size()));
    for (std::size_t i = 0; i < picked.size(); ++i)
        points[static_cast<qsizetype>(i)] =
            QCPGraphData(SampleTimeMs(picked[i], s.SampleRate), s.Samples[picked[i]] * 1000.0);
    waveformGraph->data()->set(points, true);
    // Reduced to columns the curve is a solid band, which smoothing only makes slow to fill.
    waveformGraph->setAntialiased(picked.size() == n);
    waveformStatus->setText(QStringLiteral("%1 · кадр %2 · %3 отсчётов по %4 Гц, %5 мс")
                                .arg(name)
                                .arg(lastSignalFrame)
                                .arg(n)
                                .arg(s.SampleRate, 0, 'f', 1)
                                .arg(SampleTimeMs(n, s.SampleRate), 0, 'f', 1));
    waveformPlot->replot(QCustomPlot::rpQueuedReplot);
}

void TChartWindow::ApplySpectrumScales()
{
    const bool decibels = amplitudeScaleBox->currentIndex() == 1;
    const bool logarithmic = frequencyScaleBox->currentIndex() == 1;
    spectrumPlot->yAxis->setLabel(decibels ? QStringLiteral("Амплитуда, дБ отн. 1 мВ")
                                           : QStringLiteral("Амплитуда, мВ"));
    spectrumPlot->xAxis->setScaleType(logarithmic ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    if (logarithmic)
        spectrumPlot->xAxis->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
    else
        spectrumPlot->xAxis->setTicker(QSharedPointer<QCPAxisTicker>::create());
    spectrumFitted = true;
    ShowSpectrum();
}

void TChartWindow::ShowSpectrum()
{
    if (!isVisible())
        return;
    const QString name = ChannelName(signalChannel);
    spectrumGraph->setPen(QPen(ChannelColor(signalChannel), CurveWidth));
    const auto hidePeak = [this] {
        peakDot->setVisible(false);
        peakText->setVisible(false);
        peakText->setText(QString());
    };
    if (!lastSignal || lastSignal->Amplitude.empty()) {
        spectrumGraph->data()->clear();
        hidePeak();
        spectrumStatus->setText(
            lastSignal ? name + QStringLiteral(": спектр есть только при методе расчёта «fft»")
                       : name + QStringLiteral(": спектра пока нет — он приходит с каждым кадром измерения, "
                                               "пока открыта эта вкладка"));
        spectrumPlot->replot(QCustomPlot::rpQueuedReplot);
        return;
    }
    const TFrameSignal &s = *lastSignal;
    const bool decibels = amplitudeScaleBox->currentIndex() == 1;
    const bool logarithmic = frequencyScaleBox->currentIndex() == 1;
    const double gain = RunWindow().Coefs[0];
    // Both scales grow with the magnitude, so the extremes of a column are those of the amplitudes.
    const auto level = [&](double amplitude) {
        const double mv = DisplayAmplitudeMv(amplitude, gain);
        return decibels ? DecibelsOfMv(mv) : mv;
    };
    const std::size_t bins = s.Amplitude.size();
    const SpectrumPeak peak = FindSpectrumPeak(s.Amplitude.data(), bins, RunWindow().PeakHalfWidth, s.SampleRate);
    if (spectrumFitted) {
        // A logarithmic axis has no place for 0 Hz.
        const std::size_t first = logarithmic ? 1 : 0;
        double low = std::numeric_limits<double>::infinity();
        double high = 0.0;
        for (std::size_t k = first; k < bins; ++k) {
            const double a = std::fabs(s.Amplitude[k]);
            low = std::min(low, a);
            high = std::max(high, a);
        }
        settingRanges = true;
        const double top = static_cast<double>(bins - 1) * s.BinWidth;
        SetRange(spectrumPlot->xAxis, logarithmic ? s.BinWidth : 0.0, std::max(top, 2.0 * s.BinWidth));
        // Room above the peak for its label; a dB scale shows 160 dB below the top at most.
        if (decibels)
            SetPaddedRange(spectrumPlot->yAxis, std::max(level(low), level(high) - 160.0), level(high), 0.2);
        else
            SetPaddedRange(spectrumPlot->yAxis, 0.0, level(high), 0.25);
        settingRanges = false;
    }
    const QCPRange x = spectrumPlot->xAxis->range();
    UniformEnvelope(s.Amplitude.data(), bins, 0.0, s.BinWidth, x.lower, x.upper,
                    static_cast<std::size_t>(std::max(1, spectrumPlot->axisRect()->width())), logarithmic, picked);
    QVector<QCPGraphData> points(static_cast<qsizetype>(picked.size()));
    for (std::size_t i = 0; i < picked.size(); ++i)
        points[static_cast<qsizetype>(i)] =
            QCPGraphData(static_cast<double>(picked[i]) * s.BinWidth, level(s.Amplitude[picked[i]]));
    spectrumGraph->data()->set(points, true);
    spectrumGraph->setAntialiased(picked.size() == bins);

    if (peak.Bin >= 0) {
        peakDot->position->setCoords(peak.Frequency, level(peak.Amplitude));
        // The label reads as the channel's panel: its frequency and its AC value (RMS, or the
        // amplitude under "amp"), both computed from the bins around the peak as the estimate is.
        const bool rms = !plan || plan->AmplitudeType == QLatin1String("rms");
        const double ac = std::sqrt(peak.Power / PowerGain(RunWindow())) * (rms ? 1.0 : std::sqrt(2.0));
        peakText->setText(Text(KilohertzText(peak.Frequency, Decimals(2, signalChannel))) + QStringLiteral(" кГц\n")
                          + Text(MillivoltsText(ac, Decimals(1, signalChannel)))
                          + (rms ? QStringLiteral(" мВ СКЗ") : QStringLiteral(" мВ амплитуда")));
        // Beside the peak where it stands near an edge of the plot, above it elsewhere.
        const double at = (x.contains(peak.Frequency) ? spectrumPlot->xAxis->coordToPixel(peak.Frequency)
                                                      : spectrumPlot->axisRect()->center().x())
                - spectrumPlot->axisRect()->left();
        const double width = std::max(1, spectrumPlot->axisRect()->width());
        if (at < 0.25 * width) {
            peakText->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
            peakText->position->setCoords(8.0, -6.0);
        } else if (at > 0.75 * width) {
            peakText->setPositionAlignment(Qt::AlignRight | Qt::AlignBottom);
            peakText->position->setCoords(-8.0, -6.0);
        } else {
            peakText->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
            peakText->position->setCoords(0.0, -10.0);
        }
        peakDot->setVisible(true);
        peakText->setVisible(true);
    } else {
        hidePeak();
    }
    spectrumStatus->setText(QStringLiteral("%1 · кадр %2 · %3 линий через %4 Гц · окно — пятичленная косинусная сумма, "
                                           "амплитуды поделены на его когерентное усиление %5")
                                .arg(name)
                                .arg(lastSignalFrame)
                                .arg(bins)
                                .arg(s.BinWidth, 0, 'g', 6)
                                .arg(gain, 0, 'f', 4));
    spectrumPlot->replot(QCustomPlot::rpQueuedReplot);
}

QString TChartWindow::PeakLabel() const
{
    return peakText && peakText->visible() ? peakText->text() : QString();
}

void TChartWindow::FollowNewest()
{
    switch (tabs->currentIndex()) {
    case TrendTab:
        trendFollowing = true;
        followButton->setEnabled(false);
        RefreshTrend();
        break;
    case WaveformTab:
        waveformFitted = true;
        ShowWaveform();
        break;
    default:
        spectrumFitted = true;
        ShowSpectrum();
        break;
    }
}

// ---- Saving ----

bool TChartWindow::SavePlot(QCustomPlot *plot, const QString &path)
{
    if (path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return plot->savePdf(path);
    return plot->savePng(path);
}

void TChartWindow::AskAndSave(QCustomPlot *plot, const QString &name)
{
    static QString folder;
    const QString start = QFileInfo(folder).isDir() ? folder : QDir::homePath();
    const QString png = QStringLiteral("Рисунок PNG (*.png)");
    const QString pdf = QStringLiteral("Документ PDF (*.pdf)");
    QFileDialog dialog(this, QStringLiteral("Сохранить рисунок"), start);
    dialog.setObjectName(QStringLiteral("ChartSaveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOptions(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters({png, pdf});
    dialog.selectFile(name + QDateTime::currentDateTime().toString(QStringLiteral("_yyyy-MM-dd_HH-mm-ss"))
                      + QStringLiteral(".png"));
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Папка:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Файл:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Тип:"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Сохранить"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, pdf](const QString &filter) {
        dialog.setDefaultSuffix(filter == pdf ? QStringLiteral("pdf") : QStringLiteral("png"));
    });
    dialog.setDefaultSuffix(QStringLiteral("png"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    folder = QFileInfo(path).absolutePath();
    if (SavePlot(plot, path))
        return;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("ОШИБКА сохранения рисунка!!!"),
                    QStringLiteral("Не могу сохранить рисунок в файл\n") + QDir::toNativeSeparators(path),
                    QMessageBox::Ok, this);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("Принято"));
    box.exec();
}

// ---- Settings and visibility ----

ChartSettings TChartWindow::Settings() const
{
    ChartSettings s;
    s.Geometry = geometry();
    s.Tab = tabs->currentIndex();
    s.TrendSpan = spanBox->currentIndex();
    s.FrequencyAxis = frequencyAxisBox->isChecked();
    s.HiddenChannels = hiddenChannels;
    s.SignalChannel = signalChannel;
    s.Decibels = amplitudeScaleBox->currentIndex() == 1;
    s.LogFrequency = frequencyScaleBox->currentIndex() == 1;
    return s;
}

void TChartWindow::ApplySettings(const ChartSettings &s)
{
    if (!s.Geometry.isEmpty()) {
        // A place on no screen (a monitor unplugged since) keeps the size and leaves the place to
        // the window system.
        bool onScreen = false;
        for (const QScreen *screen : QGuiApplication::screens()) {
            const QRect common = screen->availableGeometry().intersected(s.Geometry);
            onScreen = onScreen || (common.width() >= 100 && common.height() >= 60);
        }
        if (onScreen)
            setGeometry(s.Geometry);
        else
            resize(s.Geometry.size());
    }
    hiddenChannels = s.HiddenChannels & 0xFFFFu;
    for (int c = 0; c < MultimeterChannels; ++c)
        ShowChannelCurves(c);
    spanBox->setCurrentIndex(std::clamp(s.TrendSpan, 0, TrendSpanCount - 1));
    frequencyAxisBox->setChecked(s.FrequencyAxis);
    amplitudeScaleBox->setCurrentIndex(s.Decibels ? 1 : 0);
    frequencyScaleBox->setCurrentIndex(s.LogFrequency ? 1 : 0);
    tabs->setCurrentIndex(std::clamp(s.Tab, 0, ChartSettings::TabCount - 1));
    SetSignalChannel(s.SignalChannel);
}

void TChartWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Restored from the task bar: nothing was released.
    if (event->spontaneous())
        return;
    Q_EMIT VisibilityChanged(true);
    TellSignalChannel();
    RefreshTrend();
    ShowSignal();
}

void TChartWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimised: the window is still open.
    if (event->spontaneous())
        return;
    Release();
    TellSignalChannel();
    Q_EMIT VisibilityChanged(false);
}

bool TChartWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == trendPlot && event->type() == QEvent::Leave)
        HideCursor();
    return QWidget::eventFilter(watched, event);
}

void TChartWindow::Release()
{
    // Closed, the window holds no frame: the trend starts again when it is opened.
    HideCursor();
    trend.Reset(series.size());
    for (const SeriesSlot &slot : series)
        slot.Graph->data()->clear();
    lastSignal.reset();
    waveformGraph->data()->clear();
    spectrumGraph->data()->clear();
    peakDot->setVisible(false);
    peakText->setVisible(false);
    trendFollowing = true;
    followButton->setEnabled(false);
    waveformFitted = true;
    spectrumFitted = true;
}
