// "Компенсация" through the main window: the state alone while stopped, balancing of the
// enabled channels during a run with the waiting window up and the run restarted, no call when
// switched off, and the failures of the balancing.
#include "MultimeterWindowSupport.h"
#include "Waiting.h"

#include <QPushButton>

using namespace mmtest;

namespace {

const QColor OnColor(0, 128, 0);
const QColor OffColor(128, 0, 128);

// Counts the times the waiting window was shown.
class ShowCounter : public QObject {
public:
    int shown = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            ++shown;
        return QObject::eventFilter(watched, event);
    }
};

// The world of the multimeter tests with the program's waiting window beside the main window.
struct CompensationWorld : World {
    std::unique_ptr<TWaitingPanel> waiting;
    ShowCounter waitingShows;

    explicit CompensationWorld(bool fast = true, qvxsim::Scenario scenario = qvxsim::Scenario::builtIn())
        : World(fast, std::move(scenario))
    {
    }
    ~CompensationWorld()
    {
        // As in the program, the waiting window (a child of the main window) goes first; the
        // main window holds it through a guarded pointer only.
        watcher.reset();
        waiting.reset();
        form.reset();
    }
    bool startUp()
    {
        if (!World::startUp())
            return false;
        waiting = std::make_unique<TWaitingPanel>(form.get());
        waiting->installEventFilter(&waitingShows);
        form->SetWaitingPanel(waiting.get());
        return true;
    }
    QPushButton *compensation() const { return form->Controls().CompensationLMDSpeedButton; }
    QColor compensationColor() const { return form->Controls().CompensationLMDSpeedButton->captionColor(); }
    // Only the channels of `mask` stay enabled.
    void enableOnly(std::uint32_t mask)
    {
        for (int c = 0; c < MultimeterChannels; ++c) {
            QCheckBox *box = panel(c)->ChannelNumberLMDCheckBox;
            if (box->isChecked() != ((mask >> c & 1u) != 0))
                box->click();
        }
    }
    // A new frame has been shown since the call.
    bool nextFrameShown()
    {
        panel(0)->Value1LMDEdit->clear();
        return QTest::qWaitFor([&] { return !panel(0)->Value1LMDEdit->text().isEmpty(); }, 15000);
    }
};

} // namespace

class TestCompensation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onWhileStoppedOnlyChangesTheState()
    {
        CompensationWorld world;
        QVERIFY(world.startUp());
        QCOMPARE(world.compensationColor(), OffColor);

        // A click while a step holds the handlers off is not served, and the button keeps the
        // state its colour shows.
        {
            wintest::HandlersHeld held(*world.form);
            world.compensation()->click();
        }
        QVERIFY(!world.compensation()->isChecked());
        QCOMPARE(world.compensationColor(), OffColor);

        world.compensation()->click();
        QVERIFY(world.compensation()->isChecked());
        QCOMPARE(world.compensationColor(), OnColor);
        QCOMPARE(world.waitingShows.shown, 0);
        QCOMPARE(world.stats().balancedMask, 0u);
        QVERIFY(world.startIsBack());

        // The next run configures the module with the compensation on.
        QVERIFY(world.startAndWaitForReadings());
        QCOMPARE(world.stats().tareEnabled, std::uint8_t(1));
        QCOMPARE(world.stats().balancedMask, 0u);
        world.start()->click();
        QVERIFY(world.startIsBack());
    }

    // Real-time pacing and the module's real balancing time: the window keeps painting while
    // the module balances, and the offsets are gone from the restarted run's readings.
    void onDuringRunBalancesTheEnabledChannels()
    {
        CompensationWorld world(false);
        world.maxAcqTime = 0.2;
        QVERIFY(world.startUp());
        world.enableOnly(0x8005);
        QVERIFY(world.startAndWaitForReadings());
        const std::uint64_t starts = world.stats().starts;

        ResponsivenessMeter meter;
        meter.start();
        QElapsedTimer clock;
        clock.start();
        world.compensation()->click();
        const qint64 handlerMs = clock.elapsed();
        meter.stop();
        qInfo("balancing handled in %lld ms; the GUI thread went at most %lld ms without serving a 5 ms timer "
              "(%d ticks)",
              handlerMs, meter.maxGapMs, meter.ticks);

        QCOMPARE(world.stats().balancedMask, 0x8005u);
        QCOMPARE(world.waitingShows.shown, 1);
        QVERIFY(!world.waiting->isVisible());
        // The GUI thread served its timers during the seconds of balancing.
        QVERIFY(meter.ticks > 10);
        QVERIFY(world.compensation()->isEnabled());
        QVERIFY(world.start()->isEnabled());
        QCOMPARE(world.compensationColor(), OnColor);
        QVERIFY(world.start()->isChecked());
        QVERIFY(wintest::Controller(*world.form).MainThread() != nullptr);
        QVERIFY(world.nextFrameShown());
        QVERIFY(world.stats().starts > starts);
        QCOMPARE(world.stats().tareEnabled, std::uint8_t(1));
        QVERIFY(world.watcher->dialogs.isEmpty() && world.watcher->boxes.isEmpty());

        // DC channels 0 and 2 now read the level alone: the bridge's unbalance is balanced out
        // within the DAC's step of 1 uV and the frame's noise.
        const qvxsim::ModuleScenario &module = *world.server->scenario().module(Crate, Slot);
        for (int c : {0, 2}) {
            const qvxsim::ChannelSignal &signal = module.channels[std::size_t(c)];
            QVERIFY(std::fabs(signal.OffsetMv) > 0.01);
            const double shown = world.panel(c)->Value1LMDEdit->text().toDouble();
            qInfo("channel %d: %.4f mV shown, level %.4f mV, unbalance %.4f mV", c + 1, shown, signal.DcMv,
                  signal.OffsetMv);
            QVERIFY2(std::fabs(shown - signal.DcMv) <= 0.001 + 0.001 + 0.00005,
                     qPrintable(QStringLiteral("channel %1 shows %2").arg(c + 1).arg(shown)));
        }
        world.start()->click();
        QVERIFY(world.startIsBack());
    }

    void offDuringRunRestartsWithoutBalancing()
    {
        CompensationWorld world;
        QVERIFY(world.startUp());
        world.compensation()->click();
        QVERIFY(world.startAndWaitForReadings());
        QCOMPARE(world.stats().tareEnabled, std::uint8_t(1));
        const std::uint64_t starts = world.stats().starts;

        world.compensation()->click();
        QVERIFY(!world.compensation()->isChecked());
        QCOMPARE(world.compensationColor(), OffColor);
        QCOMPARE(world.waitingShows.shown, 0);
        QCOMPARE(world.stats().balancedMask, 0u);
        QVERIFY(world.start()->isChecked());
        QVERIFY(world.nextFrameShown());
        QVERIFY(world.stats().starts > starts);
        QCOMPARE(world.stats().tareEnabled, std::uint8_t(0));
        world.start()->click();
        QVERIFY(world.startIsBack());
    }

    void failedBalancingLeavesTheMultimeterStopped_data()
    {
        QTest::addColumn<bool>("serverDies");
        QTest::newRow("refused by the module") << false;
        QTest::newRow("server gone while balancing") << true;
    }
    void failedBalancingLeavesTheMultimeterStopped()
    {
        QFETCH(bool, serverDies);
        CompensationWorld world(!serverDies);
        world.maxAcqTime = 0.2;
        QVERIFY(world.startUp());
        if (!serverDies) {
            qvxsim::ModuleFaults faults;
            faults.tareFails = true;
            world.server->setModuleFaults(Crate, Slot, faults);
        }
        QVERIFY(world.startAndWaitForReadings());
        if (serverDies)
            QTimer::singleShot(500, world.form.get(), [&] { world.server->stop(); });

        QElapsedTimer clock;
        clock.start();
        world.compensation()->click();
        qInfo("failed balancing handled in %lld ms", clock.elapsed());

        QCOMPARE(world.watcher->boxes.size(), 1);
        QVERIFY(world.watcher->dialogs.isEmpty());
        QVERIFY(world.startIsBack());
        QVERIFY(wintest::Controller(*world.form).MainThread() == nullptr);
        QVERIFY(world.compensation()->isChecked());
        QCOMPARE(world.compensationColor(), OnColor);
        QVERIFY(world.compensation()->isEnabled());
        QVERIFY(world.start()->isEnabled());
        QVERIFY(!world.waiting->isVisible());
    }
};

QTEST_MAIN(TestCompensation)
#include "tst_compensation.moc"
