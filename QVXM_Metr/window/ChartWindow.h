#pragma once

// "Графики": a second window beside the main one, a receiver of the run's frames on the GUI
// thread. Three views in tabs: the trend of every enabled channel's value against the time since
// the run began, the last frame's samples of one chosen channel, and that channel's amplitude
// spectrum with its peak marked. Closed, it does nothing with a frame, keeps no history and asks
// for no signal; the main window makes it only when the operator first opens it.

#include "ChartAxes.h"
#include "ChartSettings.h"
#include "FrameReceiver.h"
#include "TrendHistory.h"

#include <QColor>
#include <QDateTime>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QCPAbstractLegendItem;
class QCPGraph;
class QCPItemStraightLine;
class QCPItemText;
class QCPItemTracer;
class QCPLegend;
class QCPRange;
class QCustomPlot;
class QLabel;
class QMouseEvent;
class QPushButton;
class QTabWidget;

class TChartWindow : public QWidget, public TFrameReceiver {
    Q_OBJECT

public:
    enum Tab { TrendTab = 0, WaveformTab = 1, SpectrumTab = 2 };

    explicit TChartWindow(QWidget *parent = nullptr);
    ~TChartWindow() override;

    // The receiver's steps, on the GUI thread. The plan is kept even while the window is closed,
    // so that a window opened during the run counts time from the run's start.
    void RunBegins(const TRunPlan &plan) override;
    void FrameArrived(const TRunFrame &frame) override;
    void RunEnds(const TRunEnd &end) override;

    // The channel whose samples and spectrum the window wants with each frame, -1 for none: none
    // while it is closed or shows the trend. SignalChannelChanged tells every change.
    int SignalChannel() const;
    bool WantsSignal() const { return SignalChannel() >= 0; }

    // Geometry and choices, as the settings file keeps them.
    ChartSettings Settings() const;
    void ApplySettings(const ChartSettings &settings);

    // The choices as the controls make them.
    void SetSignalChannel(int channel);
    void SetChannelShown(int channel, bool shown);
    bool ChannelShown(int channel) const;
    // Back to following the newest frame (trend) or to the whole frame (waveform, spectrum).
    void FollowNewest();

    // What the views hold.
    const TrendHistory &Trend() const { return FTrend; }
    // Series of a channel's voltage or frequency in Trend(), -1 when the run has none.
    int TrendSeries(int channel, bool frequency) const;
    bool Following() const { return TrendFollowing; }
    QCustomPlot *TrendPlot() const { return FTrendPlot; }
    QCustomPlot *WaveformPlot() const { return FWaveformPlot; }
    QCustomPlot *SpectrumPlot() const { return FSpectrumPlot; }
    // The graph of a channel's voltage (frequency) on the trend; null when the run has none.
    QCPGraph *TrendGraph(int channel, bool frequency) const;
    QCPGraph *WaveformGraph() const { return FWaveformGraph; }
    QCPGraph *SpectrumGraph() const { return FSpectrumGraph; }
    // The spectrum's peak label as shown ("0.0500 кГц\n7.0711 мВ СКЗ"), empty when none is marked.
    QString PeakLabel() const;
    // The trend cursor's reading at a point of the trend plot, as it would show it there.
    QString CursorReadingAt(const QPointF &pixel);
    QTabWidget *Tabs() const { return FTabs; }

    // The curve colour of each channel, the same in every run.
    static QColor ChannelColor(int channel);

    // Saves a view's picture: PNG, or PDF for a name ending in ".pdf". False when it cannot.
    static bool SavePlot(QCustomPlot *plot, const QString &path);

Q_SIGNALS:
    void VisibilityChanged(bool shown);
    void SignalChannelChanged(int channel);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct SeriesSlot {
        int Channel = -1;
        bool Frequency = false;
        QCPGraph *Graph = nullptr;
    };

    void BuildTrendTab();
    void BuildWaveformTab();
    void BuildSpectrumTab();
    QCustomPlot *MakePlot(QWidget *parent);
    void ConnectSaving(QCustomPlot *plot, QPushButton *button, const QString &name);
    void AskAndSave(QCustomPlot *plot, const QString &name);

    // The trend's series for the run: from the plan, or from a frame when no plan was told.
    // The sensor the run describes on a channel, or null when the channel reads in mV.
    const TChannelSensor *SensorOf(int channel) const;
    void LayOutSeries(const std::array<bool, MultimeterChannels> &enabled,
                      const std::array<int, MultimeterChannels> &method, bool spectral);
    void AppendToTrend(const TRunFrame &frame);
    void RefreshTrend();
    void TrendRangeChanged();
    void TrendMouseMove(QMouseEvent *event);
    // A channel's curves shown or hidden as its bit in HiddenChannels says, without a redraw.
    void ShowChannelCurves(int channel);
    void TrendLegendClick(QCPLegend *legend, QCPAbstractLegendItem *item, QMouseEvent *event);
    void HideCursor();
    void ShowTrendStatus();
    void ApplyFrequencyAxis();

    void ShowSignal();
    void ShowWaveform();
    void ShowSpectrum();
    void ApplySpectrumScales();

    // Decimal places of a kind (0 DC, 1 AC, 2 frequency) for a channel, as its panel shows it.
    int Decimals(int kind, int channel) const;
    void TellSignalChannel();
    void Release();

    QTabWidget *FTabs = nullptr;

    // Trend.
    QCustomPlot *FTrendPlot = nullptr;
    QComboBox *SpanBox = nullptr;
    QCheckBox *FrequencyAxisBox = nullptr;
    QPushButton *FollowButton = nullptr;
    QLabel *TrendStatus = nullptr;
    QCPItemStraightLine *CursorLine = nullptr;
    QCPItemTracer *CursorDot = nullptr;
    QCPItemText *CursorText = nullptr;
    TrendHistory FTrend;
    std::vector<SeriesSlot> Series;
    std::array<int, MultimeterChannels> VoltageSeries{};
    std::array<int, MultimeterChannels> FrequencySeries{};
    bool SeriesLaidOut = false;
    bool TrendFollowing = true;
    bool SettingRanges = false; // ranges set here, not by the operator's mouse
    std::uint32_t HiddenChannels = 0;
    TrendHistory::Columns TrendColumns;
    std::vector<double> EnvelopeKeys;
    std::vector<double> EnvelopeValues;

    // Waveform and spectrum.
    QCustomPlot *FWaveformPlot = nullptr;
    QCustomPlot *FSpectrumPlot = nullptr;
    QCPGraph *FWaveformGraph = nullptr;
    QCPGraph *FSpectrumGraph = nullptr;
    QComboBox *WaveformChannelBox = nullptr;
    QComboBox *SpectrumChannelBox = nullptr;
    QComboBox *AmplitudeScaleBox = nullptr;
    QComboBox *FrequencyScaleBox = nullptr;
    QLabel *WaveformStatus = nullptr;
    QLabel *SpectrumStatus = nullptr;
    QCPItemTracer *PeakDot = nullptr;
    QCPItemText *PeakText = nullptr;
    bool WaveformFitted = true;
    bool SpectrumFitted = true;
    int FSignalChannel = 1;
    int ToldSignalChannel = -1;
    std::shared_ptr<const TFrameSignal> LastSignal;
    std::vector<std::size_t> Picked; // the samples or bins the plot gets
    std::uint64_t LastSignalFrame = 0;

    // The run.
    std::optional<TRunPlan> Plan;
    QDateTime Origin; // time zero of the trend
    bool Running = false;
};
