// The settings file in the main window: what a save writes, what a load shows, the Save button,
// the auto-save box, the menu items, saving on close, and writes the system refuses.
#include "../settings/IniTestSupport.h"

#include "IniFile.h"
#include "QVXMAdcChannelPanel.h"
#include "QVXMMainForm.h"
#include "SettingsKeys.h"
#include "StoredSettings.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <array>
#include <bit>
#include <memory>
#include <optional>

namespace {

using SettingsKeys::AllChannels;
using SettingsKeys::ChannelComputationMethodKey;
using SettingsKeys::ChannelEnabledKey;
using SettingsKeys::ChannelInputRangeKey;
using SettingsKeys::CommonComputationMethod;
using SettingsKeys::CommonInputRange;
using SettingsKeys::CurrentIndex;
using SettingsKeys::FileName;
using SettingsKeys::ModuleSection;
using SettingsKeys::MultiChannelRateIndex;
using SettingsKeys::SingleChannelRateIndex;

// Window titles the tests expect on the boxes that report a refused write: one title for writing
// the defaults, one for a save.
const QString CreateDefaultCaption = QStringLiteral("ОШИБКА CreateDefaultIniFile()!");
const QString SaveCaption = QStringLiteral("ОШИБКА SaveIniFile()!!!");
// What each value edit shows after a load. settingsSurviveSaveAndReload fills the edits with
// numbers before saving and expects this text after the reload.
const QString EmptyValue = QStringLiteral("--------");

// A window whose discovery never starts: the tests play its steps through the host interface.
std::unique_ptr<TMainForm> makeForm(const QString &settingsPath)
{
    // The unique_ptr owns the window, which has no parent. Each test passes a path inside its own
    // QTemporaryDir.
    return std::make_unique<TMainForm>(nullptr, wintest::WithoutDiscovery(settingsPath));
}

struct ShownMessage {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Answers every message box that opens while it lives and keeps what the box said.
class MessageBoxRecorder : public QObject {
public:
    // Polls every 10 ms because a modal QMessageBox runs its own event loop and blocks the code
    // that opened it; the timer fires inside that loop.
    MessageBoxRecorder()
    {
        connect(&poll, &QTimer::timeout, this, &MessageBoxRecorder::answer);
        poll.start(10);
    }
    QList<ShownMessage> messages;

private:
    void answer()
    {
        // activeModalWidget() may be null or a dialog of another kind; qobject_cast then gives
        // null and the tick does nothing.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        messages.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
        // Closing a box without an Ok button keeps a box of another kind from stopping the test.
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->close();
    }
    QTimer poll;
};

// The controls that a save writes and a load restores.
struct ControlState {
    quint16 enabled = 0; // bit c: channel c on
    std::array<int, MultimeterChannels> ranges{};
    std::array<int, MultimeterChannels> methods{};
    // -1 stands for no selection, which is what QComboBox::currentIndex() returns when nothing is
    // selected.
    int commonRange = -1;
    int commonMethod = -1;
    Qt::CheckState all = Qt::Unchecked;
    int single = -1;
    int multi = -1;
    int current = -1;
    bool autoSave = false;
    // The defaulted comparison checks every field; on a mismatch the tests print both states
    // through describe().
    bool operator==(const ControlState &) const = default;
};

QString describe(const ControlState &s)
{
    QString ranges, methods;
    for (int c = 0; c < MultimeterChannels; ++c) {
        // Each index is followed by a space, so the lists read as numbers separated by blanks.
        ranges += QString::number(s.ranges[size_t(c)]) + u' ';
        methods += QString::number(s.methods[size_t(c)]) + u' ';
    }
    // The enabled mask prints as 16 binary digits padded with '0', channel 0 rightmost: 0x8003
    // prints as "1000000000000011".
    return QStringLiteral("on %1 ranges [%2] methods [%3] common %4/%5 all %6 rates %7/%8 current %9 auto %10")
        .arg(s.enabled, 16, 2, QChar(u'0'))
        .arg(ranges, methods)
        .arg(s.commonRange)
        .arg(s.commonMethod)
        .arg(int(s.all))
        .arg(s.single)
        .arg(s.multi)
        .arg(s.current)
        .arg(s.autoSave);
}

std::array<int, MultimeterChannels> digits(const char (&text)[MultimeterChannels + 1])
{
    std::array<int, MultimeterChannels> values{};
    // Each character '0' to '9' becomes its digit: "0101..." gives {0, 1, 0, 1, ...}. The array
    // parameter takes exactly MultimeterChannels characters plus the terminator, so a literal of
    // the wrong length does not compile.
    for (int c = 0; c < MultimeterChannels; ++c)
        values[size_t(c)] = text[c] - '0';
    return values;
}

// A state as the group and channel handlers keep it: the group controls show what all
// channels share, or no selection and the greyed box when they differ.
ControlState consistentState(quint16 enabled, const char (&ranges)[MultimeterChannels + 1],
                             const char (&methods)[MultimeterChannels + 1], int single, int multi, int current,
                             bool autoSave)
{
    ControlState s;
    s.enabled = enabled;
    s.ranges = digits(ranges);
    s.methods = digits(methods);
    const auto shared = [](const std::array<int, MultimeterChannels> &values) {
        for (int v : values)
            if (v != values[0])
                return -1;
        // Returns the value that all channels share, or -1 when any differ: "1111111100000000"
        // gives -1.
        return values[0];
    };
    s.commonRange = shared(s.ranges);
    s.commonMethod = shared(s.methods);
    const int on = std::popcount(enabled);
    // 16 channels on gives Checked, none gives Unchecked, and any other count, such as the 15 in
    // 0x7FFF, gives PartiallyChecked.
    s.all = on == MultimeterChannels ? Qt::Checked : on == 0 ? Qt::Unchecked : Qt::PartiallyChecked;
    s.single = single;
    s.multi = multi;
    s.current = current;
    s.autoSave = autoSave;
    return s;
}

ControlState readControls(const TMainForm &form)
{
    const auto &ui = form.Controls();
    ControlState s;
    for (int c = 0; c < MultimeterChannels; ++c) {
        const TQvxmAdcChannelFrame *frame = wintest::Panel(form, c);
        // Bit c for panel c, matching the masks that consistentState and the data rows use.
        if (frame->ChannelNumberLMDCheckBox->isChecked())
            s.enabled |= quint16(1u << c);
        s.ranges[size_t(c)] = frame->InputRangeLMDComboBox->currentIndex();
        s.methods[size_t(c)] = frame->ComputationMethodLMDComboBox->currentIndex();
    }
    s.commonRange = ui.CommonInputRangeLMDComboBox->currentIndex();
    s.commonMethod = ui.CommonComputationMethodLMDComboBox->currentIndex();
    s.all = ui.AllChannelsLMDCheckBox->checkState();
    s.single = ui.SingleChannelAdcRateComboBox->currentIndex();
    s.multi = ui.MultiChannelAdcRateComboBox->currentIndex();
    s.current = ui.CurrentValueLMDComboBox->currentIndex();
    s.autoSave = ui.AutoSaveSettingsLMDCheckBox->isChecked();
    return s;
}

// Sets the controls as the operator would leave them; held handlers keep the controls' own
// handlers out, the auto-save box is set afterwards so that its handler runs.
void setControls(TMainForm &form, const ControlState &s)
{
    const auto &ui = form.Controls();
    // Held in std::optional built in place so that it can be released before the auto-save box is
    // set, inside the same scope.
    std::optional<wintest::HandlersHeld> held(std::in_place, form);
    for (int c = 0; c < MultimeterChannels; ++c) {
        TQvxmAdcChannelFrame *frame = wintest::Panel(form, c);
        frame->ChannelNumberLMDCheckBox->setChecked((s.enabled >> c) & 1u);
        frame->InputRangeLMDComboBox->setCurrentIndex(s.ranges[size_t(c)]);
        frame->ComputationMethodLMDComboBox->setCurrentIndex(s.methods[size_t(c)]);
        // The value edits get numbers so that a later reload can show they are not stored: they
        // must come back as EmptyValue.
        frame->Value1LMDEdit->setText(QStringLiteral("12.3456"));
        frame->Value2LMDEdit->setText(QStringLiteral("0.0500"));
    }
    ui.CommonInputRangeLMDComboBox->setCurrentIndex(s.commonRange);
    ui.CommonComputationMethodLMDComboBox->setCurrentIndex(s.commonMethod);
    ui.AllChannelsLMDCheckBox->setCheckState(s.all);
    ui.SingleChannelAdcRateComboBox->setCurrentIndex(s.single);
    ui.MultiChannelAdcRateComboBox->setCurrentIndex(s.multi);
    ui.CurrentValueLMDComboBox->setCurrentIndex(s.current);
    // Releasing before the auto-save box is set lets the box's handler enable or disable the Save
    // button. settingsSurviveSaveAndReload expects the button's state to be the opposite of the
    // box's.
    held.reset();
    ui.AutoSaveSettingsLMDCheckBox->setChecked(s.autoSave);
}

// Loads the file at `path` into the window as the discovery worker does at the end of a run.
bool load(TMainForm &form, const QString &path)
{
    // A null file makes LoadIniFile return false, as loadPostsRateAndCurrentReevaluation checks.
    IniFile ini(path);
    return wintest::DiscoveryHost(form).LoadIniFile(&ini);
}

enum class RateBox { None, Single, Multi };

RateBox visibleRateBox(const TMainForm &form)
{
    // isHidden() rather than isVisible(), because most tests never show the window, and
    // isVisible() is false for every child of a hidden window.
    const bool single = !form.Controls().SingleChannelAdcRateComboBox->isHidden();
    const bool multi = !form.Controls().MultiChannelAdcRateComboBox->isHidden();
    if (single && multi)
        return RateBox(-1);
    return single ? RateBox::Single : multi ? RateBox::Multi : RateBox::None;
}

RateBox rateBoxFor(quint16 enabled)
{
    const int on = std::popcount(enabled);
    // Counts the channels that are on: 0 gives no rate box, 1 (e.g. 0x0100) the single-channel
    // box, and 2 or more the multi-channel box.
    return on == 0 ? RateBox::None : on == 1 ? RateBox::Single : RateBox::Multi;
}

void writeFixture(const QString &path, const QString &text)
{
    writeBytes(path, cp1251(text));
}

// The window's crate and module selectors as the discovery worker fills them.
void fillSelectors(TMainForm &form, int crate, int module)
{
    // Held so that the selectors' change handlers stay out while items are added and selected. An
    // index of -1 leaves a selector with nothing selected.
    wintest::HandlersHeld held(form);
    form.Controls().QvxCratesComboBox->addItems({QStringLiteral("1: QVX0042"), QStringLiteral("2: QVX0043")});
    // Crate index 1 is "2: QVX0043" and module index 1 is "Слот 15: QVXM";
    // saveWritesLocationOnlyWhenSelected expects serial QVX0043 and slot 15 from them.
    form.Controls().QvxCratesComboBox->setCurrentIndex(crate);
    form.Controls().ModulesComboBox->addItems({QStringLiteral("Слот 2: QVXM"), QStringLiteral("Слот 15: QVXM")});
    form.Controls().ModulesComboBox->setCurrentIndex(module);
}

} // namespace

// Custom types must be registered with the meta-type system before QTest::addColumn and QFETCH can
// carry them.
Q_DECLARE_METATYPE(ControlState)
Q_DECLARE_METATYPE(RateBox)

class TestFormSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void settingsSurviveSaveAndReload_data();
    void settingsSurviveSaveAndReload();
    void scalarValuesReachTheWindow_data();
    void scalarValuesReachTheWindow();
    void groupIndicesChooseChannelKeys_data();
    void groupIndicesChooseChannelKeys();
    void channelSwitchesAndRateBoxes_data();
    void channelSwitchesAndRateBoxes();
    void loadPostsRateAndCurrentReevaluation();
    void saveWritesLocationOnlyWhenSelected_data();
    void saveWritesLocationOnlyWhenSelected();
    void defaultsReplaceStoredValuesNotTheWindow();
    void saveButtonAndAutoSaveBox();
    void shortcutsReachTheMenuItems();
    void refusedWritesAreReportedAndLoseNothing_data();
    void refusedWritesAreReportedAndLoseNothing();
    void settingsSurviveRestart_data();
    void settingsSurviveRestart();
};

void TestFormSettings::settingsSurviveSaveAndReload_data()
{
    QTest::addColumn<ControlState>("state");
    // Rows are built by consistentState, so the group controls already hold what a load derives
    // from the channels; otherwise the reloaded state would differ in the group fields alone.
    QTest::newRow("all on, shared range and method")
        << consistentState(0xFFFF, "1111111111111111", "1111111111111111", 4, 4, 1, false);
    // Channels 0, 5, 6, 13 and 15 are on: five channels, so the all-channels box is partially
    // checked and the multi-channel rate box shows.
    QTest::newRow("mixed channels, ranges and methods")
        << consistentState(0b1010'0000'0110'0001, "0101010101010101", "0011001100110011", 0, 2, 5, true);
    QTest::newRow("none on") << consistentState(0, "0000000000000000", "1010000000000001", 7, 0, 0, false);
    QTest::newRow("one on") << consistentState(1u << 15, "1111111111111111", "0000000000000000", 3, 4, 2, true);
    QTest::newRow("all on by hand, ranges differ")
        << consistentState(0xFFFF, "1111111100000000", "0000000000000000", 5, 1, 3, false);
    QTest::newRow("fifteen on") << consistentState(0x7FFF, "0000000000000000", "1111111111111110", 6, 3, 4, true);
}

void TestFormSettings::settingsSurviveSaveAndReload()
{
    QFETCH(ControlState, state);
    QTemporaryDir dir;
    const QString path = dir.filePath(FileName);
    const QString unknownLine = QStringLiteral("Чужой ключ = оставить как есть");
    // The module section gets a key the window does not use; after the defaults are created, the
    // load and the save, the raw file must still hold that line.
    writeFixture(path, QStringLiteral("[Модуль QVXM]\n%1\n").arg(unknownLine));

    {
        auto form = makeForm(path);
        QVERIFY(wintest::DiscoveryHost(*form).CreateDefaultIniFile(path));
        QVERIFY(load(*form, path));
        setControls(*form, state);
        // move(123, 45) puts the window's left edge at 123 and its top at 45, the values read back
        // after the save.
        form->move(123, 45);
        // With auto-save on, the Save button is disabled, so the save goes through the menu action
        // instead.
        QCOMPARE(form->Controls().SaveSettingsButton->isEnabled(), !state.autoSave);
        if (state.autoSave)
            form->Controls().SaveCurrentSettings->trigger(); // the button is disabled: the menu saves
        else
            form->Controls().SaveSettingsButton->click();
        // After either kind of save the button is enabled again and no handler is left busy.
        QVERIFY(form->Controls().SaveSettingsButton->isEnabled());
        QVERIFY(!wintest::HandlerBusy(*form));
    }

    const IniFile saved(path);
    const WindowPosition position = LoadWindowPosition(saved);
    QCOMPARE(position.Top, 45);
    QCOMPARE(position.Left, 123);
    QVERIFY(readBytes(path).contains(cp1251(unknownLine)));

    auto fresh = makeForm(path);
    // A fresh window loads the file as a restart would, so the comparison shows what the file
    // alone holds.
    QVERIFY(load(*fresh, path));
    const ControlState loaded = readControls(*fresh);
    QVERIFY2(loaded == state,
             qPrintable(QStringLiteral("\nloaded   %1\nexpected %2").arg(describe(loaded), describe(state))));
    QCOMPARE(fresh->Controls().SaveSettingsButton->isEnabled(), !state.autoSave);
    // The visible rate box follows the number of channels on, as worked out by rateBoxFor.
    QCOMPARE(visibleRateBox(*fresh), rateBoxFor(state.enabled));
    for (const TQvxmAdcChannelFrame *frame : wintest::Panels(*fresh)) {
        QCOMPARE(frame->Value1LMDEdit->text(), EmptyValue);
        QCOMPARE(frame->Value2LMDEdit->text(), EmptyValue);
    }
    QVERIFY(!wintest::HandlerBusy(*fresh));
}

void TestFormSettings::scalarValuesReachTheWindow_data()
{
    QTest::addColumn<QString>("maxTimeLine");
    QTest::addColumn<double>("maxAcqTime");
    // A missing key is expected to give 1.0.
    QTest::newRow("time key missing") << QString() << 1.0;
    QTest::newRow("time given") << QStringLiteral("АЦП. Mаксимальное время сбора данных, с=0.5\n") << 0.5;
    // A decimal comma is expected to give 1.0, as if the key were missing.
    QTest::newRow("decimal comma") << QStringLiteral("АЦП. Mаксимальное время сбора данных, с=0,5\n") << 1.0;
}

void TestFormSettings::scalarValuesReachTheWindow()
{
    QFETCH(QString, maxTimeLine);
    QFETCH(double, maxAcqTime);
    QTemporaryDir dir;
    const QString path = dir.filePath(FileName);
    writeFixture(path,
                 QStringLiteral("[Модуль QVXM]\n"
                                "АЦП. Метод расчёта=sum\n"
                                "АЦП. Тип амплитуды=amp\n"
                                "АЦП. Входной диапазон 35.00 В. DC precision=12\n"
                                "АЦП. Входной диапазон 35.00 В. AC precision=-1\n"
                                "АЦП. Входной диапазон 35.00 В. FR precision=0\n"
                                "АЦП. Входной диапазон 70.00 В. DC precision=2\n")
                     + maxTimeLine);

    auto form = makeForm(path);
    QVERIFY(load(*form, path));
    QCOMPARE(form->Settings().CalcMethod, QStringLiteral("sum"));
    QCOMPARE(form->Controls().ComputationModeLabLMDLabel->text(), QStringLiteral("sum"));
    QCOMPARE(form->Settings().AmplitudeType, QStringLiteral("amp"));
    QCOMPARE(form->Controls().AmplitudeTypeLabLMDLabel->text(), QStringLiteral("amp"));
    QCOMPARE(form->Settings().MaxAcqTime, maxAcqTime);

    // Indexed by kind (DC, AC, frequency) and input range (35, 70 mV); missing keys give 4.
    const std::array<std::array<std::uint16_t, 2>, 3> precisions{{{10, 2}, {10, 4}, {0, 4}}};
    // Expected: the stored 12 and -1 both read as 10, the stored 0 and 2 stay, and the AC and
    // frequency keys for the second range, absent from the fixture, give 4.
    QCOMPARE(form->Settings().Precisions, precisions);
}

void TestFormSettings::groupIndicesChooseChannelKeys_data()
{
    QTest::addColumn<int>("storedRange");
    QTest::addColumn<int>("storedMethod");
    QTest::addColumn<int>("commonRange");
    QTest::addColumn<int>("commonMethod");
    // The first two columns are written to the group keys; the last two are the group indices the
    // window must then show, -1 meaning no selection.
    QTest::newRow("both per channel") << -1 << -1 << -1 << -1;
    QTest::newRow("both shared") << 0 << 0 << 0 << 0;
    QTest::newRow("shared range, per-channel method") << 1 << -1 << 1 << -1;
    // Indices 7 and 2 lie past the ends of the lists, so nothing is selected and every channel
    // falls back to its own key.
    QTest::newRow("index beyond the list selects nothing") << 7 << 2 << -1 << -1;
}

void TestFormSettings::groupIndicesChooseChannelKeys()
{
    QFETCH(int, storedRange);
    QFETCH(int, storedMethod);
    QFETCH(int, commonRange);
    QFETCH(int, commonMethod);
    // Ranges alternate 0, 1 and methods change at channel 4, so per-channel values differ from any
    // single shared value.
    const auto channelRange = [](int c) { return c % 2; };
    const auto channelMethod = [](int c) { return c < 4 ? 0 : 1; };

    QTemporaryDir dir;
    const QString path = dir.filePath(FileName);
    {
        IniFile ini(path);
        // The defaults are written first so the file is complete; the group and channel keys then
        // overwrite their entries.
        WriteDefaultModuleSettings(ini);
        ini.WriteInteger(ModuleSection, CommonInputRange, storedRange);
        ini.WriteInteger(ModuleSection, CommonComputationMethod, storedMethod);
        for (int c = 0; c < MultimeterChannels; ++c) {
            // Channel keys are numbered from 1, so channel c is written under key c + 1.
            ini.WriteInteger(ModuleSection, ChannelInputRangeKey(c + 1), channelRange(c));
            ini.WriteInteger(ModuleSection, ChannelComputationMethodKey(c + 1), channelMethod(c));
        }
        ini.Flush();
    }

    auto form = makeForm(path);
    QVERIFY(load(*form, path));
    QCOMPARE(form->Controls().CommonInputRangeLMDComboBox->currentIndex(), commonRange);
    QCOMPARE(form->Controls().CommonComputationMethodLMDComboBox->currentIndex(), commonMethod);
    for (int c = 0; c < MultimeterChannels; ++c) {
        const TQvxmAdcChannelFrame *frame = wintest::Panel(*form, c);
        // A selected group index overrides every channel's stored key; with no selection, each
        // channel shows its own key.
        QCOMPARE(frame->InputRangeLMDComboBox->currentIndex(), commonRange == -1 ? channelRange(c) : commonRange);
        QCOMPARE(frame->ComputationMethodLMDComboBox->currentIndex(),
                 commonMethod == -1 ? channelMethod(c) : commonMethod);
    }
}

void TestFormSettings::channelSwitchesAndRateBoxes_data()
{
    QTest::addColumn<bool>("groupKey");
    QTest::addColumn<int>("channelKeys"); // bit c: key of channel c + 1
    QTest::addColumn<int>("expectedOn");
    QTest::addColumn<Qt::CheckState>("allChannels");
    QTest::addColumn<RateBox>("rateBox");
    // With the group key set, all 16 channels are expected on even though only channel 1's own key
    // is true.
    QTest::newRow("group key on: channel keys not read") << true << 0x0001 << 0xFFFF << Qt::Checked << RateBox::Multi;
    QTest::newRow("group key off, every channel on") << false << 0xFFFF << 0xFFFF << Qt::Checked << RateBox::Multi;
    QTest::newRow("mixed") << false << 0x8003 << 0x8003 << Qt::PartiallyChecked << RateBox::Multi;
    // 0x0100 is channel 8 alone: one channel, so the single-channel rate box shows and the
    // all-channels box is partial.
    QTest::newRow("exactly one") << false << 0x0100 << 0x0100 << Qt::PartiallyChecked << RateBox::Single;
    QTest::newRow("none") << false << 0x0000 << 0x0000 << Qt::Unchecked << RateBox::None;
}

void TestFormSettings::channelSwitchesAndRateBoxes()
{
    QFETCH(bool, groupKey);
    QFETCH(int, channelKeys);
    QFETCH(int, expectedOn);
    QFETCH(Qt::CheckState, allChannels);
    QFETCH(RateBox, rateBox);
    QTemporaryDir dir;
    const QString path = dir.filePath(FileName);
    {
        IniFile ini(path);
        ini.WriteBool(ModuleSection, AllChannels, groupKey);
        for (int c = 0; c < MultimeterChannels; ++c)
            ini.WriteBool(ModuleSection, ChannelEnabledKey(c + 1), (channelKeys >> c) & 1);
        ini.Flush();
    }

    auto form = makeForm(path);
    // The change handlers of the controls that the load sets must find the window busy.
    QList<bool> busyInHandlers;
    // Each lambda records the busy flag when a box changes. The form is the connection's context
    // object, so the connections end when it is destroyed.
    for (TQvxmAdcChannelFrame *frame : wintest::Panels(*form))
        connect(frame->ChannelNumberLMDCheckBox, &QCheckBox::stateChanged, form.get(),
                [&] { busyInHandlers << wintest::HandlerBusy(*form); });
    connect(form->Controls().AllChannelsLMDCheckBox, &QCheckBox::stateChanged, form.get(),
            [&] { busyInHandlers << wintest::HandlerBusy(*form); });
    // Start from the opposite of what the file says, so that every box really changes.
    {
        // Setting every box opposite to the expected result means each channel box changes during
        // the load and its handler fires.
        wintest::HandlersHeld held(*form);
        for (int c = 0; c < MultimeterChannels; ++c)
            wintest::Panel(*form, c)->ChannelNumberLMDCheckBox->setChecked(!((expectedOn >> c) & 1));
    }
    // Anything recorded while presetting is dropped; only the changes made by the load count.
    busyInHandlers.clear();

    QVERIFY(load(*form, path));
    int on = 0;
    for (int c = 0; c < MultimeterChannels; ++c) {
        if (wintest::Panel(*form, c)->ChannelNumberLMDCheckBox->isChecked())
            on |= 1 << c;
    }
    QCOMPARE(on, expectedOn);
    QCOMPARE(form->Controls().AllChannelsLMDCheckBox->checkState(), allChannels);
    QCOMPARE(visibleRateBox(*form), rateBox);
    // At least one record per channel box, because each of the 16 boxes was set opposite to what
    // the load gives.
    QVERIFY(busyInHandlers.size() >= MultimeterChannels);
    // Every handler that fired during the load found the window busy.
    QVERIFY(!busyInHandlers.contains(false));
    QVERIFY(!wintest::HandlerBusy(*form));
}

void TestFormSettings::loadPostsRateAndCurrentReevaluation()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(FileName);
    {
        IniFile ini(path);
        WriteDefaultModuleSettings(ini);
        ini.WriteInteger(ModuleSection, SingleChannelRateIndex, 2);
        ini.WriteInteger(ModuleSection, MultiChannelRateIndex, 3);
        ini.WriteInteger(ModuleSection, CurrentIndex, 5);
        ini.Flush();
    }
    auto form = makeForm(path);
    // A null file is rejected before the event filter is installed, so that call posts nothing the
    // recorder would see.
    QVERIFY(!wintest::DiscoveryHost(*form).LoadIniFile(nullptr));

    // The event filter records the WParam of each MSG_COMBOBOX_CHANGE_TEXT event reaching the
    // form, and whether the window was busy at that moment. Returning false passes every event on
    // to the form.
    struct Recorder : QObject {
        QList<qintptr> boxes;
        bool busyWhenHandled = false;
        TMainForm *form = nullptr;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == MSG_COMBOBOX_CHANGE_TEXT) {
                boxes << static_cast<TMainFormMessage *>(event)->WParam;
                busyWhenHandled = busyWhenHandled || wintest::HandlerBusy(*form);
            }
            return false;
        }
    } recorder;
    recorder.form = form.get();
    form->installEventFilter(&recorder);

    {
        // Cleared by the load even when a step held it before.
        wintest::HandlersHeld held(*form);
        QVERIFY(load(*form, path));
        // Checked inside the held scope: the load must clear the busy flag even though the hold
        // set it before the load began.
        QVERIFY(!wintest::HandlerBusy(*form));
    }
    // No event loop has run since the load, so the events it posted reach the filter only here,
    // after the load has finished.
    QCoreApplication::sendPostedEvents(form.get(), MSG_COMBOBOX_CHANGE_TEXT);
    const auto &ui = form->Controls();
    // One event per box, in this order; the WParam carries the box's pointer as an integer.
    QCOMPARE(recorder.boxes,
             (QList<qintptr>{reinterpret_cast<qintptr>(ui.SingleChannelAdcRateComboBox),
                             reinterpret_cast<qintptr>(ui.MultiChannelAdcRateComboBox),
                             reinterpret_cast<qintptr>(ui.CurrentValueLMDComboBox)}));
    // The events are handled after the load has cleared the busy flag, so their handlers can act.
    QVERIFY(!recorder.busyWhenHandled);
    for (const QComboBox *box :
         {ui.SingleChannelAdcRateComboBox, ui.MultiChannelAdcRateComboBox, ui.CurrentValueLMDComboBox})
        QVERIFY(box->isEditable());
    // The indices are those stored in the file: 2, 3 and 5.
    QCOMPARE(ui.SingleChannelAdcRateComboBox->currentIndex(), 2);
    QCOMPARE(ui.MultiChannelAdcRateComboBox->currentIndex(), 3);
    QCOMPARE(ui.CurrentValueLMDComboBox->currentIndex(), 5);
    // The filter is removed while both objects still exist; recorder, declared after form, goes
    // out of scope first.
    form->removeEventFilter(&recorder);
}

void TestFormSettings::saveWritesLocationOnlyWhenSelected_data()
{
    QTest::addColumn<int>("crate");
    QTest::addColumn<int>("module");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("slot");
    // The fixture stores QVX0777 and slot 7. Without a selected crate nothing is replaced, a
    // selected module included. A crate alone replaces the serial and keeps slot 7, and both
    // replace both.
    QTest::newRow("nothing selected") << -1 << -1 << QStringLiteral("QVX0777") << 7;
    QTest::newRow("module without crate") << -1 << 1 << QStringLiteral("QVX0777") << 7;
    QTest::newRow("crate only") << 1 << -1 << QStringLiteral("QVX0043") << 7;
    QTest::newRow("crate and module") << 1 << 1 << QStringLiteral("QVX0043") << 15;
}

void TestFormSettings::saveWritesLocationOnlyWhenSelected()
{
    QFETCH(int, crate);
    QFETCH(int, module);
    QFETCH(QString, serial);
    QFETCH(int, slot);
    QTemporaryDir dir;
    const QString path = dir.filePath(FileName);
    writeFixture(path, QStringLiteral("[Приложение. Обнаружение]\nСерийный номер QVX крейта=QVX0777\nСлот модуля=7\n"));
    auto form = makeForm(path);
    fillSelectors(*form, crate, module);
    form->Controls().SaveCurrentSettings->trigger();
    // Reads back through the same function a start-up uses to find the module.
    const StoredModuleLocation location = LoadModuleLocation(IniFile(path));
    QCOMPARE(location.CrateSerial, serial);
    QCOMPARE(location.Slot, slot);
}

void TestFormSettings::defaultsReplaceStoredValuesNotTheWindow()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(FileName);
    // A state unlike the defaults in every field, so a window showing the defaults would be
    // noticed.
    const ControlState operatorState = consistentState(0x00F0, "0000111100001111", "0000000011111111", 1, 2, 3, true);
    const QString unknownLine = QStringLiteral("Заметка оператора=не трогать");
    writeFixture(path, QStringLiteral("[Приложение. Общие]\n%1\n").arg(unknownLine));

    auto form = makeForm(path);
    setControls(*form, operatorState);
    // Selecting crate 0 makes the save store QVX0042, so the defaults then have a stored location
    // to clear.
    fillSelectors(*form, 0, 1);
    form->move(300, 200);
    form->Controls().SaveCurrentSettings->trigger();
    QCOMPARE(LoadModuleLocation(IniFile(path)).CrateSerial, QStringLiteral("QVX0042"));

    {
        // The menu item does not look at the busy flag.
        wintest::HandlersHeld held(*form);
        form->Controls().SaveDefaultSettings->trigger();
        // Still busy after the action, so the action neither checked nor cleared the flag.
        QVERIFY(wintest::HandlerBusy(*form));
    }
    const ControlState shown = readControls(*form);
    // Writing the defaults leaves the controls as the operator set them.
    QVERIFY2(shown == operatorState, qPrintable(describe(shown)));

    const IniFile stored(path);
    const StoredModuleLocation location = LoadModuleLocation(stored);
    // The defaults clear the stored location and window position: empty serial, slot -1 and top
    // -1.
    QCOMPARE(location.CrateSerial, QString());
    QCOMPARE(location.Slot, -1);
    QCOMPARE(LoadWindowPosition(stored).Top, -1);
    // A line the window does not use, in another section, survives writing the defaults.
    QVERIFY(readBytes(path).contains(cp1251(unknownLine)));

    // The next load brings the defaults into the window.
    auto fresh = makeForm(path);
    QVERIFY(load(*fresh, path));
    // What the defaults show after a load: all channels on, range and method index 1, both rates
    // at 4, current at 1, auto-save off.
    const ControlState defaults = consistentState(0xFFFF, "1111111111111111", "1111111111111111", 4, 4, 1, false);
    const ControlState loaded = readControls(*fresh);
    QVERIFY2(loaded == defaults, qPrintable(describe(loaded)));
    QCOMPARE(fresh->Settings().MaxAcqTime, 0.75);
}

void TestFormSettings::saveButtonAndAutoSaveBox()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(FileName);
    auto form = makeForm(path);
    const auto &ui = form->Controls();

    {
        // Busy: neither the box's handler nor the button acts.
        wintest::HandlersHeld held(*form);
        // Under the hold the box's handler does not run, so the button stays enabled, and clicking
        // it writes no file.
        ui.AutoSaveSettingsLMDCheckBox->setChecked(true);
        QVERIFY(ui.SaveSettingsButton->isEnabled());
        ui.SaveSettingsButton->click();
        QVERIFY(!QFileInfo::exists(path));
        // Unchecked again under the hold, so the box ends unchecked without its handler having
        // acted.
        ui.AutoSaveSettingsLMDCheckBox->setChecked(false);
    }

    // The button is disabled and the window busy while the save shows itself.
    bool enabledDuringPause = true;
    bool busyDuringPause = false;
    // A zero-time single shot fires only once an event loop runs. The checks below require it to
    // have fired inside click(), while the save was running.
    QTimer::singleShot(0, form.get(), [&] {
        enabledDuringPause = ui.SaveSettingsButton->isEnabled();
        busyDuringPause = wintest::HandlerBusy(*form);
    });
    ui.SaveSettingsButton->click();
    QVERIFY(!enabledDuringPause);
    QVERIFY(busyDuringPause);
    QVERIFY(ui.SaveSettingsButton->isEnabled());
    QVERIFY(!wintest::HandlerBusy(*form));
    // Saved with the box unchecked, so the stored auto-save flag is false.
    QVERIFY(!LoadAutoSave(IniFile(path)));

    // Auto-save on disables the button; a save from the menu leaves it enabled afterwards.
    ui.AutoSaveSettingsLMDCheckBox->setChecked(true);
    // Checking the box outside a hold lets its handler disable the button.
    QVERIFY(!ui.SaveSettingsButton->isEnabled());
    // The menu action still saves; afterwards the button is enabled even though auto-save stays
    // on, and the stored flag is true.
    ui.SaveCurrentSettings->trigger();
    QVERIFY(ui.SaveSettingsButton->isEnabled());
    QVERIFY(LoadAutoSave(IniFile(path)));
    ui.AutoSaveSettingsLMDCheckBox->setChecked(false);
    QVERIFY(ui.SaveSettingsButton->isEnabled());
}

void TestFormSettings::shortcutsReachTheMenuItems()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(FileName);
    auto form = makeForm(path);
    // Shown and active, since key shortcuts reach only the active window.
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));

    // Ctrl+D writes the defaults; a MaxAcqTime of 0.75 in the file shows it was the defaults that
    // were written. QTRY_VERIFY polls, processing events, until the file appears.
    QTest::keyClick(form.get(), Qt::Key_D, Qt::ControlModifier);
    QTRY_VERIFY(QFileInfo::exists(path));
    QCOMPARE(LoadModuleSettings(IniFile(path)).MaxAcqTime, 0.75);
    QVERIFY(load(*form, path));

    {
        wintest::HandlersHeld held(*form);
        // Only the all-channels box changes, under the hold, so its handler does not switch the
        // channels.
        form->Controls().AllChannelsLMDCheckBox->setCheckState(Qt::Unchecked);
    }
    QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
    // The default of true in ReadBool means a missing key fails the check too; only a stored false
    // passes.
    QVERIFY(!IniFile(path).ReadBool(ModuleSection, AllChannels, true));
}

void TestFormSettings::refusedWritesAreReportedAndLoseNothing_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("messages"); // each text begins so and names the file
    const QStringList saveHalves{QStringLiteral("Не могу сохранить файл настроек приложения!"),
                                 QStringLiteral("Не могу сохранить файл настроек модуля!")};
    const QString defaultsFirstHalf = QStringLiteral("Не могу создать файл обычных настроек для приложения!");
    const QString noObject = QStringLiteral("Не могу создать файл штатных настроек '%1'!");
    for (const QString &operation : {QStringLiteral("button"), QStringLiteral("menu")}) {
        // A save from the button or the menu reports two failures, one per half of the file:
        // application settings, then module settings.
        QTest::addRow("read-only file, %s", qPrintable(operation)) << "read-only file" << operation << saveHalves;
        QTest::addRow("no such directory, %s", qPrintable(operation)) << "no such directory" << operation << saveHalves;
    }
    QTest::newRow("path is a directory, button") << "directory"
                                                 << "button" << saveHalves;
    QTest::newRow("read-only file, defaults") << "read-only file"
                                              << "defaults" << QStringList{defaultsFirstHalf};
    QTest::newRow("no such directory, defaults") << "no such directory"
                                                 << "defaults" << QStringList{defaultsFirstHalf};
    // This text holds %1, which the test fills with the path before comparing.
    QTest::newRow("path is a directory, defaults") << "directory"
                                                   << "defaults" << QStringList{noObject};
}

void TestFormSettings::refusedWritesAreReportedAndLoseNothing()
{
    QFETCH(QString, place);
    QFETCH(QString, operation);
    QFETCH(QStringList, messages);
    QTemporaryDir dir;
    QString path = dir.filePath(FileName);
    // For the read-only case the file must still hold exactly these bytes after the refused write.
    const QByteArray original = cp1251(QStringLiteral("[Модуль QVXM]\nАЦП. Индекс источника тока=3\n"));
    if (place == QLatin1String("read-only file")) {
        writeBytes(path, original);
        // Only read permission for owner and group, so the file cannot be opened for writing.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    } else if (place == QLatin1String("no such directory")) {
        // The parent directory does not exist, and the refused write must not create it.
        path = dir.filePath(QStringLiteral("нет такого/") + FileName);
    } else {
        // A directory sits where the settings file should be.
        QVERIFY(QDir(dir.path()).mkdir(FileName));
    }

    auto form = makeForm(path);
    // As after a start-up that loaded the file: the defaults reach the controls.
    QVERIFY(wintest::DiscoveryHost(*form).LoadIniFile(DefaultSettingsInMemory().get()));
    setControls(*form, consistentState(0x0003, "0000000000000000", "0000000000000000", 1, 1, 1, false));
    // Created before the operation, so its timer answers each modal box the operation opens.
    MessageBoxRecorder recorder;
    // The defaults case calls CreateDefaultIniFile directly, and it must return false.
    if (operation == QLatin1String("button"))
        form->Controls().SaveSettingsButton->click();
    else if (operation == QLatin1String("menu"))
        form->Controls().SaveCurrentSettings->trigger();
    else
        QVERIFY(!wintest::DiscoveryHost(*form).CreateDefaultIniFile(path));

    // Exactly the expected boxes, in order, and no more.
    QCOMPARE(recorder.messages.size(), messages.size());
    for (int i = 0; i < messages.size(); ++i) {
        const ShownMessage &shown = recorder.messages[i];
        QCOMPARE(shown.title, operation == QLatin1String("defaults") ? CreateDefaultCaption : SaveCaption);
        const QString start = messages[i].contains(u'%') ? messages[i].arg(path) : messages[i];
        // The expected start, with the path filled in where the text holds %1.
        QVERIFY2(shown.text.startsWith(start), qPrintable(shown.text));
        // The operation's own text and, below it, what the system refused, naming the file.
        QVERIFY2(shown.text.count(path) >= (messages[i].contains(u'%') ? 2 : 1), qPrintable(shown.text));
        QCOMPARE(shown.icon, QMessageBox::Information);
        QCOMPARE(shown.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    // After a refused write the button is enabled again and the window is not busy.
    QVERIFY(form->Controls().SaveSettingsButton->isEnabled());
    QVERIFY(!wintest::HandlerBusy(*form));
    // Nothing is lost: the read-only file keeps its bytes, the missing directory is still missing,
    // and the directory is still a directory.
    if (place == QLatin1String("read-only file"))
        QCOMPARE(readBytes(path), original);
    else if (place == QLatin1String("no such directory"))
        QVERIFY(!QFileInfo::exists(QFileInfo(path).path()));
    else
        QVERIFY(QFileInfo(path).isDir());
}

void TestFormSettings::settingsSurviveRestart_data()
{
    QTest::addColumn<bool>("autoSave");
    QTest::newRow("auto-save on") << true;
    QTest::newRow("auto-save off") << false;
}

void TestFormSettings::settingsSurviveRestart()
{
    QFETCH(bool, autoSave);
    QTemporaryDir dir;
    const QString path = dir.filePath(FileName);
    // A state unlike the defaults, so a restart shows whether it was saved. Only its auto-save
    // flag varies between rows.
    const ControlState changed = consistentState(0x0F0F, "0110011001100110", "1111000011110000", 6, 1, 4, autoSave);
    ControlState atStart;
    QByteArray before;
    {
        // First start: the discovery run finds no file, writes the defaults and loads them.
        auto form = makeForm(path);
        // As on a first start: no file exists yet, so the defaults are written and then loaded.
        QVERIFY(wintest::DiscoveryHost(*form).CreateDefaultIniFile(path));
        QVERIFY(load(*form, path));
        atStart = readControls(*form);
        // The file's bytes after the load; with auto-save off, closing must leave them unchanged.
        before = readBytes(path);
        setControls(*form, changed);
        // Closing is the only thing that can save here: with auto-save on the changed state must
        // reach the file, and with it off the file must stay as it was.
        form->close();
        // After close() the window no longer holds the file.
        QVERIFY(!form->Settings().FileHeld);
    }
    auto restarted = makeForm(path);
    QVERIFY(load(*restarted, path));
    const ControlState loaded = readControls(*restarted);
    // With auto-save on, the restart shows the changed state; with it off, the state from the
    // first start.
    const ControlState expected = autoSave ? changed : atStart;
    QVERIFY2(loaded == expected,
             qPrintable(QStringLiteral("\nloaded   %1\nexpected %2").arg(describe(loaded), describe(expected))));
    if (!autoSave)
        QCOMPARE(readBytes(path), before);
}

// QTEST_MAIN creates a QApplication, which the widgets, message boxes and key clicks need.
QTEST_MAIN(TestFormSettings)
#include "tst_formsettings.moc"
