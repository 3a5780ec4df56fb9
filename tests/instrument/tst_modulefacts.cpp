// The module's facts as the window and qvxm_meter share them: which rate box a set of channels
// takes, and the decimals and texts of a shown reading.
#include "ModuleFacts.h"

#include <QLocale>
#include <QTest>

#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(VisibleRateBox)

namespace {

// Every kind and range has decimals of its own, so that a wrong choice shows in the text.
constexpr DisplayPrecisions Precisions{{{1, 2}, {3, 4}, {5, 6}}};

} // namespace

class TestModuleFacts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A decimal comma in the default locale must not reach a shown reading.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void rateBox_data()
    {
        QTest::addColumn<int>("enabled");
        QTest::addColumn<VisibleRateBox>("box");
        QTest::newRow("none") << 0 << VisibleRateBox::None;
        QTest::newRow("one") << 1 << VisibleRateBox::SingleChannel;
        QTest::newRow("two") << 2 << VisibleRateBox::MultiChannel;
        QTest::newRow("all") << MultimeterChannels << VisibleRateBox::MultiChannel;
    }
    void rateBox()
    {
        QFETCH(int, enabled);
        QFETCH(VisibleRateBox, box);
        QCOMPARE(RateBoxFor(enabled), box);
    }

    void decimals_data()
    {
        using Kind = SettingsKeys::PrecisionKind;
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("range");
        QTest::addColumn<int>("decimals");
        QTest::newRow("DC, 35 mV") << int(Kind::Dc) << 0 << 1;
        QTest::newRow("DC, 70 mV") << int(Kind::Dc) << 1 << 2;
        QTest::newRow("AC, 70 mV") << int(Kind::Ac) << 1 << 4;
        QTest::newRow("frequency, 35 mV") << int(Kind::Frequency) << 0 << 5;
        QTest::newRow("frequency, 70 mV") << int(Kind::Frequency) << 1 << 6;
        // A range box without a selection, or an index past the table, shows as the first range.
        QTest::newRow("no range") << int(Kind::Ac) << -1 << 3;
        QTest::newRow("range past the table") << int(Kind::Dc) << 2 << 1;
    }
    void decimals()
    {
        QFETCH(int, kind);
        QFETCH(int, range);
        QFETCH(int, decimals);
        QCOMPARE(ReadingDecimals(Precisions, SettingsKeys::PrecisionKind(kind), range), decimals);
    }

    void shownTexts_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("range");
        QTest::addColumn<double>("dc");
        QTest::addColumn<double>("ac");
        QTest::addColumn<double>("hertz");
        QTest::addColumn<QString>("voltage");
        QTest::addColumn<QString>("frequency");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("DC on 35 mV") << 0 << 0 << -0.0123456 << 0.5 << 50.0 << "-12.3"
                                     << "0.05000";
        QTest::newRow("DC on 70 mV") << 0 << 1 << 0.0123456 << 0.5 << 50.0 << "12.35"
                                     << "0.050000";
        QTest::newRow("AC on 70 mV") << 1 << 1 << 0.5 << 0.00707107 << 120.0 << "7.0711"
                                     << "0.120000";
        QTest::newRow("AC without a number") << 1 << 0 << 0.5 << nan << nan << "--------"
                                             << "--------";
    }
    void shownTexts()
    {
        QFETCH(int, method);
        QFETCH(int, range);
        QFETCH(double, dc);
        QFETCH(double, ac);
        QFETCH(double, hertz);
        QFETCH(QString, voltage);
        QFETCH(QString, frequency);
        ChannelReading reading;
        reading.DcValue = dc;
        reading.AcValue = ac;
        reading.Frequency = hertz;
        QCOMPARE(ShownVoltage(reading, method, range, Precisions), voltage);
        QCOMPARE(ShownFrequency(reading, range, Precisions), frequency);
    }
};

QTEST_GUILESS_MAIN(TestModuleFacts)
#include "tst_modulefacts.moc"
