// The window's broker switch: read from the settings file's own section when the window is
// built; without a broker the pop-up menu is as it was, with one its item switches publishing,
// and a run of the demo module in the window reaches a mosquitto broker started here.
#include "BrokerSwitch.h"
#include "IniFile.h"
#include "MqttSettings.h"
#include "MqttTestSupport.h"
#include "MultimeterWindowSupport.h"
#include "QVXMMainForm.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A settings file whose broker section holds `url` (nothing when null); the other sections as
// the program writes them by default.
QString SettingsWith(const QTemporaryDir &dir, const QString &url)
{
    const QString path = dir.filePath(QStringLiteral("Qvxm_Metr.ini"));
    IniFile ini(path);
    ini.WriteString(QStringLiteral("Приложение. Общие"), QStringLiteral("Автосохранение"), QStringLiteral("1"));
    if (!url.isNull())
        ini.WriteString(SettingsKeys::MqttSection, SettingsKeys::MqttUrl, url);
    ini.Flush();
    return path;
}

} // namespace

class TestBrokerSwitch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void menuItem_data()
    {
        QTest::addColumn<bool>("file");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("item"); // 0 none, 1 enabled and checked, 2 disabled with the error
        QTest::newRow("no settings file") << false << QString() << 0;
        QTest::newRow("no broker section") << true << QString() << 0;
        QTest::newRow("empty address") << true << "" << 0;
        QTest::newRow("a broker") << true << "mqtt://127.0.0.1:1" << 1;
        QTest::newRow("a wrong address") << true << "http://broker" << 2;
    }
    void menuItem()
    {
        QFETCH(bool, file);
        QFETCH(QString, url);
        QFETCH(int, item);
        QTemporaryDir dir;
        const QString path = file ? SettingsWith(dir, url) : dir.filePath(QStringLiteral("none.ini"));
        QWidget window;
        QMenu menu;
        bool hook = true;
        BrokerSwitch broker(&window, &menu, path, &hook);
        QCOMPARE(menu.actions().size(), item == 0 ? 0 : 1);
        QCOMPARE(broker.MenuItem() != nullptr, item != 0);
        QCOMPARE(broker.Receiver() != nullptr, item == 1);
        if (item == 0)
            return;
        QAction *action = menu.actions().constFirst();
        QCOMPARE(action->objectName(), QStringLiteral("BrokerPublishingMenuItem"));
        QVERIFY(action->isCheckable());
        QCOMPARE(action->isEnabled(), item == 1);
        if (item == 2) {
            QVERIFY2(action->toolTip().contains(QStringLiteral("http://broker")), qPrintable(action->toolTip()));
            return;
        }
        QVERIFY(action->isChecked());
        auto *publisher = static_cast<MqttPublisher *>(broker.Receiver());
        QVERIFY(publisher->Enabled());
        action->trigger();
        QVERIFY(!publisher->Enabled());
        action->trigger();
        QVERIFY(publisher->Enabled());
        // No run has begun: nothing was connected.
        QVERIFY(!publisher->Connected());
    }

    // Through the window: the item follows the recording switch, and only with a broker.
    void windowMenu()
    {
        QTemporaryDir dir;
        {
            TMainForm form(nullptr, SettingsWith(dir, QString()));
            QVERIFY(!form.findChild<QAction *>(QStringLiteral("BrokerPublishingMenuItem")));
        }
        TMainForm form(nullptr, SettingsWith(dir, QStringLiteral("mqtt://127.0.0.1:1")));
        const QList<QAction *> actions = wintest::PopupMenu(form)->actions();
        QVERIFY(actions.size() >= 2);
        // The recording switch, the chart window, publishing, then the sensors.
        QStringList names;
        for (const QAction *action : actions)
            names << action->objectName();
        QCOMPARE(names.mid(names.size() - 4), (QStringList{"RecordReadingsMenuItem", "ChartWindowMenuItem",
                                                           "BrokerPublishingMenuItem", "SensorsMenuItem"}));
        QCOMPARE(actions[actions.size() - 2]->text(), QStringLiteral("Публикация на брокер MQTT"));
    }

    // A run in the window publishes every frame it shows: the description, then frames 1, 2, 3 …
    // without a gap, all of the run, then "stopped"; no message comes up.
    void windowRunIsPublished()
    {
        mqtttest::Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        mmtest::World world;
        {
            IniFile ini(world.dir.filePath(QStringLiteral("Qvxm_Metr.ini")));
            ini.WriteString(SettingsKeys::MqttSection, SettingsKeys::MqttUrl, broker.url());
            ini.Flush();
        }
        QVERIFY(world.startUp());
        const QByteArray prefix = "qvxm/" + mmtest::Crate1.toUtf8() + '/' + QByteArray::number(mmtest::Slot) + '/';
        mqtttest::Subscriber subscriber(broker.port(), prefix + '#');
        QVERIFY(subscriber.waitSubscribed());
        QVERIFY(world.startAndWaitForReadings());
        // The simulator answers on this thread: the waits serve its events.
        QVERIFY(QTest::qWaitFor([&] { return subscriber.on(prefix + "frame").size() >= 3; }, 20000));
        world.start()->click();
        QVERIFY(QTest::qWaitFor([&] { return wintest::Context(*world.form).MultimeterStopped.load(); }, 10000));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const std::vector<mqtttest::Message> statuses = subscriber.on(prefix + "status");
                return !statuses.empty() && statuses.back().payload == "stopped";
            },
            10000));

        const std::vector<mqtttest::Message> descriptions = subscriber.on(prefix + "run");
        QCOMPARE(int(descriptions.size()), 1);
        const QString runId = QJsonDocument::fromJson(descriptions.front().payload).object().value("run").toString();
        QVERIFY(!runId.isEmpty());
        const std::vector<mqtttest::Message> frames = subscriber.on(prefix + "frame");
        for (std::size_t n = 0; n < frames.size(); ++n) {
            const QJsonObject frame = QJsonDocument::fromJson(frames[n].payload).object();
            QCOMPARE(frame.value("run").toString(), runId);
            QCOMPARE(frame.value("seq").toInteger(), qint64(n + 1));
            QCOMPARE(frame.value("frame").toInteger(), qint64(n + 1));
            QVERIFY2(frame.value("ch1_mV").isDouble(), frames[n].payload.constData());
        }
        QVERIFY(world.watcher->dialogs.isEmpty());
    }
};

QTEST_MAIN(TestBrokerSwitch)
#include "tst_brokerswitch.moc"
