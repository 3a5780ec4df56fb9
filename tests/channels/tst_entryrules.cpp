// The rules of the rate and current entry without a window: the key filter's decision per
// character, the reading of a box's text, the nearest realisable value and the confirmed text.
#include "EntryRules.h"
#include "ValueTables.h"

#include <QLocale>
#include <QTest>

#include <cmath>
#include <limits>

using namespace EntryRules;

// Registering these enum types lets QTest::addColumn and QFETCH carry them as row data in the
// tables below.
Q_DECLARE_METATYPE(EntryRules::EntryKind)
Q_DECLARE_METATYPE(EntryRules::ConfirmPath)
Q_DECLARE_METATYPE(EntryRules::KeyAction)
Q_DECLARE_METATYPE(EntryRules::ParsedEntry::Status)

namespace {

// The module's supply-current source with a step of exactly 1/128 mA from zero.
constexpr TQVXMCoefPair ExactCurrentPair{0.0, 1.0 / 128.0};
// The expected rates below are written as this 24 MHz clock divided by a clock count, e.g. ClockHz
// / 1152 = 20833.333... Hz.
constexpr double ClockHz = 24e6;

} // namespace

// Each slot pair follows QTest's data-driven pattern: the _data slot lists the rows, and the slot
// of the same name fetches one row at a time and compares.
class TestEntryRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A decimal comma in the default locale must neither be read nor written.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    // Only ASCII digits, backspace, the point and Enter are kept. Every other character is
    // discarded, including digits from other scripts, signs, the comma and the exponent letter.
    void keyPressAction_data()
    {
        QTest::addColumn<char16_t>("character");
        QTest::addColumn<KeyAction>("action");
        // Digits and backspace expect AcceptUnconfirmed while the point expects plain Accept, so
        // the two actions are checked as distinct.
        QTest::newRow("0") << u'0' << KeyAction::AcceptUnconfirmed;
        QTest::newRow("9") << u'9' << KeyAction::AcceptUnconfirmed;
        // Control characters are given by code: 8 is backspace, 13 carriage return (Enter), 27
        // escape.
        QTest::newRow("backspace") << char16_t(8) << KeyAction::AcceptUnconfirmed;
        QTest::newRow("point") << u'.' << KeyAction::Accept;
        QTest::newRow("enter") << char16_t(13) << KeyAction::Confirm;
        // The comma is discarded even though the German default set in initTestCase uses it as the
        // decimal separator.
        QTest::newRow("comma") << u',' << KeyAction::Discard;
        QTest::newRow("blank") << u' ' << KeyAction::Discard;
        QTest::newRow("minus") << u'-' << KeyAction::Discard;
        QTest::newRow("plus") << u'+' << KeyAction::Discard;
        QTest::newRow("exponent") << u'e' << KeyAction::Discard;
        QTest::newRow("cyrillic") << u'б' << KeyAction::Discard;
        QTest::newRow("arabic-indic three") << u'\u0663' << KeyAction::Discard;
        QTest::newRow("fullwidth one") << u'\uFF11' << KeyAction::Discard;
        QTest::newRow("escape") << char16_t(27) << KeyAction::Discard;
    }
    void keyPressAction()
    {
        QFETCH(char16_t, character);
        QFETCH(KeyAction, action);
        QCOMPARE(KeyPressAction(character), action);
    }

    // Text is trimmed at both ends before reading, as the padded list-item and confirmed-text rows
    // show, but an inner blank makes it unreadable.
    void parseEntryText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<EntryKind>("kind");
        QTest::addColumn<ParsedEntry::Status>("status");
        QTest::addColumn<double>("value");
        const auto single = EntryKind::SingleChannelRate;
        const auto multi = EntryKind::MultiChannelRate;
        const auto current = EntryKind::SupplyCurrent;
        const auto number = ParsedEntry::Number;
        const auto notANumber = ParsedEntry::NotANumber;
        const auto notPositive = ParsedEntry::NotPositive;
        QTest::newRow("list item") << QStringLiteral("  2000.0000") << single << number << 2000.0;
        QTest::newRow("confirmed text") << QStringLiteral(" 20833.3333 ") << multi << number << 20833.3333;
        QTest::newRow("typed") << QStringLiteral("12000") << multi << number << 12000.0;
        QTest::newRow("point first") << QStringLiteral(".5") << current << number << 0.5;
        QTest::newRow("point last") << QStringLiteral("5.") << current << number << 5.0;
        QTest::newRow("plus sign") << QStringLiteral("+5") << current << number << 5.0;
        // Reading does not check the module's range: 1e12 is a Number here, and the nearest-value
        // rows show it clamped later.
        QTest::newRow("beyond the module") << QStringLiteral("1000000000000") << single << number << 1e12;
        // An empty or all-blank box reads as a default per kind: 2000 Hz for either rate, 7 for
        // the current.
        QTest::newRow("empty single rate") << QString() << single << number << 2000.0;
        QTest::newRow("blank multi rate") << QStringLiteral("   ") << multi << number << 2000.0;
        QTest::newRow("empty current") << QString() << current << number << 7.0;
        QTest::newRow("comma") << QStringLiteral("1,5") << current << notANumber << 0.0;
        QTest::newRow("two points") << QStringLiteral("1.2.3") << single << notANumber << 0.0;
        // Only plain decimal notation is read; exponent, hexadecimal and infinity forms are all
        // NotANumber.
        QTest::newRow("exponent") << QStringLiteral("1e12") << single << notANumber << 0.0;
        QTest::newRow("hexadecimal") << QStringLiteral("0x10") << single << notANumber << 0.0;
        QTest::newRow("letters") << QStringLiteral("abc") << current << notANumber << 0.0;
        QTest::newRow("infinity") << QStringLiteral("inf") << single << notANumber << 0.0;
        QTest::newRow("inner blank") << QStringLiteral("1 000") << single << notANumber << 0.0;
        QTest::newRow("arabic-indic digits") << QStringLiteral("\u0661\u0662") << single << notANumber << 0.0;
        QTest::newRow("point alone") << QStringLiteral(".") << single << notANumber << 0.0;
        // Four hundred nines overflow a double and count as NotANumber rather than as an infinite
        // value.
        QTest::newRow("overflow") << QString(400, u'9') << single << notANumber << 0.0;
        // Zero and negatives are read but flagged NotPositive, keeping the value they read as, so
        // "-5" carries -5.
        QTest::newRow("zero") << QStringLiteral("0") << single << notPositive << 0.0;
        QTest::newRow("zero with decimals") << QStringLiteral("0.000") << current << notPositive << 0.0;
        QTest::newRow("negative") << QStringLiteral("-5") << current << notPositive << -5.0;
    }
    void parseEntryText()
    {
        QFETCH(QString, text);
        QFETCH(EntryKind, kind);
        QFETCH(ParsedEntry::Status, status);
        QFETCH(double, value);
        const ParsedEntry parsed = ParseEntryText(text, kind);
        QCOMPARE(parsed.FStatus, status);
        // The value is compared only when the text read as a number, positive or not; the 0.0 in
        // NotANumber rows is never checked.
        if (status != ParsedEntry::NotANumber)
            QCOMPARE(parsed.Value, value);
    }

    void multiChannelRate_data()
    {
        QTest::addColumn<double>("filterRate");
        QTest::addColumn<double>("extraUs");
        QTest::addColumn<double>("expected");
        // The aggregate period is the filter's clocks plus 240 clocks of settling at 24 MHz.
        QTest::newRow("20 kHz") << ClockHz / 960 << 10.0 << 20000.0;
        // Ten microseconds at 24 MHz is 240 clocks: a filter of 11760 clocks plus 240 gives 12000,
        // and 24e6 / 12000 = 2000 Hz; likewise 960 + 240 = 1200 clocks gives 20000 Hz.
        QTest::newRow("2 kHz") << ClockHz / 11760 << 10.0 << 2000.0;
        // With no settling time the aggregate rate equals the filter rate.
        QTest::newRow("no settling") << 12345.0 << 0.0 << 12345.0;
    }
    void multiChannelRate()
    {
        QFETCH(double, filterRate);
        QFETCH(double, extraUs);
        QFETCH(double, expected);
        // A relative tolerance of 1e-12 stands in place of exact equality, because the expected
        // rates come through floating division.
        QVERIFY(std::abs(MultiChannelRate(filterRate, extraUs) - expected) <= expected * 1e-12);
    }

    void findNearestValue_data()
    {
        QTest::addColumn<EntryKind>("kind");
        QTest::addColumn<double>("requested");
        QTest::addColumn<double>("settleUs");
        QTest::addColumn<bool>("currentPairKnown");
        QTest::addColumn<bool>("found");
        QTest::addColumn<double>("expected");
        const auto single = EntryKind::SingleChannelRate;
        const auto multi = EntryKind::MultiChannelRate;
        const auto current = EntryKind::SupplyCurrent;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // A request snaps to a realisable rate: 20833.3333333 gives ClockHz / 1152, and 12345
        // gives ClockHz / 1944 (12345.679 Hz).
        QTest::newRow("single list item") << single << 20833.3333333 << 10.0 << true << true << ClockHz / 1152;
        QTest::newRow("single between") << single << 12345.0 << 10.0 << true << true << ClockHz / 1944;
        // Requests outside the range clamp to its ends: 50000 Hz at the top for a single channel,
        // 20000 Hz for several, and 10 Hz at the bottom.
        QTest::newRow("single beyond") << single << 1e12 << 10.0 << true << true << 50000.0;
        QTest::newRow("single below") << single << 7.0 << 10.0 << true << true << 10.0;
        QTest::newRow("multi exact") << multi << 12000.0 << 10.0 << true << true << 12000.0;
        // A request one unit in the last place below 15000 must still give 15000, not the next
        // lower rate.
        QTest::newRow("multi below 15000") << multi << 14999.999999999998 << 10.0 << true << true << 15000.0;
        QTest::newRow("multi between") << multi << 12345.0 << 10.0 << true << true << ClockHz / 1944;
        QTest::newRow("multi beyond") << multi << 1e12 << 10.0 << true << true << 20000.0;
        // With 500 microseconds of settling, the same 12000 Hz request that succeeds at 10
        // microseconds finds nothing.
        QTest::newRow("multi settling out of range") << multi << 12000.0 << 500.0 << true << false << 0.0;
        // Zero, negative and NaN requests report Found false instead of being clamped.
        QTest::newRow("rate zero") << single << 0.0 << 10.0 << true << false << 0.0;
        QTest::newRow("rate negative") << multi << -5.0 << 10.0 << true << false << 0.0;
        QTest::newRow("rate nan") << single << nan << 10.0 << true << false << 0.0;
        QTest::newRow("current exact") << current << 7.0 << 10.0 << true << true << 7.0;
        // The current snaps to whole steps of 1/128 mA: 1.5 + 1/512 lies a quarter step above 1.5
        // (192 steps) and goes to 1.5; the largest result is 4095 steps, 31.9921875 mA.
        QTest::newRow("current between") << current << 1.5 + 1.0 / 512 << 10.0 << true << true << 1.5;
        QTest::newRow("current beyond") << current << 1e12 << 10.0 << true << true << 4095.0 / 128;
        // Without a known coefficient pair, no current is found at all.
        QTest::newRow("current without a pair") << current << 7.0 << 10.0 << false << false << 0.0;
    }
    void findNearestValue()
    {
        QFETCH(EntryKind, kind);
        QFETCH(double, requested);
        QFETCH(double, settleUs);
        QFETCH(bool, currentPairKnown);
        QFETCH(bool, found);
        QFETCH(double, expected);
        const NearestValue nearest =
            FindNearestValue(kind, requested, settleUs, currentPairKnown ? ExactCurrentPair : TQVXMCoefPair{});
        QCOMPARE(nearest.Found, found);
        // Only found rows compare the value, and a failure prints it to 17 significant digits.
        if (found)
            QVERIFY2(std::abs(nearest.Value - expected) <= expected * 1e-12,
                     qPrintable(QString::number(nearest.Value, 'g', 17)));
    }

    // Rates get four decimals and currents five, always with a point despite the German locale and
    // with one trailing blank; the leading blanks depend on the value and the path.
    void confirmedText_data()
    {
        QTest::addColumn<EntryKind>("kind");
        QTest::addColumn<double>("value");
        QTest::addColumn<ConfirmPath>("path");
        QTest::addColumn<QString>("text");
        const auto single = EntryKind::SingleChannelRate;
        const auto multi = EntryKind::MultiChannelRate;
        const auto current = EntryKind::SupplyCurrent;
        const auto message = ConfirmPath::Message;
        const auto enter = ConfirmPath::EnterKey;
        // Rates below 10000 Hz take two leading blanks and from 10000 Hz one, on both paths; 10 Hz
        // also takes two.
        QTest::newRow("rate 2000") << single << 2000.0 << message << QStringLiteral("  2000.0000 ");
        QTest::newRow("rate at the threshold") << multi << 9999.9999 << enter << QStringLiteral("  9999.9999 ");
        QTest::newRow("rate 10000") << multi << 10000.0 << enter << QStringLiteral(" 10000.0000 ");
        QTest::newRow("rate 20833") << single << ClockHz / 1152 << message << QStringLiteral(" 20833.3333 ");
        QTest::newRow("rate 12345.679") << multi << ClockHz / 1944 << enter << QStringLiteral(" 12345.6790 ");
        QTest::newRow("rate 10 Hz") << single << 10.0 << enter << QStringLiteral("  10.0000 ");
        QTest::newRow("current 7") << current << 7.0 << message << QStringLiteral("  7.00000 ");
        // For the current, the Message path drops to one blank at 10 mA, while the Enter path
        // still gives two at exactly 10 and one above it, e.g. 10.0078125 becomes " 10.00781 ".
        QTest::newRow("current 9.99999 message") << current << 9.99999 << message << QStringLiteral("  9.99999 ");
        QTest::newRow("current 10 message") << current << 10.0 << message << QStringLiteral(" 10.00000 ");
        QTest::newRow("current 10 enter") << current << 10.0 << enter << QStringLiteral("  10.00000 ");
        QTest::newRow("current above 10 enter") << current << 10.0078125 << enter << QStringLiteral(" 10.00781 ");
        QTest::newRow("current 25") << current << 25.0 << enter << QStringLiteral(" 25.00000 ");
    }
    void confirmedText()
    {
        QFETCH(EntryKind, kind);
        QFETCH(double, value);
        QFETCH(ConfirmPath, path);
        QFETCH(QString, text);
        QCOMPARE(ConfirmedText(kind, value, path), text);
    }

    // A rate takes as many leading blanks in the list as in the text that confirms it, on either
    // side of the limit, so that both line up.
    void ratePaddingAgreesWithTheList_data()
    {
        QTest::addColumn<double>("hertz");
        QTest::addColumn<int>("blanks");
        QTest::newRow("2000") << 2000.0 << 2;
        QTest::newRow("at the limit") << 9999.9999 << 2;
        // 9999.99991 prints as 9999.9999 at four decimals yet takes one blank, so both the list
        // and the confirmed text pad by the value, not by its printed digits.
        QTest::newRow("just above the limit") << 9999.99991 << 1;
        QTest::newRow("10000") << 10000.0 << 1;
    }
    void ratePaddingAgreesWithTheList()
    {
        QFETCH(double, hertz);
        QFETCH(int, blanks);
        const QString lead(blanks, u' ');
        const QString item = ValueTables::RateItemText(hertz);
        // Checking the character after the lead makes the count exact, since text with more blanks
        // would also start with the lead.
        QVERIFY2(item.startsWith(lead) && item.at(blanks) != u' ', qPrintable(item));
        // Both confirm paths must pad a rate as the list does.
        for (ConfirmPath path : {ConfirmPath::Message, ConfirmPath::EnterKey}) {
            const QString confirmed = ConfirmedText(EntryKind::MultiChannelRate, hertz, path);
            QVERIFY2(confirmed.startsWith(lead) && confirmed.at(blanks) != u' ', qPrintable(confirmed));
        }
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, since these rules need no widgets.
QTEST_GUILESS_MAIN(TestEntryRules)
#include "tst_entryrules.moc"
