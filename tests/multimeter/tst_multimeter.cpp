// The multimeter through the main window against an in-process simulator: START on the demo
// module shows the scenario's truth in every enabled channel, each failure gives one message
// and a usable START, and STOP, ESC, "Обнаружить" and closing the window end a run in the
// middle of a receive.
#include "DiscoveryTestSupport.h"
#include "LedIndicator.h"
#include "MainThread.h"
#include "MultimeterTestSupport.h"
#include "MultimeterWindowSupport.h"
#include "QVXMAdcChannelPanel.h"

#include <QLocale>

#include <set>

Q_DECLARE_METATYPE(qvxsim::ModuleFaults)

using namespace disctest;
using mmtest::LedGreen;
using mmtest::NoValue;
using mmtest::StartCaption;
using mmtest::World;

namespace {

double Number(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : std::numeric_limits<double>::quiet_NaN();
}

void VerifyPanels(const World &world, const QString &method, bool running = true)
{
    const qvxsim::ModuleScenario &module = *world.server->scenario().module(mmtest::Crate, mmtest::Slot);
    // The fields show four decimals: half a step more may be lost in rounding.
    const double rounding = 0.00005;
    for (int c = 0; c < ChannelCount; ++c) {
        TQvxmAdcChannelFrame *frame = world.panel(c);
        if (!frame->ChannelNumberLMDCheckBox->isChecked()) {
            QCOMPARE(frame->Value1LMDEdit->text(), NoValue);
            QCOMPARE(frame->Value2LMDEdit->text(), NoValue);
            QCOMPARE(frame->Value1LabLMDLabel->text(), QString());
            QCOMPARE(frame->Value2LabLMDLabel->text(), QString());
            QCOMPARE(frame->Value1LMDEdit->toolTip(), QString());
            continue;
        }
        const int m = c % 2;
        const QString shown = frame->Value1LMDEdit->text();
        QVERIFY2(shown.contains(QLatin1Char('.')) && !shown.contains(QLatin1Char(',')), qPrintable(shown));
        const double truth = mmtest::truthMv(module, c, m);
        QVERIFY2(std::fabs(Number(shown) - truth) <= mmtest::toleranceMv(module, c, m) + rounding,
                 qPrintable(QStringLiteral("channel %1 shows %2, truth %3").arg(c).arg(shown).arg(truth)));
        QCOMPARE(frame->Value1LabLMDLabel->text(), QStringLiteral("Напряжение, мВ"));
        // The end of the run takes the hints away and leaves the values.
        QCOMPARE(frame->Value1LMDEdit->toolTip(),
                 running ? QStringLiteral("Uизм = ") + shown + QStringLiteral(" мВ") : QString());
        QVERIFY(frame->Value1LMDEdit->isEnabled());
        if (m == 1 && method == QLatin1String("fft")) {
            const double khz = module.channels[std::size_t(c)].FrequencyHz * 0.001;
            QVERIFY2(std::fabs(Number(frame->Value2LMDEdit->text()) - khz) <= rounding,
                     qPrintable(QStringLiteral("channel %1 shows %2 kHz").arg(c).arg(frame->Value2LMDEdit->text())));
            QCOMPARE(frame->Value2LabLMDLabel->text(), QStringLiteral("Частота, кГц"));
        } else {
            QCOMPARE(frame->Value2LMDEdit->text(), NoValue);
            QCOMPARE(frame->Value2LabLMDLabel->text(), QString());
            QVERIFY(!frame->Value2LMDEdit->isEnabled());
        }
    }
}

// 16 channels, 1024 samples each, two words a value.
constexpr std::uint64_t FrameWords = 32768;

// Waits until a real-time frame is under way with at least half of it still to come, so that
// what the test does next lands in the middle of a receive however late this thread looks.
bool WaitInsideReceive(const World &world)
{
    return QTest::qWaitFor(
        [&] {
            const qvxsim::ModuleStats stats = world.stats();
            if (!stats.running || stats.starts == 0)
                return false;
            const std::uint64_t done = stats.wordsSent - (stats.starts - 1) * FrameWords;
            return done > 0 && done < FrameWords / 2;
        },
        10000);
}

} // namespace

class TestMultimeter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readingsMatchTheScenario_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("time"); // acquisition time of 15 channels at 20 000 Hz
        QTest::newRow("fft") << "fft"
                             << "768.0"; // 1024 samples of each channel
        // 0.75 s of 15 channels at 1333.3 Hz is 14 999 values, 999 of each channel.
        QTest::newRow("sum") << "sum"
                             << "749.2";
    }
    void readingsMatchTheScenario()
    {
        QFETCH(QString, method);
        QFETCH(QString, time);
        World world;
        QVERIFY(world.startUp());
        TMainForm &form = *world.form;
        form.CalcMethod = method;
        world.panel(4)->ChannelNumberLMDCheckBox->setChecked(false);
        // A decimal comma in the locale changes nothing: numbers are read and shown with ".".
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const auto restoreLocale = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });

        // The caption turns red and back to green while the button's palette stays the one it
        // has: a palette changed at every run made the style cache a new face of the button
        // each time.
        const qint64 buttonPalette = world.start()->palette().cacheKey();
        QVERIFY(world.startAndWaitForReadings());
        QCOMPARE(form.ui.StartMultimeterLMDSpeedButton->captionColor(), QColor(255, 0, 0));
        QCOMPARE(form.ui.AcquisitionTimeLMDLabel->text(), time);
        VerifyPanels(world, method);
        // The indicators light up again after each frame, for the channels in the run only.
        QVERIFY(QTest::qWaitFor([&] { return world.panel(0)->FlashLed->shownColor() == LedGreen; }, 5000));
        QCOMPARE(world.panel(4)->FlashLed->shownColor(), QApplication::palette().color(QPalette::Button));
        // Every frame refreshes the readings: once a frame has started after the field was
        // cleared and the next one has started too, the first of them has been shown.
        const std::uint64_t starts = world.stats().starts;
        world.panel(0)->Value1LMDEdit->clear();
        QVERIFY(QTest::qWaitFor([&] { return world.stats().starts >= starts + 2; }, 10000));
        QVERIFY(!world.panel(0)->Value1LMDEdit->text().isEmpty());

        world.start()->click();
        QVERIFY(world.startIsBack());
        QVERIFY(form.MainThread == nullptr);
        QCOMPARE(form.ui.AcquisitionTimeLMDLabel->text(), QStringLiteral("-----"));
        QCOMPARE(form.ui.StartMultimeterLMDSpeedButton->captionColor(), QColor(0, 128, 0));
        QCOMPARE(world.start()->palette().cacheKey(), buttonPalette);
        VerifyPanels(world, method, false);
        QVERIFY(world.watcher->dialogs.isEmpty());
        QVERIFY(!world.stats().running);
    }

    // Channels 1 and 2 beyond the 35 mV range: their fields, found by object name, keep the
    // digits, in the warning colour under "ПЕРЕГРУЗКА", with the reason as tool tip and
    // accessible description; channel 3 at its last code below the limit and every other channel
    // read as usual. Once both signals are back within the range, their readings show as usual.
    void overRangeShownByObjectName()
    {
        World world(true, mmtest::overRangeScenario());
        QVERIFY(world.startUp());
        TMainForm &form = *world.form;
        for (int c = 0; c < mmtest::OverRangeChannels; ++c)
            world.panel(c)->InputRangeLMDComboBox->setCurrentIndex(0);
        QVERIFY(world.startAndWaitForReadings());

        const QString reason = QStringLiteral("Перегрузка: сигнал выходит за предел ±35 мВ");
        const QColor lime(0, 255, 0);
        const auto child = [&form](int c, const char *name) -> QWidget * {
            const auto *panel = form.findChild<QWidget *>(QStringLiteral("QvxmAdcChannel%1Frame").arg(c));
            return panel ? panel->findChild<QWidget *>(QLatin1String(name)) : nullptr;
        };
        const auto verify = [&](const std::set<int> &overRange) {
            for (int c = 0; c < ChannelCount; ++c) {
                auto *voltage = qobject_cast<QLineEdit *>(child(c, "Value1LMDEdit"));
                auto *frequency = qobject_cast<QLineEdit *>(child(c, "Value2LMDEdit"));
                auto *caption = qobject_cast<QLabel *>(child(c, "Value1LabLMDLabel"));
                QVERIFY(voltage && frequency && caption);
                const bool over = overRange.count(c) == 1;
                const QString what = QStringLiteral("channel %1").arg(c + 1);
                QVERIFY2(std::isfinite(Number(voltage->text())), qPrintable(what + ": " + voltage->text()));
                QVERIFY2(over ? voltage->accessibleDescription() == reason
                                    : !voltage->accessibleDescription().startsWith(QStringLiteral("Перегрузка")),
                             qPrintable(what));
                QVERIFY2((voltage->palette().color(QPalette::Text) == lime) != over, qPrintable(what));
                QCOMPARE(caption->text(), over ? QStringLiteral("ПЕРЕГРУЗКА") : QStringLiteral("Напряжение, мВ"));
                QCOMPARE(voltage->toolTip(),
                         over ? reason : QStringLiteral("Uизм = ") + voltage->text() + QStringLiteral(" мВ"));
                // An AC channel's frequency carries the same mark.
                if (c % 2 == 1)
                    QVERIFY2(over ? frequency->accessibleDescription() == reason
                                    : !frequency->accessibleDescription().startsWith(QStringLiteral("Перегрузка")),
                             qPrintable(what));
            }
        };
        verify({0, 1});
        if (QTest::currentTestFailed())
            return;

        qvxsim::ChannelSignal dc = world.server->scenario().module(mmtest::Crate, mmtest::Slot)->channels[0];
        qvxsim::ChannelSignal ac = world.server->scenario().module(mmtest::Crate, mmtest::Slot)->channels[1];
        dc.DcMv = 20.0;
        ac.AmplitudeMv = 20.0;
        world.server->setChannelSignal(mmtest::Crate, mmtest::Slot, 0, dc);
        world.server->setChannelSignal(mmtest::Crate, mmtest::Slot, 1, ac);
        // The module takes both at its next frame, and the window shows that frame at once.
        QVERIFY(QTest::qWaitFor(
            [&] { return std::fabs(Number(world.panel(0)->Value1LMDEdit->text()) - dc.OffsetMv - 20.0) < 0.001; },
            10000));
        QVERIFY(std::fabs(Number(world.panel(1)->Value1LMDEdit->text()) - 20.0 / std::sqrt(2.0)) < 0.01);
        verify({});
        if (QTest::currentTestFailed())
            return;

        world.start()->click();
        QVERIFY(world.startIsBack());
        QVERIFY(world.watcher->dialogs.isEmpty());
    }

    // One message per failed run with the worker's caption, nothing of the failed frame on
    // screen, START back, and a next START that measures.
    void failures_data()
    {
        QTest::addColumn<qvxsim::ModuleFaults>("faults");
        QTest::addColumn<bool>("noChannel");
        QTest::addColumn<QString>("text");
        const auto fault = [](auto field, auto value) {
            qvxsim::ModuleFaults f;
            f.*field = value;
            return f;
        };
        using F = qvxsim::ModuleFaults;
        const QString wiring = QStringLiteral("Неправильное подключение измерительных цепей к модулю QVXM.\n");
        QTest::newRow("receive error") << fault(&F::recvErrorAfterFrames, 0) << false
                                       << "Не могу получить данные с модуля!";
        QTest::newRow("short frame") << fault(&F::shortFrameAfterFrames, 0) << false
                                     << "Принято неправильное кол-во данных с модуля!";
        QTest::newRow("dropped connection")
            << fault(&F::dropAfterFrames, 0) << false << "Не могу получить данные с модуля!";
        QTest::newRow("failing stop") << fault(&F::stopFails, true) << false
                                      << "Не могу выполнить останов сбора данных!!!";
        QTest::newRow("reference channel open") << fault(&F::wiring, std::uint8_t(0x04)) << false
                                                << wiring + "Обрыв канала измерения напряжения на опорном датчике!!!";
        QTest::newRow("reference channel short") << fault(&F::wiring, std::uint8_t(0x08)) << false
                                                 << wiring + "КЗ канала измерения напряжения на опорном датчике!!!";
        QTest::newRow("line U open") << fault(&F::wiring, std::uint8_t(0x20)) << false << wiring + "Обрыв линии U_!!!";
        QTest::newRow("short and line U open") << fault(&F::wiring, std::uint8_t(0x28)) << false
                                               << wiring + "КЗ канала измерения напряжения на опорном датчике!!!";
        QTest::newRow("no channel enabled") << F() << true << "Необходимо выбрать не менне одного активного канала!";
    }
    void failures()
    {
        QFETCH(qvxsim::ModuleFaults, faults);
        QFETCH(bool, noChannel);
        QFETCH(QString, text);
        World world;
        QVERIFY(world.startUp());
        TMainForm &form = *world.form;
        world.server->setModuleFaults(mmtest::Crate, mmtest::Slot, faults);
        if (noChannel)
            for (TQvxmAdcChannelFrame *frame : form.ChannelFrames)
                frame->ChannelNumberLMDCheckBox->setChecked(false);

        world.start()->click();
        QVERIFY(QTest::qWaitFor([&] { return !world.watcher->dialogs.isEmpty() && world.startIsBack(); }, 20000));
        QVERIFY(form.ModuleContext.MultimeterStopped);
        QTest::qWait(200); // long enough for a second message, were there one
        QCOMPARE(world.watcher->dialogs.size(), 1);
        const ShownDialog &shown = world.watcher->dialogs[0];
        QCOMPARE(shown.caption, QStringLiteral("Сообщение TMainThread::Execute()!!!"));
        QCOMPARE(shown.text, text);
        QCOMPARE(shown.buttonText, QStringLiteral("Принято"));
        QVERIFY(!shown.shortCutHookEnabled);
        for (TQvxmAdcChannelFrame *frame : form.ChannelFrames)
            QCOMPARE(frame->Value1LMDEdit->text(), QString());

        world.server->setModuleFaults(mmtest::Crate, mmtest::Slot, {});
        if (noChannel)
            world.panel(3)->ChannelNumberLMDCheckBox->setChecked(true);
        QVERIFY(world.startAndWaitForReadings(1));
        VerifyPanels(world, QStringLiteral("fft"));
        world.start()->click();
        QVERIFY(world.startIsBack());
        QCOMPARE(world.watcher->dialogs.size(), 1);
    }

    // A run loses its connection and the module then refuses to open: the state, the module
    // indicator and the next START agree that the module is closed, and once it opens again the
    // next START opens it and measures.
    void failedReopen()
    {
        World world;
        QVERIFY(world.startUp());
        TMainForm &form = *world.form;
        LedIndicator *led = form.ui.ModuleStatusLed;
        qvxsim::ModuleFaults faults;
        faults.dropAfterFrames = 0;
        world.server->setModuleFaults(mmtest::Crate, mmtest::Slot, faults);
        world.start()->click();
        QVERIFY(QTest::qWaitFor([&] { return world.watcher->dialogs.size() == 1 && world.startIsBack(); }, 20000));
        QCOMPARE(world.watcher->dialogs[0].text, QStringLiteral("Не могу получить данные с модуля!"));

        faults = {};
        faults.openFails = true;
        world.server->setModuleFaults(mmtest::Crate, mmtest::Slot, faults);
        const QString notOpen =
            QStringLiteral("Не могу проинициализировать модуль в указанном слоте!\nМодуль не открыт: "
                           "«СТАРТ» попробует открыть его снова, «Обнаружить» — найти модули заново.");
        for (int attempt = 2; attempt <= 3; ++attempt) {
            world.start()->click();
            QVERIFY(QTest::qWaitFor([&] { return world.watcher->dialogs.size() == attempt && world.startIsBack(); },
                                    20000));
            QCOMPARE(world.watcher->dialogs.last().text, notOpen);
            QCOMPARE(form.ModuleContext.ModuleState.load(), std::uint8_t(msAnswered));
            QCOMPARE(QVXM_IsOpened(&form.ModuleContext.Qvxm), QVX_ERR_NOT_OPEN);
            QCOMPARE(led->shownColor(), QColor(255, 0, 0));
            QCOMPARE(led->toolTip(), QStringLiteral("Статус модуля 'QVXM' -> BAD"));
            QVERIFY(world.start()->isEnabled());
        }

        world.server->setModuleFaults(mmtest::Crate, mmtest::Slot, {});
        QVERIFY(world.startAndWaitForReadings(3));
        QCOMPARE(form.ModuleContext.ModuleState.load(), std::uint8_t(msOpen));
        QCOMPARE(led->shownColor(), QColor(0, 255, 0));
        QCOMPARE(led->toolTip(), QStringLiteral("Статус модуля 'QVXM' -> OK"));
        VerifyPanels(world, QStringLiteral("fft"));
        world.start()->click();
        QVERIFY(world.startIsBack());
        QCOMPARE(world.watcher->dialogs.size(), 3);
    }

    // The library gives up on a server that stops answering in the middle of a frame; one
    // message, and START measures again once the server is back.
    void serverHangsMidFrame()
    {
        World world(false);
        QVERIFY(world.startUp());
        QVERIFY(world.startAndWaitForReadings());
        QVERIFY(WaitInsideReceive(world));
        qvxsim::ServerFaults hang;
        hang.hang = true;
        world.server->setServerFaults(hang);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(QTest::qWaitFor([&] { return world.startIsBack(); }, RecvTimeoutMs + 10000));
        qInfo("message %lld ms after the server stopped answering", clock.elapsed());
        QCOMPARE(world.watcher->dialogs.size(), 1);
        QCOMPARE(world.watcher->dialogs[0].text, QStringLiteral("Не могу получить данные с модуля!"));
        world.server->setServerFaults({});
        QVERIFY(QTest::qWaitFor([&] { return !world.stats().open; }, 10000));
        QVERIFY(world.startAndWaitForReadings(1));
        world.start()->click();
        QVERIFY(world.startIsBack());
    }

    // A stop request in the middle of a real-time receive: the frame is dropped, the module
    // stopped, no message, START back and no worker left.
    void stopDuringReceive_data()
    {
        QTest::addColumn<QString>("how");
        for (const char *how : {"STOP", "ESC", "Обнаружить", "close"})
            QTest::newRow(how) << QString::fromUtf8(how);
    }
    void stopDuringReceive()
    {
        QFETCH(QString, how);
        World world(false);
        QVERIFY(world.startUp());
        TMainForm &form = *world.form;
        QVERIFY(world.startAndWaitForReadings());
        QVERIFY(WaitInsideReceive(world));
        QPointer<TMainThread> worker = form.MainThread;
        QVERIFY(worker);
        if (how == QLatin1String("STOP"))
            world.start()->click();
        else if (how == QLatin1String("ESC"))
            QTest::keyClick(form.ChannelFrames[2]->Value1LMDEdit, Qt::Key_Escape);
        else if (how == QLatin1String("Обнаружить"))
            form.ui.FindDeviceLMDButton->click();
        else
            form.close();
        QVERIFY(worker.isNull());
        QVERIFY(form.MainThread == nullptr);
        QVERIFY(world.startIsBack());
        QVERIFY(form.ModuleContext.MultimeterStopped);
        QVERIFY(!world.stats().running);
        const qvxsim::ModuleStats stats = world.stats();
        QCOMPARE(stats.stops, stats.starts);
        // The frame in progress was cut short.
        QVERIFY(stats.wordsSent < stats.starts * FrameWords);
        if (how == QLatin1String("close")) {
            QVERIFY(!form.isVisible());
            QVERIFY(!world.stats().open);
        }
        if (how == QLatin1String("Обнаружить"))
            QVERIFY(QTest::qWaitFor([&] { return runOver(form); }, 20000));
        QVERIFY(world.watcher->dialogs.isEmpty());
    }
};

QTEST_MAIN(TestMultimeter)
#include "tst_multimeter.moc"
