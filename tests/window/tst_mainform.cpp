// The main window: construction, layout, controller handshakes and guards, operator bindings.
#include "CaptionAboveCheckBox.h"
#include "EntryColors.h"
#include "InitAndConfigThread.h"
#include "LedIndicator.h"
#include "MainThread.h"
#include "DiscoveryTestSupport.h"
#include "QVXMAdcChannelPanel.h"
#include "QVXMMainForm.h"
#include "ValueTables.h"
#include "WidgetTree.h"
#include "WindowGeometry.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// These are the START and STOP captions of the measurement button, with their letters spaced
// exactly as the window sets them. VerifyStopped compares the text character by character.
const QString StartCaption = QStringLiteral("С   Т   А   Р   Т");
const QString StopCaption = QStringLiteral("С   Т   О   П");

// Records the discovery requests that reach the window; optionally keeps them from running.
class DiscoverySpy : public QObject {
public:
    // The filter is installed on the window at construction. Each spy is declared after its
    // window, so it goes away first.
    DiscoverySpy(QObject *form, bool swallowEvents) : swallow(swallowEvents) { form->installEventFilter(this); }
    // Each request holds the message's WParam and LParam in order of arrival; the tests compare
    // them with a discovery mode and a 1/0 flag.
    QList<QPair<qintptr, qintptr>> requests;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Only discovery-start messages are recorded. Every other event passes on untouched.
        if (event->type() != MSG_START_INIT_DEVICES_THREAD)
            return false;
        // The event type alone identifies a TMainFormMessage, which makes the static cast valid
        // here.
        const auto *message = static_cast<TMainFormMessage *>(event);
        requests.append({message->WParam, message->LParam});
        // With swallow set, the message is consumed, so no discovery worker ever starts; otherwise
        // the window handles it as usual.
        return swallow;
    }

private:
    const bool swallow;
};

// Closes the message box that the code under test opens.
void AcceptNextMessageBox()
{
    // A zero-delay timer fires once an event loop runs, which is the message box's own modal loop.
    // It closes whatever modal widget is active then, or does nothing if there is none.
    QTimer::singleShot(0, [] {
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
}

// A local port on which nothing listens, so that a discovery run finds no crate server.
uint16_t DeadPort()
{
    // The address is zero-filled, so it asks for port 0 and the system picks a free loopback port.
    // getsockname reads back which one. The socket is closed before returning, so nothing listens
    // there. If any call fails, the result is port 1.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 1;
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (s >= 0)
        ::close(s);
    return port;
}

// A settings file of its own for a window whose discovery runs.
QString FreshSettingsPath()
{
    // The directory is static, so it outlives every window of the run. The counter gives distinct
    // files, Qvxm_Metr_1.ini, Qvxm_Metr_2.ini and so on, so no run reads another's settings.
    static QTemporaryDir dir;
    static int count = 0;
    return dir.filePath(QStringLiteral("Qvxm_Metr_%1.ini").arg(++count));
}

void StartMeasurement(TMainForm &form)
{
    // The click starts the worker at once, so the thread and the running flag are checked right
    // after it. The caption change is only awaited with QTRY.
    form.Controls().StartMultimeterLMDSpeedButton->click();
    QVERIFY(wintest::Controller(form).MainThread() != nullptr);
    QVERIFY(wintest::Context(form).MainThreadRunning);
    QTRY_COMPARE(form.Controls().StartMultimeterLMDSpeedButton->text(), StopCaption);
    QVERIFY(!wintest::Context(form).MultimeterStopped);
}

// The hidden pages' tabs shown, so that the operator could pick them.
void ShowOtherTabs(TMainForm &form)
{
    // Only tab 0 is visible after construction (see layout). The others are made visible so that
    // PressTab can find a real rectangle for them.
    QTabWidget *pages = form.Controls().MainLMDPageControl;
    for (int i = 0; i < pages->count(); ++i)
        pages->setTabVisible(i, true);
    form.show();
    // The window must be exposed before tabRect returns the positions a real click would hit.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
}

// A press of the mouse on tab `index`, as the operator's first step of a page change.
void PressTab(TMainForm &form, int index)
{
    QTabBar *tabs = form.Controls().MainLMDPageControl->tabBar();
    // Press and release are sent straight to the tab bar at the tab's centre, with the matching
    // global position, as an operator's click would arrive.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(tabs->tabRect(index).center()),
                      QPointF(tabs->mapToGlobal(tabs->tabRect(index).center())), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(tabs, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(tabs->tabRect(index).center()),
                        QPointF(tabs->mapToGlobal(tabs->tabRect(index).center())), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(tabs, &release);
}

// A stopped measurement means no worker object, both flags back in their idle state, and the
// button unchecked with the START caption again.
void VerifyStopped(TMainForm &form)
{
    QVERIFY(wintest::Controller(form).MainThread() == nullptr);
    QVERIFY(!wintest::Context(form).MainThreadRunning);
    QVERIFY(wintest::Context(form).MultimeterStopped);
    QVERIFY(!form.Controls().StartMultimeterLMDSpeedButton->isChecked());
    QCOMPARE(form.Controls().StartMultimeterLMDSpeedButton->text(), StartCaption);
}

} // namespace

class TestMainForm : public QObject {
    Q_OBJECT

    QTimer dialogAnswer;

private Q_SLOTS:
    void initTestCase()
    {
        // The discovery runs of these tests find no server; their message is acknowledged.
        QVX_SetServerPortOverride(DeadPort());
        // Every 20 ms, the first button of an open "MessageDialog" is clicked. This answers the
        // no-server message of each discovery run. escRules stops the timer for as long as it
        // needs a dialog to stay open.
        connect(&dialogAnswer, &QTimer::timeout, this, [] {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal && modal->objectName() == QStringLiteral("MessageDialog"))
                if (auto *button = modal->findChild<QPushButton *>(QStringLiteral("MessageDialogButton0")))
                    button->click();
        });
        dialogAnswer.start(20);
    }

    void construction()
    {
        TMainForm form;
        const auto &ui = form.Controls();
        // Construction leaves the startup stage at 1. Stage 3 is reached only after the window is
        // shown (startupRequestsOneDiscovery).
        QCOMPARE(wintest::Controller(form).StartupStage(), std::uint8_t(1));
        QVERIFY(!wintest::HandlerBusy(form));
        QVERIFY(wintest::Controller(form).InitDevicesIdle() && wintest::Controller(form).StartThreadIdle()
                && wintest::Context(form).MultimeterStopped);
        QCOMPARE(wintest::Context(form).SelectedCrate, std::uint16_t(0xFFFF));
        // The caption a discovery step shows while no module's version is known.
        wintest::DiscoveryHost(form).ShowDiscoveryStatus(TDiscoveryStatus{});
        // An empty discovery status puts "?.?.?" in the title where the version belongs.
        QCOMPARE(form.windowTitle(), QStringLiteral("QVXM_metr - ?.?.?"));
        QCOMPARE(wintest::Controller(form).ThreadPages(), QList<QWidget *>{ui.MultimeterLMDTabSheet});
        QCOMPARE(ui.ModuleSerialNumberLMDLabel->text(), QStringLiteral("????????"));
        QCOMPARE(ui.ModuleFirmwareVersionLMDLabel->text(), QStringLiteral("??.??.??.??"));
        QCOMPARE(ui.ModuleStatusLed->toolTip(), QStringLiteral("Статус модуля -> ???"));
        QCOMPARE(ui.AcquisitionTimeLMDLabel->text(), QStringLiteral("-----"));
        QCOMPARE(ui.ComputationModeLabLMDLabel->text(), QStringLiteral("---"));

        // Value boxes: filled, nothing selected, drop-down length = item count.
        const QList<QPair<QComboBox *, QStringList>> boxes{
            {ui.CommonInputRangeLMDComboBox, {"  35 мВ", "  70 мВ"}},
            {ui.SingleChannelAdcRateComboBox,
             {"  2000.0000", "  5000.0000", " 10000.0000", " 15625.0000", " 20833.3333", " 31250.0000", " 41666.6667",
              " 50000.0000"}},
            {ui.MultiChannelAdcRateComboBox,
             {"  2000.0000", "  5000.0000", " 10000.0000", " 15000.0000", " 20000.0000"}},
            {ui.CurrentValueLMDComboBox,
             {"     5.00", "     7.00", "    10.00", "    14.00", "    21.00", "    25.00"}}};
        // For each combo box: the shown texts in order, no current item, and a drop-down length
        // equal to the item count (8 for the single-channel rates).
        for (const auto &[box, items] : boxes) {
            QStringList shown;
            for (int i = 0; i < box->count(); ++i)
                shown << box->itemText(i);
            QCOMPARE(shown, items);
            QCOMPARE(box->currentIndex(), -1);
            QCOMPARE(box->maxVisibleItems(), items.size());
        }
        // The fourth multi-channel rate is stored as 14999.999999999998. Formatting to four
        // decimals is what shows it as " 15000.0000" in the list above.
        QCOMPARE(ValueTables::MultiChannelRates[3], 14999.999999999998);
        QCOMPARE(ui.CommonComputationMethodLMDComboBox->currentIndex(), -1);
        QCOMPARE(ui.AllChannelsLMDCheckBox->checkState(), Qt::Unchecked);

        // Sixteen panels in two columns of eight, empty and disabled.
        for (int i = 0; i < MultimeterChannels; ++i) {
            TQvxmAdcChannelFrame *frame = wintest::Panel(form, i);
            QVERIFY(frame);
            QCOMPARE(frame->objectName(), QStringLiteral("QvxmAdcChannel%1Frame").arg(i));
            QCOMPARE(frame->parentWidget(), ui.AdcIndividualParsLMDSimplePanel);
            // Frames fill one column of eight before moving on: x = 588·(i/8)+1 and y =
            // 66·(i%8)+2. For example, frame 9 sits at (589, 68).
            QCOMPARE(frame->geometry(), QRect(588 * (i / 8) + 1, 66 * (i % 8) + 2, 588, 66));
            QVERIFY(!frame->isHidden());
            QVERIFY(!frame->ChannelNumberLMDCheckBox->isEnabled());
            QVERIFY(!frame->ChannelNumberLMDCheckBox->isChecked());
            QCOMPARE(frame->InputRangeLMDComboBox->currentIndex(), -1);
            QCOMPARE(frame->ComputationMethodLMDComboBox->currentIndex(), -1);
            QCOMPARE(frame->Value1LMDEdit->text(), QStringLiteral("--------"));
            QCOMPARE(frame->Value2LMDEdit->text(), QStringLiteral("--------"));
            QCOMPARE(frame->Value1LMDEdit->palette().color(QPalette::Text), QColor(0, 255, 0));
            QCOMPARE(frame->Value1LabLMDLabel->text(), QStringLiteral("Напряжение, мВ"));
            QCOMPARE(frame->Value2LabLMDLabel->text(), QStringLiteral("Частота, кГц"));
        }
        QCOMPARE(wintest::Panel(form, 15)->ChannelNumberLMDCheckBox->text(), QStringLiteral("Канал 16"));
    }

    void layout()
    {
        TMainForm form;
        const auto &ui = form.Controls();
        QCOMPARE(ui.MainLMDPageControl->currentIndex(), 0);
        QVERIFY(ui.MainLMDPageControl->isTabVisible(0));
        QVERIFY(!ui.MainLMDPageControl->isTabVisible(1));
        QVERIFY(!ui.MainLMDPageControl->isTabVisible(2));
        // Each widget must be hidden, unless the whole page control is hidden, in which case none
        // of them is visible anyway.
        for (QWidget *hidden : std::initializer_list<QWidget *>{
                 ui.Bevel3, ui.GeneratorStatusLed, ui.VoltmeterStatusLed, ui.AcquisitionTimeLMDSimplePanel,
                 ui.ComputationInfoLMDSimplePanel, ui.EquipmentLMDSimplePanel, ui.GeneratorLMDGroupBox,
                 ui.VoltmeterLMDGroupBox})
            QVERIFY2(ui.MainLMDPageControl->isHidden() || hidden->isHidden(), qPrintable(hidden->objectName()));
        for (QWidget *shown : std::initializer_list<QWidget *>{
                 ui.FindDeviceLMDButton, ui.QvxCratesComboBox, ui.ModulesComboBox, ui.ModuleStatusLed,
                 ui.StartMultimeterLMDSimplePanel, ui.SaveIniSettingLMDGroupBox, ui.AdcGroupParsLMDGroupBox,
                 ui.ChannelCommonParsLMDSimplePanel, ui.CommonParsLMDSimplePanel, ui.AdcIndividualParsLMDGroupBox})
            QVERIFY2(!shown->isHidden(), qPrintable(shown->objectName()));
        // The strip loses the 37 pixels right of Bevel3; the common row moves right by 86.
        QCOMPARE(ui.SelectedModuleLMDSimplePanel->width(), 540 - 37);
        // The widgets right of the removed bevel move left by the same 37 pixels the strip loses.
        QCOMPARE(ui.StartMultimeterLMDSimplePanel->x(), 703 - 37);
        QCOMPARE(ui.SaveIniSettingLMDGroupBox->x(), 963 - 37);
        QCOMPARE(ui.ChannelCommonParsLMDSimplePanel->x(), 165 + 86);
        QCOMPARE(ui.CommonParsLMDSimplePanel->x(), 410 + 86);
        // Fixed size; wider only by the scroll bar when the channel area needs one.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        const int scrollBar = form.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        // The width is either 1208 or 1208 plus the style's scroll-bar extent, depending on
        // whether the channel area needs a bar.
        QVERIFY(form.width() == 1208 || form.width() == 1208 + scrollBar);
        // 887 − 98 gives an upper bound of 789 pixels for the height.
        QVERIFY(form.height() <= 887 - 98);
        // The measurement panel follows the same choice: 1188 pixels, or 1188 plus the scroll bar.
        QCOMPARE(ui.MultimeterLMDSimplePanel->width(), form.width() == 1208 ? 1188 : 1188 + scrollBar);
        QVERIFY(!QApplication::windowIcon().isNull());
        // The eight items of the menu, then a separator, the recording switch, the chart window and
        // the sensors.
        QCOMPARE(form.findChild<QMenu *>(QStringLiteral("PopupMenu"))->actions().size(), 12);
        // The reboot item is the menu's default action.
        QCOMPARE(form.findChild<QMenu *>(QStringLiteral("PopupMenu"))->defaultAction(), ui.RebootDeviceMenuItem);
        QCOMPARE(ui.ApplicationExit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    }

    void startupRequestsOneDiscovery()
    {
        // A fresh settings file, with discovery left free to run, because the spy does not swallow
        // here.
        TMainForm form(nullptr, FreshSettingsPath());
        DiscoverySpy spy(&form, false);
        form.show();
        QTRY_COMPARE(wintest::Controller(form).StartupStage(), std::uint8_t(3));
        QTRY_COMPARE(spy.requests.size(), 1);
        // Showing the window leads to exactly one full search, with LParam 1.
        QCOMPARE(spy.requests[0], qMakePair(qintptr(dmFullSearch), qintptr(1)));

        // Later resizes request nothing.
        QResizeEvent resized(form.size(), form.size());
        // The first resize may arrive while the startup discovery still runs. The wait for its
        // worker to go makes the second resize land on an idle window.
        QApplication::sendEvent(&form, &resized);
        QTRY_VERIFY(wintest::Controller(form).InitAndConfigThread() == nullptr);
        QApplication::sendEvent(&form, &resized);
        // The 100 ms wait gives a queued request time to show up before the count is checked.
        QTest::qWait(100);
        QCOMPARE(spy.requests.size(), 1);
        QCOMPARE(wintest::Controller(form).StartupStage(), std::uint8_t(3));
        // Without a module the run leaves the top strip enabled and the measurement area disabled.
        QVERIFY(form.Controls().FindDeviceLMDButton->isEnabled());
        QVERIFY(form.Controls().MainLMDPageControl->isEnabled());
        QVERIFY(!form.Controls().MultimeterLMDSimplePanel->isEnabled());
        QVERIFY(wintest::Controller(form).InitDevicesIdle() && !wintest::Context(form).InitDevicesThreadRunning
                && !wintest::HandlerBusy(form));
    }

    void discoveryRequestsAreNotStacked()
    {
        TMainForm form(nullptr, FreshSettingsPath());
        DiscoverySpy spy(&form, false);
        // The first call posts its message; the next calls come before or while the worker runs.
        wintest::Controller(form).StartInitDevicesThread(dmFullSearch, true);
        wintest::Controller(form).StartInitDevicesThread(dmModuleChanged, false); // one is queued: dropped
        QTRY_VERIFY(wintest::Context(form).InitDevicesThreadRunning);
        wintest::Controller(form).StartInitDevicesThread(dmCrateChanged, false); // one is running: dropped
        QTRY_VERIFY(wintest::Controller(form).InitAndConfigThread() == nullptr);
        QCOMPARE(spy.requests.size(), 1);
        QCOMPARE(spy.requests[0], qMakePair(qintptr(dmFullSearch), qintptr(1)));

        // Once the worker has gone and the controller is idle, a new call is taken. The false
        // argument reaches the message as LParam 0.
        wintest::Controller(form).StartInitDevicesThread(dmModuleChanged, false); // idle again: taken
        QTRY_VERIFY(wintest::Controller(form).InitAndConfigThread() == nullptr
                    && wintest::Controller(form).InitDevicesIdle());
        QCOMPARE(spy.requests.size(), 2);
        QCOMPARE(spy.requests[1], qMakePair(qintptr(dmModuleChanged), qintptr(0)));
    }

    void startTwiceLeavesNoWorker()
    {
        TMainForm form;
        StartMeasurement(form);
        // QPointer turns null when the worker object is deleted, which shows the second click
        // ended it.
        QPointer<TMainThread> worker = wintest::Controller(form).MainThread();
        // A second click on the same button stops the measurement.
        form.Controls().StartMultimeterLMDSpeedButton->click();
        VerifyStopped(form);
        QVERIFY(worker.isNull());
        QVERIFY(!wintest::HandlerBusy(form));
        // And again: a second run starts and stops the same way.
        StartMeasurement(form);
        form.Controls().StartMultimeterLMDSpeedButton->click();
        VerifyStopped(form);
    }

    void stopInsideAnotherStop()
    {
        // ESC handled while START's stop is still waiting: the inner stop ends the worker and
        // the outer one must not touch it again.
        TMainForm form;
        StartMeasurement(form);
        // The queued call runs only when an event loop processes events, here inside the stop that
        // the click below waits in.
        QMetaObject::invokeMethod(
            &form, [&form] { wintest::Controller(form).StopThread(); }, Qt::QueuedConnection);
        form.Controls().StartMultimeterLMDSpeedButton->click();
        VerifyStopped(form);
        QVERIFY(!wintest::HandlerBusy(form));
    }

    void escRules()
    {
        // WithoutDiscovery keeps startup from searching, so no discovery worker interferes with
        // ESC.
        TMainForm form(nullptr, wintest::WithoutDiscovery());
        WorkerController &controller = wintest::Controller(form);
        {
            // A step holds the handlers off: ESC clears the busy flag and is consumed.
            wintest::HandlersHeld held(form);
            // True means the key was consumed, and it also clears the busy flag.
            QVERIFY(controller.ApplicationShortCut(Qt::Key_Escape));
            QVERIFY(!controller.HandlerBusy());
        }
        {
            // Another key is not looked at.
            wintest::HandlersHeld held(form);
            QVERIFY(!controller.ApplicationShortCut(Qt::Key_Enter));
            // Keys other than ESC are not consumed and leave the busy flag set.
            QVERIFY(controller.HandlerBusy());
        }
        // Nothing running: passed on, nothing changes.
        QVERIFY(!controller.ApplicationShortCut(Qt::Key_Escape));
        QVERIFY(!controller.HandlerBusy() && controller.MainThread() == nullptr);

        // During a measurement, ESC pressed anywhere in the window stops it.
        StartMeasurement(form);
        // ESC goes to a channel's value edit, not to the button, showing the hook sees keys
        // anywhere in the window.
        QTest::keyClick(wintest::Panel(form, 3)->Value1LMDEdit, Qt::Key_Escape);
        VerifyStopped(form);

        // While a worker's message dialog is open the hook is detached: ESC does nothing here,
        // not even to a busy flag that a step holds.
        dialogAnswer.stop();
        // The lambda writes these flags from inside the dialog's modal loop. They are checked
        // after ShowWorkerMessage returns.
        bool hookDetached = false;
        bool stillBusy = false;
        // A zero-delay timer fires inside ShowWorkerMessage's modal loop. There it reads the hook
        // state, presses ESC while handlers are held, and then closes the dialog itself, since the
        // auto-answer timer is stopped.
        QTimer::singleShot(0, &form, [&] {
            hookDetached = !controller.ShortCutHookEnabled();
            {
                wintest::HandlersHeld held(form);
                QTest::keyClick(form.Controls().FindDeviceLMDButton, Qt::Key_Escape);
                stillBusy = controller.HandlerBusy();
            }
            if (QWidget *dialog = QApplication::activeModalWidget())
                if (auto *button = dialog->findChild<QPushButton *>(QStringLiteral("MessageDialogButton0")))
                    button->click();
        });
        form.show();
        // The call returns only after the dialog is closed by the timer callback above.
        wintest::DiscoveryHost(form).ShowWorkerMessage(QStringLiteral("Сообщение"), QStringLiteral("Текст"));
        // The auto-answer is restarted for the tests that follow.
        dialogAnswer.start(20);
        QVERIFY(hookDetached);
        QVERIFY(stillBusy);
        // The hook is attached again once the dialog is gone.
        QVERIFY(controller.ShortCutHookEnabled());
    }

    void findDeviceResetsAndSearches()
    {
        TMainForm form;
        // Discovery messages are swallowed here, so only the reset done by the click itself is
        // observed.
        DiscoverySpy spy(&form, true);
        const auto &ui = form.Controls();
        StartMeasurement(form);
        ui.AllChannelsLMDCheckBox->setCheckState(Qt::PartiallyChecked);
        for (QComboBox *box :
             {ui.CommonInputRangeLMDComboBox, ui.CommonComputationMethodLMDComboBox, ui.SingleChannelAdcRateComboBox,
              ui.MultiChannelAdcRateComboBox, ui.CurrentValueLMDComboBox})
            box->setCurrentIndex(1);
        TQvxmAdcChannelFrame *frame = wintest::Panel(form, 5);
        frame->ChannelNumberLMDCheckBox->setChecked(true);
        frame->InputRangeLMDComboBox->setCurrentIndex(1);
        frame->ComputationMethodLMDComboBox->setCurrentIndex(0);
        frame->Value1LMDEdit->setText(QStringLiteral("12.3456"));
        // Idle gives the LED a green unlit colour, so the later check of the button-face colour
        // shows a reset to Off.
        frame->SetLedState(Idle);

        // One click stops the running measurement, clears the common and channel settings, and
        // requests a search.
        ui.FindDeviceLMDButton->click();

        QVERIFY(wintest::Controller(form).MainThread() == nullptr);
        QCOMPARE(ui.AllChannelsLMDCheckBox->checkState(), Qt::Unchecked);
        for (QComboBox *box :
             {ui.CommonInputRangeLMDComboBox, ui.CommonComputationMethodLMDComboBox, ui.SingleChannelAdcRateComboBox,
              ui.MultiChannelAdcRateComboBox, ui.CurrentValueLMDComboBox})
            QCOMPARE(box->currentIndex(), -1);
        QVERIFY(!frame->ChannelNumberLMDCheckBox->isChecked());
        QCOMPARE(frame->InputRangeLMDComboBox->currentIndex(), -1);
        QCOMPARE(frame->ComputationMethodLMDComboBox->currentIndex(), -1);
        QCOMPARE(frame->Value1LMDEdit->text(), QStringLiteral("--------"));
        QCOMPARE(frame->FlashLed->unlitColor(), QApplication::palette().color(QPalette::Button));
        QTRY_COMPARE(spy.requests.size(), 1);
        // The button's search is a full search with LParam 0, unlike startup's 1.
        QCOMPARE(spy.requests[0], qMakePair(qintptr(dmFullSearch), qintptr(0)));
        QVERIFY(!wintest::HandlerBusy(form));
    }

    void updateStartButton_data()
    {
        QTest::addColumn<int>("redField");
        // Row −1 leaves every field black; rows 0 to 4 colour one field red.
        QTest::newRow("all black") << -1;
        for (int i = 0; i < 5; ++i)
            QTest::newRow(qPrintable(QStringLiteral("field %1 red").arg(i))) << i;
    }
    void updateStartButton()
    {
        QFETCH(int, redField);
        TMainForm form;
        const auto &ui = form.Controls();
        const QList<QWidget *> fields{ui.SignalAmpltudeGeneratorLMDEdit, ui.SignalFrequencyGeneratorLMDEdit,
                                      ui.SingleChannelAdcRateComboBox, ui.MultiChannelAdcRateComboBox,
                                      ui.CurrentValueLMDComboBox};
        // One unconfirmed (red) field is enough to keep START disabled.
        if (redField >= 0)
            EntryColors::SetTextColor(fields[redField], EntryColors::Unconfirmed);
        // The button is preset to the opposite of the expected result, so the check shows
        // UpdateStartButton changed it.
        ui.StartMultimeterLMDSpeedButton->setEnabled(redField >= 0);
        wintest::Part<RateCurrentEntry>(form).UpdateStartButton();
        QCOMPARE(ui.StartMultimeterLMDSpeedButton->isEnabled(), redField < 0);
        if (redField >= 0) {
            // Once the field is confirmed again, the next update enables START.
            EntryColors::SetTextColor(fields[redField], EntryColors::Confirmed);
            wintest::Part<RateCurrentEntry>(form).UpdateStartButton();
            QVERIFY(ui.StartMultimeterLMDSpeedButton->isEnabled());
        }
    }

    void exitDuringMeasurement()
    {
        TMainForm form(nullptr, FreshSettingsPath());
        form.show();
        // The startup discovery must be over before the measurement starts, so its worker does not
        // run alongside.
        QTRY_VERIFY(wintest::Controller(form).StartupStage() == 3
                    && wintest::Controller(form).InitAndConfigThread() == nullptr);
        StartMeasurement(form);
        {
            // "Выход" closes with the close steps even while a step holds the handlers off.
            wintest::HandlersHeld held(form);
            // Exit runs the close steps even while the handlers are held, so the worker stops and
            // the window hides.
            form.Controls().ApplicationExit->trigger();
            VerifyStopped(form);
            QVERIFY(!form.isVisible());
            QVERIFY(!wintest::HandlerBusy(form));
        }
    }

    void closeWhileBusyStillEndsTheWorker()
    {
        auto form = std::make_unique<TMainForm>();
        StartMeasurement(*form);
        QPointer<TMainThread> worker = wintest::Controller(*form).MainThread();
        {
            wintest::HandlersHeld held(*form);
            // While the handlers are held, close skips the close steps, so the worker stays alive.
            form->close();
            QVERIFY(!worker.isNull()); // the close steps were skipped
        }
        // Destroying the window still ends the worker, as the null QPointer shows.
        form.reset();
        QVERIFY(worker.isNull());
    }

    void destroyDuringDiscoveryWaitsForIt()
    {
        auto form = std::make_unique<TMainForm>(nullptr, FreshSettingsPath());
        wintest::Controller(*form).StartInitDevicesThread(dmFullSearch, false);
        // The window is destroyed only after the discovery worker has actually started running.
        QTRY_VERIFY(wintest::Context(*form).InitDevicesThreadRunning);
        QPointer<TInitAndConfigThread> worker = wintest::Controller(*form).InitAndConfigThread();
        // The destructor does not return until the discovery worker has gone.
        form.reset();
        QVERIFY(worker.isNull());
    }

    void pageChangeWithoutModule()
    {
        TMainForm form(nullptr, wintest::WithoutDiscovery());
        const auto &ui = form.Controls();
        ShowOtherTabs(form);
        // No discovery ran, so the module state is still msNone.
        QCOMPARE(wintest::Context(form).ModuleState.load(), std::uint8_t(msNone));

        // No module: the change is refused with a message, and the page control enabled again.
        ui.MainLMDPageControl->setEnabled(false);
        // The auto-close must be queued before the press, because the refusal's message box runs
        // its own modal loop inside PressTab.
        AcceptNextMessageBox();
        PressTab(form, 1);
        // The refused change leaves page 0 in front and the page control enabled again.
        QCOMPARE(ui.MainLMDPageControl->currentIndex(), 0);
        QVERIFY(ui.MainLMDPageControl->isEnabled());
        QVERIFY(!wintest::HandlerBusy(form));

        // A change made while a step holds the handlers off is not guarded.
        wintest::HandlersHeld held(form);
        // With the handlers held, the guard does not act: the page changes and the busy flag stays
        // set.
        PressTab(form, 1);
        QCOMPARE(ui.MainLMDPageControl->currentIndex(), 1);
        QVERIFY(wintest::HandlerBusy(form));
    }

    void pageChangeWithModuleShowsStart()
    {
        // A local server is started, and the settings point at it, so the startup discovery opens
        // a module.
        auto server = disctest::startServer();
        QVERIFY(server);
        const QString path = FreshSettingsPath();
        disctest::writeSettings(path, disctest::Crate1, 2);
        {
            TMainForm form(nullptr, path);
            const auto &ui = form.Controls();
            form.show();
            // A real discovery run can take long; up to 20 s is allowed for startup to finish.
            QTRY_VERIFY_WITH_TIMEOUT(wintest::Controller(form).StartupStage() == 3 && disctest::runOver(form), 20000);
            QCOMPARE(wintest::Context(form).ModuleState.load(), std::uint8_t(msOpen));
            ShowOtherTabs(form);
            // Another page in front, as only a program step puts it; the first page's START
            // panel hidden, as a discovery leaves it.
            ui.MainLMDPageControl->setCurrentWidget(ui.CorrectionFactorsLMDTabSheet);
            // The START panel is hidden to show that choosing the first page brings it back.
            ui.StartMultimeterLMDSimplePanel->hide();
            PressTab(form, 0);
            QCOMPARE(ui.MainLMDPageControl->currentIndex(), 0);
            QVERIFY(!ui.StartMultimeterLMDSimplePanel->isHidden());
            QVERIFY(!wintest::HandlerBusy(form));
        }
        server.reset();
        // The server is gone, so the dead-port override is set again for the tests that follow.
        QVX_SetServerPortOverride(DeadPort());
    }

    void enableChannelFrames()
    {
        TMainForm form;
        auto frame = [&](int i) { return wintest::Panel(form, i); };
        {
            // The settings are made with the handlers held off, so that only EndDiscoveryUi
            // decides the outcome.
            wintest::HandlersHeld held(form);
            frame(0)->ChannelNumberLMDCheckBox->setChecked(true);
            frame(0)->ComputationMethodLMDComboBox->setCurrentIndex(0);
            frame(1)->ChannelNumberLMDCheckBox->setChecked(true);
            frame(1)->ComputationMethodLMDComboBox->setCurrentIndex(1);
            frame(2)->ChannelNumberLMDCheckBox->setChecked(true);
            frame(2)->Value1LabLMDLabel->setText(QStringLiteral("A"));
            frame(2)->Value2LabLMDLabel->setText(QStringLiteral("B"));
        }

        // The last step of a discovery run that opened a module enables the panels.
        wintest::DiscoveryHost(form).EndDiscoveryUi(true);
        for (TQvxmAdcChannelFrame *f : wintest::Panels(form)) {
            QVERIFY(f->QvxmAdcChannelLMDSimplePanel->isEnabled());
            QVERIFY(f->ChannelNumberLMDCheckBox->isEnabled());
        }
        // Method 0 enables only the first value and clears the second caption. Method 1 enables
        // both, with the frequency caption.
        QVERIFY(frame(0)->Value1LMDEdit->isEnabled() && !frame(0)->Value2LMDEdit->isEnabled());
        QCOMPARE(frame(0)->Value2LabLMDLabel->text(), QString());
        QVERIFY(frame(1)->Value1LMDEdit->isEnabled() && frame(1)->Value2LMDEdit->isEnabled());
        QCOMPARE(frame(1)->Value2LabLMDLabel->text(), QStringLiteral("Частота, кГц"));
        // Checked without a method: the captions stay as they were.
        QCOMPARE(frame(2)->Value1LabLMDLabel->text(), QStringLiteral("A"));
        QCOMPARE(frame(2)->Value2LabLMDLabel->text(), QStringLiteral("B"));
        QVERIFY(frame(2)->InputRangeLMDComboBox->isEnabled());
        // Unchecked: only the box is usable.
        QVERIFY(!frame(3)->InputRangeLMDComboBox->isEnabled());
        QVERIFY(!frame(3)->Value1LMDEdit->isEnabled());
    }

    void setControlsEnabledKeepsPanels()
    {
        TMainForm form;
        const auto &ui = form.Controls();
        wintest::DiscoveryHost(form).EndDiscoveryUi(true);
        // Panel 4's controls are switched off by hand before the discovery disables everything.
        wintest::Panel(form, 4)->DisableChannelControls();
        // A discovery run switches the main panel off, every control inside it.
        wintest::DiscoveryHost(form).DisableDiscoveryControls();
        QVERIFY(!ui.CurrentValueLMDComboBox->isEnabled());
        QVERIFY(!wintest::Panel(form, 0)->ChannelNumberLMDCheckBox->isEnabled());

        // Switching it on again stops at the channel panels, as the window does it.
        WidgetTree::SetEnabledDeep(ui.MainLMDSimplePanel, true, ui.AdcIndividualParsLMDSimplePanel);
        QVERIFY(ui.CurrentValueLMDComboBox->isEnabled());
        QVERIFY(ui.MultimeterLMDSimplePanel->isEnabled());
        QVERIFY(ui.MultimeterLMDTabSheet->isEnabled());
        QVERIFY(ui.AdcIndividualParsLMDSimplePanel->isEnabled());
        // The channel panels keep their own (here: disabled) states.
        QVERIFY(!wintest::Panel(form, 0)->ChannelNumberLMDCheckBox->isEnabled());
        // isEnabledTo is false as well, so the check box's own state is disabled, not only
        // inherited from a parent.
        QVERIFY(!wintest::Panel(form, 0)->ChannelNumberLMDCheckBox->isEnabledTo(ui.AdcIndividualParsLMDSimplePanel));
    }

    void hints()
    {
        TMainForm form;
        const QRect work = WindowGeometry::WorkAreaOf(form);
        QLineEdit *channelValue = wintest::Panel(form, 2)->Value1LMDEdit;
        // Over a channel value, the hint is shown and is re-shown after 100 ms and hidden after
        // 2000 ms.
        auto decision =
            wintest::Part<WindowHints>(form).ApplicationShowHint(channelValue, QStringLiteral("1.2345"), work.center());
        QVERIFY(decision.Show);
        QCOMPARE(decision.ReshowTimeout, 100);
        QCOMPARE(decision.HideTimeout, 2000);

        // An edit with the same object name but outside any channel panel gets no hint, so the
        // rule depends on the widget, not its name.
        auto *stray = new QLineEdit(&form);
        stray->setObjectName(QStringLiteral("Value1LMDEdit"));
        QVERIFY(!wintest::Part<WindowHints>(form).ApplicationShowHint(stray, QStringLiteral("x"), work.center()).Show);

        // Near the bottom-right corner the hint is moved inside the work area, 10 pixels off.
        const QString text = QStringLiteral("Сила тока питания датчиков и ещё немного текста");
        // The point is 3 pixels inside the bottom-right corner of the work area, where a hint of
        // this length would overflow.
        decision = wintest::Part<WindowHints>(form).ApplicationShowHint(form.Controls().CurrentValueLMDComboBox, text,
                                                                        work.bottomRight() - QPoint(3, 3));
        QVERIFY(decision.Show);
        QCOMPARE(decision.ReshowTimeout, 0);
        QVERIFY(work.contains(decision.Rect));
        // QRect's right() and bottom() are one less than the far edge, hence the +1 on both sides.
        // The hint ends 10 pixels inside the work area.
        QCOMPARE(decision.Rect.right() + 1, work.right() + 1 - 10);
        QCOMPARE(decision.Rect.bottom() + 1, work.bottom() + 1 - 10);
        QCOMPARE(QToolTip::palette().color(QPalette::ToolTipBase), QColor(255, 255, 164));
    }

    void applicationActivation()
    {
        TMainForm form;
        // The signal is emitted directly instead of changing real focus. The window copies the
        // state into each of the sixteen panels' AppActive.
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
        for (TQvxmAdcChannelFrame *frame : wintest::Panels(form))
            QCOMPARE(frame->AppActive, 1);
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
        for (TQvxmAdcChannelFrame *frame : wintest::Panels(form))
            QCOMPARE(frame->AppActive, 0);
    }
};

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
