// The dialog "Датчики" on its own: its refusals (a zero span, a zero resistance, an empty unit,
// a number written with a comma) with the channel named and the field to fix in focus, the
// preview of the current reading in the unit as the readings and the current change, the
// "Взять" buttons of the two points, and a way from the file that it does not know kept as is.
#include "SensorsDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

namespace {

// Answers every message box that comes up, keeping its caption and text.
class BoxAnswer : public QObject {
public:
    QStringList captions;
    QStringList texts;
    BoxAnswer()
    {
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            captions << box->windowTitle();
            texts << box->text();
            box->done(QMessageBox::Ok);
        });
        timer.start();
    }

private:
    QTimer timer;
};

template <class T> T *Find(const QDialog &dialog, const QString &name)
{
    T *child = dialog.findChild<T *>(name);
    if (!child)
        qWarning("no %s", qPrintable(name));
    return child;
}

// Typed key by key, Cyrillic included (QTest::keyClicks takes Latin-1 only).
void Type(QWidget *field, const QString &text)
{
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(field, &release);
    }
}

// "Name=text" typed into the field of that name, as the operator types it.
void Fill(const QDialog &dialog, const QStringList &fields)
{
    for (const QString &field : fields) {
        const QString name = field.section(QLatin1Char('='), 0, 0);
        QLineEdit *edit = Find<QLineEdit>(dialog, name);
        QVERIFY(edit);
        edit->clear();
        Type(edit, field.section(QLatin1Char('='), 1));
    }
}

SensorPreview Readings()
{
    SensorPreview preview;
    preview.decimals.fill(4);
    preview.volts[0] = 0.00245; // 2.45 mV
    preview.volts[2] = 0.0125; // 12.5 mV
    preview.supplyCurrent = 7.0;
    return preview;
}

} // namespace

class TestSensorsDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusals_data()
    {
        QTest::addColumn<int>("scaling");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");

        const QStringList sheet{"SensorSensitivityEdit3=2", "SensorRatedLoadEdit3=10", "SensorResistanceEdit3=350"};
        QTest::newRow("unit left empty") << 1 << sheet << "Канал 3: Не указана единица измерения."
                                         << "SensorUnitEdit3";
        QTest::newRow("zero resistance") << 1
                                         << (QStringList{"SensorUnitEdit3=кН"} << sheet.mid(0, 2)
                                                                               << "SensorResistanceEdit3=0")
                                         << "Канал 3: Сопротивление моста должно быть больше нуля."
                                         << "SensorResistanceEdit3";
        QTest::newRow("rated load missing")
            << 1 << QStringList{"SensorUnitEdit3=кН", "SensorSensitivityEdit3=2", "SensorResistanceEdit3=350"}
            << "Канал 3: Не указана номинальная нагрузка датчика."
            << "SensorRatedLoadEdit3";
        QTest::newRow("two points at the same mV")
            << 2
            << QStringList{"SensorUnitEdit3=бар", "SensorPoint1MillivoltsEdit3=5", "SensorPoint1ValueEdit3=0",
                           "SensorPoint2MillivoltsEdit3=5.0", "SensorPoint2ValueEdit3=100"}
            << "Канал 3: У двух точек одинаковые милливольты: нулевой диапазон."
            << "SensorPoint2MillivoltsEdit3";
        QTest::newRow("two points of the same value")
            << 2
            << QStringList{"SensorUnitEdit3=бар", "SensorPoint1MillivoltsEdit3=0", "SensorPoint1ValueEdit3=7",
                           "SensorPoint2MillivoltsEdit3=10", "SensorPoint2ValueEdit3=7"}
            << "Канал 3: У двух точек одинаковые значения: нулевой диапазон."
            << "SensorPoint2ValueEdit3";
        QTest::newRow("comma in a number") << 3 << QStringList{"SensorUnitEdit3=мкм/м", "SensorFactorEdit3=2,5"}
                                           << "Канал 3: В поле «Множитель» не число: «2,5». Дробная часть "
                                              "отделяется точкой."
                                           << "SensorFactorEdit3";
        QTest::newRow("zero factor") << 3 << QStringList{"SensorUnitEdit3=мкм/м", "SensorFactorEdit3=0"}
                                     << "Канал 3: Множитель равен нулю: нулевой диапазон."
                                     << "SensorFactorEdit3";
    }
    void refusals()
    {
        QFETCH(int, scaling);
        QFETCH(QStringList, fields);
        QFETCH(QString, message);
        QFETCH(QString, focus);

        BoxAnswer boxes;
        SensorsDialog dialog(SensorTable{}, Readings());
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Find<QComboBox>(dialog, "SensorScalingBox3")->setCurrentIndex(scaling);
        Fill(dialog, fields);
        // The row says what is wrong before anything is accepted.
        QCOMPARE(Find<QLabel>(dialog, "SensorPreviewLabel3")->text(), message.section(QStringLiteral(": "), 1));

        QTest::mouseClick(Find<QPushButton>(dialog, "SensorsAcceptButton"), Qt::LeftButton);
        QCOMPARE(boxes.captions, QStringList{"Внимание!!!"});
        QCOMPARE(boxes.texts, QStringList{message});
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(dialog.focusWidget());
        QCOMPARE(dialog.focusWidget()->objectName(), focus);

        // Put right, the row is accepted; channels left without a sensor never stood in the way.
        Find<QComboBox>(dialog, "SensorScalingBox3")->setCurrentIndex(0);
        QTest::mouseClick(Find<QPushButton>(dialog, "SensorsAcceptButton"), Qt::LeftButton);
        QCOMPARE(boxes.texts.size(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // The preview follows the readings and the current; "Взять" takes the reading shown.
    void previewAndTwoPointsTaken()
    {
        BoxAnswer boxes;
        SensorTable sensors;
        sensors[0].Scaling = SensorScaling::Sheet;
        sensors[0].Name = QStringLiteral("Сила");
        sensors[0].Unit = QStringLiteral("кН");
        sensors[0].Sensitivity = 2.0;
        sensors[0].RatedLoad = 10.0;
        sensors[0].BridgeResistance = 350.0;
        SensorPreview readings = Readings();
        SensorsDialog dialog(sensors, readings);
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(Find<QLineEdit>(dialog, "SensorResistanceEdit1")->text(), QStringLiteral("350"));
        // 7 mA through 350 Ω: 2.45 V, so 10 kN give 4.9 mV and 2.45 mV are 5 kN.
        QLabel *sheetPreview = Find<QLabel>(dialog, "SensorPreviewLabel1");
        QCOMPARE(sheetPreview->text(), QStringLiteral("2.4500 мВ = 5.0000 кН"));
        readings.supplyCurrent = 14.0;
        dialog.ShowPreview(readings);
        QCOMPARE(sheetPreview->text(), QStringLiteral("2.4500 мВ = 2.5000 кН"));
        // Without a reading, nothing to take; the channel reads in mV.
        QVERIFY(!Find<QPushButton>(dialog, "SensorTakePoint1Button2")->isEnabled());
        QCOMPARE(Find<QLabel>(dialog, "SensorPreviewLabel2")->text(), QStringLiteral("--------"));
        QCOMPARE(Find<QLabel>(dialog, "SensorPreviewLabel3")->text(), QStringLiteral("12.5000 мВ"));

        Find<QComboBox>(dialog, "SensorScalingBox3")->setCurrentIndex(2);
        Fill(dialog, {"SensorNameEdit3=Давление", "SensorUnitEdit3=бар"});
        QTest::mouseClick(Find<QPushButton>(dialog, "SensorTakePoint1Button3"), Qt::LeftButton);
        QCOMPARE(Find<QLineEdit>(dialog, "SensorPoint1MillivoltsEdit3")->text(), QStringLiteral("12.5000"));
        Fill(dialog, {"SensorPoint1ValueEdit3=100"});
        readings.volts[2] = 0.0025;
        dialog.ShowPreview(readings);
        QTest::mouseClick(Find<QPushButton>(dialog, "SensorTakePoint2Button3"), Qt::LeftButton);
        QCOMPARE(Find<QLineEdit>(dialog, "SensorPoint2MillivoltsEdit3")->text(), QStringLiteral("2.5000"));
        Fill(dialog, {"SensorPoint2ValueEdit3=20"});
        // (20 - 100) / (2.5 - 12.5) = 8 bar per mV; 3.75 mV read next are 30 bar.
        readings.volts[2] = 0.00375;
        dialog.ShowPreview(readings);
        QCOMPARE(Find<QLabel>(dialog, "SensorPreviewLabel3")->text(), QStringLiteral("3.7500 мВ = 30.0000 бар"));

        QTest::mouseClick(Find<QPushButton>(dialog, "SensorsAcceptButton"), Qt::LeftButton);
        QVERIFY(boxes.texts.isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        SensorTable expected = sensors;
        expected[2].Scaling = SensorScaling::TwoPoints;
        expected[2].Name = QStringLiteral("Давление");
        expected[2].Unit = QStringLiteral("бар");
        expected[2].Point1Millivolts = 12.5;
        expected[2].Point1Value = 100.0;
        expected[2].Point2Millivolts = 2.5;
        expected[2].Point2Value = 20.0;
        QCOMPARE(dialog.Sensors(), expected);
    }

    // A way the settings file names and this program does not know: shown, never in the way,
    // and given back as it came.
    void unknownWayKept()
    {
        BoxAnswer boxes;
        SensorTable sensors;
        sensors[4].Scaling = SensorScaling::Unknown;
        sensors[4].Unit = QStringLiteral("Н·м");
        SensorsDialog dialog(sensors, Readings());
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(Find<QComboBox>(dialog, "SensorScalingBox5")->currentText(), QStringLiteral("неизвестный"));
        QCOMPARE(Find<QLabel>(dialog, "SensorPreviewLabel5")->text(),
                 QStringLiteral("Способ пересчёта в файле настроек этой программе неизвестен."));
        QTest::mouseClick(Find<QPushButton>(dialog, "SensorsAcceptButton"), Qt::LeftButton);
        QVERIFY(boxes.texts.isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.Sensors(), sensors);
    }
};

QTEST_MAIN(TestSensorsDialog)
#include "tst_sensorsdialog.moc"
