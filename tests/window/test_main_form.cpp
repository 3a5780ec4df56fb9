// The main window: construction, layout, controller handshakes and guards, operator bindings.
#include "CaptionAboveCheckBox.h"
#include "EntryColors.h"
#include "InitAndConfigThread.h"
#include "LedIndicator.h"
#include "MainThread.h"
#include "QVXMAdcChannelPanel.h"
#include "QVXMMainForm.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Compared as the button's literal text, so the spacing must match the window's captions.
const QString StartCaption = QStringLiteral("С   Т   А   Р   Т");
const QString StopCaption = QStringLiteral("С   Т   О   П");

// Records the discovery requests that reach the window; optionally keeps them from running.
class DiscoverySpy : public QObject {
public:
    // The filter is installed on the window, so it sees each event before the window handles it.
    DiscoverySpy(QObject *form, bool swallowEvents) : swallow(swallowEvents) { form->installEventFilter(this); }
    QList<QPair<qintptr, qintptr>> requests;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Every other event passes through untouched.
        if (event->type() != MSG_START_INIT_DEVICES_THREAD)
            return false;
        // The event type alone identifies the message class, which carries the two request
        // arguments.
        const auto *message = static_cast<TMainFormMessage *>(event);
        requests.append({message->WParam, message->LParam});
        // Returning true keeps the request from the window, so no discovery run starts; false
        // records it and lets it through.
        return swallow;
    }

private:
    const bool swallow;
};

// Closes the message box that the code under test opens.
void AcceptNextMessageBox()
{
    // A zero timeout fires once an event loop runs, which the message box's own modal loop
    // provides; so this is called before the call that opens the box.
    QTimer::singleShot(0, [] {
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
}

// A local port on which nothing listens, so that a discovery run finds no crate server.
uint16_t DeadPort()
{
    // Binding to port 0 on loopback lets the kernel pick a free port; getsockname reads it back,
    // and closing the socket leaves nothing listening there.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // If the socket, bind or lookup fails, port 1 is returned instead.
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
    // Static, so the folder lives for the whole run; the counter gives each call a new name, e.g.
    // Qvxm_Metr_1.ini, then Qvxm_Metr_2.ini.
    static QTemporaryDir dir;
    static int count = 0;
    return dir.filePath(QStringLiteral("Qvxm_Metr_%1.ini").arg(++count));
}

void StartMeasurement(TMainForm &form)
{
    // The click starts the worker at once, so its pointer and running flag can be checked right
    // away; the caption changes later and is waited for.
    form.ui.StartMultimeterLMDSpeedButton->click();
    QVERIFY(form.MainThread != nullptr);
    QVERIFY(form.ModuleContext.MainThreadRunning);
    QTRY_COMPARE(form.ui.StartMultimeterLMDSpeedButton->text(), StopCaption);
    QVERIFY(!form.ModuleContext.MultimeterStopped);
}

void VerifyStopped(TMainForm &form)
{
    // A stopped state means all five hold together: no worker, both context flags back, the button
    // unchecked and showing START.
    QVERIFY(form.MainThread == nullptr);
    QVERIFY(!form.ModuleContext.MainThreadRunning);
    QVERIFY(form.ModuleContext.MultimeterStopped);
    QVERIFY(!form.ui.StartMultimeterLMDSpeedButton->isChecked());
    QCOMPARE(form.ui.StartMultimeterLMDSpeedButton->text(), StartCaption);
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
        // Polled every 20 ms for the whole run; timers also fire inside a modal dialog's loop, so
        // a message dialog opened by any step is answered with its first button.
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
        // Not shown, so the start-up discovery has not run and StartupStage is still 1.
        TMainForm form;
        auto &ui = form.ui;
        QCOMPARE(form.StartupStage, std::uint8_t(1));
        QVERIFY(!form.HandlerBusy);
        QVERIFY(form.InitDevicesIdle && form.StartThreadIdle && form.ModuleContext.MultimeterStopped);
        QCOMPARE(form.ModuleContext.SelectedCrate, std::uint16_t(0xFFFF));
        QCOMPARE(form.InitialCaption, QStringLiteral("QVXM_metr - ?.?.?"));
        QCOMPARE(form.ThreadPages, QList<QWidget *>{ui.MultimeterLMDTabSheet});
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
        for (const auto &[box, items] : boxes) {
            QStringList shown;
            for (int i = 0; i < box->count(); ++i)
                shown << box->itemText(i);
            QCOMPARE(shown, items);
            QCOMPARE(box->currentIndex(), -1);
            // One visible row per item lets the whole list drop without scrolling.
            QCOMPARE(box->maxVisibleItems(), items.size());
        }
        // Compared exactly, so the stored rate is the computed double, not the rounded 15000.0000
        // that the box shows.
        QCOMPARE(form.MultiChannelRates[3], 14999.999999999998);
        QCOMPARE(ui.CommonComputationMethodLMDComboBox->currentIndex(), -1);
        QCOMPARE(ui.AllChannelsLMDCheckBox->checkState(), Qt::Unchecked);

        // Sixteen panels in two columns of eight, empty and disabled.
        for (int i = 0; i < ChannelCount; ++i) {
            TQvxmAdcChannelFrame *frame = form.ChannelFrames[i];
            QVERIFY(frame);
            QCOMPARE(frame->objectName(), QStringLiteral("QvxmAdcChannel%1Frame").arg(i));
            QCOMPARE(frame->parentWidget(), ui.AdcIndividualParsLMDSimplePanel);
            // Column from i / 8 and row from i % 8: e.g. i = 9 lies at x 589, y 68 in a 588 × 66
            // cell.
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
        // Panel captions count from one, so the last of sixteen panels reads "Канал 16".
        QCOMPARE(form.ChannelFrames[15]->ChannelNumberLMDCheckBox->text(), QStringLiteral("Канал 16"));
    }

    void layout()
    {
        TMainForm form;
        auto &ui = form.ui;
        QCOMPARE(ui.MainLMDPageControl->currentIndex(), 0);
        QVERIFY(ui.MainLMDPageControl->isTabVisible(0));
        QVERIFY(!ui.MainLMDPageControl->isTabVisible(1));
        QVERIFY(!ui.MainLMDPageControl->isTabVisible(2));
        // A widget counts as hidden if it is hidden itself or if the whole page control is.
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
        QCOMPARE(ui.StartMultimeterLMDSimplePanel->x(), 703 - 37);
        QCOMPARE(ui.SaveIniSettingLMDGroupBox->x(), 963 - 37);
        QCOMPARE(ui.ChannelCommonParsLMDSimplePanel->x(), 165 + 86);
        QCOMPARE(ui.CommonParsLMDSimplePanel->x(), 410 + 86);
        // Fixed size; wider only by the scroll bar when the channel area needs one.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        const int scrollBar = form.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        // Which width applies depends on whether the channel area needs a scroll bar with the
        // current style and screen.
        QVERIFY(form.width() == 1208 || form.width() == 1208 + scrollBar);
        QVERIFY(form.height() <= 887 - 98);
        QCOMPARE(ui.MultimeterLMDSimplePanel->width(), form.width() == 1208 ? 1188 : 1188 + scrollBar);
        QCOMPARE(form.OsVersionCode, 0);
        QVERIFY(!QApplication::windowIcon().isNull());
        // The eight items of the menu, then a separator, the recording switch, the chart window and
        // the sensors.
        QCOMPARE(form.PopupMenu->actions().size(), 12);
        QCOMPARE(form.PopupMenu->defaultAction(), ui.RebootDeviceMenuItem);
        QCOMPARE(ui.ApplicationExit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    }

    void startupRequestsOneDiscovery()
    {
        TMainForm form(nullptr, FreshSettingsPath());
        // Not swallowing, so the request is recorded and the discovery really runs against the
        // dead port.
        DiscoverySpy spy(&form, false);
        form.show();
        QTRY_COMPARE(form.StartupStage, std::uint8_t(3));
        QTRY_COMPARE(spy.requests.size(), 1);
        // The second argument is the boolean passed to StartInitDevicesThread, recorded as 1 for
        // true and 0 for false.
        QCOMPARE(spy.requests[0], qMakePair(qintptr(dmFullSearch), qintptr(1)));

        // Later resizes request nothing.
        QResizeEvent resized(form.size(), form.size());
        QApplication::sendEvent(&form, &resized);
        QTRY_VERIFY(form.InitAndConfigThread == nullptr);
        QApplication::sendEvent(&form, &resized);
        // Gives any queued request time to arrive before the count is checked.
        QTest::qWait(100);
        QCOMPARE(spy.requests.size(), 1);
        QCOMPARE(form.StartupStage, std::uint8_t(3));
        // Without a module the run leaves the top strip enabled and the measurement area disabled.
        QVERIFY(form.ui.FindDeviceLMDButton->isEnabled());
        QVERIFY(form.ui.MainLMDPageControl->isEnabled());
        QVERIFY(!form.ui.MultimeterLMDSimplePanel->isEnabled());
        QVERIFY(form.InitDevicesIdle && !form.ModuleContext.InitDevicesThreadRunning && !form.HandlerBusy);
    }

    void discoveryRequestsAreNotStacked()
    {
        TMainForm form(nullptr, FreshSettingsPath());
        DiscoverySpy spy(&form, false);
        // The first request is still queued as an event, so the second call finds a request
        // pending.
        form.StartInitDevicesThread(dmFullSearch, true);
        form.StartInitDevicesThread(dmModuleChanged, false); // one is queued: dropped
        QTRY_VERIFY(form.ModuleContext.InitDevicesThreadRunning);
        form.StartInitDevicesThread(dmCrateChanged, false); // one is running: dropped
        QTRY_VERIFY(form.InitAndConfigThread == nullptr);
        QCOMPARE(spy.requests.size(), 1);
        QCOMPARE(spy.requests[0], qMakePair(qintptr(dmFullSearch), qintptr(1)));

        form.StartInitDevicesThread(dmModuleChanged, false); // idle again: taken
        QTRY_VERIFY(form.InitAndConfigThread == nullptr && form.InitDevicesIdle);
        QCOMPARE(spy.requests.size(), 2);
        QCOMPARE(spy.requests[1], qMakePair(qintptr(dmModuleChanged), qintptr(0)));
    }

    void startTwiceLeavesNoWorker()
    {
        TMainForm form;
        StartMeasurement(form);
        // QPointer becomes null when the worker object is deleted, which shows that stopping also
        // frees it.
        QPointer<TMainThread> worker = form.MainThread;
        form.ui.StartMultimeterLMDSpeedButton->click();
        VerifyStopped(form);
        QVERIFY(worker.isNull());
        QVERIFY(!form.HandlerBusy);
        // And again: a second run starts and stops the same way.
        StartMeasurement(form);
        form.ui.StartMultimeterLMDSpeedButton->click();
        VerifyStopped(form);
    }

    void stopInsideAnotherStop()
    {
        // ESC handled while START's stop is still waiting: the inner stop ends the worker and
        // the outer one must not touch it again.
        TMainForm form;
        StartMeasurement(form);
        // The queued stop runs only when the click's stop enters an event loop while it waits,
        // which nests one stop inside the other.
        QMetaObject::invokeMethod(
            &form, [&form] { form.StopThread(); }, Qt::QueuedConnection);
        form.ui.StartMultimeterLMDSpeedButton->click();
        VerifyStopped(form);
        QVERIFY(!form.HandlerBusy);
    }

    void escRules()
    {
        TMainForm form;
        // Busy flag set: ESC clears it and is consumed.
        form.HandlerBusy = true;
        // True means the key was consumed.
        QVERIFY(form.ApplicationShortCut(Qt::Key_Escape));
        QVERIFY(!form.HandlerBusy);
        // Another key is not looked at.
        form.HandlerBusy = true;
        QVERIFY(!form.ApplicationShortCut(Qt::Key_Enter));
        QVERIFY(form.HandlerBusy);
        form.HandlerBusy = false;
        // Nothing running: passed on, nothing changes.
        QVERIFY(!form.ApplicationShortCut(Qt::Key_Escape));
        QVERIFY(!form.HandlerBusy && form.MainThread == nullptr);

        // During a measurement, ESC pressed anywhere in the window stops it.
        StartMeasurement(form);
        // The key is sent to a field deep inside a channel panel, not to the window itself.
        QTest::keyClick(form.ChannelFrames[3]->Value1LMDEdit, Qt::Key_Escape);
        VerifyStopped(form);

        // While the hook is detached (a worker's dialog is open) ESC does nothing here.
        form.ShortCutHookEnabled = false;
        form.HandlerBusy = true;
        QTest::keyClick(form.ui.FindDeviceLMDButton, Qt::Key_Escape);
        QVERIFY(form.HandlerBusy);
    }

    void findDeviceResetsAndSearches()
    {
        TMainForm form;
        // Swallowing the request keeps a real search from running, so only the reset and the
        // request itself are observed.
        DiscoverySpy spy(&form, true);
        auto &ui = form.ui;
        StartMeasurement(form);
        ui.AllChannelsLMDCheckBox->setCheckState(Qt::PartiallyChecked);
        for (QComboBox *box :
             {ui.CommonInputRangeLMDComboBox, ui.CommonComputationMethodLMDComboBox, ui.SingleChannelAdcRateComboBox,
              ui.MultiChannelAdcRateComboBox, ui.CurrentValueLMDComboBox})
            box->setCurrentIndex(1);
        TQvxmAdcChannelFrame *frame = form.ChannelFrames[5];
        frame->ChannelNumberLMDCheckBox->setChecked(true);
        frame->InputRangeLMDComboBox->setCurrentIndex(1);
        frame->ComputationMethodLMDComboBox->setCurrentIndex(0);
        frame->Value1LMDEdit->setText(QStringLiteral("12.3456"));
        // A lit LED makes the unlit colour after the reset a real change.
        frame->SetLedState(Idle);

        ui.FindDeviceLMDButton->click();

        QVERIFY(form.MainThread == nullptr);
        QCOMPARE(ui.AllChannelsLMDCheckBox->checkState(), Qt::Unchecked);
        for (QComboBox *box :
             {ui.CommonInputRangeLMDComboBox, ui.CommonComputationMethodLMDComboBox, ui.SingleChannelAdcRateComboBox,
              ui.MultiChannelAdcRateComboBox, ui.CurrentValueLMDComboBox})
            QCOMPARE(box->currentIndex(), -1);
        QVERIFY(!frame->ChannelNumberLMDCheckBox->isChecked());
        QCOMPARE(frame->InputRangeLMDComboBox->currentIndex(), -1);
        QCOMPARE(frame->ComputationMethodLMDComboBox->currentIndex(), -1);
        QCOMPARE(frame->Value1LMDEdit->text(), QStringLiteral("--------"));
        // After the reset the LED's unlit colour is the palette's button colour.
        QCOMPARE(frame->FlashLed->unlitColor(), QApplication::palette().color(QPalette::Button));
        QTRY_COMPARE(spy.requests.size(), 1);
        // Find Device stops the measurement, clears every selection, then requests a full search
        // with a second argument of 0.
        QCOMPARE(spy.requests[0], qMakePair(qintptr(dmFullSearch), qintptr(0)));
        QVERIFY(!form.HandlerBusy);
    }

    void updateStartButton_data()
    {
        QTest::addColumn<int>("redField");
        // -1 leaves every field unmarked; rows 0 to 4 mark one of the five fields below.
        QTest::newRow("all black") << -1;
        for (int i = 0; i < 5; ++i)
            QTest::newRow(qPrintable(QStringLiteral("field %1 red").arg(i))) << i;
    }
    void updateStartButton()
    {
        QFETCH(int, redField);
        TMainForm form;
        auto &ui = form.ui;
        const QList<QWidget *> fields{ui.SignalAmpltudeGeneratorLMDEdit, ui.SignalFrequencyGeneratorLMDEdit,
                                      ui.SingleChannelAdcRateComboBox, ui.MultiChannelAdcRateComboBox,
                                      ui.CurrentValueLMDComboBox};
        if (redField >= 0)
            EntryColors::SetTextColor(fields[redField], EntryColors::Unconfirmed);
        // The button starts in the opposite state to the one expected, so UpdateStartButton must
        // change it.
        ui.StartMultimeterLMDSpeedButton->setEnabled(redField >= 0);
        form.UpdateStartButton();
        QCOMPARE(ui.StartMultimeterLMDSpeedButton->isEnabled(), redField < 0);
        if (redField >= 0) {
            // Confirming the one marked field is enough to enable START again.
            EntryColors::SetTextColor(fields[redField], EntryColors::Confirmed);
            form.UpdateStartButton();
            QVERIFY(ui.StartMultimeterLMDSpeedButton->isEnabled());
        }
    }

    void exitDuringMeasurement()
    {
        TMainForm form(nullptr, FreshSettingsPath());
        form.show();
        // Waits for the start-up discovery to finish, so that the exit meets only the measurement
        // worker.
        QTRY_VERIFY(form.StartupStage == 3 && form.InitAndConfigThread == nullptr);
        StartMeasurement(form);
        form.HandlerBusy = true; // "Выход" closes with the close steps even so
        form.ui.ApplicationExit->trigger();
        VerifyStopped(form);
        QVERIFY(!form.isVisible());
        QVERIFY(!form.HandlerBusy);
    }

    void closeWhileBusyStillEndsTheWorker()
    {
        // Held in a unique_ptr so that reset decides exactly when the destructor runs.
        auto form = std::make_unique<TMainForm>();
        StartMeasurement(*form);
        QPointer<TMainThread> worker = form->MainThread;
        form->HandlerBusy = true;
        form->close();
        QVERIFY(!worker.isNull()); // the close steps were skipped
        form.reset();
        // Destroying the window ends the worker even though closing it did not.
        QVERIFY(worker.isNull());
    }

    void destroyDuringDiscoveryWaitsForIt()
    {
        auto form = std::make_unique<TMainForm>(nullptr, FreshSettingsPath());
        form->StartInitDevicesThread(dmFullSearch, false);
        // Destroyed only once the discovery worker is really running.
        QTRY_VERIFY(form->ModuleContext.InitDevicesThreadRunning);
        QPointer<TInitAndConfigThread> worker = form->InitAndConfigThread;
        form.reset();
        // The destructor waits for the worker, so its object is gone when reset returns.
        QVERIFY(worker.isNull());
    }

    void pageChangeGuard()
    {
        TMainForm form;
        // With no module, moving to page 1 is refused with a message, which AcceptNextMessageBox
        // closes.
        form.ModuleContext.ModuleState = msNone;
        form.ui.MainLMDPageControl->setEnabled(false);
        AcceptNextMessageBox();
        QVERIFY(!form.MainLMDPageControlChanging(1));
        // The refusal also enables the page control again and clears the busy flag.
        QVERIFY(form.ui.MainLMDPageControl->isEnabled());
        QVERIFY(!form.HandlerBusy);

        form.ModuleContext.ModuleState = msOpen;
        form.ui.StartMultimeterLMDSimplePanel->hide();
        // With an open module, the change is allowed and the start panel is shown again.
        QVERIFY(form.MainLMDPageControlChanging(0));
        QVERIFY(!form.ui.StartMultimeterLMDSimplePanel->isHidden());

        form.HandlerBusy = true; // changes made by a busy step are not guarded
        form.ModuleContext.ModuleState = msNone;
        QVERIFY(form.MainLMDPageControlChanging(1));
        QVERIFY(form.HandlerBusy);
    }

    void enableChannelFrames()
    {
        TMainForm form;
        auto frame = [&](int i) { return form.ChannelFrames[i]; };
        // While the flag is set the changes reach no handler, so only EnableChannelFrames acts on
        // them.
        form.HandlerBusy = true;
        frame(0)->ChannelNumberLMDCheckBox->setChecked(true);
        frame(0)->ComputationMethodLMDComboBox->setCurrentIndex(0);
        frame(1)->ChannelNumberLMDCheckBox->setChecked(true);
        frame(1)->ComputationMethodLMDComboBox->setCurrentIndex(1);
        frame(2)->ChannelNumberLMDCheckBox->setChecked(true);
        frame(2)->Value1LabLMDLabel->setText(QStringLiteral("A"));
        frame(2)->Value2LabLMDLabel->setText(QStringLiteral("B"));
        form.HandlerBusy = false;

        form.EnableChannelFrames();
        for (TQvxmAdcChannelFrame *f : form.ChannelFrames) {
            QVERIFY(f->QvxmAdcChannelLMDSimplePanel->isEnabled());
            QVERIFY(f->ChannelNumberLMDCheckBox->isEnabled());
        }
        // Method 0 has no second value, so its field is disabled and its caption cleared; method 1
        // also has a frequency and keeps both.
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
        auto &ui = form.ui;
        form.EnableChannelFrames();
        // Disables panel 4's own controls before the window-wide switches.
        form.ChannelFrames[4]->DisableChannelControls();
        form.SetControlsEnabled(ui.MainLMDSimplePanel, false);
        QVERIFY(!ui.CurrentValueLMDComboBox->isEnabled());
        QVERIFY(!form.ChannelFrames[0]->ChannelNumberLMDCheckBox->isEnabled());

        form.SetControlsEnabled(ui.MainLMDSimplePanel, true);
        QVERIFY(ui.CurrentValueLMDComboBox->isEnabled());
        QVERIFY(ui.MultimeterLMDSimplePanel->isEnabled());
        QVERIFY(ui.MultimeterLMDTabSheet->isEnabled());
        QVERIFY(ui.AdcIndividualParsLMDSimplePanel->isEnabled());
        // The channel panels keep their own (here: disabled) states.
        QVERIFY(!form.ChannelFrames[0]->ChannelNumberLMDCheckBox->isEnabled());
        // isEnabledTo checks the widget's own state under the panel, so the checkbox is disabled
        // itself and not merely through a disabled parent.
        QVERIFY(!form.ChannelFrames[0]->ChannelNumberLMDCheckBox->isEnabledTo(ui.AdcIndividualParsLMDSimplePanel));
    }

    void hints()
    {
        TMainForm form;
        const QRect work = form.WorkArea();
        QLineEdit *channelValue = form.ChannelFrames[2]->Value1LMDEdit;
        // A channel value field near the middle of the work area shows its hint with a 100 ms
        // reshow and a 2000 ms hide timeout.
        auto decision = form.ApplicationShowHint(channelValue, QStringLiteral("1.2345"), work.center());
        QVERIFY(decision.Show);
        QCOMPARE(decision.ReshowTimeout, 100);
        QCOMPARE(decision.HideTimeout, 2000);

        auto *stray = new QLineEdit(&form);
        stray->setObjectName(QStringLiteral("Value1LMDEdit"));
        // A field of the same object name that is outside a channel panel gets no hint, so the
        // decision depends on more than the name.
        QVERIFY(!form.ApplicationShowHint(stray, QStringLiteral("x"), work.center()).Show);

        // Near the bottom-right corner the hint is moved inside the work area, 10 pixels off.
        const QString text = QStringLiteral("Сила тока питания датчиков и ещё немного текста");
        decision = form.ApplicationShowHint(form.ui.CurrentValueLMDComboBox, text, work.bottomRight() - QPoint(3, 3));
        QVERIFY(decision.Show);
        // Fields other than the channel values get no reshow delay.
        QCOMPARE(decision.ReshowTimeout, 0);
        QVERIFY(work.contains(decision.Rect));
        // right() and bottom() are inclusive, so adding 1 gives the edge; the hint ends 10 pixels
        // inside the work area on both axes.
        QCOMPARE(decision.Rect.right() + 1, work.right() + 1 - 10);
        QCOMPARE(decision.Rect.bottom() + 1, work.bottom() + 1 - 10);
        QCOMPARE(QToolTip::palette().color(QPalette::ToolTipBase), QColor(255, 255, 164));
    }

    void applicationActivation()
    {
        TMainForm form;
        // Emitting the application's own signal is how the window learns of activation; each
        // panel's AppActive follows it as 1 or 0.
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
        for (TQvxmAdcChannelFrame *frame : form.ChannelFrames)
            QCOMPARE(frame->AppActive, 1);
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
        for (TQvxmAdcChannelFrame *frame : form.ChannelFrames)
            QCOMPARE(frame->AppActive, 0);
    }
};

// The window needs a full QApplication, which QTEST_MAIN provides.
QTEST_MAIN(TestMainForm)
#include "test_main_form.moc"
