// What a screen reader gets through Qt's accessibility interfaces: each channel panel's fields
// named by channel and quantity with the range and method as description, its LED named with
// a state in words, the status LEDs, START named by its caption as one word, and no unnamed
// field or LED left in the channel area.
#include "AcquisitionHost.h"
#include "CaptionButton.h"
#include "LedIndicator.h"
#include "QVXMAdcChannelPanel.h"
#include "QVXMMainForm.h"

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <array>

namespace {

// Two ranges handed to each panel; a range index of 0 picks 35 and 1 picks 70, as the expected
// descriptions show.
constexpr std::array<double, 2> Ranges{35.0, 70.0};

QString Text(QObject *object, QAccessible::Text kind)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(object);
    // A missing interface gives a visible placeholder, so QCOMPARE reports a readable mismatch
    // instead of dereferencing null.
    return accessible ? accessible->text(kind) : QStringLiteral("<no interface>");
}

QAccessible::Role Role(QObject *object)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(object);
    // NoRole stands for a missing interface here, which no compared role equals.
    return accessible ? accessible->role() : QAccessible::NoRole;
}

// Every text field and picture below `root` in the accessibility tree, with its name.
void CollectNamed(QAccessibleInterface *node, QList<QPair<QAccessible::Role, QString>> &found)
{
    // Walks the tree depth first; only editable text and graphics are collected, so combo boxes
    // and labels add nothing to the count.
    if (!node)
        return;
    if (node->role() == QAccessible::EditableText || node->role() == QAccessible::Graphic)
        found.append({node->role(), node->text(QAccessible::Name)});
    for (int i = 0; i < node->childCount(); ++i)
        CollectNamed(node->child(i), found);
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Names by channel; the description follows the range and method chosen.
    void channelPanel_data()
    {
        // Range and method are combo box indexes; -1 clears the selection, giving the "not chosen"
        // descriptions.
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("range");
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("voltage");
        QTest::addColumn<QString>("frequency");
        // Channels are passed from zero and spoken from one, so index 2 is named "Канал 3".
        QTest::newRow("channel 3, AC on 70 mV")
            << 2 << 1 << 1 << "Переменное напряжение (AC), предел измерений 70 мВ"
            << "Частота переменного напряжения (AC, метод fft), предел измерений 70 мВ";
        QTest::newRow("channel 16, DC on 35 mV") << 15 << 0 << 0 << "Постоянное напряжение (DC), предел измерений 35 мВ"
                                                 << "Не измеряется: частота есть только в режиме AC";
        QTest::newRow("channel 1, nothing chosen")
            << 0 << -1 << -1 << "Режим измерений не выбран, предел измерений не выбран"
            << "Режим измерений не выбран";
    }
    void channelPanel()
    {
        QFETCH(int, channel);
        QFETCH(int, range);
        QFETCH(int, method);
        QFETCH(QString, voltage);
        QFETCH(QString, frequency);
        QWidget owner;
        // The panel is parented to a local widget so that it sits in a widget tree and is deleted
        // with it.
        TQvxmAdcChannelFrame panel(&owner, int(Ranges.size()), Ranges.data(), std::uint16_t(channel));
        panel.InputRangeLMDComboBox->setCurrentIndex(range);
        panel.ComputationMethodLMDComboBox->setCurrentIndex(method);
        // Every name in the panel starts with this prefix, e.g. "Канал 16, " for channel 15.
        const QString prefix = QStringLiteral("Канал %1, ").arg(channel + 1);
        QCOMPARE(Text(panel.Value1LMDEdit, QAccessible::Name), prefix + QStringLiteral("напряжение, мВ"));
        QCOMPARE(Text(panel.Value2LMDEdit, QAccessible::Name), prefix + QStringLiteral("частота, кГц"));
        QCOMPARE(Text(panel.Value1LMDEdit, QAccessible::Description), voltage);
        QCOMPARE(Text(panel.Value2LMDEdit, QAccessible::Description), frequency);
        QCOMPARE(panel.InputRangeLMDComboBox->accessibleName(), prefix + QStringLiteral("предел измерений"));
        QCOMPARE(panel.ComputationMethodLMDComboBox->accessibleName(), prefix + QStringLiteral("режим измерений"));
        // Each label's buddy is its box, so the label's text is tied to the control it describes.
        QCOMPARE(panel.InputRangeLabLMDComboBox->buddy(), panel.InputRangeLMDComboBox);
        QCOMPARE(panel.ComputationMethodLabLMDComboBox->buddy(), panel.ComputationMethodLMDComboBox);

        QCOMPARE(Role(panel.FlashLed), QAccessible::Graphic);
        QCOMPARE(Text(panel.FlashLed, QAccessible::Name), prefix + QStringLiteral("индикатор кадра"));
        // Before any state is set the LED reads as unlit; SetLedState(Idle) lights it and
        // SetLedState(Off) returns it to the first text.
        QCOMPARE(Text(panel.FlashLed, QAccessible::Description), QStringLiteral("погашен"));
        panel.SetLedState(Idle);
        QCOMPARE(Text(panel.FlashLed, QAccessible::Description), QStringLiteral("горит зелёным"));
        panel.SetLedState(Off);
        QCOMPARE(Text(panel.FlashLed, QAccessible::Description), QStringLiteral("погашен"));
    }

    // The window: START named by its caption as one word, the status LEDs named with a state,
    // and every field and LED of the sixteen panels named.
    void mainWindow()
    {
        QTemporaryDir dir;
        // The settings file lives in a temporary folder that is removed when dir leaves scope.
        TMainForm form(nullptr, dir.filePath(QStringLiteral("Qvxm_Metr.ini")));
        TCaptionButton *start = form.ui.StartMultimeterLMDSpeedButton;
        // The button shows its caption with spaced letters; the accessible name is the single word
        // that spokenCaption checks.
        QCOMPARE(Text(start, QAccessible::Name), QStringLiteral("Старт"));
        TAcquisitionHost &host = form;
        // Driven through the acquisition host, as a worker would, rather than by starting a real
        // run.
        host.BeginRunUi();
        QCOMPARE(Text(start, QAccessible::Name), QStringLiteral("Стоп"));
        host.EndRunUi();
        QCOMPARE(Text(start, QAccessible::Name), QStringLiteral("Старт"));

        QCOMPARE(Text(form.ui.QvxCrateStatusLed, QAccessible::Name), QStringLiteral("Статус QVX крейта"));
        QCOMPARE(Text(form.ui.ModuleStatusLed, QAccessible::Name), QStringLiteral("Статус модуля"));
        QCOMPARE(Text(form.ui.ModuleStatusLed, QAccessible::Description), QStringLiteral("неизвестен"));

        QList<QPair<QAccessible::Role, QString>> found;
        CollectNamed(QAccessible::queryAccessibleInterface(form.ui.AdcIndividualParsLMDScrollBox), found);
        // Three named items per panel, which matches the two value fields and the LED that
        // channelPanel checks.
        QCOMPARE(found.size(), ChannelCount * 3);
        QSet<QString> names;
        for (const auto &[role, name] : found) {
            QVERIFY2(name.startsWith(QStringLiteral("Канал ")), qPrintable(name));
            names.insert(name);
        }
        // A set that is as large as the list means no two fields or LEDs share a name.
        QCOMPARE(names.size(), found.size());
    }

    void spokenCaption_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("spoken");
        // Letters spread out by runs of spaces join into one word, with only the first letter
        // capital.
        QTest::newRow("start") << "С   Т   А   Р   Т"
                               << "Старт";
        QTest::newRow("stop") << "С   Т   О   П"
                              << "Стоп";
        QTest::newRow("a word") << "Компенсация"
                                << "Компенсация";
        // Single spaces between real words are kept.
        QTest::newRow("words") << "Все каналы"
                               << "Все каналы";
    }
    void spokenCaption()
    {
        QFETCH(QString, caption);
        QFETCH(QString, spoken);
        QCOMPARE(TCaptionButton::SpokenCaption(caption), spoken);
    }
};

// QTEST_MAIN creates a QApplication, which the widgets and accessibility interfaces need.
QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
