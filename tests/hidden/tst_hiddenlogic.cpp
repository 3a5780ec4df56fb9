// The coefficient block's byte layout, the coefficient and generator number formats, and the
// generator's normalisation on Enter.
#include "CorrectionCoefficients.h"
#include "GeneratorEntry.h"

#include <QLocale>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

namespace {

// Little-endian bytes of 1.0, -2.5 and 0.1 as the module library lays them out.
constexpr std::array<std::uint8_t, 8> BytesOfOne{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F};
constexpr std::array<std::uint8_t, 8> BytesOfMinus2p5{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0};
constexpr std::array<std::uint8_t, 8> BytesOfTenth{0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F};

// Index 0 selects the pattern of one, 1 that of minus two and a half, and any other index that of
// the tenth, so the data rows keep to 0, 1 and 2.
const std::array<std::uint8_t, 8> &BytesOf(int which)
{
    return which == 0 ? BytesOfOne : which == 1 ? BytesOfMinus2p5 : BytesOfTenth;
}

// Uses the same index order as BytesOf, so BytesOf(i) and ValueOf(i) always describe the same
// double and one column in a data row can drive both the byte check and the value check.
constexpr double ValueOf(int which)
{
    return which == 0 ? 1.0 : which == 1 ? -2.5 : 0.1;
}

} // namespace

// Checks the coefficient and generator logic without any window. Each slot that has a _data twin
// runs once per row of that table, with the columns read back through QFETCH.
class TestHiddenLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before every other slot, so each later test formats and converts under this
    // locale; the expected texts with a point then show that the code does not go through the
    // default locale.
    void initTestCase()
    {
        // A decimal comma in the default locale must reach neither a text nor a conversion.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    // Each row names an entry of the block and which sample value goes into its first and its
    // second half, so both halves and the order between them are tested.
    void entryBytes_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::newRow("entry 0") << 0 << 0 << 1;
        QTest::newRow("entry 3") << 3 << 2 << 0;
        QTest::newRow("entry 6, last before the carried bytes") << 6 << 1 << 2;
    }
    void entryBytes()
    {
        QFETCH(int, entry);
        QFETCH(int, first);
        QFETCH(int, second);
        // Entry n occupies bytes 16n to 16n+15, the first double at 16n and the second at 16n+8;
        // for entry 3 that is bytes 48 to 55, then 56 to 63.
        CorrectionCoefficients block{};
        // Every other byte of the block is noise, so a read from the wrong place shows.
        std::iota(block.begin(), block.end(), std::uint8_t(0x11));
        std::memcpy(block.data() + 16 * entry, BytesOf(first).data(), 8);
        std::memcpy(block.data() + 16 * entry + 8, BytesOf(second).data(), 8);

        // Reads through the library function from the noisy block; a wrong offset or a swapped
        // half would pick up the fill bytes or the other value and fail the comparisons.
        const CoefficientEntry read = ReadCoefficientEntry(block, entry);
        QCOMPARE(read.First, ValueOf(first));
        QCOMPARE(read.Second, ValueOf(second));

        // The reverse direction starts from an all-zero block, so the loop below can require every
        // byte outside the entry's 16 to stay zero; a write that spills into a neighbouring entry
        // fails there.
        CorrectionCoefficients written{};
        WriteCoefficientEntry(written, entry, {ValueOf(first), ValueOf(second)});
        QVERIFY(std::memcmp(written.data() + 16 * entry, BytesOf(first).data(), 8) == 0);
        QVERIFY(std::memcmp(written.data() + 16 * entry + 8, BytesOf(second).data(), 8) == 0);
        for (std::size_t i = 0; i < written.size(); ++i)
            if (i < std::size_t(16 * entry) || i >= std::size_t(16 * entry + 16))
                QCOMPARE(written[i], std::uint8_t(0));
    }

    // The module's 752 bytes must land at the start of the 754-byte block in order, and the two
    // extra bytes must be zero. The position-dependent fill makes a copy shifted by even one byte
    // fail the std::equal.
    void blockFromModuleArea()
    {
        std::array<std::uint8_t, 752> area{};
        std::iota(area.begin(), area.end(), std::uint8_t(1));
        const CorrectionCoefficients block = CoefficientsFromModuleArea(area);
        QCOMPARE(block.size(), std::size_t(754));
        QVERIFY(std::equal(area.begin(), area.end(), block.begin()));
        QCOMPARE(block[752], std::uint8_t(0));
        QCOMPARE(block[753], std::uint8_t(0));
    }

    // The first text has four decimals and the second six, both rounded: 1.00012345 gives "1.0001"
    // and "1.000123". A negative value that rounds to zero is shown without a minus sign, and NaN
    // gives eight dashes in both.
    void coefficientTexts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("zero") << 0.0 << "0.0000"
                              << "0.000000";
        QTest::newRow("one") << 1.0 << "1.0000"
                             << "1.000000";
        QTest::newRow("rounds up") << 1.00012345 << "1.0001"
                                   << "1.000123";
        QTest::newRow("negative") << -0.01234567 << "-0.0123"
                                  << "-0.012346";
        QTest::newRow("large") << 123.4567891 << "123.4568"
                               << "123.456789";
        QTest::newRow("negative that rounds to zero") << -0.0000004 << "0.0000"
                                                      << "0.000000";
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "--------"
                                      << "--------";
    }
    void coefficientTexts()
    {
        QFETCH(double, value);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QCOMPARE(FirstCoefficientText(value), first);
        QCOMPARE(SecondCoefficientText(value), second);
    }

    // Entries 0 to 2 fill ADC rows 1 to 3 and entries 3 to 5 DAC rows 1 to 3, each starting at
    // column 1; entry 6, the supply current, sits in row 1 starting at column 0.
    void cellsOfTheTables_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("table");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("firstColumn");
        QTest::newRow("ADC row 1") << 0 << int(AdcCoefsTable) << 1 << 1;
        QTest::newRow("ADC row 3") << 2 << int(AdcCoefsTable) << 3 << 1;
        QTest::newRow("DAC row 1") << 3 << int(DacCoefsTable) << 1 << 1;
        QTest::newRow("DAC row 3") << 5 << int(DacCoefsTable) << 3 << 1;
        QTest::newRow("supply current") << 6 << int(CurrentCoefsTable) << 1 << 0;
    }
    void cellsOfTheTables()
    {
        QFETCH(int, entry);
        QFETCH(int, table);
        QFETCH(int, row);
        QFETCH(int, firstColumn);
        // Entry e gets e + 0.25 and -(e + 0.5) / 1000, so its texts carry its own index: entry 3
        // gives 3.25 as "3.2500" and -0.0035 as "-0.003500". This holds only while e is a single
        // digit, which 0 to 6 are.
        CorrectionCoefficients block{};
        for (int e = 0; e < CoefficientEntryCount; ++e)
            WriteCoefficientEntry(block, e, {e + 0.25, -(e + 0.5) / 1000.0});

        const std::vector<CoefficientCell> cells = CoefficientCells(block);
        // Two value cells per entry; the header row and the ADC and DAC label column stay empty.
        QCOMPARE(cells.size(), std::size_t(2 * CoefficientEntryCount));
        for (const CoefficientCell &cell : cells) {
            QVERIFY(cell.Row >= 1);
            QVERIFY(cell.Table == CurrentCoefsTable || cell.Column >= 1);
        }
        // Searches all cells for the wanted table, row and column; a missing cell yields "(none)",
        // so the failure message shows the absence rather than an empty text.
        const auto at = [&](int column) {
            for (const CoefficientCell &cell : cells)
                if (cell.Table == table && cell.Row == row && cell.Column == column)
                    return cell.Text;
            return QStringLiteral("(none)");
        };
        QCOMPARE(at(firstColumn), QString::number(entry) + QStringLiteral(".2500"));
        QCOMPARE(at(firstColumn + 1), QStringLiteral("-0.00") + QString::number(entry) + QStringLiteral("500"));
    }

    // The two columns differ on purpose: the empty text and a lone minus do not convert yet are
    // not rejected in a cell, while a lone point, a second point, a comma or a minus after a digit
    // are rejected.
    void typedNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("converts");
        QTest::addColumn<bool>("rejectedInCell");
        QTest::newRow("integer") << "15" << true << false;
        QTest::newRow("decimal") << "-0.125" << true << false;
        QTest::newRow("trailing point") << "1." << true << false;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("lone minus") << "-" << false << false;
        QTest::newRow("lone point") << "." << false << true;
        QTest::newRow("two points") << "1.2.3" << false << true;
        QTest::newRow("comma") << "1,5" << false << true;
        QTest::newRow("minus inside") << "1-2" << false << true;
    }
    void typedNumbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, converts);
        QFETCH(bool, rejectedInCell);
        QCOMPARE(NumberOfText(text).has_value(), converts);
        QCOMPARE(CellTextIsRejected(text), rejectedInCell);
    }

    // Of digits, point, minus, comma, plus, both exponent letters, space, a letter, carriage
    // return and escape, only the digits, the point and the minus may pass. Backspace is checked
    // on its own and must pass as well.
    void entryChars()
    {
        QString passed;
        for (QChar c : QStringLiteral("0123456789.-,+eE a\r\x1b"))
            if (IsNumberEntryChar(c))
                passed += c;
        QCOMPARE(passed, QStringLiteral("0123456789.-"));
        QVERIFY(IsNumberEntryChar(QChar(0x08)));
    }

    // Rows marked f: press Enter in the frequency field and reformat both texts; rows marked a:
    // press it in the amplitude field, reformat only the amplitude to three decimals and leave the
    // frequency as typed. Frequency is cut to 99 only above 99.0000, so 99.00009 stays and shows
    // as "99.0001". A frequency of 0.0001 or less, a negative or an empty one gives DC. In AC a
    // negative amplitude loses its sign; with Enter in frequency an amplitude inside the limit
    // keeps its typed text.
    void generatorNormalisation_data()
    {
        QTest::addColumn<bool>("inFrequency");
        QTest::addColumn<QString>("amplitude");
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QString>("shownAmplitude");
        QTest::addColumn<QString>("shownFrequency");
        QTest::addColumn<int>("dc"); // -1: not decided by this Enter
        QTest::newRow("f: DC, amplitude cut to 217") << true << "500"
                                                     << "0"
                                                     << "217.000"
                                                     << "0.0000" << 1;
        QTest::newRow("f: AC, negative amplitude to the RMS limit") << true << "-300"
                                                                    << "1"
                                                                    << "153.442"
                                                                    << "1.0000" << 0;
        QTest::newRow("f: above 99 kHz") << true << "100"
                                         << "150"
                                         << "100"
                                         << "99.0000" << 0;
        QTest::newRow("f: 99.0001 is cut") << true << "1"
                                           << "99.0001"
                                           << "1"
                                           << "99.0000" << 0;
        QTest::newRow("f: just below the cut") << true << "1"
                                               << "99.00009"
                                               << "1"
                                               << "99.0001" << 0;
        QTest::newRow("f: half of 0.0001 is DC") << true << "1"
                                                 << "0.00005"
                                                 << "1"
                                                 << "0.0001" << 1;
        QTest::newRow("f: 0.0001 is DC") << true << "1"
                                         << "0.0001"
                                         << "1"
                                         << "0.0001" << 1;
        QTest::newRow("f: negative is DC") << true << "-300"
                                           << "-5"
                                           << "-217.000"
                                           << "-5.0000" << 1;
        QTest::newRow("f: empty frequency is DC") << true << "12"
                                                  << ""
                                                  << "12"
                                                  << "0.0000" << 1;
        QTest::newRow("f: amplitude inside the limit kept as typed") << true << "100"
                                                                     << "2"
                                                                     << "100"
                                                                     << "2.0000" << 0;
        QTest::newRow("f: negative AC amplitude inside the limit kept") << true << "-100.5"
                                                                        << "2"
                                                                        << "-100.5"
                                                                        << "2.0000" << 0;
        QTest::newRow("a: DC, negative cut") << false << "-300"
                                             << "0"
                                             << "-217.000"
                                             << "0" << -1;
        QTest::newRow("a: AC, negative to the RMS limit") << false << "-300"
                                                          << "1"
                                                          << "153.442"
                                                          << "1" << -1;
        QTest::newRow("a: AC, sign dropped inside the limit") << false << "-12.3456"
                                                              << "1"
                                                              << "12.346"
                                                              << "1" << -1;
        QTest::newRow("a: empty amplitude is zero") << false << ""
                                                    << "0"
                                                    << "0.000"
                                                    << "0" << -1;
        QTest::newRow("a: the frequency text is not reformatted") << false << "5"
                                                                  << "150"
                                                                  << "5.000"
                                                                  << "150" << -1;
    }
    // Every row passes 70.0 as the last argument and must convert; DcSignal must be empty exactly
    // when the row's dc is -1, and otherwise match it.
    void generatorNormalisation()
    {
        QFETCH(bool, inFrequency);
        QFETCH(QString, amplitude);
        QFETCH(QString, frequency);
        QFETCH(QString, shownAmplitude);
        QFETCH(QString, shownFrequency);
        QFETCH(int, dc);
        const GeneratorEntry::Result result =
            GeneratorEntry::Normalise(inFrequency ? GeneratorEntry::Field::Frequency : GeneratorEntry::Field::Amplitude,
                                      amplitude, frequency, 70.0);
        QVERIFY(result.Converted);
        QCOMPARE(result.Amplitude, shownAmplitude);
        QCOMPARE(result.Frequency, shownFrequency);
        QCOMPARE(result.DcSignal.has_value(), dc >= 0);
        if (dc >= 0)
            QCOMPARE(*result.DcSignal, dc == 1);
    }

    // Each row has one text that cannot become a number: empty, a filler text, a lone minus, a
    // comma, or a value beyond the range of double. The field that is empty matters: an empty
    // frequency is DC with Enter in frequency, yet fails here with Enter in amplitude, and
    // likewise the other way round for the amplitude.
    void generatorConversionFailures_data()
    {
        QTest::addColumn<bool>("inFrequency");
        QTest::addColumn<QString>("amplitude");
        QTest::addColumn<QString>("frequency");
        QTest::newRow("f: empty amplitude") << true << ""
                                            << "1";
        QTest::newRow("f: initial amplitude text") << true << "CCCCCCC"
                                                   << "1";
        QTest::newRow("f: lone minus") << true << "5"
                                       << "-";
        QTest::newRow("a: empty frequency") << false << "5"
                                            << "";
        QTest::newRow("a: initial frequency text") << false << "5"
                                                   << "CCCCCCC";
        QTest::newRow("a: comma") << false << "1,5"
                                  << "0";
        QTest::newRow("a: beyond double") << false << "1e999"
                                          << "0";
    }
    // On a failed conversion both texts must come back exactly as given and no DC decision may be
    // made, so nothing in the fields changes.
    void generatorConversionFailures()
    {
        QFETCH(bool, inFrequency);
        QFETCH(QString, amplitude);
        QFETCH(QString, frequency);
        const GeneratorEntry::Result result =
            GeneratorEntry::Normalise(inFrequency ? GeneratorEntry::Field::Frequency : GeneratorEntry::Field::Amplitude,
                                      amplitude, frequency, 70.0);
        QVERIFY(!result.Converted);
        QCOMPARE(result.Amplitude, amplitude);
        QCOMPARE(result.Frequency, frequency);
        QVERIFY(!result.DcSignal);
    }
};

// Builds main around a QCoreApplication, since these tests need no widgets; the moc include
// follows because the Q_OBJECT class is declared in this file.
QTEST_GUILESS_MAIN(TestHiddenLogic)
#include "tst_hiddenlogic.moc"
