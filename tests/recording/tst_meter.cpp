// qvxm_meter as a program against a simulator started here on a free port: the listing, three
// frames of the demo module against the scenario's truth in both output forms, every exit code,
// the command line's refusals, a module held by another program, settings files that cannot
// serve, a signal in the middle of a real-time frame that ends the run within one block with the
// module stopped and closed, a signal while the server hangs, and three frames published to a
// mosquitto broker started here, equal to the jsonl rows.
#include "MeterRun.h"
#include "IniFile.h"
#include "MqttTestSupport.h"
#include "MultimeterTestSupport.h"
#include "SettingsKeys.h"
#include "StoredSettings.h"

#include "qvxmapi.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <unistd.h>

Q_DECLARE_METATYPE(qvxsim::ModuleFaults)

using namespace mmtest;

using metertest::Result;
using metertest::RunMeter;

namespace {

using Tweak = std::function<void(IniFile &)>;
const QString Section = SettingsKeys::ModuleSection;

// The default settings with the demo's channels: DC on the even channels, AC on the odd ones.
QString WriteSettings(const QTemporaryDir &dir, const Tweak &tweak = {})
{
    const QString path = dir.filePath(QStringLiteral("Qvxm_Metr.ini"));
    IniFile ini(path);
    WriteDefaultApplicationSettings(ini);
    WriteDefaultModuleSettings(ini);
    ini.WriteInteger(Section, SettingsKeys::CommonComputationMethod, -1);
    for (int n = 1; n <= MultimeterChannels; ++n)
        ini.WriteInteger(Section, SettingsKeys::ChannelComputationMethodKey(n), (n - 1) % 2);
    if (tweak)
        tweak(ini);
    ini.Flush();
    return path;
}

// Only channel 1 on, DC, "sum" over one second at 2000 Hz: frames of 2000 samples in blocks of 200.
void OneSlowChannel(IniFile &ini)
{
    ini.WriteBool(Section, SettingsKeys::AllChannels, false);
    for (int n = 1; n <= MultimeterChannels; ++n)
        ini.WriteBool(Section, SettingsKeys::ChannelEnabledKey(n), n == 1);
    ini.WriteString(Section, SettingsKeys::CalcMethod, QStringLiteral("sum"));
    ini.WriteDouble(Section, SettingsKeys::MaxAcqTime, 1.0);
    ini.WriteInteger(Section, SettingsKeys::SingleChannelRateIndex, 0);
}

// A port on which nothing listens.
quint16 DeadPort()
{
    qvxsim::SimServer probe;
    if (!probe.start())
        return 1;
    const quint16 port = probe.port();
    probe.stop();
    return port;
}

} // namespace

class TestMeter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every crate, every occupied slot, and the serial number and firmware of each QVXM.
    void listsTheCrates()
    {
        Sim sim;
        QVERIFY(sim.ok());
        const Result result = RunMeter({"--list", "--port", QString::number(sim->port())});
        QCOMPARE(result.exitCode, 0);
        QStringList expected;
        for (const qvxsim::CrateScenario &crate : sim->scenario().crates) {
            const QString head = QStringLiteral("crate ") + QString::fromStdString(crate.serial);
            expected << head;
            for (const qvxsim::ModuleScenario &module : crate.modules) {
                const QString slot = head + QStringLiteral(" slot ") + QString::number(module.slot);
                if (module.isQvxm())
                    expected << slot + QStringLiteral(" QVXM serial ") + QString::fromStdString(module.serial)
                            + QStringLiteral(" firmware ") + QString::number(module.firmware);
                else
                    expected << slot + QStringLiteral(" module 0x")
                            + QStringLiteral("%1").arg(module.id, 4, 16, QLatin1Char('0')).toUpper();
            }
        }
        QCOMPARE(result.out, expected);
    }

    // Three frames of the demo module in either form: every channel within the ADC's
    // resolution and noise of the scenario's truth, AC channels with their frequency.
    void threeFramesOfTheDemo_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("csv") << "csv";
        QTest::newRow("jsonl") << "jsonl";
    }
    void threeFramesOfTheDemo()
    {
        QFETCH(QString, format);
        Sim sim;
        QTemporaryDir dir;
        const Result result = RunMeter({"--port", QString::number(sim->port()), "--settings", WriteSettings(dir),
                                        "--frames", "3", "--format", format});
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.err.contains(QStringLiteral("модуль QVXM-0210457 (крейт QVX-2301, слот 2")),
                 qPrintable(result.err));

        // Both forms as one list of (column key, field) per frame.
        QList<QList<QPair<QString, QString>>> frames;
        if (format == QLatin1String("csv")) {
            QCOMPARE(result.out.size(), 4);
            const QStringList titles = result.out[0].split(QLatin1Char(';'));
            QCOMPARE(titles.size(), 2 + 16 + 8 + 16);
            QCOMPARE(titles.mid(0, 7),
                     (QStringList{"Время", "Кадр", "Канал 1, мВ", "Канал 1, перегрузка", "Канал 2, мВ", "Канал 2, кГц",
                                  "Канал 2, перегрузка"}));
            for (int f = 1; f <= 3; ++f) {
                const QStringList fields = result.out[f].split(QLatin1Char(';'));
                QCOMPARE(fields.size(), titles.size());
                QList<QPair<QString, QString>> frame;
                for (qsizetype i = 0; i < fields.size(); ++i)
                    frame.append({titles[i], fields[i]});
                frames.append(frame);
            }
        } else {
            QCOMPARE(result.out.size(), 3);
            for (const QString &line : result.out) {
                QJsonParseError error;
                const QJsonObject object = QJsonDocument::fromJson(line.toUtf8(), &error).object();
                QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(line));
                QCOMPARE(object.size(), 2 + 16 + 8 + 16);
                QList<QPair<QString, QString>> frame{{"Время", object.value("time").toString()},
                                                     {"Кадр", QString::number(object.value("frame").toInt())}};
                for (int c = 1; c <= MultimeterChannels; ++c) {
                    const QString n = QString::number(c);
                    frame.append({"Канал " + n + ", мВ", QString::number(object.value("ch" + n + "_mV").toDouble())});
                    if (c % 2 == 0)
                        frame.append(
                            {"Канал " + n + ", кГц", QString::number(object.value("ch" + n + "_kHz").toDouble())});
                    const QJsonValue overload = object.value("ch" + n + "_overload");
                    QVERIFY(overload.isDouble());
                    frame.append({"Канал " + n + ", перегрузка", QString::number(overload.toInt())});
                }
                frames.append(frame);
            }
        }
        const qvxsim::ModuleScenario &module = sim.module();
        const double rounding = 0.00005; // four decimals
        for (int f = 0; f < 3; ++f) {
            QCOMPARE(frames[f][1].second, QString::number(f + 1));
            QVERIFY(QDateTime::fromString(frames[f][0].second, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).isValid());
            for (const auto &[title, field] : frames[f].mid(2)) {
                // The demo stays within its ranges.
                if (title.endsWith(QStringLiteral("перегрузка"))) {
                    QCOMPARE(field, QStringLiteral("0"));
                    continue;
                }
                const int c = title.section(QLatin1Char(' '), 1, 1).chopped(1).toInt() - 1;
                const int method = c % 2;
                const double value = field.toDouble();
                const double truth = title.endsWith(QStringLiteral("кГц"))
                    ? module.channels[std::size_t(c)].FrequencyHz * 0.001
                    : truthMv(module, c, method);
                const double tolerance = title.endsWith(QStringLiteral("кГц")) ? FrequencyToleranceHz * 0.001
                                                                               : toleranceMv(module, c, method);
                QVERIFY2(
                    std::fabs(value - truth) <= tolerance + rounding,
                    qPrintable(QStringLiteral("frame %1, %2: %3, truth %4").arg(f + 1).arg(title, field).arg(truth)));
            }
        }
        const qvxsim::ModuleStats stats = sim->moduleStats(Crate, Slot);
        QVERIFY(!stats.running && !stats.open);
        QCOMPARE(stats.starts, 3u);
    }

    // Channels 1 and 2 beyond the 35 mV range carry 1 in their overload column in every frame,
    // channel 3 at its last code below the limit and every other channel 0, with their readings
    // as the scenario gives them.
    void overRangeColumns_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("csv") << "csv";
        QTest::newRow("jsonl") << "jsonl";
    }
    void overRangeColumns()
    {
        QFETCH(QString, format);
        Sim sim(overRangeScenario());
        QTemporaryDir dir;
        const QString settings = WriteSettings(dir, [](IniFile &ini) {
            ini.WriteInteger(Section, SettingsKeys::CommonInputRange, -1);
            for (int n = 1; n <= MultimeterChannels; ++n)
                ini.WriteInteger(Section, SettingsKeys::ChannelInputRangeKey(n), n <= OverRangeChannels ? 0 : 1);
        });
        const Result result = RunMeter(
            {"--port", QString::number(sim->port()), "--settings", settings, "--frames", "2", "--format", format});
        QCOMPARE(result.exitCode, 0);
        // Per frame: channel -> (voltage field, overload field).
        QList<QMap<int, QPair<QString, QString>>> frames;
        if (format == QLatin1String("csv")) {
            QCOMPARE(result.out.size(), 3);
            const QStringList titles = result.out[0].split(QLatin1Char(';'));
            for (int f = 1; f <= 2; ++f) {
                const QStringList fields = result.out[f].split(QLatin1Char(';'));
                QCOMPARE(fields.size(), titles.size());
                QMap<int, QPair<QString, QString>> frame;
                for (int c = 0; c < MultimeterChannels; ++c) {
                    const QString head = QStringLiteral("Канал %1, ").arg(c + 1);
                    frame[c] = {fields.value(titles.indexOf(head + QStringLiteral("мВ"))),
                                fields.value(titles.indexOf(head + QStringLiteral("перегрузка")))};
                }
                frames.append(frame);
            }
        } else {
            QCOMPARE(result.out.size(), 2);
            for (const QString &line : result.out) {
                const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
                QMap<int, QPair<QString, QString>> frame;
                for (int c = 0; c < MultimeterChannels; ++c) {
                    const QString n = QString::number(c + 1);
                    const QJsonValue overload = object.value("ch" + n + "_overload");
                    frame[c] = {QString::number(object.value("ch" + n + "_mV").toDouble(), 'f', 4),
                                overload.isDouble() ? QString::number(overload.toInt()) : QString()};
                }
                frames.append(frame);
            }
        }
        const qvxsim::ModuleScenario &module = sim.module();
        for (const auto &frame : frames) {
            for (int c = 0; c < MultimeterChannels; ++c) {
                const auto &[voltage, overload] = frame[c];
                QCOMPARE(overload, c < 2 ? QStringLiteral("1") : QStringLiteral("0"));
                if (c < 2)
                    continue;
                const double truth = truthMv(module, c, c % 2);
                QVERIFY2(std::fabs(voltage.toDouble() - truth) <= toleranceMv(module, c, c % 2) + 0.00005,
                         qPrintable(QStringLiteral("channel %1: %2, truth %3").arg(c + 1).arg(voltage).arg(truth)));
            }
        }
    }

    void exitCodes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<qvxsim::ModuleFaults>("faults");
        QTest::addColumn<bool>("noChannel");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QString>("message");
        const qvxsim::ModuleFaults none;
        qvxsim::ModuleFaults refused;
        refused.openFails = true;
        qvxsim::ModuleFaults wiring;
        wiring.wiring = 0x20;
        qvxsim::ModuleFaults receive;
        receive.recvErrorAfterFrames = 1;
        QTest::newRow("success") << QStringList{"--frames", "1"} << none << false << 0 << 1 << "модуль QVXM-0210457";
        QTest::newRow("help") << QStringList{"--help"} << none << false << 0 << -1 << "";
        QTest::newRow("unknown option") << QStringList{"--frame", "3"} << none << false << 2 << 0
                                        << "неизвестный параметр '--frame'";
        QTest::newRow("frames and seconds") << QStringList{"--frames", "3", "--seconds", "2"} << none << false << 2 << 0
                                            << "--frames и --seconds не задаются вместе";
        QTest::newRow("no frames") << QStringList{"--frames", "0"} << none << false << 2 << 0
                                   << "число кадров — целое больше нуля: '0'";
        QTest::newRow("unknown format") << QStringList{"--format", "xml"} << none << false << 2 << 0
                                        << "формат — csv или jsonl: 'xml'";
        QTest::newRow("no settings file") << QStringList{"--settings", "/nonexistent/Qvxm_Metr.ini"} << none << false
                                          << 2 << 0 << "нет файла настроек '/nonexistent/Qvxm_Metr.ini'";
        QTest::newRow("no crate server") << QStringList{"--port", "dead"} << none << false << 3 << 0
                                         << "нет сервера крейтов: QVX_ERR_CONNECT";
        QTest::newRow("no such crate") << QStringList{"--crate", "QVX-9999"} << none << false << 4 << 0
                                       << "крейт 'QVX-9999' не найден";
        QTest::newRow("no QVXM in the slot") << QStringList{"--crate", "QVX-2301", "--slot", "1"} << none << false << 4
                                             << 0 << "в слоте 1 нет модуля QVXM (крейт 'QVX-2301')";
        QTest::newRow("module does not open")
            << QStringList{} << refused << false << 4 << 0 << "не могу открыть модуль QVXM в слоте 2 крейта 'QVX-2301'";
        QTest::newRow("set-up refused: no channel")
            << QStringList{} << none << true << 5 << 0 << "Необходимо выбрать не менне одного активного канала!";
        QTest::newRow("set-up refused: wiring") << QStringList{} << wiring << false << 5 << 0 << "Обрыв линии U_!!!";
        QTest::newRow("acquisition failure")
            << QStringList{} << receive << false << 6 << 1 << "Не могу получить данные с модуля!";
    }
    void exitCodes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(qvxsim::ModuleFaults, faults);
        QFETCH(bool, noChannel);
        QFETCH(int, exitCode);
        QFETCH(int, frames);
        QFETCH(QString, message);
        Sim sim;
        sim.setFaults(faults);
        QTemporaryDir dir;
        const QString settings = WriteSettings(dir, [noChannel](IniFile &ini) {
            if (!noChannel)
                return;
            ini.WriteBool(Section, SettingsKeys::AllChannels, false);
            for (int n = 1; n <= MultimeterChannels; ++n)
                ini.WriteBool(Section, SettingsKeys::ChannelEnabledKey(n), false);
        });
        QStringList all{"--port", QString::number(sim->port())};
        if (!arguments.contains(QStringLiteral("--settings")) && !arguments.contains(QStringLiteral("--help")))
            all << "--settings" << settings;
        all << arguments;
        const qsizetype dead = all.indexOf(QStringLiteral("dead"));
        if (dead >= 0) {
            all[dead] = QString::number(DeadPort());
            all.remove(0, 2);
        }
        const Result result = RunMeter(all);
        QCOMPARE(result.exitCode, exitCode);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        if (frames < 0) {
            QVERIFY(result.out.contains(QStringLiteral("Коды завершения:")));
            return;
        }
        // The line of titles comes with the first frame.
        QCOMPARE(result.out.size(), frames > 0 ? frames + 1 : 0);
        // Whatever happened, no module is left open or running.
        const qvxsim::ModuleStats stats = sim->moduleStats(Crate, Slot);
        QVERIFY(!stats.open && !stats.running);
    }

    // Refusals of the command line: exit 2 before any connection, the message naming what is wrong.
    // A time that the run's clock cannot count is one of them, never an empty success.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing value") << QStringList{"--crate"} << 2 << "после --crate нужно значение";
        QTest::newRow("value of a switch") << QStringList{"--list=x"} << 2 << "неизвестный параметр '--list=x'";
        QTest::newRow("unknown short options") << QStringList{"-abc"} << 2 << "неизвестный параметр '-abc'";
        QTest::newRow("a word") << QStringList{"--frames", "3", "x"} << 2 << "неизвестный параметр 'x'";
        QTest::newRow("end of options") << QStringList{"--"} << 2 << "неизвестный параметр '--'";
        QTest::newRow("empty crate") << QStringList{"--crate="} << 2
                                     << "серийный номер крейта — от 1 до 15 символов: ''";
        QTest::newRow("slot 17") << QStringList{"--slot", "17"} << 2 << "слот — число от 1 до 16: '17'";
        QTest::newRow("port 70000") << QStringList{"--port=70000"} << 2 << "порт — число от 1 до 65535: '70000'";
        QTest::newRow("list with a run option")
            << QStringList{"--list", "--frames", "2"} << 2 << "с --list задаётся только --port";
        for (const char *seconds : {"1e16", "9.3e15", "1e308", "1000000001"})
            QTest::newRow(qPrintable(QStringLiteral("seconds %1").arg(seconds)))
                << QStringList{"--seconds", seconds} << 2
                << QStringLiteral("время — не больше 1000000000 секунд (32 года); чтобы мерить до Ctrl+C, не "
                                  "задавайте --seconds: '%1'")
                       .arg(seconds);
        for (const char *seconds : {"inf", "nan", "-1", "0"})
            QTest::newRow(qPrintable(QStringLiteral("seconds %1").arg(seconds)))
                << QStringList{"--seconds", seconds} << 2
                << QStringLiteral("время — число секунд больше нуля: '%1'").arg(seconds);
        QTest::newRow("broker option without --mqtt")
            << QStringList{"--mqtt-topic", "lab/"} << 2 << "--mqtt-topic задаётся только вместе с --mqtt";
        QTest::newRow("broker address of another scheme")
            << QStringList{"--mqtt", "tcp://broker"} << 2 << "адрес брокера — mqtt://узел[:порт]";
        QTest::newRow("broker password in the address")
            << QStringList{"--mqtt", "mqtt://u:secret@broker"} << 2 << "пароль в адресе брокера не принимается";
        QTest::newRow("broker credentials file missing")
            << QStringList{"--mqtt", "mqtt://broker", "--mqtt-credentials", "/nonexistent/credentials"} << 2
            << "не могу прочитать файл учётных данных брокера '/nonexistent/credentials'";
        QTest::newRow("list with a broker")
            << QStringList{"--list", "--mqtt", "mqtt://broker"} << 2 << "с --list задаётся только --port";
        // Taken: the run goes as far as the missing server.
        QTest::newRow("seconds at the limit") << QStringList{"--seconds", "1e9"} << 3 << "нет сервера крейтов";
    }
    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const Result result = RunMeter(QStringList{"--port", QString::number(DeadPort())} + arguments);
        QCOMPARE(result.exitCode, exitCode);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        if (exitCode == 2)
            QVERIFY2(result.err.contains(QStringLiteral(" (см. --help)")), qPrintable(result.err));
        QVERIFY(result.out.isEmpty());
    }

    // With --mqtt the frames of the run go to the broker as well, each the jsonl row with the
    // run's identifier and its sequence number in front, and stdout stays as without a broker.
    void publishesTheFramesItPrints()
    {
        mqtttest::Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        const QByteArray prefix = "qvxm/" + QByteArray(Crate) + '/' + QByteArray::number(Slot) + '/';
        mqtttest::Subscriber subscriber(broker.port(), prefix + '#');
        QVERIFY(subscriber.waitSubscribed());
        Sim sim;
        QTemporaryDir dir;
        const Result result = RunMeter({"--port", QString::number(sim->port()), "--settings", WriteSettings(dir),
                                        "--frames", "3", "--format", "jsonl", "--mqtt", broker.url()});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out.size(), 3);
        // The program's end says "offline" on the broker after the last frame.
        const auto offline = [&] {
            const std::vector<mqtttest::Message> statuses = subscriber.on(prefix + "status");
            return !statuses.empty() && statuses.back().payload == "offline";
        };
        QVERIFY2(subscriber.waitFor([&](const auto &) { return offline(); }, 20000),
                 qPrintable(result.err + broker.log()));

        const std::vector<mqtttest::Message> descriptions = subscriber.on(prefix + "run");
        QCOMPARE(int(descriptions.size()), 1);
        const QString runId = QJsonDocument::fromJson(descriptions.front().payload).object().value("run").toString();
        QVERIFY(runId.startsWith(QStringLiteral("QVXM-0210457_")));
        const std::vector<mqtttest::Message> frames = subscriber.on(prefix + "frame");
        QCOMPARE(int(frames.size()), 3);
        for (int n = 1; n <= 3; ++n) {
            const QByteArray row = result.out[n - 1].toUtf8();
            const QByteArray head = "{\"run\":\"" + runId.toUtf8() + "\",\"seq\":" + QByteArray::number(n) + ',';
            QCOMPARE(frames[std::size_t(n - 1)].payload, head + row.mid(1));
        }
    }

    // A module that another program holds: said in Russian with exit 4, and the holder keeps it.
    void moduleInUse()
    {
        Sim sim;
        TQVXM holder;
        QVXM_Init(&holder);
        QCOMPARE(QVXM_Open(&holder, QVX_DEFAULT_ADDRESS, QVX_DEFAULT_PORT, Crate, Slot), QVX_OK);
        QTemporaryDir dir;
        const Result result =
            RunMeter({"--port", QString::number(sim->port()), "--settings", WriteSettings(dir), "--frames", "1"});
        QCOMPARE(result.exitCode, 4);
        QVERIFY2(result.err.contains(QStringLiteral("модуль QVXM в слоте 2 крейта 'QVX-2301' занят другой программой")),
                 qPrintable(result.err));
        QVERIFY(result.out.isEmpty());
        QVERIFY(sim->moduleStats(Crate, Slot).open);
        QCOMPARE(QVXM_IsOpened(&holder), QVX_OK);
        QVXM_Close(&holder);
    }

    // Settings files that cannot serve a run: the settings layer's reason, or that the file holds
    // no key of the module. A file named on the command line is refused; the program's own file
    // (beside a copy of the program) runs on the defaults with a note.
    void settingsFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("named");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message"); // %1: the file's path
        const QString notRegular = QStringLiteral("Не могу прочитать файл настроек '%1': это не обычный файл.");
        const QString noKey =
            QStringLiteral("в файле настроек '%1' нет ни одного известного ключа раздела \"Модуль QVXM\"");
        QTest::newRow("a directory") << "directory" << true << 2 << notRegular;
        QTest::newRow("/dev/null") << "/dev/null" << true << 2 << notRegular;
        QTest::newRow("no permission") << "unreadable" << true << 2
                                       << QStringLiteral("Не могу прочитать файл настроек '%1': ");
        QTest::newRow("garbage") << "garbage" << true << 2 << noKey;
        QTest::newRow("the program's own, a directory") << "directory" << false << 2 << notRegular;
        QTest::newRow("the program's own, garbage") << "garbage" << false << 0 << noKey + ": штатные настройки";
    }
    void settingsFiles()
    {
        QFETCH(QString, kind);
        QFETCH(bool, named);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        if (kind == QLatin1String("unreadable") && ::geteuid() == 0)
            QSKIP("root reads a file without read permission");
        Sim sim;
        QTemporaryDir dir;
        const QString program = named ? QStringLiteral(QVXM_METER) : dir.filePath(QStringLiteral("qvxm_meter"));
        if (!named)
            QVERIFY(QFile::copy(QStringLiteral(QVXM_METER), program));
        QString path = dir.filePath(QStringLiteral("Qvxm_Metr.ini"));
        if (kind == QLatin1String("directory")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Qvxm_Metr.ini")));
        } else if (kind == QLatin1String("/dev/null")) {
            path = kind;
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Binary junk, a section and a key that the program does not know.
            const char junk[] = "PK\x03\x04\x00\xff\xfe junk\n[Прочее]\nключ=значение\n";
            file.write(junk, sizeof junk - 1);
            file.close();
            if (kind == QLatin1String("unreadable"))
                QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        }
        QStringList arguments{"--port", QString::number(sim->port()), "--frames", "1"};
        if (named)
            arguments << "--settings" << path;
        const Result result = RunMeter(arguments, program);
        QCOMPARE(result.exitCode, exitCode);
        QVERIFY2(result.err.contains(message.arg(path)), qPrintable(result.err));
        QVERIFY(!result.err.contains(QStringLiteral("нет файла настроек")));
        QCOMPARE(result.out.size(), exitCode == 0 ? 2 : 0);
    }

    // A signal while a real-time frame is being received: the block in flight is the last one
    // taken, the frame is dropped, the module is stopped and closed. An open-ended run ends with
    // 0; one cut short of its frames with 128 + the signal.
    void signalDuringARealTimeFrame_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("bounded");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("SIGINT, open-ended") << int(SIGINT) << false << 0;
        QTest::newRow("SIGINT, 100 frames asked") << int(SIGINT) << true << 130;
        QTest::newRow("SIGTERM, 100 frames asked") << int(SIGTERM) << true << 143;
    }
    void signalDuringARealTimeFrame()
    {
        QFETCH(int, signal);
        QFETCH(bool, bounded);
        QFETCH(int, exitCode);
        Sim sim(qvxsim::Scenario::builtIn(), false);
        QTemporaryDir dir;
        QStringList arguments{"--port", QString::number(sim->port()), "--settings", WriteSettings(dir, OneSlowChannel)};
        if (bounded)
            arguments << "--frames"
                      << "100";
        QProcess meter;
        meter.start(QStringLiteral(QVXM_METER), arguments);
        QVERIFY(meter.waitForStarted(10000));
        // One frame is 2000 values of two words; a block is a tenth of a second of values.
        constexpr std::uint64_t FrameWords = 4000;
        constexpr std::uint64_t BlockWords = 200;
        QByteArray out;
        QVERIFY(QTest::qWaitFor(
            [&] {
                out += meter.readAllStandardOutput();
                return out.count('\n') >= 2 || meter.state() == QProcess::NotRunning;
            },
            20000));
        QCOMPARE(out.count('\n'), 2); // the titles and the first frame
        // Well into the second frame's receive.
        QVERIFY(QTest::qWaitFor([&] { return sim->moduleStats(Crate, Slot).wordsSent >= FrameWords + 3 * BlockWords; },
                                20000));
        const std::uint64_t atSignal = sim->moduleStats(Crate, Slot).wordsSent;
        QVERIFY(atSignal < 2 * FrameWords);
        ::kill(pid_t(meter.processId()), signal);
        QVERIFY(QTest::qWaitFor([&] { return meter.state() == QProcess::NotRunning; }, 20000));
        QCOMPARE(meter.exitStatus(), QProcess::NormalExit);
        QCOMPARE(meter.exitCode(), exitCode);
        out += meter.readAllStandardOutput();
        QCOMPARE(out.count('\n'), 2); // the frame in progress is dropped
        const qvxsim::ModuleStats stats = sim->moduleStats(Crate, Slot);
        QVERIFY(!stats.running && !stats.open);
        QCOMPARE(stats.stops, stats.starts);
        qInfo("%llu words after the signal", static_cast<unsigned long long>(stats.wordsSent - atSignal));
        QVERIFY2(stats.wordsSent - atSignal <= BlockWords,
                 qPrintable(QStringLiteral("%1 words after the signal").arg(stats.wordsSent - atSignal)));
    }

    // A signal while the crate server hangs, in a frame or before the first one: the waits for
    // it are cut short, well under the 5 s receive timeout, the run ends with the signal's code
    // (0 for an open-ended run that has shown frames), and the module is released once the
    // server answers again.
    void signalWhileTheServerHangs_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("inAFrame");
        QTest::addColumn<bool>("bounded");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("SIGINT in a frame, 100 frames asked") << int(SIGINT) << true << true << 130;
        QTest::newRow("SIGTERM in a frame, 100 frames asked") << int(SIGTERM) << true << true << 143;
        QTest::newRow("SIGINT in a frame, open-ended") << int(SIGINT) << true << false << 0;
        QTest::newRow("SIGTERM before the first frame, open-ended") << int(SIGTERM) << false << false << 143;
    }
    void signalWhileTheServerHangs()
    {
        QFETCH(int, signal);
        QFETCH(bool, inAFrame);
        QFETCH(bool, bounded);
        QFETCH(int, exitCode);
        Sim sim(qvxsim::Scenario::builtIn(), false);
        qvxsim::ServerFaults hang;
        hang.hang = true;
        QTemporaryDir dir;
        QStringList arguments{"--port", QString::number(sim->port()), "--settings", WriteSettings(dir, OneSlowChannel)};
        if (bounded)
            arguments << "--frames"
                      << "100";
        if (!inAFrame)
            sim->setServerFaults(hang);
        QProcess meter;
        meter.start(QStringLiteral(QVXM_METER), arguments);
        QVERIFY(meter.waitForStarted(10000));
        QByteArray out;
        QByteArray err;
        const auto read = [&] {
            out += meter.readAllStandardOutput();
            err += meter.readAllStandardError();
        };
        if (inAFrame) {
            QVERIFY(QTest::qWaitFor(
                [&] {
                    read();
                    return out.count('\n') >= 2 || meter.state() == QProcess::NotRunning;
                },
                20000));
            QCOMPARE(out.count('\n'), 2); // the titles and the first frame
            // Well into the second frame's receive, as in the healthy case.
            QVERIFY(QTest::qWaitFor([&] { return sim->moduleStats(Crate, Slot).wordsSent >= 4000 + 600; }, 20000));
            sim->setServerFaults(hang);
            // The next block's request is read and never answered.
            QTest::qWait(300);
        } else {
            // Past the settings: the crate list is being asked for.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    read();
                    return err.contains("настройки из") || meter.state() == QProcess::NotRunning;
                },
                20000));
        }
        QCOMPARE(meter.state(), QProcess::Running);
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(meter.processId()), signal);
        QVERIFY(QTest::qWaitFor([&] { return meter.state() == QProcess::NotRunning; }, 20000));
        const qint64 latency = clock.elapsed();
        read();
        qInfo("exit %lld ms after the signal", static_cast<long long>(latency));
        QCOMPARE(meter.exitStatus(), QProcess::NormalExit);
        QCOMPARE(meter.exitCode(), exitCode);
        QVERIFY2(latency < RecvTimeoutMs / 2, qPrintable(QStringLiteral("%1 ms after the signal").arg(latency)));
        QCOMPARE(out.count('\n'), inAFrame ? 2 : 0);
        QVERIFY2(!err.contains("нет сервера крейтов"), err.constData());
        sim->setServerFaults({});
        QVERIFY(QTest::qWaitFor(
            [&] {
                const qvxsim::ModuleStats stats = sim->moduleStats(Crate, Slot);
                return !stats.open && !stats.running;
            },
            20000));
    }
};

QTEST_GUILESS_MAIN(TestMeter)
#include "tst_meter.moc"
