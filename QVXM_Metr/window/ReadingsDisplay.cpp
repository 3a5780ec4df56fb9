/*
 * Fills the window's channel panels from a run's frames. RunBegins keeps a copy of the run plan
 * and builds each channel's first caption once, fitted to its label. FrameArrived reads only that
 * stored plan and those captions, so RunBegins must come first for the same run. For each channel,
 * the plan's method picks the DC or AC reading. The decimals come from the plan's precision table,
 * indexed by method and then by range.
 */
#include "ReadingsDisplay.h"

#include "QVXMAdcChannelPanel.h"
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
    // All three palette groups are checked, so a field that was disabled or sits in an inactive
    // window also shows green text once enabled.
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
    // A sensor without a name is returned whole even when too wide, since only the name may be
    // shortened.
    if (sensor.Name.isEmpty() || metrics.horizontalAdvance(full) <= room)
        return full;
    const QString tail = QStringLiteral(", ") + sensor.Unit;
    // The name gets the label width less the width of ", unit"; for example, a 120 px label and a
    // 35 px tail leave 85 px for the name.
    const QString name = metrics.elidedText(sensor.Name, Qt::ElideRight, room - metrics.horizontalAdvance(tail));
    // When eliding leaves nothing or only the ellipsis, the caption falls back to the bare unit.
    return name.isEmpty() || name == QStringLiteral("…") ? sensor.Unit : name + tail;
}

} // namespace

void ReadingsDisplay::RunBegins(const TRunPlan &runPlan)
{
    plan = runPlan;
    for (int c = 0; c < MultimeterChannels; ++c) {
        const TChannelSensor &sensor = plan.Sensors[c];
        QLabel *label = panels[c]->Value1LabLMDLabel;
        // A channel without a sensor in the plan is captioned in millivolts.
        captions[c] = sensor.Present ? SensorCaption(sensor, label) : VoltageCaption;
        // The whole name when the caption had to shorten it.
        label->setToolTip(sensor.Present && captions[c] != sensor.Caption() ? sensor.Caption() : QString());
    }
}

void ReadingsDisplay::FrameArrived(const TRunFrame &frame)
{
    const TFrameReadings &readings = frame.Readings;
    // Only the exact lowercase method name "fft" gives a frequency in the second field.
    const bool spectral = plan.CalcMethod == QLatin1String("fft");
    const QString noValue = QString::fromLatin1(NoValueText);
    for (int c = 0; c < MultimeterChannels; ++c) {
        TQvxmAdcChannelFrame *panel = panels[c];
        const int method = plan.Method[c];
        // A channel with any other method is skipped, and its fields keep whatever they last
        // showed.
        if (method != 0 && method != 1)
            continue;
        if (!plan.Enabled[c]) {
            panel->Value1LMDEdit->setText(noValue);
            panel->Value1LabLMDLabel->clear();
            panel->Value2LMDEdit->setText(noValue);
            panel->Value2LabLMDLabel->clear();
            panel->Value1LMDEdit->setToolTip(QString());
            continue;
        }
        // A range outside the table formats like the first one.
        const int range = plan.Range[c] == 1 ? 1 : 0;
        const ChannelReading &reading = readings.Readings[c];
        const double volts = method == 0 ? reading.DcValue : reading.AcValue;
        // Rows 0 and 1 of the precision table serve the DC and AC value; row 2 serves the
        // frequency.
        const int decimals = plan.Precisions[std::size_t(method)][std::size_t(range)];
        const TChannelSensor &sensor = plan.Sensors[c];
        ShowValue(panel->Value1LMDEdit,
                  sensor.Present ? SensorValueText(sensor, volts, method, decimals)
                                 : QString::fromStdString(MillivoltsText(volts, decimals)));
        panel->Value1LabLMDLabel->setText(captions[c]);
        panel->Value1LMDEdit->setToolTip(
            QString::fromStdString(VoltageHintText(volts, readings.DisplayScale, decimals)));
        if (method == 1 && spectral) {
            ShowValue(panel->Value2LMDEdit,
                      QString::fromStdString(KilohertzText(reading.Frequency, plan.Precisions[2][std::size_t(range)])));
            panel->Value2LabLMDLabel->setText(QStringLiteral("Частота, кГц"));
        } else {
            // The second field is disabled as well as blanked, unlike the first field of a
            // disabled channel.
            panel->Value2LMDEdit->setEnabled(false);
            panel->Value2LMDEdit->setText(noValue);
            panel->Value2LabLMDLabel->clear();
        }
        // The overload flag is shown against the input range picked by the same clamped index as
        // the decimals.
        panel->ShowOverload(readings.Overload[c], ValueTables::InputRanges[std::size_t(range)]);
    }
}
