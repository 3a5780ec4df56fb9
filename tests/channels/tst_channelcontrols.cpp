// Channel controls and the rate and current entry, driven like an operator through a window
// with a module open against an in-process simulator.
#include "ChannelTestSupport.h"

#include "EntryColors.h"
#include "LedIndicator.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QGuiApplication>

using namespace chantest;

namespace {

// Bit masks for Setup::enabledMask, where bit c turns channel c on; 0xFFFF sets all 16 bits the
// mask holds.
constexpr quint16 NoChannels = 0;
constexpr quint16 AllChannels = 0xFFFF;

// The operator opens the list of `box` and clicks item `index`.
void pickItem(QComboBox *box, int index)
{
    // The list must be open and visible before an item's rectangle means anything, so the code
    // waits for the view.
    box->showPopup();
    QAbstractItemView *view = box->view();
    QVERIFY(QTest::qWaitFor([&] { return view->isVisible(); }, 2000));
    // An item can be wider than a narrow list; its visible part takes the click.
    const QRect item = view->visualRect(view->model()->index(index, 0)).intersected(view->viewport()->rect());
    // An empty rectangle means the item lies wholly outside the visible list, and the test fails
    // rather than clicking somewhere else.
    QVERIFY(!item.isEmpty());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
    // Waiting for the list to close makes sure the click was taken as a choice before the caller
    // checks the box.
    QVERIFY(QTest::qWaitFor([&] { return !view->isVisible(); }, 2000));
}

// The operator selects the whole text of an entry box and types `keys` over it.
void typeOver(QComboBox *box, const QString &keys)
{
    // Focus routes the key clicks to this box, and selecting all makes the typed keys replace the
    // old text.
    box->setFocus();
    box->lineEdit()->selectAll();
    // No keys means the operator empties the box: Backspace deletes the selected text, as in the
    // "emptied current" row.
    if (keys.isEmpty())
        QTest::keyClick(box, Qt::Key_Backspace);
    else
        QTest::keyClicks(box, keys);
}

// Red is the unconfirmed text colour of an entry, the state in which the tests expect START to be
// disabled.
bool isRed(const QWidget *entry)
{
    return EntryColors::TextColor(entry) == EntryColors::Unconfirmed;
}

// Black is the confirmed colour that an entry shows once a picked item or Enter has confirmed its
// value.
bool isBlack(const QWidget *entry)
{
    return EntryColors::TextColor(entry) == EntryColors::Confirmed;
}

} // namespace

// Each slot builds its own Bench, so every test starts from a fresh simulator, settings file and
// window, and the Bench destructor tears them down in order.
class TestChannelControls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void allChannelsTickAndUntick()
    {
        Bench bench;
        // The setup fields are, in order, enabledMask, range and method: no channel on, range
        // index 0 and method index 1.
        QVERIFY(bench.start({NoChannels, 0, 1}));
        QCheckBox *all = bench.allChannels();
        // With no channel enabled in the settings, the group box starts out unticked.
        QCOMPARE(all->checkState(), Qt::Unchecked);

        // Ticking the group box turns every channel on and enables its range, method, value fields
        // and LED; with method 1 each channel shows the frequency caption.
        QTest::mouseClick(all, Qt::LeftButton);
        QCOMPARE(all->checkState(), Qt::Checked);
        for (int c = 0; c < MultimeterChannels; ++c) {
            QVERIFY(bench.channelBox(c)->isChecked());
            for (const char *name : {"InputRangeLMDComboBox", "ComputationMethodLMDComboBox", "Value1LMDEdit",
                                     "Value2LMDEdit", "FlashLed"})
                QVERIFY2(bench.inChannel<QWidget>(c, name)->isEnabled(), name);
            QCOMPARE(bench.inChannel<QLabel>(c, "Value2LabLMDLabel")->text(), FrequencyCaption);
        }
        // With more than one channel on, only the multi-channel rate entry is shown.
        QVERIFY(bench.box("MultiChannelAdcRateComboBox")->isVisible());
        QVERIFY(!bench.box("SingleChannelAdcRateComboBox")->isVisible());

        // Unticking turns everything back off: the value fields show dashes and are disabled, both
        // captions clear, and neither rate entry is shown with no channel on.
        QTest::mouseClick(all, Qt::LeftButton);
        QCOMPARE(all->checkState(), Qt::Unchecked);
        for (int c = 0; c < MultimeterChannels; ++c) {
            QVERIFY(!bench.channelBox(c)->isChecked());
            QVERIFY(!bench.inChannel<QWidget>(c, "InputRangeLMDComboBox")->isEnabled());
            for (const char *name : {"Value1LMDEdit", "Value2LMDEdit"}) {
                auto *field = bench.inChannel<QLineEdit>(c, name);
                QCOMPARE(field->text(), Dashes);
                QVERIFY(!field->isEnabled());
            }
            for (const char *name : {"Value1LabLMDLabel", "Value2LabLMDLabel"})
                QCOMPARE(bench.inChannel<QLabel>(c, name)->text(), QString());
        }
        QVERIFY(!bench.box("MultiChannelAdcRateComboBox")->isVisible());
        QVERIFY(!bench.box("SingleChannelAdcRateComboBox")->isVisible());
        // None of these clicks may raise a message box, and the watcher would have recorded any
        // that did.
        QVERIFY(bench.watcher->boxes.isEmpty());
    }

    void channelsOneByOne()
    {
        Bench bench;
        // Method index 0 is DC, so a checked channel shows its voltage field only.
        QVERIFY(bench.start({NoChannels, 0, 0}));
        QCheckBox *all = bench.allChannels();
        QComboBox *single = bench.box("SingleChannelAdcRateComboBox");
        QComboBox *multi = bench.box("MultiChannelAdcRateComboBox");

        // A single channel on selects the single-channel rate entry, and the group box turns
        // partly checked.
        QTest::mouseClick(bench.channelBox(0), Qt::LeftButton);
        QVERIFY(single->isVisible() && !multi->isVisible());
        QCOMPARE(all->checkState(), Qt::PartiallyChecked);
        // A DC channel shows its voltage only.
        QVERIFY(bench.inChannel<QLineEdit>(0, "Value1LMDEdit")->isEnabled());
        QVERIFY(!bench.inChannel<QLineEdit>(0, "Value2LMDEdit")->isEnabled());
        QCOMPARE(bench.inChannel<QLabel>(0, "Value1LabLMDLabel")->text(), VoltageCaption);

        // A second channel switches the rate entry from single-channel to multi-channel.
        QTest::mouseClick(bench.channelBox(1), Qt::LeftButton);
        QVERIFY(multi->isVisible() && !single->isVisible());
        // Before each click at least one channel is still off, so the group stays partly checked;
        // it turns fully checked only after the last channel is clicked.
        for (int c = 2; c < MultimeterChannels; ++c) {
            QCOMPARE(all->checkState(), Qt::PartiallyChecked);
            QTest::mouseClick(bench.channelBox(c), Qt::LeftButton);
        }
        QCOMPARE(all->checkState(), Qt::Checked);

        // A channel that showed a refresh before: unchecking it puts its LED out.
        auto *led = bench.inChannel<LedIndicator>(5, "FlashLed");
        // The LED is lit in colours other than the button face, so the test can see that
        // unchecking really resets it.
        led->setColors(QColor(255, 0, 0), QColor(0, 128, 0));
        led->setLit(true);
        // Unchecking channels 0 to N-1 in turn leaves N-1-c channels on after channel c. Only
        // after c = N-2 is a single channel left, which shows the single-channel entry; while c <
        // N-2 at least two are left and the multi-channel entry shows. After the last click none
        // is left, the group is unticked and neither entry shows.
        for (int c = 0; c < MultimeterChannels; ++c) {
            QTest::mouseClick(bench.channelBox(c), Qt::LeftButton);
            QCOMPARE(all->checkState(), c + 1 < MultimeterChannels ? Qt::PartiallyChecked : Qt::Unchecked);
            QCOMPARE(single->isVisible(), c == MultimeterChannels - 2);
            QCOMPARE(multi->isVisible(), c < MultimeterChannels - 2);
        }
        // An unchecked channel's LED is out, with both its lit and unlit colours set to the
        // palette's button face.
        const QColor face = QApplication::palette().color(QPalette::Button);
        QVERIFY(!led->isLit());
        QCOMPARE(led->litColor(), face);
        QCOMPARE(led->unlitColor(), face);

        // A click on the greyed group box ticks every channel; it never stays greyed.
        QTest::mouseClick(bench.channelBox(3), Qt::LeftButton);
        QCOMPARE(all->checkState(), Qt::PartiallyChecked);
        QTest::mouseClick(all, Qt::LeftButton);
        QCOMPARE(all->checkState(), Qt::Checked);
        for (int c = 0; c < MultimeterChannels; ++c)
            QVERIFY(bench.channelBox(c)->isChecked());
    }

    void rangeGroupFollowsTheChannels()
    {
        Bench bench;
        // Every channel starts with range index 0, so the group's common range also shows index 0.
        QVERIFY(bench.start({AllChannels, 0, 0}));
        QComboBox *common = bench.box("CommonInputRangeLMDComboBox");
        QCOMPARE(common->currentIndex(), 0);

        // One channel now differs from the rest, so the common range shows no item (index -1).
        pickItem(bench.inChannel<QComboBox>(4, "InputRangeLMDComboBox"), 1);
        QCOMPARE(common->currentIndex(), -1);
        for (int c = 0; c < MultimeterChannels; ++c) {
            if (c != 4)
                pickItem(bench.inChannel<QComboBox>(c, "InputRangeLMDComboBox"), 1);
        }
        // Once every channel has range 1 again, the group shows that shared index.
        QCOMPARE(common->currentIndex(), 1);
        QCOMPARE(common->currentText(), QStringLiteral("  70 мВ"));

        // Picking an item in the common range sets every channel to it.
        pickItem(common, 0);
        for (int c = 0; c < MultimeterChannels; ++c)
            QCOMPARE(bench.inChannel<QComboBox>(c, "InputRangeLMDComboBox")->currentIndex(), 0);
        QCOMPARE(common->currentIndex(), 0);
    }

    // The calculation method from the settings decides whether channels switched to method 1 show
    // a frequency: "sum" hides it and "fft" shows it.
    void methodRules_data()
    {
        QTest::addColumn<QString>("calcMethod");
        QTest::addColumn<bool>("frequencyShown");
        QTest::newRow("sum") << QStringLiteral("sum") << false;
        QTest::newRow("fft") << QStringLiteral("fft") << true;
    }
    void methodRules()
    {
        QFETCH(QString, calcMethod);
        QFETCH(bool, frequencyShown);
        Bench bench;
        QVERIFY(bench.start({0x000F, 0, 0, calcMethod})); // channels 1 to 4 on, all DC
        QComboBox *common = bench.box("CommonComputationMethodLMDComboBox");
        auto field2 = [&](int c) { return bench.inChannel<QLineEdit>(c, "Value2LMDEdit"); };
        auto caption2 = [&](int c) { return bench.inChannel<QLabel>(c, "Value2LabLMDLabel"); };
        // A stale value in channel 2's frequency field, which the method change must reset to
        // dashes.
        field2(2)->setText(QStringLiteral("1.2345"));
        // Channel 9 is unchecked, and its caption is saved so the test can check the method change
        // leaves it alone.
        const QString uncheckedCaption = caption2(9)->text();

        // The common method sets index 1 on every channel, checked or not.
        pickItem(common, 1);
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(bench.inChannel<QComboBox>(c, "ComputationMethodLMDComboBox")->currentIndex(), 1);
            QVERIFY(bench.inChannel<QLineEdit>(c, "Value1LMDEdit")->isEnabled());
            QCOMPARE(bench.inChannel<QLabel>(c, "Value1LabLMDLabel")->text(), VoltageCaption);
            // The frequency field and caption of a checked channel are enabled only when the
            // calculation method is "fft".
            QCOMPARE(field2(c)->isEnabled(), frequencyShown);
            QCOMPARE(field2(c)->text(), Dashes);
            QCOMPARE(caption2(c)->isEnabled(), frequencyShown);
            QCOMPARE(caption2(c)->text(), frequencyShown ? FrequencyCaption : QString());
        }
        // An unchecked channel takes the index and nothing else.
        QCOMPARE(bench.inChannel<QComboBox>(9, "ComputationMethodLMDComboBox")->currentIndex(), 1);
        QVERIFY(!field2(9)->isEnabled());
        QCOMPARE(caption2(9)->text(), uncheckedCaption);

        // One channel back to DC: the group shows no method, the channel its voltage only.
        pickItem(bench.inChannel<QComboBox>(1, "ComputationMethodLMDComboBox"), 0);
        // Channel 1 now differs from the others, so the common method shows no item.
        QCOMPARE(common->currentIndex(), -1);
        QVERIFY(!field2(1)->isEnabled());
        QCOMPARE(caption2(1)->text(), QString());

        // Checking an AC channel by its box shows its frequency whatever the calculation method.
        QTest::mouseClick(bench.channelBox(9), Qt::LeftButton);
        QVERIFY(field2(9)->isEnabled());
        QVERIFY(caption2(9)->isEnabled());
        QCOMPARE(caption2(9)->text(), FrequencyCaption);
        // None of these changes should produce a message box.
        QVERIFY(bench.watcher->boxes.isEmpty());
    }

    void startUpConfirmsTheStoredItems()
    {
        Bench bench;
        // Mask 0x0003 turns on channels 0 and 1, so the multi-channel rate entry is the one in
        // use.
        QVERIFY(bench.start({0x0003, 0, 0}));
        // The stored indices (single 4, multi 4, current 1) are replaced by realisable values.
        QCOMPARE(bench.box("SingleChannelAdcRateComboBox")->currentText(), QStringLiteral(" 20833.3333 "));
        QCOMPARE(bench.box("MultiChannelAdcRateComboBox")->currentText(), QStringLiteral(" 20000.0000 "));
        QCOMPARE(bench.box("CurrentValueLMDComboBox")->currentText(), QStringLiteral("  7.00000 "));
        // All three entries hold confirmed values, so they are black.
        for (const char *name :
             {"SingleChannelAdcRateComboBox", "MultiChannelAdcRateComboBox", "CurrentValueLMDComboBox"})
            QVERIFY(isBlack(bench.box(name)));
        // START is enabled because no entry is left red.
        QVERIFY(bench.startButton()->isEnabled());
        QVERIFY(bench.watcher->boxes.isEmpty());
    }

    void pickedItemIsConfirmed()
    {
        Bench bench;
        // Only channel 0 is on, so the single-channel rate entry is the visible one.
        QVERIFY(bench.start({0x0001, 0, 0}));
        QComboBox *single = bench.box("SingleChannelAdcRateComboBox");
        QVERIFY(single->isVisible());

        pickItem(single, 3);
        // QTRY_COMPARE polls until the text matches or times out, which allows the confirmed text
        // to appear after the click itself has returned.
        QTRY_COMPARE(single->currentText(), QStringLiteral(" 15625.0000 "));

        // A red, typed text: picking an item makes it black and confirms the item.
        typeOver(single, QStringLiteral("123"));
        // Unconfirmed typing turns the entry red and disables START until the entry is confirmed.
        QVERIFY(isRed(single));
        QVERIFY(!bench.startButton()->isEnabled());
        pickItem(single, 4);
        QVERIFY(isBlack(single));
        QVERIFY(bench.startButton()->isEnabled());
        QTRY_COMPARE(single->currentText(), QStringLiteral(" 20833.3333 "));
        QVERIFY(bench.watcher->boxes.isEmpty());
    }

    // Each row gives the box, the keys pressed, the text the box shows after its key filter
    // (commas, letters and signs are dropped, so "1,5" shows as "15" and "-a b+e5" as "5") and the
    // text Enter confirms. An empty box and a rate above the module's limit are each confirmed as
    // a value the module can set.
    void typedEntryIsConfirmedByEnter_data()
    {
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("confirmed");
        const QString multi = QStringLiteral("MultiChannelAdcRateComboBox");
        const QString current = QStringLiteral("CurrentValueLMDComboBox");
        QTest::newRow("12000 multi") << multi << "12000"
                                     << "12000" << QStringLiteral(" 12000.0000 ");
        QTest::newRow("12345 multi") << multi << "12345"
                                     << "12345" << QStringLiteral(" 12345.6790 ");
        QTest::newRow("emptied current") << current << QString() << QString() << QStringLiteral("  7.00000 ");
        QTest::newRow("1.5 current") << current << "1.5"
                                     << "1.5" << QStringLiteral("  1.50000 ");
        QTest::newRow("comma discarded") << current << "1,5"
                                         << "15" << QStringLiteral(" 15.00000 ");
        QTest::newRow("10 by Enter") << current << "10"
                                     << "10" << QStringLiteral("  10.00000 ");
        QTest::newRow("letters and signs") << current << "-a b+e5"
                                           << "5" << QStringLiteral("  5.00000 ");
        QTest::newRow("beyond the module") << multi << "1000000000"
                                           << "1000000000" << QStringLiteral(" 20000.0000 ");
    }
    void typedEntryIsConfirmedByEnter()
    {
        QFETCH(QString, boxName);
        QFETCH(QString, keys);
        QFETCH(QString, typed);
        QFETCH(QString, confirmed);
        Bench bench;
        // Two channels are on, so the multi-channel rate entry is active.
        QVERIFY(bench.start({0x0003, 0, 0}));
        QComboBox *box = bench.box(qPrintable(boxName));

        typeOver(box, keys);
        // The text as the key filter let it through, not yet confirmed.
        QCOMPARE(box->currentText(), typed);
        QVERIFY(isRed(box));
        QVERIFY(!bench.startButton()->isEnabled());

        // The item count is kept so the test can check afterwards that Enter added nothing to the
        // list.
        const int items = box->count();
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(box->currentText(), confirmed);
        QVERIFY(isBlack(box));
        QVERIFY(bench.startButton()->isEnabled());
        QCOMPARE(box->count(), items); // a typed value never joins the list
        QVERIFY(bench.watcher->boxes.isEmpty());
    }

    // Pasted rows skip the key filter, so letters, an exponent or a minus sign reach the check
    // that Enter runs. Typed rows show inputs the filter lets through that still fail that check:
    // two decimal points, or zero.
    void badEntryChangesNothingElse_data()
    {
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("message");
        const QString single = QStringLiteral("SingleChannelAdcRateComboBox");
        const QString multi = QStringLiteral("MultiChannelAdcRateComboBox");
        const QString current = QStringLiteral("CurrentValueLMDComboBox");
        const QString conversion = QStringLiteral("Обнаружена ошибка преобразования строки в число.");
        const QString notPositive = QStringLiteral("Значение должно быть больше нуля.");
        QTest::newRow("pasted letters") << current << "abc" << true << conversion;
        QTest::newRow("pasted exponent") << multi << "1e12" << true << conversion;
        QTest::newRow("pasted negative") << current << "-5" << true << notPositive;
        QTest::newRow("typed two points") << single << "1.2.3" << false << conversion;
        QTest::newRow("typed zero rate") << multi << "0" << false << notPositive;
        QTest::newRow("typed zero current") << current << "0.00" << false << notPositive;
    }
    void badEntryChangesNothingElse()
    {
        QFETCH(QString, boxName);
        QFETCH(QString, typed);
        QFETCH(bool, pasted);
        QFETCH(QString, message);
        Bench bench;
        // Only channel 0 is on, so the single-channel entry is the visible rate entry.
        QVERIFY(bench.start({0x0001, 0, 0}));
        QComboBox *box = bench.box(qPrintable(boxName));
        // The three entries' texts are saved, in the same order as the list in the final loop, so
        // the test can check that a rejected entry leaves the other two unchanged.
        QStringList before;
        for (const char *name :
             {"SingleChannelAdcRateComboBox", "MultiChannelAdcRateComboBox", "CurrentValueLMDComboBox"})
            before << bench.box(name)->currentText();
        const int index = box->currentIndex();

        box->setFocus();
        box->lineEdit()->selectAll();
        if (pasted) {
            // The key filter never sees a paste; the text turns red all the same.
            QGuiApplication::clipboard()->setText(typed);
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClicks(box, typed);
        }
        QCOMPARE(box->currentText(), typed);
        QVERIFY(isRed(box));
        QVERIFY(!bench.startButton()->isEnabled());

        // Enter runs the check, which shows exactly one information box whose caption names the
        // key handler and whose text gives the reason.
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(bench.watcher->boxes.size(), 1);
        QCOMPARE(bench.watcher->boxes[0].caption, QStringLiteral("Ошибка LMDComboBoxKeyPress()!!!"));
        QCOMPARE(bench.watcher->boxes[0].text, message);
        QCOMPARE(bench.watcher->boxes[0].icon, QMessageBox::Information);
        // After the rejection the typed text stays, the index does not move, the entry stays red
        // and START stays disabled.
        QCOMPARE(box->currentText(), typed);
        QCOMPARE(box->currentIndex(), index);
        QVERIFY(isRed(box));
        QVERIFY(!bench.startButton()->isEnabled());
        // Index i selects the same name as it did when `before` was filled, so before[i] belongs
        // to that box.
        for (int i = 0; i < 3; ++i) {
            const char *name = std::array{"SingleChannelAdcRateComboBox", "MultiChannelAdcRateComboBox",
                                          "CurrentValueLMDComboBox"}[size_t(i)];
            if (bench.box(name) != box) {
                QCOMPARE(bench.box(name)->currentText(), before[i]);
                QVERIFY(isBlack(bench.box(name)));
            }
        }
    }

    // Each row names the entry and the search failure that the box reports when Enter is pressed
    // on it.
    void failingSearchKeepsRed_data()
    {
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<QString>("message");
        QTest::newRow("rate") << QStringLiteral("MultiChannelAdcRateComboBox")
                              << QStringLiteral("QVXM_FindFilterParams() --> BAD!!!");
        QTest::newRow("current") << QStringLiteral("CurrentValueLMDComboBox")
                                 << QStringLiteral("QVXM_FindISrcCode() --> BAD!!!");
    }
    void failingSearchKeepsRed()
    {
        QFETCH(QString, boxName);
        QFETCH(QString, message);
        // Rows are told apart by the box name: the current entry's name starts with "Current".
        const bool current = boxName.startsWith(QLatin1String("Current"));
        Bench bench;
        // A module whose current source has no step, so that no current can be searched.
        QVERIFY(bench.start({0x0003, 0, 0}, ExactCurrentScenario(current ? 0.0 : 1.0 / 128.0)));
        QComboBox *box = bench.box(qPrintable(boxName));
        if (current) {
            // Already the re-evaluation at start-up reported it and left the list item.
            QCOMPARE(bench.watcher->boxes.size(), 1);
            QCOMPARE(bench.watcher->boxes[0].caption, QStringLiteral("Ошибка OnComboBoxChangeText()!!!"));
            QCOMPARE(bench.watcher->boxes[0].text, message);
            // The failed re-evaluation left the box showing the list item's own text rather than a
            // confirmed value.
            QCOMPARE(box->currentText(), QStringLiteral("     7.00"));
            bench.watcher->boxes.clear();
        } else {
            // The settling time a set-up left in the module record is out of the library's range.
            wintest::AcquisitionHost(*bench.form).Module().Qvxm.MultiChannelParam = 500.0;
        }
        // Typing "12" and pressing Enter runs the failing search again, which shows one box and
        // leaves "12" red with START disabled.
        typeOver(box, QStringLiteral("12"));
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(bench.watcher->boxes.size(), 1);
        QCOMPARE(bench.watcher->boxes[0].caption, QStringLiteral("Ошибка LMDComboBoxKeyPress()!!!"));
        QCOMPARE(bench.watcher->boxes[0].text, message);
        QCOMPARE(box->currentText(), QStringLiteral("12"));
        QVERIFY(isRed(box));
        QVERIFY(!bench.startButton()->isEnabled());
    }

    void deleteTurnsRedAndHoldsStartBack()
    {
        Bench bench;
        QVERIFY(bench.start({0x0003, 0, 0}));
        QComboBox *multi = bench.box("MultiChannelAdcRateComboBox");
        // The change is made during a running measurement to show that an edit stops it.
        QVERIFY(bench.startMeasurement());

        // The cursor stands at the end: Delete removes nothing and still turns the box red.
        multi->setFocus();
        multi->lineEdit()->end(false);
        QTest::keyClick(multi, Qt::Key_Delete);
        QCOMPARE(multi->currentText(), QStringLiteral(" 20000.0000 "));
        QVERIFY(isRed(multi));
        // The Delete key alone stopped the measurement and held START back, even though the text
        // did not change.
        QVERIFY(bench.measurementStopped());
        QVERIFY(!bench.startButton()->isEnabled());

        // Enter confirms the unchanged text, which turns the box black and enables START again.
        QTest::keyClick(multi, Qt::Key_Return);
        QVERIFY(isBlack(multi));
        QVERIFY(bench.startButton()->isEnabled());
    }

    void keysWhileAnotherHandlerRuns()
    {
        Bench bench;
        QVERIFY(bench.start({0x0003, 0, 0}));
        QComboBox *current = bench.box("CurrentValueLMDComboBox");
        {
            // While `held` exists, Enter confirms nothing; it is released at the closing brace, so
            // the Enter after the block confirms the filtered "5".
            wintest::HandlersHeld held(*bench.form);
            typeOver(current, QStringLiteral("a5,"));
            QTest::keyClick(current, Qt::Key_Return);
            // Filtered characters stay out and Enter confirms nothing; the edit is still red.
            QCOMPARE(current->currentText(), QStringLiteral("5"));
            QVERIFY(isRed(current));
        }
        QTest::keyClick(current, Qt::Key_Return);
        QCOMPARE(current->currentText(), QStringLiteral("  5.00000 "));
        QVERIFY(isBlack(current));
    }

    // Each row names one operator action that must stop a running measurement before it takes
    // effect.
    void changeDuringRunStopsItFirst_data()
    {
        QTest::addColumn<QString>("change");
        for (const char *change : {"all channels", "channel box", "common range", "channel range", "common method",
                                   "channel method", "rate item", "typed digit", "current Enter"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }
    void changeDuringRunStopsItFirst()
    {
        QFETCH(QString, change);
        Bench bench;
        // Two channels on, and a measurement started, before the change is made.
        QVERIFY(bench.start({0x0003, 0, 0}));
        QVERIFY(bench.startMeasurement());

        // Exactly one action runs for each row, picked by its name.
        if (change == QLatin1String("all channels"))
            QTest::mouseClick(bench.allChannels(), Qt::LeftButton);
        else if (change == QLatin1String("channel box"))
            QTest::mouseClick(bench.channelBox(7), Qt::LeftButton);
        else if (change == QLatin1String("common range"))
            pickItem(bench.box("CommonInputRangeLMDComboBox"), 1);
        else if (change == QLatin1String("channel range"))
            pickItem(bench.inChannel<QComboBox>(1, "InputRangeLMDComboBox"), 1);
        else if (change == QLatin1String("common method"))
            pickItem(bench.box("CommonComputationMethodLMDComboBox"), 1);
        else if (change == QLatin1String("channel method"))
            pickItem(bench.inChannel<QComboBox>(0, "ComputationMethodLMDComboBox"), 1);
        else if (change == QLatin1String("rate item"))
            pickItem(bench.box("MultiChannelAdcRateComboBox"), 2);
        else if (change == QLatin1String("typed digit"))
            typeOver(bench.box("MultiChannelAdcRateComboBox"), QStringLiteral("5"));
        else if (change == QLatin1String("current Enter"))
            QTest::keyClick(bench.box("CurrentValueLMDComboBox"), Qt::Key_Return);

        // After any of these actions no worker is left, START shows its start caption, no handler
        // is still busy and no message box was raised.
        QVERIFY(bench.measurementStopped());
        QVERIFY(!wintest::HandlerBusy(*bench.form));
        QVERIFY(bench.watcher->boxes.isEmpty());
    }
};

// QTEST_MAIN creates the application object and runs each private slot in turn, once per data row
// where a _data slot exists; the .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestChannelControls)
#include "tst_channelcontrols.moc"
