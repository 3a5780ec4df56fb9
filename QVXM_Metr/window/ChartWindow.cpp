/*
 * Shows a top-level window with three tabs: a trend of every channel's readings, and the waveform
 * and spectrum of one chosen channel, drawn with QCustomPlot from the run's steps RunBegins,
 * FrameArrived and RunEnds. The trend stores one value per series per frame in a history and
 * draws, for the range in view, one envelope column per pixel. The waveform and spectrum show the
 * latest signal of the chosen channel, which the window announces through SignalChannelChanged
 * only while one of those tabs is showing. The SettingRanges flag separates range changes made by
 * the code from the operator's zoom and pan, which stop following or fitting. Hiding the window
 * drops all data, and Settings and ApplySettings carry its geometry and choices.
 */
#include "ChartWindow.h"

#include "ModuleFacts.h"
#include "Multimeter.h"
#include "QCustomPlotHeader.h"
#include "ReadingFormat.h"
#include "SeriesEnvelope.h"
#include "PeakOfAmplitudes.h"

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

// Marks a series with no value in a frame. The range search and the cursor skip such values with
// std::isnan.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Name of the buffered layer above the curves that holds the cursor's line, dot and text.
const QString CursorLayer = QStringLiteral("cursor");
// Text colour of a legend entry whose channel is hidden; ShowChannelCurves also strikes its font
// out.
const QColor HiddenLegendText(160, 160, 160);
// Curves are drawn one pixel wide: a wider pen goes through the painter's stroker, which takes
// seconds for the few thousand points of a noisy curve.
constexpr double CurveWidth = 1.0;

// Sixteen colours that stay apart from each other on white, on a projector and in print.
constexpr std::array<QRgb, MultimeterChannels> ChannelColors{0x1f77b4, 0xff7f0e, 0x2ca02c, 0xd62728, 0x9467bd, 0x8c564b,
                                                             0xe377c2, 0x7f7f7f, 0xbcbd22, 0x17becf, 0x393b79, 0x637939,
                                                             0x8c6d31, 0x843c39, 0x7b4173, 0x000000};

// Channels are counted from one for the operator, so channel index 0 is shown as number 1.
QString ChannelName(int channel)
{
    return QStringLiteral("Канал ") + QString::number(channel + 1);
}

// "1:02:03.4": hours, minutes and seconds since the run began.
QString ElapsedText(double seconds)
{
    // Rounds to the nearest tenth before splitting, so a rounded value never shows as 60 seconds.
    // For example, 3723.44 s gives 37234 tenths: 37234/36000 = 1 hour, 62 % 60 = 2 minutes, 3723 %
    // 60 = 3 seconds and 4 tenths, shown as "1:02:03.4". Likewise 59.96 s becomes 600 tenths and
    // shows as 0:01:00.0. Negative times count as zero.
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
    // Built on the first call and then kept, so every spectrum drawn uses the same window
    // descriptor.
    static const WindowDescriptor descriptor = [] {
        WindowDescriptor d;
        MakeWindow(RunWindowType, nullptr, 0, d, nullptr);
        return d;
    }();
    return descriptor;
}

QHBoxLayout *ToolRow(QVBoxLayout *page)
{
    // A margin-free row added to the page's vertical layout, which the caller then fills with
    // tools.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    page->addLayout(row);
    return row;
}

QLabel *StatusLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // The operator can select and copy a status text.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QComboBox *ChannelBox(QWidget *parent, const char *name)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    // Items are added in channel order, so a combo index equals a channel number. SetSignalChannel
    // and the activated handlers rely on this.
    for (int c = 0; c < MultimeterChannels; ++c)
        box->addItem(ChannelName(c));
    box->setToolTip(QStringLiteral("Канал, чьи отсчёты и спектр показываются"));
    return box;
}

// Sets a range unless it is already there, so that no change is signalled for nothing.
void SetRange(QCPAxis *axis, double lower, double upper)
{
    // An empty or reversed range becomes one unit wide, upper = lower + 1.
    if (!(upper > lower))
        upper = lower + 1.0;
    // Comparing first avoids a rangeChanged signal, whose handlers would otherwise redraw the plot
    // or stop following.
    if (axis->range().lower != lower || axis->range().upper != upper)
        axis->setRange(lower, upper);
}

// A value range with a margin, never narrower than a thousandth of its level.
void SetPaddedRange(QCPAxis *axis, double low, double high, double topMargin = 0.05)
{
    // RefreshTrend starts with low = +inf and high = -inf. An axis with no point in view therefore
    // arrives reversed and keeps its current range.
    if (!(low <= high))
        return;
    // The span is never narrower than 0.001 or than a thousandth of the larger magnitude. For
    // example, low = high = 5000 gives least = 5, so the values widen to 4997.5..5002.5, and the
    // default margins make the range 4997.25..5002.75.
    const double least = std::max(1e-3, std::max(std::fabs(low), std::fabs(high)) * 1e-3);
    double span = high - low;
    if (span < least) {
        const double middle = 0.5 * (low + high);
        low = middle - 0.5 * least;
        high = middle + 0.5 * least;
        span = least;
    }
    // The bottom margin is always 5% of the span. The top margin is the caller's, and the spectrum
    // passes a larger one to make room for the peak label.
    SetRange(axis, low - 0.05 * span, high + topMargin * span);
}

} // namespace

TChartWindow::TChartWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ChartWindow"));
    setWindowTitle(QStringLiteral("Графики"));
    // -1 in both tables means the channel has no trend series until LayOutSeries assigns one.
    VoltageSeries.fill(-1);
    FrequencySeries.fill(-1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    FTabs = new QTabWidget(this);
    FTabs->setObjectName(QStringLiteral("ChartTabs"));
    layout->addWidget(FTabs);
    BuildTrendTab();
    BuildWaveformTab();
    BuildSpectrumTab();
    // A tab change first tells the new signal channel (-1 on the trend tab), then redraws only
    // what the new tab shows.
    connect(FTabs, &QTabWidget::currentChanged, this, [this](int tab) {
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
    // Clamped, so any channel number picks a colour from the table: numbers below 0 get the first
    // and numbers past the end get the last.
    return QColor(ChannelColors[static_cast<std::size_t>(std::clamp(channel, 0, MultimeterChannels - 1))]);
}

QCustomPlot *TChartWindow::MakePlot(QWidget *parent)
{
    auto *plot = new QCustomPlot(parent);
    // "." in every number, as everywhere in the program.
    plot->setLocale(QLocale::c());
    // Drag and wheel zoom are on. The rangeChanged handlers turn such a change by the operator
    // into a stop of following or fitting.
    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot->setNoAntialiasingOnDrag(true);
    // A custom context menu is needed for ConnectSaving to offer saving on a right click.
    plot->setContextMenuPolicy(Qt::CustomContextMenu);
    plot->setMinimumSize(320, 200);
    plot->xAxis->grid()->setSubGridVisible(false);
    return plot;
}

void TChartWindow::ConnectSaving(QCustomPlot *plot, QPushButton *button, const QString &name)
{
    button->setToolTip(QStringLiteral("Сохранить рисунок в файл PNG или PDF"));
    // The button and the plot's right-click menu both lead to AskAndSave with the same plot and
    // base name. The menu exists only on the stack for the length of its exec.
    connect(button, &QPushButton::clicked, this, [this, plot, name] { AskAndSave(plot, name); });
    connect(plot, &QWidget::customContextMenuRequested, this, [this, plot, name](const QPoint &pos) {
        QMenu menu(plot);
        menu.addAction(QStringLiteral("Сохранить рисунок…"), this, [this, plot, name] { AskAndSave(plot, name); });
        menu.exec(plot->mapToGlobal(pos));
    });
}

void TChartWindow::BuildTrendTab()
{
    auto *page = new QWidget(FTabs);
    page->setObjectName(QStringLiteral("TrendTabSheet"));
    auto *v = new QVBoxLayout(page);
    QHBoxLayout *row = ToolRow(v);
    row->addWidget(new QLabel(QStringLiteral("Интервал:"), page));
    SpanBox = new QComboBox(page);
    SpanBox->setObjectName(QStringLiteral("TrendSpanComboBox"));
    // The item order matters: the index goes to TrendSpanFromIndex and is saved as TrendSpan, and
    // the last item shows the whole history.
    SpanBox->addItems({QStringLiteral("1 мин"), QStringLiteral("10 мин"), QStringLiteral("1 ч"),
                       QStringLiteral("Все кадры")});
    SpanBox->setToolTip(QStringLiteral("Сколько последних минут показывает тренд;\n«Все кадры» — всё, что он хранит"));
    row->addWidget(SpanBox);
    row->addSpacing(16);
    FrequencyAxisBox = new QCheckBox(QStringLiteral("Частота AC-каналов (ось справа)"), page);
    FrequencyAxisBox->setObjectName(QStringLiteral("FrequencyAxisCheckBox"));
    FrequencyAxisBox->setToolTip(QStringLiteral("Частоту AC-каналов показывает штриховая линия того же цвета"));
    row->addWidget(FrequencyAxisBox);
    row->addStretch(1);
    FollowButton = new QPushButton(QStringLiteral("Следить"), page);
    FollowButton->setObjectName(QStringLiteral("TrendFollowButton"));
    FollowButton->setToolTip(QStringLiteral("Снова показывать последние кадры по мере их прихода"));
    // Disabled while the trend follows the newest frames. TrendRangeChanged enables it when the
    // operator moves the view.
    FollowButton->setEnabled(false);
    row->addWidget(FollowButton);
    auto *save = new QPushButton(QStringLiteral("Сохранить…"), page);
    save->setObjectName(QStringLiteral("TrendSaveButton"));
    row->addWidget(save);

    FTrendPlot = MakePlot(page);
    FTrendPlot->setObjectName(QStringLiteral("TrendPlot"));
    FTrendPlot->setToolTip(QString());
    v->addWidget(FTrendPlot, 1);
    TrendStatus = StatusLabel(page, "TrendStatusLabel");
    v->addWidget(TrendStatus);
    FTabs->addTab(page, QStringLiteral("Тренд"));

    // The x keys are seconds from Origin, so a time ticker shows them as h:mm:ss.
    auto ticker = QSharedPointer<QCPAxisTickerTime>::create();
    ticker->setTimeFormat(QStringLiteral("%h:%m:%s"));
    FTrendPlot->xAxis->setTicker(ticker);
    FTrendPlot->xAxis->setLabel(QStringLiteral("Время от начала измерения, ч:мм:сс"));
    FTrendPlot->yAxis->setLabel(QStringLiteral("Напряжение, мВ"));
    FTrendPlot->yAxis2->setLabel(QStringLiteral("Частота, кГц"));
    // A one-minute view until the first frames set the range.
    FTrendPlot->xAxis->setRange(0.0, 60.0);
    // Drag and zoom act on x and on both value axes together, so the voltage and frequency curves
    // move as one.
    FTrendPlot->axisRect()->setRangeDragAxes({FTrendPlot->xAxis}, {FTrendPlot->yAxis, FTrendPlot->yAxis2});
    FTrendPlot->axisRect()->setRangeZoomAxes({FTrendPlot->xAxis}, {FTrendPlot->yAxis, FTrendPlot->yAxis2});

    // The legend in a column of its own beside the curves, each entry a switch for its channel.
    QCPLegend *legend = FTrendPlot->legend;
    legend->setVisible(true);
    legend->setSelectableParts(QCPLegend::spItems);
    legend->setBorderPen(QPen(QColor(200, 200, 200)));
    legend->setIconSize(22, 10);
    auto *side = new QCPLayoutGrid;
    // The legend takes a second column of the plot layout. Under it, an empty element in row 1
    // takes up the height, so the legend sits at the top.
    FTrendPlot->plotLayout()->addElement(0, 1, side);
    side->setMargins(QMargins(0, 12, 8, 12));
    side->addElement(0, 0, legend);
    side->addElement(1, 0, new QCPLayoutElement(FTrendPlot));
    // The tiny stretch factors keep the legend row and the side column at their minimum size and
    // leave the rest to the axis rect.
    side->setRowStretchFactor(0, 0.001);
    FTrendPlot->plotLayout()->setColumnStretchFactor(1, 0.001);

    // The cursor on a layer of its own: following the mouse repaints it alone, not the curves.
    FTrendPlot->addLayer(CursorLayer, nullptr, QCustomPlot::limAbove);
    // A buffered layer has its own paint buffer, so layer(CursorLayer)->replot() redraws the
    // cursor without repainting the curves.
    FTrendPlot->layer(CursorLayer)->setMode(QCPLayer::lmBuffered);
    CursorLine = new QCPItemStraightLine(FTrendPlot);
    CursorLine->setLayer(CursorLayer);
    CursorLine->setPen(QPen(QColor(90, 90, 90), 1, Qt::DashLine));
    CursorDot = new QCPItemTracer(FTrendPlot);
    CursorDot->setLayer(CursorLayer);
    CursorDot->setStyle(QCPItemTracer::tsCircle);
    CursorDot->setSize(8);
    CursorText = new QCPItemText(FTrendPlot);
    CursorText->setLayer(CursorLayer);
    CursorText->setClipToAxisRect(true);
    // The position is given as a fraction of the axis rect, so the reading box stays in the
    // top-left corner whatever the ranges are.
    CursorText->position->setType(QCPItemPosition::ptAxisRectRatio);
    CursorText->position->setCoords(0.01, 0.02);
    CursorText->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
    CursorText->setTextAlignment(Qt::AlignLeft);
    CursorText->setPadding(QMargins(5, 3, 5, 3));
    CursorText->setBrush(QColor(255, 255, 255, 230));
    CursorText->setPen(QPen(QColor(150, 150, 150)));
    // Hidden and unselectable until the pointer is over the curves. HideCursor uses CursorText's
    // visibility as the cursor's state.
    for (QCPAbstractItem *item : std::initializer_list<QCPAbstractItem *>{CursorLine, CursorDot, CursorText}) {
        item->setSelectable(false);
        item->setVisible(false);
    }
    // The cursor follows the pointer without a button held.
    FTrendPlot->setMouseTracking(true);
    // The filter catches the Leave event, which mouseMove does not report, so the cursor can be
    // hidden when the pointer leaves the plot.
    FTrendPlot->installEventFilter(this);

    // Picking a span always goes back to following the newest frames.
    connect(SpanBox, &QComboBox::currentIndexChanged, this, [this] {
        TrendFollowing = true;
        FollowButton->setEnabled(false);
        RefreshTrend();
    });
    connect(FrequencyAxisBox, &QCheckBox::toggled, this, [this] { ApplyFrequencyAxis(); });
    connect(FollowButton, &QPushButton::clicked, this, [this] {
        TrendFollowing = true;
        FollowButton->setEnabled(false);
        RefreshTrend();
    });
    // Any range change that the code did not make stops following; see TrendRangeChanged.
    connect(FTrendPlot->xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this,
            [this] { TrendRangeChanged(); });
    connect(FTrendPlot->yAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this,
            [this] { TrendRangeChanged(); });
    connect(FTrendPlot, &QCustomPlot::mouseMove, this, &TChartWindow::TrendMouseMove);
    connect(FTrendPlot, &QCustomPlot::legendClick, this, &TChartWindow::TrendLegendClick);
    ConnectSaving(FTrendPlot, save, QStringLiteral("Тренд"));
    // Applied once here, so yAxis2 starts hidden or shown to match the check box.
    ApplyFrequencyAxis();
}

void TChartWindow::BuildWaveformTab()
{
    auto *page = new QWidget(FTabs);
    page->setObjectName(QStringLiteral("WaveformTabSheet"));
    auto *v = new QVBoxLayout(page);
    QHBoxLayout *row = ToolRow(v);
    row->addWidget(new QLabel(QStringLiteral("Канал:"), page));
    WaveformChannelBox = ChannelBox(page, "WaveformChannelComboBox");
    row->addWidget(WaveformChannelBox);
    row->addStretch(1);
    auto *fit = new QPushButton(QStringLiteral("Весь кадр"), page);
    fit->setObjectName(QStringLiteral("WaveformFitButton"));
    fit->setToolTip(QStringLiteral("Показать весь кадр после масштабирования или сдвига мышью"));
    row->addWidget(fit);
    auto *save = new QPushButton(QStringLiteral("Сохранить…"), page);
    save->setObjectName(QStringLiteral("WaveformSaveButton"));
    row->addWidget(save);
    FWaveformPlot = MakePlot(page);
    FWaveformPlot->setObjectName(QStringLiteral("WaveformPlot"));
    v->addWidget(FWaveformPlot, 1);
    WaveformStatus = StatusLabel(page, "WaveformStatusLabel");
    v->addWidget(WaveformStatus);
    FTabs->addTab(page, QStringLiteral("Осциллограмма"));

    FWaveformPlot->xAxis->setLabel(QStringLiteral("Время от начала кадра, мс"));
    FWaveformPlot->yAxis->setLabel(QStringLiteral("Напряжение, мВ"));
    // One graph, recoloured for whichever channel is chosen in ShowWaveform.
    FWaveformGraph = FWaveformPlot->addGraph();
    FWaveformGraph->setAdaptiveSampling(true);

    // activated fires only on the operator's choice and not on setCurrentIndex, so
    // SetSignalChannel setting both boxes does not come back here.
    connect(WaveformChannelBox, &QComboBox::activated, this, [this](int channel) { SetSignalChannel(channel); });
    connect(fit, &QPushButton::clicked, this, [this] {
        WaveformFitted = true;
        ShowWaveform();
    });
    // Zoomed or panned by the operator: the view stays there, drawn again from the frame's samples.
    for (QCPAxis *axis : {FWaveformPlot->xAxis, FWaveformPlot->yAxis})
        connect(axis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this, [this] {
            // Ranges set by the code while fitting do not count as the operator's zoom.
            if (SettingRanges)
                return;
            WaveformFitted = false;
            // Redrawn because the envelope is computed only for the range in view.
            ShowWaveform();
        });
    ConnectSaving(FWaveformPlot, save, QStringLiteral("Осциллограмма"));
}

void TChartWindow::BuildSpectrumTab()
{
    auto *page = new QWidget(FTabs);
    page->setObjectName(QStringLiteral("SpectrumTabSheet"));
    auto *v = new QVBoxLayout(page);
    QHBoxLayout *row = ToolRow(v);
    row->addWidget(new QLabel(QStringLiteral("Канал:"), page));
    SpectrumChannelBox = ChannelBox(page, "SpectrumChannelComboBox");
    row->addWidget(SpectrumChannelBox);
    row->addSpacing(16);
    row->addWidget(new QLabel(QStringLiteral("Амплитуда:"), page));
    AmplitudeScaleBox = new QComboBox(page);
    AmplitudeScaleBox->setObjectName(QStringLiteral("AmplitudeScaleComboBox"));
    // Index 1 means decibels in ApplySpectrumScales, ShowSpectrum and Settings; the same holds for
    // the logarithmic item below.
    AmplitudeScaleBox->addItems({QStringLiteral("мВ"), QStringLiteral("дБ отн. 1 мВ")});
    row->addWidget(AmplitudeScaleBox);
    row->addSpacing(16);
    row->addWidget(new QLabel(QStringLiteral("Частота:"), page));
    FrequencyScaleBox = new QComboBox(page);
    FrequencyScaleBox->setObjectName(QStringLiteral("FrequencyScaleComboBox"));
    FrequencyScaleBox->addItems({QStringLiteral("линейная шкала"), QStringLiteral("логарифмическая шкала")});
    row->addWidget(FrequencyScaleBox);
    row->addStretch(1);
    auto *fit = new QPushButton(QStringLiteral("Весь спектр"), page);
    fit->setObjectName(QStringLiteral("SpectrumFitButton"));
    fit->setToolTip(QStringLiteral("Показать весь спектр после масштабирования или сдвига мышью"));
    row->addWidget(fit);
    auto *save = new QPushButton(QStringLiteral("Сохранить…"), page);
    save->setObjectName(QStringLiteral("SpectrumSaveButton"));
    row->addWidget(save);
    FSpectrumPlot = MakePlot(page);
    FSpectrumPlot->setObjectName(QStringLiteral("SpectrumPlot"));
    v->addWidget(FSpectrumPlot, 1);
    SpectrumStatus = StatusLabel(page, "SpectrumStatusLabel");
    SpectrumStatus->setWordWrap(true);
    v->addWidget(SpectrumStatus);
    FTabs->addTab(page, QStringLiteral("Спектр"));

    FSpectrumPlot->xAxis->setLabel(QStringLiteral("Частота, Гц"));
    FSpectrumGraph = FSpectrumPlot->addGraph();
    FSpectrumGraph->setAdaptiveSampling(true);
    PeakDot = new QCPItemTracer(FSpectrumPlot);
    PeakDot->setStyle(QCPItemTracer::tsCircle);
    PeakDot->setSize(9);
    PeakDot->setPen(QPen(QColor(200, 0, 0), 2));
    PeakText = new QCPItemText(FSpectrumPlot);
    // The label is anchored to the dot and offset in pixels, 10 px above it by default.
    // ShowSpectrum moves it beside the dot near the plot's edges.
    PeakText->position->setParentAnchor(PeakDot->position);
    PeakText->position->setCoords(0.0, -10.0);
    PeakText->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    PeakText->setTextAlignment(Qt::AlignHCenter);
    PeakText->setPadding(QMargins(5, 3, 5, 3));
    PeakText->setBrush(QColor(255, 255, 255, 230));
    PeakText->setPen(QPen(QColor(200, 0, 0)));
    QFont bold = PeakText->font();
    bold.setBold(true);
    PeakText->setFont(bold);
    PeakText->setColor(QColor(160, 0, 0));
    for (QCPAbstractItem *item : std::initializer_list<QCPAbstractItem *>{PeakDot, PeakText}) {
        item->setSelectable(false);
        item->setVisible(false);
    }

    connect(SpectrumChannelBox, &QComboBox::activated, this, [this](int channel) { SetSignalChannel(channel); });
    connect(AmplitudeScaleBox, &QComboBox::currentIndexChanged, this, [this] { ApplySpectrumScales(); });
    connect(FrequencyScaleBox, &QComboBox::currentIndexChanged, this, [this] { ApplySpectrumScales(); });
    connect(fit, &QPushButton::clicked, this, [this] {
        SpectrumFitted = true;
        ShowSpectrum();
    });
    for (QCPAxis *axis : {FSpectrumPlot->xAxis, FSpectrumPlot->yAxis})
        connect(axis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this, [this] {
            if (SettingRanges)
                return;
            SpectrumFitted = false;
            ShowSpectrum();
        });
    ConnectSaving(FSpectrumPlot, save, QStringLiteral("Спектр"));
    // Sets the frequency axis's scale, its ticker and the amplitude label to match the boxes'
    // first items.
    ApplySpectrumScales();
}

// ---- The receiver's steps ----

void TChartWindow::RunBegins(const TRunPlan &runPlan)
{
    // The plan supplies sensors, precisions, methods and the amplitude type. Origin becomes the
    // run's start, so trend times count from it.
    Plan = runPlan;
    Origin = runPlan.Start;
    Running = true;
    // A signal from an earlier run does not belong to the new plan.
    LastSignal.reset();
    TrendFollowing = true;
    FollowButton->setEnabled(false);
    // The series are rebuilt even while the window is closed, so frames after an opening fit them.
    // Frequency curves exist only when CalcMethod is "fft".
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
    // When the window meets a run without its plan, the layout comes from the first frame's own
    // readings.
    if (!SeriesLaidOut)
        LayOutSeries(frame.Readings.Enabled, frame.Readings.Method, frame.Readings.Spectral);
    // A window that met the run without its plan counts from the first frame it saw.
    if (!Origin.isValid())
        Origin = frame.Time;
    AppendToTrend(frame);
    // Only the chosen channel's signal is kept. A frame that carries another channel's signal, or
    // none, leaves the last one in place.
    if (frame.Signal && frame.Signal->Channel == FSignalChannel) {
        LastSignal = frame.Signal;
        LastSignalFrame = frame.Number;
    }
    // Only the tab that is showing is redrawn. The trend history grows on every frame either way.
    if (FTabs->currentIndex() == TrendTab)
        RefreshTrend();
    else
        ShowSignal();
}

void TChartWindow::RunEnds(const TRunEnd &)
{
    // Only the status line changes; the drawn data stays.
    Running = false;
    if (isVisible())
        ShowTrendStatus();
}

// ---- Trend ----

void TChartWindow::LayOutSeries(const std::array<bool, MultimeterChannels> &enabled,
                                const std::array<int, MultimeterChannels> &method, bool spectral)
{
    // The cursor may point at graphs that are about to be deleted, so it is hidden first.
    HideCursor();
    FTrendPlot->clearGraphs();
    Series.clear();
    VoltageSeries.fill(-1);
    FrequencySeries.fill(-1);
    for (int c = 0; c < MultimeterChannels; ++c) {
        // Only methods 0 and 1, named DC and AC, get a voltage curve; channels with any other
        // method stay out of the trend.
        if (!enabled[c] || (method[c] != 0 && method[c] != 1))
            continue;
        QCPGraph *graph = FTrendPlot->addGraph(FTrendPlot->xAxis, FTrendPlot->yAxis);
        const TChannelSensor *sensor = SensorOf(c);
        graph->setName(ChannelName(c) + (method[c] == 1 ? QStringLiteral(" (AC)") : QStringLiteral(" (DC)"))
                       + (sensor ? QStringLiteral(": ") + sensor->Caption() : QString()));
        graph->setPen(QPen(ChannelColor(c), CurveWidth));
        // Sixteen thin curves read better crisp, each pixel in its channel's own colour.
        graph->setAntialiased(false);
        // Series order is every voltage curve by channel, then every frequency curve. The index
        // tables map a channel to its slot, which is also its column in FTrend.
        VoltageSeries[c] = static_cast<int>(Series.size());
        Series.push_back({c, false, graph});
    }
    for (int c = 0; c < MultimeterChannels; ++c) {
        // Frequency curves exist only for AC channels of a spectral run.
        if (!enabled[c] || method[c] != 1 || !spectral)
            continue;
        QCPGraph *graph = FTrendPlot->addGraph(FTrendPlot->xAxis, FTrendPlot->yAxis2);
        graph->setName(ChannelName(c) + QStringLiteral(", частота"));
        graph->setPen(QPen(ChannelColor(c), CurveWidth, Qt::DashLine));
        graph->setAntialiased(false);
        // Out of the legend, so each channel has one entry, and that entry hides or shows both of
        // its curves.
        graph->removeFromLegend();
        FrequencySeries[c] = static_cast<int>(Series.size());
        Series.push_back({c, true, graph});
    }
    bool anySensor = false;
    for (int c = 0; c < MultimeterChannels; ++c)
        anySensor = anySensor || (VoltageSeries[c] >= 0 && SensorOf(c));
    FTrendPlot->yAxis->setLabel(anySensor ? QStringLiteral("Напряжение, мВ; у каналов с датчиками — их единицы")
                                         : QStringLiteral("Напряжение, мВ"));
    // The history is reset to the new series count, because old frames no longer line up with the
    // columns.
    FTrend.Reset(Series.size());
    SeriesLaidOut = true;
    // The new graphs take the channels' hidden state and the legend's strike-out.
    for (int c = 0; c < MultimeterChannels; ++c)
        ShowChannelCurves(c);
    ApplyFrequencyAxis();
}

int TChartWindow::TrendSeries(int channel, bool frequency) const
{
    // -1 both for a channel out of range and for a channel without that kind of curve.
    if (channel < 0 || channel >= MultimeterChannels)
        return -1;
    return frequency ? FrequencySeries[channel] : VoltageSeries[channel];
}

QCPGraph *TChartWindow::TrendGraph(int channel, bool frequency) const
{
    const int s = TrendSeries(channel, frequency);
    return s < 0 ? nullptr : Series[s].Graph;
}

void TChartWindow::AppendToTrend(const TRunFrame &frame)
{
    const TFrameReadings &r = frame.Readings;
    // A zero-filled array of MaxSeries values. The loop fills whichever of Series or the array is
    // shorter.
    std::array<double, TrendHistory::MaxSeries> values{};
    for (std::size_t s = 0; s < Series.size() && s < values.size(); ++s) {
        const int c = Series[s].Channel;
        const ChannelReading &reading = r.Readings[c];
        const int method = r.Method[c];
        // NaN unless this frame has the channel enabled with a matching method. A frequency series
        // takes Frequency/1000 from a spectral AC reading, in kHz. A voltage series takes DcValue
        // or AcValue times 1000, in mV, so an AcValue of 0.0125 gives 12.5.
        double v = NaN;
        // The same arithmetic as the panels' texts, so that a point formats as its panel shows it.
        if (r.Enabled[c] && Series[s].Frequency && method == 1 && r.Spectral)
            v = reading.Frequency * 0.001;
        else if (r.Enabled[c] && !Series[s].Frequency && (method == 0 || method == 1))
            v = (method == 0 ? reading.DcValue : reading.AcValue) * 1000.0;
        // A channel with a sensor draws its value in the sensor's unit, as its panel shows it.
        if (const TChannelSensor *sensor = SensorOf(c); sensor && !Series[s].Frequency && !std::isnan(v))
            v = sensor->Value(v, method);
        values[s] = v;
    }
    // Seconds from Origin with millisecond resolution: 2500 ms is stored as 2.5. A frame without a
    // valid time is placed at 0 s.
    const double seconds = frame.Time.isValid() ? static_cast<double>(Origin.msecsTo(frame.Time)) / 1000.0 : 0.0;
    FTrend.Append(seconds, values.data());
}

void TChartWindow::RefreshTrend()
{
    // Drawn only on the trend tab of a visible window, while FrameArrived keeps appending to
    // FTrend meanwhile.
    if (!isVisible() || FTabs->currentIndex() != TrendTab)
        return;
    // While set, the range changes below are not taken for the operator's and do not stop
    // following.
    SettingRanges = true;
    if (TrendFollowing && !FTrend.Empty()) {
        const AxisRange range =
            FollowRange(TrendSpanFromIndex(SpanBox->currentIndex()), FTrend.Oldest(), FTrend.Newest());
        SetRange(FTrendPlot->xAxis, range.Lower, range.Upper);
    }
    const QCPRange x = FTrendPlot->xAxis->range();
    // One envelope column per pixel of the axis rect's width, at least one. The number of points
    // drawn therefore depends on the plot's width and not on the number of frames.
    const std::size_t columns = static_cast<std::size_t>(std::max(1, FTrendPlot->axisRect()->width()));
    // Index 0 collects the voltage values for yAxis and index 1 the frequency values for yAxis2.
    double low[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    double high[2] = {-low[0], -low[1]};
    QVector<QCPGraphData> points;
    // The columns are found once for the x range and shared by every series' envelope.
    FTrend.FindColumns(x.lower, x.upper, columns, TrendColumns);
    for (std::size_t s = 0; s < Series.size(); ++s) {
        QCPGraph *graph = Series[s].Graph;
        // Hidden graphs lose their data, so they cost nothing at replot.
        if (!graph->visible() || FTrend.Empty()) {
            graph->data()->clear();
            continue;
        }
        FTrend.Envelope(s, TrendColumns, EnvelopeKeys, EnvelopeValues);
        points.resize(static_cast<qsizetype>(EnvelopeKeys.size()));
        const int axis = Series[s].Frequency ? 1 : 0;
        for (std::size_t i = 0; i < EnvelopeKeys.size(); ++i) {
            const double v = EnvelopeValues[i];
            points[static_cast<qsizetype>(i)] = QCPGraphData(EnvelopeKeys[i], v);
            // Only points whose keys lie inside the x range count toward the value ranges.
            if (!std::isnan(v) && EnvelopeKeys[i] >= x.lower && EnvelopeKeys[i] <= x.upper) {
                low[axis] = std::min(low[axis], v);
                high[axis] = std::max(high[axis], v);
            }
        }
        // true tells the container that the keys are already in order.
        graph->data()->set(points, true);
    }
    // The value axes scale themselves only while following. A moved view keeps the operator's y
    // range.
    if (TrendFollowing) {
        SetPaddedRange(FTrendPlot->yAxis, low[0], high[0]);
        SetPaddedRange(FTrendPlot->yAxis2, low[1], high[1]);
    }
    SettingRanges = false;
    // A queued replot merges the redraws of one event-loop turn.
    FTrendPlot->replot(QCustomPlot::rpQueuedReplot);
    ShowTrendStatus();
}

void TChartWindow::TrendRangeChanged()
{
    if (SettingRanges)
        return;
    // The operator zoomed or panned: the view stays where it was put until "Следить".
    TrendFollowing = false;
    // From here on the trend stays where the operator put it until the button, a span change,
    // FollowNewest, a new run or Release turns following back on.
    FollowButton->setEnabled(true);
    HideCursor();
    RefreshTrend();
}

void TChartWindow::ShowTrendStatus()
{
    if (!TrendStatus)
        return;
    QString text = QStringLiteral("Кадров в тренде: %1 из %2").arg(FTrend.Size()).arg(FTrend.Capacity());
    if (FTrend.Size() >= 2) {
        // The mean time between stored frames. For example, 61 frames over 120 s give 2 s, and
        // with a capacity of 100000 frames the history holds about 55.6 hours.
        const double period = (FTrend.Newest() - FTrend.Oldest()) / static_cast<double>(FTrend.Size() - 1);
        if (period > 0.0)
            text += QStringLiteral(" · кадр ≈ %1 с, тренд вмещает ≈ %2 ч")
                        .arg(period, 0, 'f', 2)
                        .arg(period * static_cast<double>(FTrend.Capacity()) / 3600.0, 0, 'f', 1);
    }
    if (FTrend.Dropped() > 0)
        text += QStringLiteral(" · старейшие кадры уходят (ушло %1)").arg(FTrend.Dropped());
    // Memory reserved so far against the bound for this capacity and series count, in MiB of
    // 1048576 bytes.
    text += QStringLiteral(" · память %1 из %2 МБ")
                .arg(static_cast<double>(FTrend.ReservedBytes()) / 1048576.0, 0, 'f', 1)
                .arg(static_cast<double>(TrendHistory::BoundBytes(FTrend.Capacity(), FTrend.SeriesCount())) / 1048576.0,
                     0, 'f', 1);
    // Shown only once a plan has arrived and RunEnds has cleared Running.
    if (Plan && !Running)
        text += QStringLiteral(" · измерение остановлено");
    TrendStatus->setText(text);
}

void TChartWindow::ApplyFrequencyAxis()
{
    const bool on = FrequencyAxisBox->isChecked();
    FTrendPlot->yAxis2->setVisible(on);
    // A frequency curve needs both the check box and a channel that is not hidden.
    for (const SeriesSlot &slot : Series)
        if (slot.Frequency)
            slot.Graph->setVisible(on && ChannelShown(slot.Channel));
    RefreshTrend();
}

bool TChartWindow::ChannelShown(int channel) const
{
    // A set bit c means channel c is hidden. For example, HiddenChannels 0x0005 hides channel
    // indexes 0 and 2.
    return channel >= 0 && channel < MultimeterChannels && !(HiddenChannels & (1u << channel));
}

void TChartWindow::SetChannelShown(int channel, bool shown)
{
    if (channel < 0 || channel >= MultimeterChannels)
        return;
    if (shown)
        HiddenChannels &= ~(1u << channel);
    else
        HiddenChannels |= 1u << channel;
    // Refreshes the curves and the legend entry, and drops a cursor that may sit on a curve that
    // is now hidden.
    ShowChannelCurves(channel);
    HideCursor();
    RefreshTrend();
}

void TChartWindow::ShowChannelCurves(int channel)
{
    const bool shown = ChannelShown(channel);
    for (const SeriesSlot &slot : Series) {
        if (slot.Channel != channel)
            continue;
        // A voltage curve depends only on the channel's bit, while a frequency curve also needs
        // the axis box.
        slot.Graph->setVisible(shown && (!slot.Frequency || FrequencyAxisBox->isChecked()));
        // Only voltage curves have a legend item, so only they are greyed and struck out.
        if (QCPPlottableLegendItem *item = FTrendPlot->legend->itemWithPlottable(slot.Graph)) {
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
    // A click on a legend part that is not a plottable's item is ignored.
    if (!entry)
        return;
    // The click toggles the whole channel, and its frequency curve follows through
    // ShowChannelCurves.
    for (const SeriesSlot &slot : Series)
        if (slot.Graph == entry->plottable())
            SetChannelShown(slot.Channel, !ChannelShown(slot.Channel));
}

void TChartWindow::TrendMouseMove(QMouseEvent *event)
{
    // With a button held the operator is dragging, so the cursor is hidden and comes back on the
    // next plain move.
    if (event->buttons() != Qt::NoButton) {
        HideCursor();
        return;
    }
    CursorReadingAt(event->position());
}

QString TChartWindow::CursorReadingAt(const QPointF &pixel)
{
    // No frames yet, or the pointer is outside the axis rect: the cursor is hidden and the result
    // is empty.
    if (FTrend.Empty() || !FTrendPlot->axisRect()->rect().contains(pixel.toPoint())) {
        HideCursor();
        return {};
    }
    // The stored frame nearest in time to the pointer's x.
    const std::size_t i = FTrend.Nearest(FTrendPlot->xAxis->pixelToCoord(pixel.x()));
    // The curve nearest to the pointer at that frame.
    int best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    // Among the visible series that have a value at that frame, the one whose point lies fewest
    // pixels above or below the pointer wins. Each series is measured on its own axis.
    for (std::size_t s = 0; s < Series.size(); ++s) {
        if (!Series[s].Graph->visible())
            continue;
        const double v = FTrend.Value(s, i);
        if (std::isnan(v))
            continue;
        QCPAxis *axis = Series[s].Frequency ? FTrendPlot->yAxis2 : FTrendPlot->yAxis;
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
    const SeriesSlot &slot = Series[static_cast<std::size_t>(best)];
    const double t = FTrend.Time(i);
    const double v = FTrend.Value(static_cast<std::size_t>(best), i);
    // Kind 2 is frequency, 1 is a channel the plan marks with method 1, and 0 covers everything
    // else, including having no plan. The kind only chooses the precision.
    const int kind = slot.Frequency ? 2 : (Plan ? Plan->Method[slot.Channel] : 0) == 1 ? 1 : 0;
    const TChannelSensor *sensor = slot.Frequency ? nullptr : SensorOf(slot.Channel);
    // A sensor turns the channel's precision into its own.
    const int decimals = sensor ? sensor->Decimals(Decimals(kind, slot.Channel)) : Decimals(kind, slot.Channel);
    const QString text = ElapsedText(t) + QStringLiteral("\n") + ChannelName(slot.Channel) + QStringLiteral(": ")
        + Text(FormatFixed(v, decimals))
        + (sensor ? QStringLiteral(" ") + sensor->Unit
                  : slot.Frequency ? QStringLiteral(" кГц") : QStringLiteral(" мВ"));
    // A straight line through two points with the same x is vertical, and QCPItemStraightLine
    // extends it across the whole plot.
    CursorLine->point1->setCoords(t, 0.0);
    CursorLine->point2->setCoords(t, 1.0);
    CursorDot->position->setAxes(FTrendPlot->xAxis, slot.Frequency ? FTrendPlot->yAxis2 : FTrendPlot->yAxis);
    CursorDot->position->setCoords(t, v);
    CursorDot->setPen(QPen(ChannelColor(slot.Channel), 2));
    CursorText->setText(text);
    CursorText->setColor(ChannelColor(slot.Channel).darker(130));
    for (QCPAbstractItem *item : std::initializer_list<QCPAbstractItem *>{CursorLine, CursorDot, CursorText})
        item->setVisible(true);
    // Repaints only the cursor layer.
    FTrendPlot->layer(CursorLayer)->replot();
    // Returned as well as shown; empty whenever no cursor is drawn.
    return text;
}

void TChartWindow::HideCursor()
{
    // Already hidden, so there is no layer to repaint.
    if (!CursorText || !CursorText->visible())
        return;
    for (QCPAbstractItem *item : std::initializer_list<QCPAbstractItem *>{CursorLine, CursorDot, CursorText})
        item->setVisible(false);
    FTrendPlot->layer(CursorLayer)->replot();
}

// ---- Waveform and spectrum ----

int TChartWindow::SignalChannel() const
{
    // -1 means no signal is wanted: the window is hidden or the trend tab is showing. ChartSwitch
    // passes this value to RequestSignal.
    return isVisible() && FTabs->currentIndex() != TrendTab ? FSignalChannel : -1;
}

void TChartWindow::SetSignalChannel(int channel)
{
    // Any number is clamped to a valid channel, so an out-of-range saved setting still selects
    // one.
    channel = std::clamp(channel, 0, MultimeterChannels - 1);
    for (QComboBox *box : {WaveformChannelBox, SpectrumChannelBox}) {
        // Both boxes always show the same channel, and their signals are blocked while they are
        // set here.
        const QSignalBlocker blocker(box);
        box->setCurrentIndex(channel);
    }
    // Only a real change drops the old signal and refits both views. Choosing the same channel
    // again keeps the zoom.
    if (channel != FSignalChannel) {
        FSignalChannel = channel;
        LastSignal.reset();
        WaveformFitted = true;
        SpectrumFitted = true;
    }
    TellSignalChannel();
    ShowSignal();
}

void TChartWindow::TellSignalChannel()
{
    const int channel = SignalChannel();
    // Emits only when the value changes, so the many callers after show, hide, tab and channel
    // changes produce one signal per change.
    if (channel == ToldSignalChannel)
        return;
    ToldSignalChannel = channel;
    Q_EMIT SignalChannelChanged(channel);
}

void TChartWindow::ShowSignal()
{
    if (!isVisible())
        return;
    // Nothing is drawn on the trend tab.
    if (FTabs->currentIndex() == WaveformTab)
        ShowWaveform();
    else if (FTabs->currentIndex() == SpectrumTab)
        ShowSpectrum();
}

const TChannelSensor *TChartWindow::SensorOf(int channel) const
{
    // Null without a plan, for a channel out of range, or when the plan has no sensor on that
    // channel.
    if (!Plan || channel < 0 || channel >= MultimeterChannels || !Plan->Sensors[channel].Present)
        return nullptr;
    return &Plan->Sensors[channel];
}

int TChartWindow::Decimals(int kind, int channel) const
{
    // Without a plan or with bad arguments, the default precision is used. Otherwise the precision
    // follows the channel's range in the plan, capped at MaxValuePrecision.
    if (!Plan || kind < 0 || kind > 2 || channel < 0 || channel >= MultimeterChannels)
        return DefaultValuePrecision;
    return std::min<int>(ReadingDecimals(Plan->Precisions, SettingsKeys::PrecisionKind(kind), Plan->Range[channel]),
                         MaxValuePrecision);
}

void TChartWindow::ShowWaveform()
{
    const QString name = ChannelName(FSignalChannel);
    FWaveformGraph->setPen(QPen(ChannelColor(FSignalChannel), CurveWidth));
    // No signal yet, or an empty one: the plot is cleared and the status says the samples arrive
    // with each frame while this tab is open.
    if (!LastSignal || LastSignal->Samples.empty()) {
        FWaveformGraph->data()->clear();
        WaveformStatus->setText(name + QStringLiteral(": отсчётов пока нет — они приходят с каждым кадром измерения, "
                                                      "пока открыта эта вкладка"));
        FWaveformPlot->replot(QCustomPlot::rpQueuedReplot);
        return;
    }
    const TFrameSignal &s = *LastSignal;
    const std::size_t n = s.Samples.size();
    // Fitting sets x from 0 to the last sample's time, at least 1e-3 ms so a single sample still
    // has a width, and y to the samples' min..max in mV with margins. At least one sample exists
    // here.
    if (WaveformFitted) {
        SettingRanges = true;
        const auto [low, high] = std::minmax_element(s.Samples.begin(), s.Samples.end());
        SetRange(FWaveformPlot->xAxis, 0.0, std::max(SampleTimeMs(n - 1, s.SampleRate), 1e-3));
        SetPaddedRange(FWaveformPlot->yAxis, *low * 1000.0, *high * 1000.0);
        SettingRanges = false;
    }
    // The plot gets what its pixels can show of the range in view, never the million samples.
    const QCPRange x = FWaveformPlot->xAxis->range();
    // Sample i sits at i times one sample's time in ms. UniformEnvelope picks into Picked the
    // indices to draw in each pixel column of the x range.
    UniformEnvelope(s.Samples.data(), n, 0.0, SampleTimeMs(1, s.SampleRate), x.lower, x.upper,
                    static_cast<std::size_t>(std::max(1, FWaveformPlot->axisRect()->width())), false, Picked);
    QVector<QCPGraphData> points(static_cast<qsizetype>(Picked.size()));
    for (std::size_t i = 0; i < Picked.size(); ++i)
        points[static_cast<qsizetype>(i)] =
            QCPGraphData(SampleTimeMs(Picked[i], s.SampleRate), s.Samples[Picked[i]] * 1000.0);
    FWaveformGraph->data()->set(points, true);
    // Reduced to columns the curve is a solid band, which smoothing only makes slow to fill.
    FWaveformGraph->setAntialiased(Picked.size() == n);
    // %5 is the frame's length, the time of n samples at the frame's rate.
    WaveformStatus->setText(QStringLiteral("%1 · кадр %2 · %3 отсчётов по %4 Гц, %5 мс")
                                .arg(name)
                                .arg(LastSignalFrame)
                                .arg(n)
                                .arg(s.SampleRate, 0, 'f', 1)
                                .arg(SampleTimeMs(n, s.SampleRate), 0, 'f', 1));
    FWaveformPlot->replot(QCustomPlot::rpQueuedReplot);
}

void TChartWindow::ApplySpectrumScales()
{
    const bool decibels = AmplitudeScaleBox->currentIndex() == 1;
    const bool logarithmic = FrequencyScaleBox->currentIndex() == 1;
    FSpectrumPlot->yAxis->setLabel(decibels ? QStringLiteral("Амплитуда, дБ отн. 1 мВ")
                                           : QStringLiteral("Амплитуда, мВ"));
    FSpectrumPlot->xAxis->setScaleType(logarithmic ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    // A logarithmic axis gets a logarithmic ticker, and a linear axis gets the plain one back.
    if (logarithmic)
        FSpectrumPlot->xAxis->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
    else
        FSpectrumPlot->xAxis->setTicker(QSharedPointer<QCPAxisTicker>::create());
    // Ranges from one scale mean nothing on the other, so the view is refitted.
    SpectrumFitted = true;
    ShowSpectrum();
}

void TChartWindow::ShowSpectrum()
{
    // Unlike ShowWaveform, this returns early for a hidden window, because the peak label's
    // placement needs the plot's geometry.
    if (!isVisible())
        return;
    const QString name = ChannelName(FSignalChannel);
    FSpectrumGraph->setPen(QPen(ChannelColor(FSignalChannel), CurveWidth));
    const auto hidePeak = [this] {
        PeakDot->setVisible(false);
        PeakText->setVisible(false);
        PeakText->setText(QString());
    };
    // A signal without amplitudes comes from a run whose method is not "fft". No signal at all
    // means none has arrived yet for this channel.
    if (!LastSignal || LastSignal->Amplitude.empty()) {
        FSpectrumGraph->data()->clear();
        hidePeak();
        SpectrumStatus->setText(
            LastSignal ? name + QStringLiteral(": спектр есть только при методе расчёта «fft»")
                       : name + QStringLiteral(": спектра пока нет — он приходит с каждым кадром измерения, "
                                               "пока открыта эта вкладка"));
        FSpectrumPlot->replot(QCustomPlot::rpQueuedReplot);
        return;
    }
    const TFrameSignal &s = *LastSignal;
    const bool decibels = AmplitudeScaleBox->currentIndex() == 1;
    const bool logarithmic = FrequencyScaleBox->currentIndex() == 1;
    // Coefs[0] of the run window is used as its coherent gain. It scales every amplitude drawn and
    // is shown in the status line.
    const double gain = RunWindow().Coefs[0];
    // Both scales grow with the magnitude, so the extremes of a column are those of the amplitudes.
    const auto level = [&](double amplitude) {
        const double mv = DisplayAmplitudeMv(amplitude, gain);
        return decibels ? DecibelsOfMv(mv) : mv;
    };
    const std::size_t bins = s.Amplitude.size();
    // The peak is found on the raw bins, so the mV or dB choice does not change which bin is the
    // peak.
    const SpectrumPeak peak = FindSpectrumPeak(s.Amplitude.data(), bins, RunWindow().PeakHalfWidth, s.SampleRate);
    if (SpectrumFitted) {
        // A logarithmic axis has no place for 0 Hz.
        const std::size_t first = logarithmic ? 1 : 0;
        double low = std::numeric_limits<double>::infinity();
        // Amplitudes are taken as magnitudes, so the largest never falls below zero.
        double high = 0.0;
        for (std::size_t k = first; k < bins; ++k) {
            const double a = std::fabs(s.Amplitude[k]);
            low = std::min(low, a);
            high = std::max(high, a);
        }
        SettingRanges = true;
        // The top bin's frequency. For example, 513 bins 19.53125 Hz apart reach 10000 Hz. The
        // axis is at least two bins wide and starts at the first bin on a logarithmic scale.
        const double top = static_cast<double>(bins - 1) * s.BinWidth;
        SetRange(FSpectrumPlot->xAxis, logarithmic ? s.BinWidth : 0.0, std::max(top, 2.0 * s.BinWidth));
        // Room above the peak for its label; a dB scale shows 160 dB below the top at most.
        if (decibels)
            SetPaddedRange(FSpectrumPlot->yAxis, std::max(level(low), level(high) - 160.0), level(high), 0.2);
        else
            SetPaddedRange(FSpectrumPlot->yAxis, 0.0, level(high), 0.25);
        // In dB the bottom is the lowest level, but no more than 160 dB below the top. In mV the
        // bottom is 0.
        SettingRanges = false;
    }
    const QCPRange x = FSpectrumPlot->xAxis->range();
    UniformEnvelope(s.Amplitude.data(), bins, 0.0, s.BinWidth, x.lower, x.upper,
                    static_cast<std::size_t>(std::max(1, FSpectrumPlot->axisRect()->width())), logarithmic, Picked);
    QVector<QCPGraphData> points(static_cast<qsizetype>(Picked.size()));
    for (std::size_t i = 0; i < Picked.size(); ++i)
        points[static_cast<qsizetype>(i)] =
            QCPGraphData(static_cast<double>(Picked[i]) * s.BinWidth, level(s.Amplitude[Picked[i]]));
    FSpectrumGraph->data()->set(points, true);
    FSpectrumGraph->setAntialiased(Picked.size() == bins);

    // A negative Bin means FindSpectrumPeak found no peak, and the label is hidden.
    if (peak.Bin >= 0) {
        PeakDot->position->setCoords(peak.Frequency, level(peak.Amplitude));
        // The label reads as the channel's panel: its frequency and its AC value (RMS, or the
        // amplitude under "amp"), both computed from the bins around the peak as the estimate is.
        const bool rms = !Plan || Plan->AmplitudeType == QLatin1String("rms");
        // The RMS comes from the peak's power divided by the window's power gain. Under "amp" it
        // is multiplied by √2, so 10 mV RMS is shown as 14.14 mV. A missing plan counts as RMS.
        const double ac = std::sqrt(peak.Power / PowerGain(RunWindow())) * (rms ? 1.0 : std::sqrt(2.0));
        PeakText->setText(Text(KilohertzText(peak.Frequency, Decimals(2, FSignalChannel))) + QStringLiteral(" кГц\n")
                          + Text(MillivoltsText(ac, Decimals(1, FSignalChannel)))
                          + (rms ? QStringLiteral(" мВ СКЗ") : QStringLiteral(" мВ амплитуда")));
        // Beside the peak where it stands near an edge of the plot, above it elsewhere.
        const double at = (x.contains(peak.Frequency) ? FSpectrumPlot->xAxis->coordToPixel(peak.Frequency)
                                                      : FSpectrumPlot->axisRect()->center().x())
                - FSpectrumPlot->axisRect()->left();
        // at is the peak's pixel offset from the axis rect's left edge, or the rect's middle when
        // the peak is out of view.
        const double width = std::max(1, FSpectrumPlot->axisRect()->width());
        // Inside the left or right quarter the label moves beside the dot. For example, at 100 px
        // of 800 it sits to the dot's right.
        if (at < 0.25 * width) {
            PeakText->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
            PeakText->position->setCoords(8.0, -6.0);
        } else if (at > 0.75 * width) {
            PeakText->setPositionAlignment(Qt::AlignRight | Qt::AlignBottom);
            PeakText->position->setCoords(-8.0, -6.0);
        } else {
            PeakText->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
            PeakText->position->setCoords(0.0, -10.0);
        }
        PeakDot->setVisible(true);
        PeakText->setVisible(true);
    } else {
        hidePeak();
    }
    // The status shows the channel, the frame, the number of lines, the spacing in Hz and the
    // window gain used.
    SpectrumStatus->setText(QStringLiteral("%1 · кадр %2 · %3 линий через %4 Гц · окно — пятичленная косинусная сумма, "
                                           "амплитуды поделены на его когерентное усиление %5")
                                .arg(name)
                                .arg(LastSignalFrame)
                                .arg(bins)
                                .arg(s.BinWidth, 0, 'g', 6)
                                .arg(gain, 0, 'f', 4));
    FSpectrumPlot->replot(QCustomPlot::rpQueuedReplot);
}

QString TChartWindow::PeakLabel() const
{
    // Empty while no peak label is shown.
    return PeakText && PeakText->visible() ? PeakText->text() : QString();
}

void TChartWindow::FollowNewest()
{
    // Does what the current tab's follow or fit button does.
    switch (FTabs->currentIndex()) {
    case TrendTab:
        TrendFollowing = true;
        FollowButton->setEnabled(false);
        RefreshTrend();
        break;
    case WaveformTab:
        WaveformFitted = true;
        ShowWaveform();
        break;
    default:
        SpectrumFitted = true;
        ShowSpectrum();
        break;
    }
}

// ---- Saving ----

bool TChartWindow::SavePlot(QCustomPlot *plot, const QString &path)
{
    // A ".pdf" name in any case is saved as PDF, and any other name as PNG. The result is the
    // plot's own success flag.
    if (path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return plot->savePdf(path);
    return plot->savePng(path);
}

void TChartWindow::AskAndSave(QCustomPlot *plot, const QString &name)
{
    // A static folder, shared by every plot and window for the life of the process. It starts at
    // the home folder until a file is saved.
    static QString folder;
    const QString start = QFileInfo(folder).isDir() ? folder : QDir::homePath();
    const QString png = QStringLiteral("Рисунок PNG (*.png)");
    const QString pdf = QStringLiteral("Документ PDF (*.pdf)");
    QFileDialog dialog(this, QStringLiteral("Сохранить рисунок"), start);
    dialog.setObjectName(QStringLiteral("ChartSaveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The non-native dialog lets the labels set below take effect.
    dialog.setOptions(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters({png, pdf});
    // The suggested name is the plot's name, a timestamp and ".png".
    dialog.selectFile(name + QDateTime::currentDateTime().toString(QStringLiteral("_yyyy-MM-dd_HH-mm-ss"))
                      + QStringLiteral(".png"));
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Папка:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Файл:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Тип:"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Сохранить"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
    // The default suffix follows the chosen filter, so a name typed without an extension gets the
    // matching one.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, pdf](const QString &filter) {
        dialog.setDefaultSuffix(filter == pdf ? QStringLiteral("pdf") : QStringLiteral("png"));
    });
    dialog.setDefaultSuffix(QStringLiteral("png"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    // The folder is remembered even when the save then fails.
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
    // Each index is saved as it is, and ApplySettings clamps them when they are read back.
    s.Tab = FTabs->currentIndex();
    s.TrendSpan = SpanBox->currentIndex();
    s.FrequencyAxis = FrequencyAxisBox->isChecked();
    s.HiddenChannels = HiddenChannels;
    s.SignalChannel = FSignalChannel;
    s.Decibels = AmplitudeScaleBox->currentIndex() == 1;
    s.LogFrequency = FrequencyScaleBox->currentIndex() == 1;
    return s;
}

void TChartWindow::ApplySettings(const ChartSettings &s)
{
    // An empty geometry means none was saved, and the window keeps its built-in size.
    if (!s.Geometry.isEmpty()) {
        // A place on no screen (a monitor unplugged since) keeps the size and leaves the place to
        // the window system.
        bool onScreen = false;
        for (const QScreen *screen : QGuiApplication::screens()) {
            const QRect common = screen->availableGeometry().intersected(s.Geometry);
            // The place counts as on screen when at least one screen's available area overlaps it
            // by 100×60 pixels or more.
            onScreen = onScreen || (common.width() >= 100 && common.height() >= 60);
        }
        if (onScreen)
            setGeometry(s.Geometry);
        else
            resize(s.Geometry.size());
    }
    // Only the low 16 bits are kept, one per channel.
    HiddenChannels = s.HiddenChannels & 0xFFFFu;
    for (int c = 0; c < MultimeterChannels; ++c)
        ShowChannelCurves(c);
    // Clamped, so a setting from a longer list still picks an existing item.
    SpanBox->setCurrentIndex(std::clamp(s.TrendSpan, 0, TrendSpanCount - 1));
    FrequencyAxisBox->setChecked(s.FrequencyAxis);
    AmplitudeScaleBox->setCurrentIndex(s.Decibels ? 1 : 0);
    FrequencyScaleBox->setCurrentIndex(s.LogFrequency ? 1 : 0);
    FTabs->setCurrentIndex(std::clamp(s.Tab, 0, ChartSettings::TabCount - 1));
    // Set last, so the channel is told for the restored tab and both boxes show it.
    SetSignalChannel(s.SignalChannel);
}

void TChartWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Restored from the task bar: nothing was released.
    if (event->spontaneous())
        return;
    // ChartSwitch reacts by checking the item and hooking up the frames. TellSignalChannel then
    // asks for the chosen channel's signal if a signal tab is showing.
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
    // Data is released before the channel is told. SignalChannel then returns -1 for the hidden
    // window, and the worker stops sending its signal.
    Release();
    TellSignalChannel();
    // ChartSwitch unchecks the item, hooks the frames up again and saves the settings.
    Q_EMIT VisibilityChanged(false);
}

bool TChartWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Leave is the one event the cursor needs from outside QCustomPlot's own signals.
    if (watched == FTrendPlot && event->type() == QEvent::Leave)
        HideCursor();
    return QWidget::eventFilter(watched, event);
}

void TChartWindow::Release()
{
    // Closed, the window holds no frame: the trend starts again when it is opened.
    HideCursor();
    // The reset keeps the series layout and drops their frames, so a reopened window starts an
    // empty trend with the same curves.
    FTrend.Reset(Series.size());
    for (const SeriesSlot &slot : Series)
        slot.Graph->data()->clear();
    LastSignal.reset();
    FWaveformGraph->data()->clear();
    FSpectrumGraph->data()->clear();
    PeakDot->setVisible(false);
    PeakText->setVisible(false);
    // Flags go back to their defaults, so a reopened window follows and fits from its first frame.
    TrendFollowing = true;
    FollowButton->setEnabled(false);
    WaveformFitted = true;
    SpectrumFitted = true;
}
