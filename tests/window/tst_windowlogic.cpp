// Widget-free rules of the window: value tables and their item texts, geometry rules.
#include "ValueTables.h"
#include "WindowGeometry.h"

#include <QLocale>
#include <QTest>

#include <bit>
#include <cstdint>

// Exercises ValueTables and WindowGeometry without creating any widget, so it runs under
// QTEST_GUILESS_MAIN.
class TestWindowLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before every other test; with the German default locale, any text formatted
    // through the default locale would show a comma and fail the dot-based strings below.
    void initTestCase()
    {
        // A decimal comma in the default locale must not reach any text of the window.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void tableValues()
    {
        QCOMPARE(ValueTables::InputRanges[0], 35.0);
        QCOMPARE(ValueTables::InputRanges[1], 70.0);
        QCOMPARE(ValueTables::SingleChannelRates.size(), std::size_t(8));
        // QCOMPARE on doubles is fuzzy, so these seven-decimal literals match the stored fractions
        // within relative tolerance.
        QCOMPARE(ValueTables::SingleChannelRates[4], 20833.3333333);
        QCOMPARE(ValueTables::SingleChannelRates[6], 41666.6666667);
        QCOMPARE(ValueTables::MultiChannelRates.size(), std::size_t(5));
        // Pinning the exact bits matters because a fuzzy compare would also accept 15000 itself;
        // with the next check, this entry is proven just below 15000, which the "rate below 15000"
        // row relies on.
        QCOMPARE(std::bit_cast<std::uint64_t>(ValueTables::MultiChannelRates[3]), std::uint64_t(0x40CD4BFFFFFFFFFF));
        QVERIFY(ValueTables::MultiChannelRates[3] < 15000.0);
        QCOMPARE(ValueTables::SupplyCurrents.size(), std::size_t(6));
        QCOMPARE(ValueTables::SupplyCurrents[1], 7.0);
    }

    // Texts are built here and only compared in itemTexts, one row per case.
    void itemTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Common ranges are padded to four characters before the unit, channel ranges to three.
        QTest::newRow("common range 35") << ValueTables::CommonRangeItemText(35) << QStringLiteral("  35 мВ");
        QTest::newRow("channel range 70") << ValueTables::ChannelRangeItemText(70) << QStringLiteral(" 70 мВ");
        // Rates carry four decimals, right-aligned to eleven characters: "2000.0000" is nine, so
        // two spaces lead.
        QTest::newRow("rate 2000") << ValueTables::RateItemText(2000) << QStringLiteral("  2000.0000");
        QTest::newRow("rate 5000") << ValueTables::RateItemText(5000) << QStringLiteral("  5000.0000");
        QTest::newRow("rate 10000") << ValueTables::RateItemText(10000) << QStringLiteral(" 10000.0000");
        QTest::newRow("rate 20833") << ValueTables::RateItemText(ValueTables::SingleChannelRates[4])
                                    << QStringLiteral(" 20833.3333");
        QTest::newRow("rate 41666") << ValueTables::RateItemText(ValueTables::SingleChannelRates[6])
                                    << QStringLiteral(" 41666.6667");
        // The value just under 15000 rounds up to four decimals rather than showing 14999.9999.
        QTest::newRow("rate below 15000")
            << ValueTables::RateItemText(ValueTables::MultiChannelRates[3]) << QStringLiteral(" 15000.0000");
        // Currents carry two decimals in nine characters: "5.00" gets five spaces.
        QTest::newRow("current 5") << ValueTables::CurrentItemText(5) << QStringLiteral("     5.00");
        QTest::newRow("current 10") << ValueTables::CurrentItemText(10) << QStringLiteral("    10.00");
        QTest::newRow("current 25") << ValueTables::CurrentItemText(25) << QStringLiteral("    25.00");
        // Captions count from 1, so index 0 reads "Канал 1".
        QTest::newRow("caption 0") << ValueTables::ChannelCaption(0) << QStringLiteral("Канал 1");
        QTest::newRow("caption 15") << ValueTables::ChannelCaption(15) << QStringLiteral("Канал 16");
        // Frame names keep the index as given, without the +1 of captions.
        QTest::newRow("frame name 9") << ValueTables::ChannelFrameName(9) << QStringLiteral("QvxmAdcChannel9Frame");
        // -0.00001 rounds to a zero that must print without a minus sign.
        QTest::newRow("no negative zero") << ValueTables::FormatFixed(-0.00001, 2) << QStringLiteral("0.00");
        QTest::newRow("negative") << ValueTables::FormatFixed(-5, 4) << QStringLiteral("-5.0000");
    }
    void itemTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    // Every table entry must keep the fixed width, so list items stay aligned.
    void itemWidths()
    {
        for (double rate : ValueTables::SingleChannelRates)
            QCOMPARE(ValueTables::RateItemText(rate).size(), 11);
        for (double rate : ValueTables::MultiChannelRates)
            QCOMPARE(ValueTables::RateItemText(rate).size(), 11);
        for (double current : ValueTables::SupplyCurrents)
            QCOMPARE(ValueTables::CurrentItemText(current).size(), 9);
    }

    void startupHeight()
    {
        WindowGeometry::FrameMetrics metrics;
        metrics.TitleBar = 23;
        // FrameHeight is per edge: the low-area case subtracts it twice, 740 - 23 - 2*3 = 711.
        metrics.FrameHeight = 3;
        // Enough room: the design height without the 98-pixel instrument strip.
        QCOMPARE(WindowGeometry::StartupClientHeight(887, 98, 1000, metrics), 789);
        // A low work area cuts the whole window, title and frame included, to its height.
        QCOMPARE(WindowGeometry::StartupClientHeight(887, 98, 740, metrics), 740 - 23 - 6);
        metrics.ScrollBarWidth = 17;
        // The same sizes need room with a 17-pixel scroll bar but not with a 5-pixel one.
        QVERIFY(WindowGeometry::NeedsRoomForScrollBar(1208, 1188, metrics));
        metrics.ScrollBarWidth = 5;
        QVERIFY(!WindowGeometry::NeedsRoomForScrollBar(1208, 1188, metrics));
        // (665 - 670) / 2 = -2.5 truncates to -2; flooring would give -3.
        QCOMPARE(WindowGeometry::CentredOffset(665, 670), -2); // toward zero, not down
        // Centres vertically: (1024 - 812) / 2 = 106.
        QCOMPARE(WindowGeometry::StartupWindowTop(QRect(0, 0, 1280, 1024), 812), 106);
    }

    // Hints crossing the right or bottom edge are pulled back inside with a 10-pixel margin: the
    // corner case gives 1280 - 200 - 10 = 1070 and 1000 - 40 - 10 = 950.
    void hintPlacement_data()
    {
        QTest::addColumn<QRect>("hint");
        QTest::addColumn<QRect>("placed");
        QTest::newRow("inside") << QRect(100, 100, 200, 40) << QRect(100, 100, 200, 40);
        QTest::newRow("past bottom") << QRect(100, 980, 200, 40) << QRect(100, 1000 - 40 - 10, 200, 40);
        QTest::newRow("past right") << QRect(1200, 100, 200, 40) << QRect(1280 - 200 - 10, 100, 200, 40);
        QTest::newRow("corner") << QRect(1250, 990, 200, 40) << QRect(1070, 950, 200, 40);
        // A hint ending exactly on the edge (1080 + 200 = 1280, 960 + 40 = 1000) stays unmoved, so
        // the margin applies only after an overflow.
        QTest::newRow("touching edge") << QRect(1080, 960, 200, 40) << QRect(1080, 960, 200, 40);
    }
    void hintPlacement()
    {
        QFETCH(QRect, hint);
        QFETCH(QRect, placed);
        QCOMPARE(WindowGeometry::PlaceHint(hint, QRect(0, 0, 1280, 1000)), placed);
    }
};

QTEST_GUILESS_MAIN(TestWindowLogic)
#include "tst_windowlogic.moc"
