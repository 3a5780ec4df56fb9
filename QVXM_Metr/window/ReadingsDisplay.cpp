#include "ReadingsDisplay.h"

#include "QVXMAdcChannelPanel.h"
#include "ModuleFacts.h"
#include "ReadingFormat.h"
#include "ValueTables.h"

#include <QLabel>
#include <QLineEdit>

namespace {

const QColor ValueColor(0, 255, 0);

// Only what changes is set: every change repaints the field, and a frame changes little more
// than the digits.
void ShowValue(QLineEdit *field, const QString &text)
{
    field->setEnabled(true);
    QPalette palette = field->palette();
    bool recolour = false;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        if (palette.color(group, QPalette::Text) != ValueColor) {
            palette.setColor(group, QPalette::Text, ValueColor);
            recolour = true;
        }
    }
    if (recolour)
        field->setPalette(palette);
    field->setText(text);
}

const QString VoltageCaption = QStringLiteral("Напряжение, мВ");

// "Сила, кН" as wide as the label allows: the name gives way, the unit never does.
QString SensorCaption(const TChannelSensor &sensor, const QLabel *label)
{
    const QString full = sensor.Caption();
    const QFontMetrics metrics(label->font());
    const int room = label->width();
    if (sensor.Name.isEmpty() || metrics.horizontalAdvance(full) <= room)
        return full;
    const QString tail = QStringLiteral(", ") + sensor.Unit;
    const QString name = metrics.elidedText(sensor.Name, Qt::ElideRight, room - metrics.horizontalAdvance(tail));
    return name.isEmpty() || name == QStringLiteral("…") ? sensor.Unit : name + tail;
}

} // namespace

void ReadingsDisplay::RunBegins(const TRunPlan &runPlan)
{
    Plan = runPlan;
    for (int c = 0; c < MultimeterChannels; ++c) {
        const TChannelSensor &sensor = Plan.Sensors[c];
        QLabel *label = Panels[c]->Value1LabLMDLabel;
        Captions[c] = sensor.Present ? SensorCaption(sensor, label) : VoltageCaption;
        // The whole name when the caption had to shorten it.
        label->setToolTip(sensor.Present && Captions[c] != sensor.Caption() ? sensor.Caption() : QString());
    }
}

void ReadingsDisplay::FrameArrived(const TRunFrame &frame)
{
    const TFrameReadings &readings = frame.Readings;
    const bool spectral = Plan.CalcMethod == QLatin1String("fft");
    const QString noValue = QString::fromLatin1(NoValueText);
    for (int c = 0; c < MultimeterChannels; ++c) {
        TQvxmAdcChannelFrame *panel = Panels[c];
        const int method = Plan.Method[c];
        if (method != 0 && method != 1)
            continue;
        if (!Plan.Enabled[c]) {
            panel->Value1LMDEdit->setText(noValue);
            panel->Value1LabLMDLabel->clear();
            panel->Value2LMDEdit->setText(noValue);
            panel->Value2LabLMDLabel->clear();
            panel->Value1LMDEdit->setToolTip(QString());
            continue;
        }
        const int range = Plan.Range[c];
        const ChannelReading &reading = readings.Readings[c];
        const double volts = method == 0 ? reading.DcValue : reading.AcValue;
        const int decimals = ReadingDecimals(Plan.Precisions, SettingsKeys::PrecisionKind(method), range);
        const TChannelSensor &sensor = Plan.Sensors[c];
        ShowValue(panel->Value1LMDEdit, sensor.Present ? SensorValueText(sensor, volts, method, decimals)
                                                       : ShownVoltage(reading, method, range, Plan.Precisions));
        panel->Value1LabLMDLabel->setText(Captions[c]);
        panel->Value1LMDEdit->setToolTip(
            QString::fromStdString(VoltageHintText(volts, readings.DisplayScale, decimals)));
        if (method == 1 && spectral) {
            ShowValue(panel->Value2LMDEdit, ShownFrequency(reading, range, Plan.Precisions));
            panel->Value2LabLMDLabel->setText(QStringLiteral("Частота, кГц"));
        } else {
            panel->Value2LMDEdit->setEnabled(false);
            panel->Value2LMDEdit->setText(noValue);
            panel->Value2LabLMDLabel->clear();
        }
        // A range outside the table is shown as the first one.
        panel->ShowOverload(readings.Overload[c], ValueTables::InputRanges[range == 1 ? 1 : 0]);
    }
}
