// The channel panel on its own: construction, enable rules, LED states, value-field selection.
#include "CaptionAboveCheckBox.h"
#include "LedIndicator.h"
#include "QVXMAdcChannelPanel.h"
#include "ValueTables.h"

#include <QApplication>
#include <QTest>

#include <array>
#include <memory>

namespace {

// Both values of the input-range table. Each frame gets them as a count and a pointer, which gives
// the range box its two items, " 35 мВ" and " 70 мВ".
constexpr const std::array<double, 2> &Ranges = ValueTables::InputRanges;

// These are the nine per-channel widgets that EnableChannelControls and DisableChannelControls
// switch. The channel check box and the inner panel are left out on purpose: enableRules checks
// that those two keep a state of their own.
QList<QWidget *> ChannelControls(TQvxmAdcChannelFrame &f)
{
    return {f.InputRangeLMDComboBox,
            f.InputRangeLabLMDComboBox,
            f.ComputationMethodLMDComboBox,
            f.ComputationMethodLabLMDComboBox,
            f.Value1LMDEdit,
            f.Value1LabLMDLabel,
            f.Value2LMDEdit,
            f.Value2LabLMDLabel,
            f.FlashLed};
}

} // namespace

class TestChannelPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows are the first and the last of the sixteen channel indices. The caption counts from
    // one, so index 15 gives "Канал 16".
    void construction_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("caption");
        QTest::newRow("first") << 0 << QStringLiteral("Канал 1");
        QTest::newRow("last") << 15 << QStringLiteral("Канал 16");
    }
    void construction()
    {
        QFETCH(int, channel);
        QFETCH(QString, caption);
        QWidget owner;
        // The frame is declared after its owner, so it is destroyed first at the end of the scope.
        TQvxmAdcChannelFrame frame(&owner, int(Ranges.size()), Ranges.data(), std::uint16_t(channel));
        QCOMPARE(frame.ChannelIndex, std::uint16_t(channel));
        QCOMPARE(frame.ChannelNumberLMDCheckBox->text(), caption);
        // These three controls carry the channel index in their "Tag" property. Each must equal
        // the row's index.
        for (QWidget *tagged : std::initializer_list<QWidget *>{
                 frame.ChannelNumberLMDCheckBox, frame.InputRangeLMDComboBox, frame.ComputationMethodLMDComboBox})
            QCOMPARE(tagged->property("Tag").toInt(), channel);
        QCOMPARE(frame.InputRangeLMDComboBox->count(), 2);
        QCOMPARE(frame.InputRangeLMDComboBox->itemText(0), QStringLiteral(" 35 мВ"));
        QCOMPARE(frame.InputRangeLMDComboBox->itemText(1), QStringLiteral(" 70 мВ"));
        // The drop-down length equals the item count, so both ranges show without scrolling.
        // noRanges checks the zero case of the same rule.
        QCOMPARE(frame.InputRangeLMDComboBox->maxVisibleItems(), 2);
        QCOMPARE(frame.ComputationMethodLMDComboBox->itemText(0), QStringLiteral("  DC"));
        QCOMPARE(frame.ComputationMethodLMDComboBox->itemText(1), QStringLiteral("  AC"));
        // AppActive starts at 0. Until the application is reported active, a changed value is not
        // selected (the "inactive" row of valueSelection).
        QCOMPARE(frame.AppActive, 0);
        // The panel is fixed at 588 by 66 pixels. The main window places its sixteen frames in
        // steps of exactly this size.
        QCOMPARE(frame.QvxmAdcChannelLMDSimplePanel->geometry(), QRect(0, 0, 588, 66));
        QCOMPARE(frame.Value1LMDEdit->geometry(), QRect(240, 27, 158, 37));
        QVERIFY(frame.Value1LMDEdit->isReadOnly());
        // The Tab-focus bit is cleared, so the keyboard's Tab order skips the read-only value.
        QCOMPARE(frame.Value1LMDEdit->focusPolicy() & Qt::TabFocus, 0);
        // A new LED shows the palette's button face while unlit, the same colour the Off state
        // gives.
        const QColor face = QApplication::palette().color(QPalette::Button);
        QCOMPARE(frame.FlashLed->shownColor(), face);
        QVERIFY(!frame.FlashLed->isLit());
    }

    void noRanges()
    {
        QWidget owner;
        // A zero count with a null table is accepted. It leaves the range box empty with a
        // drop-down length of 0.
        TQvxmAdcChannelFrame frame(&owner, 0, nullptr, 3);
        QCOMPARE(frame.InputRangeLMDComboBox->count(), 0);
        QCOMPARE(frame.InputRangeLMDComboBox->maxVisibleItems(), 0);
    }

    void ledStates()
    {
        QWidget owner;
        TQvxmAdcChannelFrame frame(&owner, int(Ranges.size()), Ranges.data(), 0);
        // The LED is lit before each state change, so the check below sees SetLedState put it out.
        frame.FlashLed->setLit(true);
        // Idle makes the lit colour red and the unlit colour green, and turns the LED off, so
        // green is shown.
        frame.SetLedState(Idle);
        QCOMPARE(frame.FlashLed->litColor(), QColor(255, 0, 0));
        QCOMPARE(frame.FlashLed->unlitColor(), QColor(0, 128, 0));
        QVERIFY(!frame.FlashLed->isLit());
        QCOMPARE(frame.FlashLed->shownColor(), QColor(0, 128, 0));

        frame.SetLedState(static_cast<TLedState>(7)); // unknown state: nothing changes
        QCOMPARE(frame.FlashLed->unlitColor(), QColor(0, 128, 0));

        frame.FlashLed->setLit(true);
        // Off sets both colours to the button face, so the LED looks the same lit or unlit.
        frame.SetLedState(Off);
        const QColor face = QApplication::palette().color(QPalette::Button);
        QCOMPARE(frame.FlashLed->litColor(), face);
        QCOMPARE(frame.FlashLed->unlitColor(), face);
        QVERIFY(!frame.FlashLed->isLit());
    }

    void enableRules()
    {
        QWidget owner;
        TQvxmAdcChannelFrame frame(&owner, int(Ranges.size()), Ranges.data(), 0);
        // DisablePanel switches off the inner panel, the check box and all nine channel controls.
        frame.DisablePanel();
        QVERIFY(!frame.QvxmAdcChannelLMDSimplePanel->isEnabled());
        QVERIFY(!frame.ChannelNumberLMDCheckBox->isEnabled());
        for (QWidget *control : ChannelControls(frame))
            QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));

        // The channel controls follow Enable/Disable; check box and inner panel do not.
        frame.QvxmAdcChannelLMDSimplePanel->setEnabled(true);
        // Only the nine controls come back. The check box stays disabled, since
        // EnableChannelControls does not touch it.
        frame.EnableChannelControls();
        for (QWidget *control : ChannelControls(frame))
            QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
        QVERIFY(!frame.ChannelNumberLMDCheckBox->isEnabled());
        // The check box is enabled first, so the next step can show that DisableChannelControls
        // leaves it enabled.
        frame.ChannelNumberLMDCheckBox->setEnabled(true);
        frame.DisableChannelControls();
        for (QWidget *control : ChannelControls(frame))
            QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
        QVERIFY(frame.ChannelNumberLMDCheckBox->isEnabled());
        QVERIFY(frame.QvxmAdcChannelLMDSimplePanel->isEnabled());
    }

    void valueSelection_data()
    {
        QTest::addColumn<int>("appActive");
        QTest::addColumn<bool>("underMouse");
        QTest::addColumn<bool>("selected");
        // A new value is selected only when the application is active and the pointer is over the
        // field. Any other case leaves it unselected.
        QTest::newRow("active, under pointer") << 1 << true << true;
        QTest::newRow("active, elsewhere") << 1 << false << false;
        QTest::newRow("inactive, under pointer") << 0 << true << false;
    }
    void valueSelection()
    {
        QFETCH(int, appActive);
        QFETCH(bool, underMouse);
        QFETCH(bool, selected);
        QWidget owner;
        TQvxmAdcChannelFrame frame(&owner, int(Ranges.size()), Ranges.data(), 0);
        frame.AppActive = appActive;
        // The under-mouse attribute is set directly instead of moving a real pointer; the frame
        // reads it when the text changes.
        frame.Value1LMDEdit->setAttribute(Qt::WA_UnderMouse, underMouse);
        frame.Value1LMDEdit->setText(QStringLiteral("12.3456"));
        // The second setText replaces a value already shown. The expected selection covers the
        // whole new text, "12.3457".
        frame.Value1LMDEdit->setText(QStringLiteral("12.3457"));
        QCOMPARE(frame.Value1LMDEdit->hasSelectedText(), selected);
        QCOMPARE(frame.Value1LMDEdit->selectedText(), selected ? QStringLiteral("12.3457") : QString());

        // Leaving the field drops the selection. That is only checked for active rows, the only
        // ones where a selection existed.
        frame.ValueLMDEditExit(frame.Value1LMDEdit);
        if (appActive == 1)
            QVERIFY(!frame.Value1LMDEdit->hasSelectedText());
    }
};

QTEST_MAIN(TestChannelPanel)
#include "tst_channelpanel.moc"
