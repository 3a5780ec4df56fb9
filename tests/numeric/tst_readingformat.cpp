/*
 * Checks the fixed-point reading formatters with both the global C++ locale and Qt's default
 * locale set to a decimal comma, so every expected text written with a point shows that the output
 * follows neither locale. initTestCase must run first to install the locales, and cleanupTestCase
 * puts the saved C++ locale back. fixed runs once per row of fixed_data, and unitsAndHint checks
 * the unit-scaling wrappers and the no-value text.
 */
#include "ReadingFormat.h"

#include <QtTest>

#include <clocale>
#include <limits>
#include <locale>

namespace {
// A decimal comma for everything that consults the C++ locale.
struct CommaPunct : std::numpunct<char> {
    // With grouping by three and a space separator, a locale-aware writer would print 1250 as "1
    // 250,0000"; the expected texts in fixed_data contain neither separator.
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return ' '; }
    std::string do_grouping() const override { return "\3"; }
};
} // namespace

class TestReadingFormat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void fixed_data();
    void fixed();
    void unitsAndHint();

private:
    std::locale m_saved;
};

void TestReadingFormat::initTestCase()
{
    // std::locale::global returns the locale it replaces, which is kept in m_saved for
    // cleanupTestCase. The new locale takes ownership of the CommaPunct facet.
    m_saved = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    // The Russian locale also writes a decimal comma, so Qt number formatting would show commas
    // too.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

void TestReadingFormat::cleanupTestCase()
{
    std::locale::global(m_saved);
}

void TestReadingFormat::fixed_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("positive") << 1250.0 << 4 << "1250.0000";
    QTest::newRow("negative") << -1250.0 << 4 << "-1250.0000";
    // The fifth decimal is 7, so rounding to four places carries it up to 707.1068.
    QTest::newRow("rounds half up in value") << 707.10678118654752 << 4 << "707.1068";
    QTest::newRow("below one") << 0.05 << 4 << "0.0500";
    // -0.00004 rounds to zero at four places and loses its minus sign, while -0.00006 on the row
    // below rounds to -0.0001 and keeps it.
    QTest::newRow("no sign on a rounded zero") << -0.00004 << 4 << "0.0000";
    QTest::newRow("negative zero") << -0.0 << 2 << "0.00";
    QTest::newRow("small negative kept") << -0.00006 << 4 << "-0.0001";
    QTest::newRow("no decimals") << 12.6 << 0 << "13";
    QTest::newRow("ten decimals") << 1.0 / 3.0 << 10 << "0.3333333333";
    // The decimals argument is clamped to 0..10: 14 gives ten digits, and -3 on the next row gives
    // none.
    QTest::newRow("more than ten clamped") << 1.0 / 3.0 << 14 << "0.3333333333";
    QTest::newRow("negative precision clamped") << 2.4 << -3 << "2";
    // 123456789.125 is exactly representable, so this is a true tie at the third decimal, and the
    // expected text ends in .12. No grouping separator appears.
    QTest::newRow("large") << 123456789.125 << 2 << "123456789.12";
    // NaN and either infinity give NoValueText instead of digits.
    QTest::newRow("NaN has no value") << std::numeric_limits<double>::quiet_NaN() << 4 << "--------";
    QTest::newRow("infinity has no value") << -inf << 4 << "--------";
}

void TestReadingFormat::fixed()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(FormatFixed(value, decimals)), text);
}

void TestReadingFormat::unitsAndHint()
{
    QCOMPARE(QString::fromUtf8(NoValueText), QStringLiteral("--------"));
    // The value is multiplied by 1000 for millivolts, and KilohertzText divides by 1000: 50
    // becomes 0.0500 and 12345 becomes 12.3.
    QCOMPARE(QString::fromStdString(MillivoltsText(0.70710678118654752, 4)), QStringLiteral("707.1068"));
    QCOMPARE(QString::fromStdString(KilohertzText(50.0, 4)), QStringLiteral("0.0500"));
    QCOMPARE(QString::fromStdString(KilohertzText(12345.0, 1)), QStringLiteral("12.3"));
    // With the display scale at 2.5 the hint repeats the shown value.
    QCOMPARE(QString::fromStdString(VoltageHintText(-1.25, 2.5, 4)), QString::fromUtf8("Uизм = -1250.0000 мВ"));
    // Both hint rows fit millivolts times scale / 2.5: 0.001 × 1000 × 5 / 2.5 = 2.00, and -1.25 ×
    // 1000 × 2.5 / 2.5 = -1250.
    QCOMPARE(QString::fromStdString(VoltageHintText(0.001, 5.0, 2)), QString::fromUtf8("Uизм = 2.00 мВ"));
}

// No application object is created; the generated main runs the private slots in order.
QTEST_APPLESS_MAIN(TestReadingFormat)
#include "tst_readingformat.moc"
