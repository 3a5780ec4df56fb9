// A run of the demo module with a sensor on two channels, described through the dialog as the
// operator does: the panels read in the units with the units in their captions and the mV in the
// hints, the recording carries the same values in columns of their own after the mV columns,
// the settings file keeps the sensors, and qvxm_meter run on that file gives the same units in
// CSV and JSON lines.
#include "MeterRun.h"
#include "ChartWindow.h"
#include "MultimeterWindowSupport.h"
#include "QCustomPlotHeader.h"
#include "ReadingFormat.h"
#include "RecordingReceiver.h"
#include "RecordingSwitch.h"
#include "SensorDescriptions.h"
#include "SensorsDialog.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace mmtest;

using metertest::Result;
using metertest::RunMeter;

namespace {

// Channel 1 (DC, 5.35 mV in the demo): a load cell from its sheet, 2 mV/V at 10 kN on 350 Ω.
constexpr double Sensitivity = 2.0;
constexpr double RatedLoad = 10.0;
constexpr double Resistance = 350.0;
// Channel 3 (DC, -12.32 mV): a pressure transducer through two points, 0 bar at 0 mV and
// 250 bar at -10 mV: a negative span, 25 bar per mV less.
constexpr double PressureFactor = -25.0;

// Answers the dialog "Датчики" once: fills the two rows and accepts.
class SensorsAnswer : public QObject {
public:
    bool answered = false;
    SensorsAnswer()
    {
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, [this] {
            auto *dialog = qobject_cast<SensorsDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || answered)
                return;
            answered = true;
            const auto set = [dialog](const QString &name, const QString &text) {
                if (auto *edit = dialog->findChild<QLineEdit *>(name))
                    edit->setText(text);
            };
            dialog->findChild<QComboBox *>("SensorScalingBox1")->setCurrentIndex(1);
            set("SensorNameEdit1", "Сила");
            set("SensorUnitEdit1", "кН");
            set("SensorSensitivityEdit1", QString::number(Sensitivity));
            set("SensorRatedLoadEdit1", QString::number(RatedLoad));
            set("SensorResistanceEdit1", QString::number(Resistance));
            dialog->findChild<QComboBox *>("SensorScalingBox3")->setCurrentIndex(2);
            set("SensorNameEdit3", "Давление");
            set("SensorUnitEdit3", "бар");
            set("SensorPoint1MillivoltsEdit3", "0");
            set("SensorPoint1ValueEdit3", "0");
            set("SensorPoint2MillivoltsEdit3", "-10");
            set("SensorPoint2ValueEdit3", "250");
            QTest::mouseClick(dialog->findChild<QPushButton *>("SensorsAcceptButton"), Qt::LeftButton);
        });
        timer.start();
    }

private:
    QTimer timer;
};

QStringList Lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll().mid(3)).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// |value - expected| within the rounding of the last digit shown and `slack`.
bool Near(const QString &field, double expected, double slack, int decimals)
{
    return std::fabs(field.toDouble() - expected) <= slack + 0.5 * std::pow(10.0, -decimals) + 1e-12;
}

} // namespace

class TestSensorRun : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void demoWithTwoSensors()
    {
        World world;
        QVERIFY(world.startUp());
        TMainForm &form = *world.form;
        const QString settingsPath = world.dir.filePath(QStringLiteral("Qvxm_Metr.ini"));

        // Described once through the pop-up menu's dialog.
        {
            SensorsAnswer answer;
            auto *item = form.findChild<QAction *>(QStringLiteral("SensorsMenuItem"));
            QVERIFY(item);
            QCOMPARE(item->text(), QStringLiteral("Датчики…"));
            item->trigger();
            QVERIFY(answer.answered);
        }
        QVERIFY(world.watcher->boxes.isEmpty());
        const SensorTable &table = wintest::Part<SensorDescriptions>(form).Table();
        QCOMPARE(table[0].Scaling, SensorScaling::Sheet);
        QCOMPARE(table[2].Scaling, SensorScaling::TwoPoints);
        QCOMPARE(table[2].Point2Millivolts, std::optional<double>(-10.0));

        const QString folder = world.dir.filePath(QStringLiteral("records"));
        QVERIFY(QDir().mkpath(folder));
        RecordingSwitch *recording = form.findChild<RecordingSwitch *>();
        QVERIFY(recording);
        recording->Recorder().SwitchOn(folder);
        // The chart window open through the run: its trend follows the panels.
        auto *chartItem = form.findChild<QAction *>(QStringLiteral("ChartWindowMenuItem"));
        QVERIFY(chartItem);
        chartItem->trigger();
        auto *chart = form.findChild<TChartWindow *>();
        QVERIFY(chart && chart->isVisible());
        QVERIFY(world.startAndWaitForReadings());
        // While the run goes on, the hint of a field in a unit holds the millivolts of the same
        // frame (the end of the run clears the hints); checked against the lines below.
        QMap<int, QPair<QString, QString>> hinted; // channel: value shown, mV of its hint
        for (const int channel : {0, 2}) {
            const QString hint = world.panel(channel)->Value1LMDEdit->toolTip();
            QVERIFY2(hint.startsWith(QStringLiteral("Uизм = ")) && hint.endsWith(QStringLiteral(" мВ")),
                     qPrintable(hint));
            hinted[channel] = {world.panel(channel)->Value1LMDEdit->text(), hint.mid(7).chopped(3)};
        }
        // A few frames into the file, then stop: the panels keep the last frame, the file ends with it.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QStringList files = QDir(folder).entryList({"*.csv"}, QDir::Files);
                return files.size() == 1 && Lines(QDir(folder).filePath(files[0])).size() > 30;
            },
            20000));
        world.start()->click();
        QVERIFY(QTest::qWaitFor(
            [&] { return wintest::Context(form).MultimeterStopped && !wintest::Controller(form).MainThread(); },
            10000));
        recording->Recorder().SwitchOff();
        const QString path = QDir(folder).filePath(QDir(folder).entryList({"*.csv"}, QDir::Files)[0]);
        QStringList lines;
        QVERIFY(QTest::qWaitFor(
            [&] {
                lines = Lines(path);
                return !lines.isEmpty();
            },
            10000));

        // The line of the sheet at the current the module realised, from the file's own description.
        const QString currentLine = lines.filter(QRegularExpression("^Сила тока питания датчиков, мА;")).value(0);
        const double current = currentLine.section(QLatin1Char(';'), 1).toDouble();
        QVERIFY2(current > 0.0, qPrintable(currentLine));
        const double forceFactor = RatedLoad / (Sensitivity * current * Resistance / 1000.0);
        const QStringList sensorLines = lines.filter(QRegularExpression("^[0-9]+;(Сила|Давление);"));
        QCOMPARE(sensorLines.size(), 2);
        QVERIFY(sensorLines[0].startsWith(QStringLiteral("1;Сила;кН;паспорт;")));
        QVERIFY(std::fabs(sensorLines[0].section(';', 4, 4).toDouble() / forceFactor - 1.0) < 1e-5);
        QCOMPARE(sensorLines[1], QStringLiteral("3;Давление;бар;две точки;-25;0"));

        // Titles: the mV columns where they were, the units after them.
        const qsizetype titleRow = lines.indexOf(QRegularExpression("Время;Кадр;.*"));
        QVERIFY(titleRow > 0);
        const QStringList titles = lines[titleRow].split(QLatin1Char(';'));
        QCOMPARE(titles.size(), 2 + 16 + 8 + 16 + 2);
        QCOMPARE(
            titles.mid(2, 5),
            (QStringList{"Канал 1, мВ", "Канал 1, перегрузка", "Канал 2, мВ", "Канал 2, кГц", "Канал 2, перегрузка"}));
        QCOMPARE(titles.mid(titles.size() - 2), (QStringList{"Канал 1: Сила, кН", "Канал 3: Давление, бар"}));
        const auto column = [&](const QString &title) { return int(titles.indexOf(title)); };
        const QStringList last = lines.last().split(QLatin1Char(';'));
        QCOMPARE(last.size(), titles.size());

        // The panels show the last frame: in the unit, as the file has it, the mV in the hint.
        const qvxsim::ModuleScenario &module = *world.server->scenario().module(Crate, Slot);
        struct Expect {
            int channel;
            QString caption;
            double factor;
            int mvColumn;
        };
        const std::array<Expect, 2> sensors{Expect{0, "Сила, кН", forceFactor, column("Канал 1, мВ")},
                                            Expect{2, "Давление, бар", PressureFactor, column("Канал 3, мВ")}};
        QMap<int, int> shownDecimals;
        for (const Expect &e : sensors) {
            const TQvxmAdcChannelFrame *panel = world.panel(e.channel);
            QCOMPARE(panel->Value1LabLMDLabel->text(), e.caption);
            const QString shown = panel->Value1LMDEdit->text();
            QCOMPARE(shown, last[titles.indexOf(QStringLiteral("Канал %1: ").arg(e.channel + 1) + e.caption)]);
            QCOMPARE(titles[e.mvColumn], QStringLiteral("Канал %1, мВ").arg(e.channel + 1));
            const QString millivolts = last[e.mvColumn];
            // The value is the line at the millivolts shown, and the scenario's truth through it.
            const int decimals = shown.section(QLatin1Char('.'), 1).size();
            shownDecimals[e.channel] = decimals;
            QVERIFY2(Near(shown, e.factor * millivolts.toDouble(), std::fabs(e.factor) * 0.00005, decimals),
                     qPrintable(shown + " at " + millivolts));
            QVERIFY2(Near(shown, e.factor * truthMv(module, e.channel, 0),
                          std::fabs(e.factor) * toleranceMv(module, e.channel, 0), decimals),
                     qPrintable(shown));
        }
        for (const Expect &e : sensors) {
            const auto &[shown, millivolts] = hinted[e.channel];
            QVERIFY2(
                Near(shown, e.factor * millivolts.toDouble(), std::fabs(e.factor) * 0.00005, shownDecimals[e.channel]),
                qPrintable(shown + " at " + millivolts));
        }
        // The trend's last points are the values in the units, as the file has them.
        for (const Expect &e : sensors) {
            const QCPGraph *curve = nullptr;
            for (int g = 0; g < chart->TrendPlot()->graphCount(); ++g)
                if (chart->TrendPlot()->graph(g)->name()
                    == QStringLiteral("Канал %1 (DC): ").arg(e.channel + 1) + e.caption)
                    curve = chart->TrendPlot()->graph(g);
            QVERIFY2(curve && !curve->data()->isEmpty(), qPrintable(e.caption));
            const QString inFile = last[titles.indexOf(QStringLiteral("Канал %1: ").arg(e.channel + 1) + e.caption)];
            const double drawn = (curve->data()->constEnd() - 1)->value;
            QVERIFY2(Near(inFile, drawn, 0.0, shownDecimals[e.channel]),
                     qPrintable(QString::number(drawn, 'g', 12) + " drawn, " + inFile + " in the file"));
        }
        QVERIFY(chart->TrendPlot()->yAxis->label().contains(QStringLiteral("их единицы")));
        // A channel without a sensor reads in mV as before.
        QCOMPARE(world.panel(1)->Value1LabLMDLabel->text(), QStringLiteral("Напряжение, мВ"));
        QCOMPARE(world.panel(1)->Value1LMDEdit->text(), last[column("Канал 2, мВ")]);

        // Saved with the rest of the settings, in a section of their own.
        world.form->Controls().SaveSettingsButton->click();
        QCOMPARE(LoadSensors(IniFile(settingsPath)), table);

        // qvxm_meter on that file, once the window has given the module back.
        world.watcher.reset();
        world.form.reset();
        for (const QString format : {"csv", "jsonl"}) {
            const Result result = RunMeter({"--port", QString::number(world.server->port()), "--settings", settingsPath,
                                            "--frames", "2", "--format", format});
            QCOMPARE(result.exitCode, 0);
            QVERIFY2(!result.err.contains(QStringLiteral("датчик")), qPrintable(result.err));
            QList<QMap<QString, QString>> frames; // mV and value of channels 1 and 3 per frame
            if (format == QLatin1String("csv")) {
                QCOMPARE(result.out.size(), 3);
                QCOMPARE(result.out[0].split(';'), titles);
                for (const QString &row : result.out.mid(1)) {
                    const QStringList fields = row.split(';');
                    frames.append({{"1", fields[column("Канал 1, мВ")]},
                                   {"3", fields[column("Канал 3, мВ")]},
                                   {"1u", fields[column("Канал 1: Сила, кН")]},
                                   {"3u", fields[column("Канал 3: Давление, бар")]}});
                }
            } else {
                QCOMPARE(result.out.size(), 2);
                for (const QString &row : result.out) {
                    const QJsonObject object = QJsonDocument::fromJson(row.toUtf8()).object();
                    QCOMPARE(object.value("ch1_unit").toString(), QStringLiteral("кН"));
                    QCOMPARE(object.value("ch3_unit").toString(), QStringLiteral("бар"));
                    QVERIFY(!object.contains("ch2_value") && !object.contains("ch2_unit"));
                    // The numbers as the CSV prints them: JSON keeps the text of each.
                    const auto text = [&](const char *key) {
                        const QByteArray marker = QByteArray("\"") + key + "\":";
                        const QByteArray bytes = row.toUtf8();
                        const qsizetype at = bytes.indexOf(marker) + marker.size();
                        return QString::fromUtf8(bytes.mid(at, bytes.indexOf(',', at) - at));
                    };
                    frames.append({{"1", text("ch1_mV")},
                                   {"3", text("ch3_mV")},
                                   {"1u", text("ch1_value")},
                                   {"3u", text("ch3_value")}});
                }
            }
            for (const auto &frame : frames) {
                for (const Expect &e : sensors) {
                    const QString n = QString::number(e.channel + 1);
                    const QString value = frame.value(n + "u");
                    // Printed as the panel printed it.
                    const int decimals = value.section(QLatin1Char('.'), 1).size();
                    QCOMPARE(decimals, shownDecimals[e.channel]);
                    QVERIFY2(Near(value, e.factor * frame.value(n).toDouble(), std::fabs(e.factor) * 0.00005, decimals),
                             qPrintable(format + ": " + value + " at " + frame.value(n)));
                    QVERIFY2(Near(value, e.factor * truthMv(module, e.channel, 0),
                                  std::fabs(e.factor) * toleranceMv(module, e.channel, 0), decimals),
                             qPrintable(format + ": " + value));
                }
            }
        }
    }
};

QTEST_MAIN(TestSensorRun)
#include "tst_sensorrun.moc"
