// The start-up discovery and the selectors, end to end against an in-process simulator.
#include "../settings/IniTestSupport.h"
#include "DiscoveryTestSupport.h"
#include "InitAndConfigThread.h"
#include "LedIndicator.h"
#include "QVXMAdcChannelPanel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <tuple>
#include <unistd.h>

using namespace disctest;

namespace {

// Colours the status LEDs show for OK and for BAD.
const QColor Lime(0, 255, 0);
const QColor Red(255, 0, 0);
const QString NoCrateText = QStringLiteral("Не могу найти ни одного QVX крейта!");
const QString NoQvxmText = QStringLiteral("Не могу найти ни одного QVX крейта\nгде бы был установлен модуль QVXM!");
// The window title and application name are built from the version macros.
const QString Caption =
    QStringLiteral("QVXM_metr - %1.%2.%3").arg(QVXM_VERSION_MAJOR).arg(QVXM_VERSION_MINOR).arg(QVXM_VERSION_PATCH);

// One test's world: simulator, settings directory, window, dialog watcher.
struct World {
    // The settings file lives in this temporary directory, which is removed with the World.
    QTemporaryDir dir;
    std::unique_ptr<qvxsim::SimServer> server;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<DialogWatcher> watcher;

    // Without a server, the port override points at a port nothing listens on, so every connection
    // the form makes fails.
    explicit World(bool withServer = true)
    {
        if (withServer)
            server = startServer();
        else
            QVX_SetServerPortOverride(deadPort());
    }
    // The watcher holds the form's pointer, so it goes first. The form goes before the server it
    // may still be talking to, and the port override is cleared for the next test.
    ~World()
    {
        watcher.reset();
        form.reset();
        server.reset();
        QVX_SetServerPortOverride(0);
    }
    QString settingsPath() const { return dir.filePath(QStringLiteral("Qvxm_Metr.ini")); }
    // The watcher is created right after the form, so the dialogs the form opens from show() on
    // are answered.
    TMainForm &make()
    {
        form = std::make_unique<TMainForm>(nullptr, settingsPath());
        watcher = std::make_unique<DialogWatcher>(form.get());
        return *form;
    }
    // Shows the window and waits for the start-up discovery to end.
    bool startUp()
    {
        // A test that built its own form (with another settings path) keeps it; otherwise one is
        // made. Start-up stage 3 must come within 5 s, and the discovery run must end within 20 s.
        TMainForm &f = form ? *form : make();
        f.show();
        if (!QTest::qWaitFor([&] { return wintest::Controller(f).StartupStage() == 3; }, 5000))
            return false;
        return QTest::qWaitFor([&] { return runOver(f); }, 20000);
    }
    bool waitRun()
    {
        return QTest::qWaitFor([&] { return runOver(*form); }, 20000);
    }
    QStringList messages() const
    {
        QStringList texts;
        for (const ShownDialog &d : watcher->dialogs)
            texts << d.text;
        return texts;
    }
};

// The user picks item `index` of a selector.
void choose(QComboBox *box, int index)
{
    // setCurrentIndex alone does not emit activated, which is the signal a user's pick sends;
    // emitting it by hand makes the form react as to a user.
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

// Checks everything that shows a module as open: state, serial, a green LED with the OK tooltip,
// usable controls, an open record and an idle handler.
void verifyModuleOpen(TMainForm &form, const QString &serial)
{
    const auto &ui = form.Controls();
    QCOMPARE(wintest::Context(form).ModuleState.load(), std::uint8_t(2));
    QCOMPARE(ui.ModuleSerialNumberLMDLabel->text(), serial);
    QCOMPARE(ui.ModuleStatusLed->shownColor(), Lime);
    QCOMPARE(ui.ModuleStatusLed->toolTip(), QStringLiteral("Статус модуля 'QVXM' -> OK"));
    QVERIFY(ui.StartMultimeterLMDSpeedButton->isEnabled());
    QVERIFY(ui.StartMultimeterLMDSpeedButton->isVisibleTo(&form));
    QVERIFY(ui.AdcGroupParsLMDGroupBox->isEnabled());
    QVERIFY(ui.FindDeviceLMDButton->isEnabled());
    QCOMPARE(QVXM_IsOpened(&wintest::Context(form).Qvxm), QVX_OK);
    QVERIFY(!wintest::HandlerBusy(form));
}

// After a failed run the window works: the search controls are usable, the measurement is not.
void verifyNoModule(TMainForm &form)
{
    const auto &ui = form.Controls();
    QVERIFY(wintest::Context(form).ModuleState != msOpen);
    // The serial and firmware labels fall back to the question-mark placeholder when no module is
    // open.
    QCOMPARE(ui.ModuleSerialNumberLMDLabel->text(), QStringLiteral("????????"));
    QCOMPARE(ui.ModuleFirmwareVersionLMDLabel->text(), QStringLiteral("????????"));
    QCOMPARE(ui.ModuleStatusLed->shownColor(), Red);
    QVERIFY(ui.StartMultimeterLMDSimplePanel->isHidden());
    QVERIFY(!ui.AdcGroupParsLMDGroupBox->isEnabled());
    QVERIFY(ui.FindDeviceLMDButton->isEnabled());
    QVERIFY(ui.QvxCratesComboBox->isEnabled());
    QVERIFY(ui.MainLMDPageControl->isEnabled());
    QVERIFY(!wintest::HandlerBusy(form));
    QVERIFY(wintest::Controller(form).ShortCutHookEnabled());
    QCOMPARE(form.contextMenuPolicy(), Qt::CustomContextMenu);
}

} // namespace

class TestDiscovery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstStartWithoutSettingsFile()
    {
        World world;
        QVERIFY(world.server);
        TMainForm &form = world.make();
        // The first start has no settings file; the run must create one.
        QVERIFY(!QFile::exists(world.settingsPath()));
        ResponsivenessMeter meter;
        QElapsedTimer clock;
        clock.start();
        meter.start();
        form.show();
        // The channel panels are enabled by the run's last step, and only with a module open.
        QVERIFY(QTest::qWaitFor([&] { return wintest::Panel(form, 0)->ChannelNumberLMDCheckBox->isEnabled(); }, 20000));
        const qint64 toEnabled = clock.elapsed();
        QVERIFY(world.waitRun());
        meter.stop();
        qInfo("start-up: controls enabled after %lld ms; longest unserved GUI gap %lld ms", toEnabled, meter.maxGapMs);

        const auto &ui = form.Controls();
        QVERIFY(world.watcher->dialogs.isEmpty());
        QVERIFY(QFile::exists(world.settingsPath()));
        // The created file remembers no location: an empty crate serial and slot -1.
        const StoredModuleLocation stored = LoadModuleLocation(IniFile(world.settingsPath()));
        QCOMPARE(stored.CrateSerial, QString());
        QCOMPARE(stored.Slot, -1);

        // Three crates exist, two of them with a QVXM, and only those two are listed.
        QCOMPARE(wintest::Context(form).CrateCount, std::uint16_t(3));
        QCOMPARE(wintest::Context(form).QvxmCrateCount, std::uint16_t(2));
        QCOMPARE(items(ui.QvxCratesComboBox), (QStringList{"1: QVX-2301", "2: QVX-2417"}));
        QCOMPARE(ui.QvxCratesComboBox->currentIndex(), 0);
        // The crate list shows exactly as many rows as there are QVXM crates.
        QCOMPARE(ui.QvxCratesComboBox->maxVisibleItems(), 2);
        QCOMPARE(items(ui.ModulesComboBox), (QStringList{"Слот 2: QVXM", "Слот 5: QVXM"}));
        QCOMPARE(ui.ModulesComboBox->currentIndex(), 0);
        // QvxmSlots holds the slot numbers of the QVXMs per listed crate, in list order.
        QCOMPARE(wintest::Context(form).QvxmSlots[0][0], std::uint16_t(2));
        QCOMPARE(wintest::Context(form).QvxmSlots[0][1], std::uint16_t(5));
        QCOMPARE(wintest::Context(form).SelectedCrate, std::uint16_t(0));
        verifyModuleOpen(form, QStringLiteral("QVXM-0210457"));
        QCOMPARE(ui.ModuleFirmwareVersionLMDLabel->text(), QStringLiteral("312"));
        QCOMPARE(ui.QvxCrateStatusLed->shownColor(), Lime);
        QCOMPARE(ui.QvxCrateStatusLed->toolTip(), QStringLiteral("Статус QVX крейта -> OK"));
        QCOMPARE(form.windowTitle(), Caption);
        QCOMPARE(QCoreApplication::applicationName(), Caption);
        QVERIFY(world.server->moduleStats(Crate1.toStdString(), 2).open);
        QCOMPARE(form.contextMenuPolicy(), Qt::CustomContextMenu);
        QVERIFY(ui.SaveSettingsButton->isEnabled());

        // The defaults are applied: all sixteen channels on, the common range and method 1.
        QCOMPARE(ui.AllChannelsLMDCheckBox->checkState(), Qt::Checked);
        // Every channel panel starts enabled and ticked, with range index 1.
        for (TQvxmAdcChannelFrame *frame : wintest::Panels(form)) {
            QVERIFY(frame->ChannelNumberLMDCheckBox->isChecked());
            QVERIFY(frame->ChannelNumberLMDCheckBox->isEnabled());
            QCOMPARE(frame->InputRangeLMDComboBox->currentIndex(), 1);
        }
    }

    void rememberedLocation_data()
    {
        QTest::addColumn<QString>("crate");
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("crateIndex");
        QTest::addColumn<int>("moduleIndex");
        QTest::addColumn<QString>("serial");
        // Each row holds the remembered crate and slot, the list positions expected after
        // start-up, and the serial that must be open. The last three rows find no QVXM at the
        // remembered place and fall back to the first crate's first module.
        QTest::newRow("second crate") << Crate2 << 3 << 1 << 0 << "QVXM-0221003";
        QTest::newRow("second module") << Crate1 << 5 << 0 << 1 << "QVXM-0210462";
        QTest::newRow("crate gone") << "QVX-9999" << 5 << 0 << 0 << "QVXM-0210457";
        QTest::newRow("slot without QVXM") << Crate1 << 9 << 0 << 0 << "QVXM-0210457";
        QTest::newRow("slot out of range") << Crate1 << 77 << 0 << 0 << "QVXM-0210457";
    }
    void rememberedLocation()
    {
        QFETCH(QString, crate);
        QFETCH(int, slot);
        QFETCH(int, crateIndex);
        QFETCH(int, moduleIndex);
        QFETCH(QString, serial);
        World world;
        // Remembers top 40 and left 30, so the window must appear at x 30, y 40.
        writeSettings(world.settingsPath(), crate, slot, 40, 30);
        QVERIFY(world.startUp());
        TMainForm &form = *world.form;
        QVERIFY(world.watcher->dialogs.isEmpty());
        QCOMPARE(form.Controls().QvxCratesComboBox->currentIndex(), crateIndex);
        QCOMPARE(form.Controls().ModulesComboBox->currentIndex(), moduleIndex);
        verifyModuleOpen(form, serial);
        QCOMPARE(form.pos(), QPoint(30, 40));
    }

    // Another program holds modules: the remembered one in use gives one message naming its
    // crate and slot and the module chosen instead by the rules above; one that is free opens
    // without a word.
    void rememberedModuleInUse_data()
    {
        QTest::addColumn<QString>("crate");
        QTest::addColumn<int>("slot");
        // A held value above 100 means the second crate, with the slot in the last two digits; 103
        // is slot 3 of QVX-2417.
        QTest::addColumn<QList<int>>("heldSlots"); // 2 and 5 of QVX-2301, 3 of QVX-2417 as 103
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("message");
        const QString busy = QStringLiteral("Модуль QVXM в слоте %1 крейта '%2' занят другой программой!\n");
        QTest::newRow("another module of the crate") << Crate1 << 2 << QList<int>{2} << "QVXM-0210462"
                                                     << busy.arg(2).arg(Crate1)
                + "Открыт модуль QVXM в слоте 5 крейта 'QVX-2301' (серийный номер QVXM-0210462): проверьте, те ли "
                  "датчики к нему подключены.";
        QTest::newRow("the crate's only module") << Crate2 << 3 << QList<int>{103} << "QVXM-0210457"
                                                 << busy.arg(3).arg(Crate2)
                + "Открыт модуль QVXM в слоте 2 крейта 'QVX-2301' (серийный номер QVXM-0210457): проверьте, те ли "
                  "датчики к нему подключены.";
        QTest::newRow("every module") << Crate1 << 5 << QList<int>{2, 5, 103} << QString()
                                      << busy.arg(5).arg(Crate1) + "Другого модуля QVXM не найдено.";
        QTest::newRow("only a module not remembered") << Crate1 << 5 << QList<int>{2} << "QVXM-0210462" << QString();
    }
    void rememberedModuleInUse()
    {
        QFETCH(QString, crate);
        QFETCH(int, slot);
        QFETCH(QList<int>, heldSlots);
        QFETCH(QString, serial);
        QFETCH(QString, message);
        World world;
        writeSettings(world.settingsPath(), crate, slot);
        // These records hold the modules through the library before the window starts, so the run
        // finds them in use.
        std::vector<TQVXM> others(std::size_t(heldSlots.size()));
        for (qsizetype i = 0; i < heldSlots.size(); ++i) {
            const int held = heldSlots[i];
            const QByteArray heldCrate = (held > 100 ? Crate2 : Crate1).toLatin1();
            QVXM_Init(&others[std::size_t(i)]);
            QCOMPARE(QVXM_Open(&others[std::size_t(i)], CrateServerAddress, CrateServerPort, heldCrate.constData(),
                               std::uint16_t(held % 100)),
                     QVX_OK);
        }
        QVERIFY(world.startUp());
        TMainForm &form = *world.form;
        // An empty message means no dialog may appear.
        QCOMPARE(world.messages(), message.isEmpty() ? QStringList() : QStringList{message});
        if (serial.isEmpty())
            verifyNoModule(form);
        else
            verifyModuleOpen(form, serial);
        for (TQVXM &other : others)
            QVXM_Close(&other);
    }

    void findDeviceKeepsTheSelection()
    {
        // "Обнаружить" searches again but does not go back to the stored location.
        World world;
        writeSettings(world.settingsPath(), Crate2, 3);
        QVERIFY(world.startUp());
        TMainForm &form = *world.form;
        // The file is rewritten after start-up, so a search that read it again would move to
        // Crate1 slot 5.
        writeSettings(world.settingsPath(), Crate1, 5);
        form.Controls().FindDeviceLMDButton->click();
        // Right after the click a run must be under way: either the controller is not idle or a
        // worker thread exists.
        QVERIFY(!wintest::Controller(form).InitDevicesIdle() || wintest::Controller(form).InitAndConfigThread());
        QVERIFY(world.waitRun());
        QCOMPARE(form.Controls().QvxCratesComboBox->currentIndex(), 1);
        verifyModuleOpen(form, QStringLiteral("QVXM-0221003"));
        QVERIFY(world.watcher->dialogs.isEmpty());
    }

    void modulesThatDoNotOpen_data()
    {
        QTest::addColumn<QList<int>>("failingSlots"); // of QVX-2301
        QTest::addColumn<QStringList>("crates");
        QTest::addColumn<QStringList>("modules");
        QTest::addColumn<QString>("serial");
        QTest::newRow("first QVXM") << QList<int>{2} << QStringList{"1: QVX-2301", "2: QVX-2417"}
                                    << QStringList{"Слот 5: QVXM"} << "QVXM-0210462";
        // When both QVXMs of the first crate refuse, that crate drops out of the list and the
        // second crate's module is opened.
        QTest::newRow("whole crate") << QList<int>{2, 5} << QStringList{"1: QVX-2417"} << QStringList{"Слот 3: QVXM"}
                                     << "QVXM-0221003";
    }
    void modulesThatDoNotOpen()
    {
        QFETCH(QList<int>, failingSlots);
        QFETCH(QStringList, crates);
        QFETCH(QStringList, modules);
        QFETCH(QString, serial);
        World world;
        qvxsim::ModuleFaults refuse;
        refuse.openFails = true;
        for (int slot : failingSlots)
            QVERIFY(world.server->setModuleFaults(Crate1.toStdString(), uint16_t(slot), refuse));
        QVERIFY(world.startUp());
        TMainForm &form = *world.form;
        QVERIFY(world.watcher->dialogs.isEmpty());
        QCOMPARE(items(form.Controls().QvxCratesComboBox), crates);
        QCOMPARE(items(form.Controls().ModulesComboBox), modules);
        verifyModuleOpen(form, serial);
    }

    void choosingModulesAndCrates()
    {
        World world;
        QVERIFY(world.startUp());
        TMainForm &form = *world.form;
        const auto &ui = form.Controls();
        // opens counts how often the simulator opened a module, which shows whether a pick opened
        // anything.
        const auto opens = [&](const QString &crate, int slot) {
            return world.server->moduleStats(crate.toStdString(), uint16_t(slot)).opens;
        };
        const uint64_t shownOpens = opens(Crate1, 2);

        // The module already shown: nothing is requested.
        choose(ui.ModulesComboBox, 0);
        // Choosing the module already shown starts no run, and 100 ms later it has still caused no
        // open.
        QVERIFY(wintest::Controller(form).InitDevicesIdle()
                && wintest::Controller(form).InitAndConfigThread() == nullptr);
        QTest::qWait(100);
        QCOMPARE(opens(Crate1, 2), shownOpens);
        QVERIFY(wintest::Controller(form).InitAndConfigThread() == nullptr);

        // Another module of the crate: it is opened, nothing is searched.
        const uint64_t crate2Opens = opens(Crate2, 3);
        choose(ui.ModulesComboBox, 1);
        QVERIFY(!wintest::Controller(form).InitDevicesIdle() || wintest::Controller(form).InitAndConfigThread());
        QVERIFY(world.waitRun());
        verifyModuleOpen(form, QStringLiteral("QVXM-0210462"));
        QCOMPARE(wintest::Context(form).SelectedModule[0], std::uint16_t(1));
        // Switching modules within a crate leaves the other crate alone and closes the previous
        // module.
        QCOMPARE(opens(Crate2, 3), crate2Opens);
        QVERIFY(!world.server->moduleStats(Crate1.toStdString(), 2).open);

        // Another crate: its module list replaces the old one and its module is opened.
        choose(ui.QvxCratesComboBox, 1);
        QVERIFY(world.waitRun());
        QCOMPARE(wintest::Context(form).SelectedCrate, std::uint16_t(1));
        QCOMPARE(items(ui.ModulesComboBox), QStringList{"Слот 3: QVXM"});
        verifyModuleOpen(form, QStringLiteral("QVXM-0221003"));
        QCOMPARE(ui.QvxCrateStatusLed->shownColor(), Lime);
        QVERIFY(!world.server->moduleStats(Crate1.toStdString(), 5).open);

        // Back to the first crate: the module chosen there before is opened again.
        choose(ui.QvxCratesComboBox, 0);
        QVERIFY(world.waitRun());
        // Each crate keeps its own module choice, so returning to the first crate reopens slot 5
        // (index 1).
        QCOMPARE(ui.ModulesComboBox->currentIndex(), 1);
        verifyModuleOpen(form, QStringLiteral("QVXM-0210462"));
        QVERIFY(world.watcher->dialogs.isEmpty());
    }

    void choiceThatDoesNotOpen_data()
    {
        QTest::addColumn<bool>("chooseCrate");
        QTest::addColumn<bool>("inUse");
        QTest::addColumn<QString>("message");
        const QString module = QStringLiteral("Не могу проинициализировать модуль в указанном слоте!");
        const QString crate = QStringLiteral("Не могу проинициализировать QVX крейт с модулями в указанном слоте!");
        const QString inUse = QStringLiteral("\nМодуль занят другой программой.");
        QTest::newRow("module") << false << false << module;
        QTest::newRow("crate") << true << false << crate;
        QTest::newRow("module in use by another program") << false << true << module + inUse;
        QTest::newRow("crate's module in use by another program") << true << true << crate + inUse;
    }
    void choiceThatDoesNotOpen()
    {
        QFETCH(bool, chooseCrate);
        QFETCH(bool, inUse);
        QFETCH(QString, message);
        World world;
        QVERIFY(world.startUp());
        TMainForm &form = *world.form;
        qvxsim::ModuleFaults refuse;
        refuse.openFails = true;
        // Used only in the in-use rows, to hold the modules the test will choose.
        TQVXM other[2];
        if (inUse) {
            for (TQVXM &o : other)
                QVXM_Init(&o);
            QCOMPARE(QVXM_Open(&other[0], CrateServerAddress, CrateServerPort, "QVX-2301", 5), QVX_OK);
            QCOMPARE(QVXM_Open(&other[1], CrateServerAddress, CrateServerPort, "QVX-2417", 3), QVX_OK);
        } else {
            // Without the in-use setting, both target modules refuse to open instead.
            QVERIFY(world.server->setModuleFaults(Crate1.toStdString(), 5, refuse));
            QVERIFY(world.server->setModuleFaults(Crate2.toStdString(), 3, refuse));
        }
        if (chooseCrate)
            choose(form.Controls().QvxCratesComboBox, 1);
        else
            choose(form.Controls().ModulesComboBox, 1);
        QVERIFY(world.waitRun());
        QCOMPARE(world.messages(), QStringList{message});
        verifyNoModule(form);
        // A failed crate choice marks the crate list as invalid; a failed module choice keeps it
        // valid.
        QCOMPARE(wintest::Context(form).CrateListValid.load(), chooseCrate ? 0 : 1);
        QCOMPARE(QVXM_IsOpened(&wintest::Context(form).Qvxm), QVX_ERR_NOT_OPEN);

        // The window still works: the module that opens is chosen again.
        world.server->setModuleFaults(Crate1.toStdString(), 5, {});
        world.server->setModuleFaults(Crate2.toStdString(), 3, {});
        if (inUse)
            for (TQVXM &o : other)
                QVXM_Close(&o);
        // After a failed crate choice the first crate must be chosen again before its second
        // module can be picked.
        if (chooseCrate) {
            choose(form.Controls().QvxCratesComboBox, 0);
            QVERIFY(world.waitRun());
        }
        choose(form.Controls().ModulesComboBox, 1);
        QVERIFY(world.waitRun());
        verifyModuleOpen(form, QStringLiteral("QVXM-0210462"));
    }

    void serverFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message"); // empty: none
        QTest::addColumn<bool>("crateListed");
        QTest::newRow("no server") << "none" << NoCrateText << false;
        QTest::newRow("crate list refused") << "crateListFails" << NoCrateText << false;
        QTest::newRow("module list refused") << "modulesFail" << QString() << false;
        QTest::newRow("every QVXM refuses") << "qvxmFail" << NoQvxmText << false;
        QTest::newRow("server hangs") << "hang" << NoCrateText << false;
        QTest::newRow("server stops after the search") << "stopAfterSearch" << QString() << true;
    }
    void serverFaults()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QFETCH(bool, crateListed);
        // Only the "none" row runs without a simulator.
        World world(fault != "none");
        TMainForm &form = world.make();
        qvxsim::SimServer *server = world.server.get();
        QTimer stopper;
        if (fault == "crateListFails") {
            qvxsim::ServerFaults f;
            f.crateListFails = true;
            server->setServerFaults(f);
        } else if (fault == "modulesFail") {
            QVERIFY(server->setCrateModulesFail(Crate2.toStdString(), true));
        } else if (fault == "qvxmFail") {
            qvxsim::ModuleFaults refuse;
            refuse.openFails = true;
            // All three QVXMs of the scenario refuse to open.
            for (auto [crate, slot] : {std::pair{Crate1, 2}, {Crate1, 5}, {Crate2, 3}})
                QVERIFY(server->setModuleFaults(crate.toStdString(), uint16_t(slot), refuse));
        } else if (fault == "hang") {
            qvxsim::ServerFaults f;
            f.hang = true;
            server->setServerFaults(f);
        } else if (fault == "stopAfterSearch") {
            // Between the search and the opening of the chosen module the server goes away.
            QObject::connect(&stopper, &QTimer::timeout, &stopper, [&] {
                if (form.Controls().ModulesComboBox->count() > 0 && server->isRunning())
                    server->stop();
            });
            stopper.start(1);
        }
        ResponsivenessMeter meter;
        meter.start();
        QVERIFY(world.startUp());
        meter.stop();
        qInfo("%s: longest unserved GUI gap %lld ms", qPrintable(fault), meter.maxGapMs);

        QCOMPARE(world.messages(), message.isEmpty() ? QStringList() : QStringList{message});
        verifyNoModule(form);
        QCOMPARE(form.Controls().QvxCrateStatusLed->shownColor(), crateListed ? Lime : Red);
        QCOMPARE(form.Controls().QvxCrateStatusLed->toolTip(),
                 crateListed ? QStringLiteral("Статус QVX крейта -> OK") : QStringLiteral("Статус QVX крейта -> BAD"));
        QCOMPARE(form.windowTitle(), Caption);
        // While the server hung, the 5 ms meter must still have ticked more than ten times.
        if (fault == "hang")
            QVERIFY2(meter.ticks > 10, "the window served no events while the server hung");

        // Once the server is back, "Обнаружить" finds the module.
        stopper.stop();
        // A fresh server replaces the old one, and startServer points the port override at it.
        world.server.reset();
        world.server = startServer();
        QVERIFY(world.server);
        form.Controls().FindDeviceLMDButton->click();
        QVERIFY(world.waitRun());
        verifyModuleOpen(form, QStringLiteral("QVXM-0210457"));
        // The search after recovery adds no dialog to those counted before.
        QCOMPARE(world.watcher->dialogs.size(), message.isEmpty() ? 0 : 1);
    }

    void settingsFileCannotBeCreated_data()
    {
        QTest::addColumn<bool>("withServer");
        QTest::addColumn<QString>("message");
        QTest::newRow("module found") << true
                                      << QStringLiteral("Не могу проинициализировать параметры работы приложения!");
        // Two failures in one run: only the first one the run reports is shown.
        QTest::newRow("no server either") << false << NoCrateText;
    }
    void settingsFileCannotBeCreated()
    {
        QFETCH(bool, withServer);
        QFETCH(QString, message);
        World world(withServer);
        // The path lies in a directory that does not exist, so the settings file cannot be
        // created.
        world.form =
            std::make_unique<TMainForm>(nullptr, world.dir.filePath(QStringLiteral("нет такого/Qvxm_Metr.ini")));
        world.watcher = std::make_unique<DialogWatcher>(world.form.get());
        QVERIFY(world.startUp());
        TMainForm &form = *world.form;
        // The creation failure comes as a separate message box, apart from the run's own dialog.
        QCOMPARE(world.watcher->boxes.size(), 1);
        QVERIFY(world.watcher->boxes.first().startsWith(
            QStringLiteral("Не могу создать файл обычных настроек для приложения!")));
        QCOMPARE(world.messages(), QStringList{message});
        if (withServer)
            verifyModuleOpen(form, QStringLiteral("QVXM-0210457"));
        else
            verifyNoModule(form);
    }

    void closingDuringARunLeavesNoModuleOpen()
    {
        World world;
        QVERIFY(world.startUp());
        TMainForm &form = *world.form;
        choose(form.Controls().ModulesComboBox, 1);
        // The run's first step is over; its worker sleeps before it opens the chosen module.
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Waits until the worker runs and no module is open yet, then closes the window
                // during that gap.
                return wintest::Context(form).InitDevicesThreadRunning && wintest::Context(form).ModuleState == msNone;
            },
            5000));
        form.close();
        QVERIFY(world.waitRun());
        QCOMPARE(QVXM_IsOpened(&wintest::Context(form).Qvxm), QVX_ERR_NOT_OPEN);
        QVERIFY(!world.server->moduleStats(Crate1.toStdString(), 2).open);
        QVERIFY(!world.server->moduleStats(Crate1.toStdString(), 5).open);
        // After the close, no module may be left open and no close may be pending after the
        // discovery.
        QVERIFY(!wintest::Controller(form).CloseModuleAfterDiscovery());
    }

    void saveBeforeTheStoredSettingsWereApplied_data()
    {
        QTest::addColumn<bool>("storedAutoSave");
        // The Save button, or the auto-save box that the operator ticks and then the close.
        QTest::addColumn<bool>("tickAutoSaveAndClose");
        QTest::newRow("Save button") << true << false;
        QTest::newRow("auto-save ticked, then close") << false << true;
    }
    // Without a server the stored settings never reach the controls; a save then must not write
    // the controls' empty state over them.
    void saveBeforeTheStoredSettingsWereApplied()
    {
        QFETCH(bool, storedAutoSave);
        QFETCH(bool, tickAutoSaveAndClose);
        World world(false);
        const QString path = world.settingsPath();
        writeSettings(path, Crate1, 5);
        {
            IniFile ini(path);
            ini.WriteBool(SettingsKeys::GeneralSection, SettingsKeys::AutoSave, storedAutoSave);
            ModuleSettingsToSave stored;
            stored.SingleChannelRateIndex = 2;
            stored.MultiChannelRateIndex = 1;
            stored.CurrentIndex = 3;
            stored.AllChannels = false;
            stored.CommonRangeIndex = -1;
            stored.CommonMethodIndex = 0;
            for (int c = 0; c < MultimeterChannels; ++c)
                stored.Channels[size_t(c)] = {c % 3 != 0, c % 2, 1};
            SaveModuleSettings(ini, stored);
            ini.Flush();
        }
        // expected is read back before the test, and untouched is an in-memory copy of the file as
        // written.
        const ModuleSettings expected = LoadModuleSettings(IniFile(path));
        IniFile untouched(path);

        QVERIFY(world.startUp());
        QCOMPARE(world.messages(), QStringList{NoCrateText});
        TMainForm &form = *world.form;
        if (tickAutoSaveAndClose) {
            form.Controls().AutoSaveSettingsLMDCheckBox->click();
            form.close();
        } else {
            QVERIFY(form.Controls().SaveSettingsButton->isEnabled());
            form.Controls().SaveSettingsButton->click();
        }
        // Only the window position and what the operator chose reached the file.
        const IniFile saved(path);
        // The window position is taken from the saved file (defaulting to -7 if missing), since
        // the close or save may update it.
        for (const QString &key : {SettingsKeys::WindowTop, SettingsKeys::WindowLeft})
            untouched.WriteInteger(SettingsKeys::GeneralSection, key,
                                   saved.ReadInteger(SettingsKeys::GeneralSection, key, -7));
        // In both rows auto-save ends up on: stored on, or ticked by the operator.
        untouched.WriteBool(SettingsKeys::GeneralSection, SettingsKeys::AutoSave, true);
        // Apart from the position and the auto-save flag, the file must be byte for byte what was
        // written.
        QCOMPARE(readBytes(path), untouched.Contents());

        // The server is back: the next start shows every stored value.
        world.watcher.reset();
        world.form.reset();
        world.server = startServer();
        QVERIFY(world.server);
        QVERIFY(world.startUp());
        QVERIFY(world.watcher->dialogs.isEmpty());
        verifyModuleOpen(*world.form, QStringLiteral("QVXM-0210462"));
        const auto &ui = world.form->Controls();
        QVERIFY(ui.AutoSaveSettingsLMDCheckBox->isChecked());
        QCOMPARE(ui.SingleChannelAdcRateComboBox->currentIndex(), 2);
        QCOMPARE(ui.MultiChannelAdcRateComboBox->currentIndex(), 1);
        QCOMPARE(ui.CurrentValueLMDComboBox->currentIndex(), 3);
        QVERIFY(!ui.MultiChannelAdcRateComboBox->isHidden());
        QCOMPARE(ui.AllChannelsLMDCheckBox->checkState(), Qt::PartiallyChecked);
        QCOMPARE(ui.CommonInputRangeLMDComboBox->currentIndex(), -1);
        QCOMPARE(ui.CommonComputationMethodLMDComboBox->currentIndex(), 0);
        for (int c = 0; c < MultimeterChannels; ++c) {
            const TQvxmAdcChannelFrame *frame = wintest::Panel(*world.form, size_t(c));
            QCOMPARE(frame->ChannelNumberLMDCheckBox->isChecked(), expected.Channels[size_t(c)].Enabled);
            QCOMPARE(frame->InputRangeLMDComboBox->currentIndex(), expected.Channels[size_t(c)].RangeIndex);
            QCOMPARE(frame->ComputationMethodLMDComboBox->currentIndex(), 0);
        }
    }

    void unreadableSettingsFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("too large") << "large";
        QTest::newRow("a directory") << "directory";
        QTest::newRow("no read permission") << "unreadable";
    }
    // The start-up run goes on with the defaults in memory: it finds and opens the module, says
    // why the file was not read, and leaves the file as it is, also when the operator saves.
    void unreadableSettingsFile()
    {
        QFETCH(QString, kind);
        World world;
        const QString path = world.settingsPath();
        if (kind == QLatin1String("directory")) {
            QVERIFY(QDir().mkpath(path));
        } else {
            // A remembered location that the run must not see: the defaults know none.
            writeSettings(path, Crate2, 3);
            if (kind == QLatin1String("large")) {
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadWrite));
                // One byte over IniFile::MaximumFileSize makes the file too large to read.
                QVERIFY(file.resize(IniFile::MaximumFileSize + 1));
            } else {
                // As root, removing the permissions would not block reading, so the row is
                // skipped.
                if (geteuid() == 0)
                    QSKIP("the superuser reads every file");
                QVERIFY(QFile::setPermissions(path, {}));
            }
        }
        // Kind, size, modification time and the directory listing together show whether anything
        // on disk changed.
        const auto state = [&] {
            const QFileInfo info(path);
            return std::tuple(info.isDir(), info.size(), info.lastModified(),
                              QDir(world.dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        };
        const auto before = state();
        QString reason;
        // Opening the file directly gives the reason; the run's message and each later box must
        // contain it.
        try {
            IniFile probe(path);
        } catch (const IniError &error) {
            reason = error.Message();
        }
        QVERIFY(!reason.isEmpty());

        QVERIFY(world.startUp());
        TMainForm &form = *world.form;
        QCOMPARE(world.messages().size(), 1);
        QVERIFY2(world.messages().first().contains(reason), qPrintable(world.messages().first()));
        verifyModuleOpen(form, QStringLiteral("QVXM-0210457"));
        QCOMPARE(form.windowTitle(), Caption);
        const auto &ui = form.Controls();
        QCOMPARE(ui.AllChannelsLMDCheckBox->checkState(), Qt::Checked);
        // These are the defaults the run uses when the file cannot be read.
        QCOMPARE(ui.SingleChannelAdcRateComboBox->currentIndex(), 4);
        QCOMPARE(ui.CurrentValueLMDComboBox->currentIndex(), 1);
        QCOMPARE(form.Settings().MaxAcqTime, 0.75);

        ui.SaveSettingsButton->click();
        // The save shows a second box with the same reason and writes nothing.
        QCOMPARE(world.watcher->boxes.size(), 2);
        for (const QString &box : world.watcher->boxes)
            QVERIFY2(box.contains(reason), qPrintable(box));
        form.close();
        QVERIFY(state() == before);
    }

    void messageDialogLook()
    {
        World world(false);
        QVERIFY(world.startUp());
        QCOMPARE(world.watcher->dialogs.size(), 1);
        const ShownDialog shown = world.watcher->dialogs.first();
        QCOMPARE(shown.caption, QStringLiteral("Сообщение TInitAndConfigThread::Execute()!!!"));
        QCOMPARE(shown.text, NoCrateText);
        QCOMPARE(shown.buttonText, QStringLiteral("Принято"));
        QCOMPARE(shown.background, QColor(255, 128, 32));
        QCOMPARE(shown.textColor, QColor(Qt::white));
        // The message dialog is 570 wide with 12-point text and a centred button.
        QCOMPARE(shown.width, 570);
        QCOMPARE(shown.pointSize, 12);
        QVERIFY(shown.buttonCentred);
        // The shortcut hook is off while the dialog is open and back on after it closes.
        QVERIFY(!shown.shortCutHookEnabled);
        QVERIFY(wintest::Controller(*world.form).ShortCutHookEnabled());
        // With no server, the crate list stays empty.
        QCOMPARE(world.form->Controls().QvxCratesComboBox->count(), 0);
    }
};

QTEST_MAIN(TestDiscovery)
#include "tst_discovery.moc"
