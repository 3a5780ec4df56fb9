// Where the broker publisher's settings come from: the address, the topic prefix, the
// credentials from a file or the environment, the window's ini section and the options of a
// command-line program.
#include "IniFile.h"
#include "MqttCommandLine.h"
#include "MqttSettings.h"

#include <QCommandLineParser>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(file.fileName()));
    return file.fileName();
}

QProcessEnvironment Environment(const QString &user, const QString &password)
{
    QProcessEnvironment environment;
    if (!user.isNull())
        environment.insert(MqttDefaults::UserVariable, user);
    if (!password.isNull())
        environment.insert(MqttDefaults::PasswordVariable, password);
    return environment;
}

} // namespace

class TestMqttSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void addresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host"); // empty: refused
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("error");
        QTest::newRow("plain, default port") << "mqtt://broker.lab" << "broker.lab" << 1883 << false << "" << "";
        QTest::newRow("TLS, default port") << "mqtts://broker.lab" << "broker.lab" << 8883 << true << "" << "";
        QTest::newRow("port and user") << "mqtt://bench7@10.1.2.3:1884/" << "10.1.2.3" << 1884 << false << "bench7"
                                       << "";
        QTest::newRow("IPv6 loopback") << "mqtts://[::1]:8884" << "::1" << 8884 << true << "" << "";
        QTest::newRow("upper-case scheme, blanks") << "  MQTT://Broker:1 " << "broker" << 1 << false << "" << "";
        QTest::newRow("password in the address") << "mqtt://u:secret@broker" << "" << 0 << false << ""
                                                 << "пароль в адресе брокера не принимается";
        QTest::newRow("other scheme") << "tcp://broker:1883" << "" << 0 << false << "" << "mqtt://";
        QTest::newRow("no scheme") << "broker:1883" << "" << 0 << false << "" << "mqtt://";
        QTest::newRow("no host") << "mqtt://:1883" << "" << 0 << false << "" << "нет узла";
        QTest::newRow("port out of range") << "mqtt://broker:70000" << "" << 0 << false << "" << "";
        QTest::newRow("a path") << "mqtt://broker/topic" << "" << 0 << false << "" << "лишнее";
        QTest::newRow("a query") << "mqtt://broker?x=1" << "" << 0 << false << "" << "лишнее";
        QTest::newRow("empty") << "" << "" << 0 << false << "" << "";
    }
    void addresses()
    {
        QFETCH(QString, url);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, tls);
        QFETCH(QString, user);
        QFETCH(QString, error);
        MqttSettings settings;
        QString message;
        const bool ok = ParseMqttUrl(url, settings, message);
        QCOMPARE(ok, !host.isEmpty());
        if (!ok) {
            QVERIFY(!message.isEmpty());
            QVERIFY2(message.contains(error), qPrintable(message));
            QVERIFY(!settings.Configured());
            return;
        }
        QCOMPARE(settings.Host, host);
        QCOMPARE(int(settings.Port), port);
        QCOMPARE(settings.Tls, tls);
        QCOMPARE(settings.User, user);
        QVERIFY(settings.Password.isEmpty());
    }

    void topicPrefixes_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("expected"); // empty: refused
        QTest::newRow("default form") << "qvxm/{crate}/{slot}/" << "qvxm/{crate}/{slot}/";
        QTest::newRow("final slash added") << "lab/hall2" << "lab/hall2/";
        QTest::newRow("single wildcard") << "lab/+/x" << "";
        QTest::newRow("multi wildcard") << "lab/#" << "";
        QTest::newRow("empty") << "" << "";
    }
    void topicPrefixes()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, expected);
        MqttSettings settings;
        QString error;
        QCOMPARE(SetMqttTopicPrefix(prefix, settings, error), !expected.isEmpty());
        QCOMPARE(settings.TopicPrefix, expected.isEmpty() ? MqttDefaults::TopicPrefix : expected);
        QCOMPARE(error.isEmpty(), !expected.isEmpty());
    }

    // The file wins over the environment; the environment's user does not replace the address's.
    void credentials_data()
    {
        QTest::addColumn<QByteArray>("file"); // null: no file
        QTest::addColumn<QString>("urlUser");
        QTest::addColumn<QString>("envUser");
        QTest::addColumn<QString>("envPassword");
        QTest::addColumn<QString>("user"); // "!": refused
        QTest::addColumn<QString>("password");
        QTest::newRow("file, CRLF") << QByteArray("bench7\r\nsecret\r\n") << "" << "env" << "envpw" << "bench7"
                                    << "secret";
        QTest::newRow("file over the address's user") << QByteArray("bench7\ns;e:c ret") << "other" << QString()
                                                      << QString() << "bench7" << "s;e:c ret";
        QTest::newRow("file with one line") << QByteArray("bench7\n") << "" << QString() << QString() << "!" << "";
        QTest::newRow("file without user") << QByteArray("\nsecret\n") << "" << QString() << QString() << "!" << "";
        QTest::newRow("environment") << QByteArray() << "" << "bench7" << "secret" << "bench7" << "secret";
        QTest::newRow("address's user, environment's password")
            << QByteArray() << "bench7" << "other" << "secret" << "bench7" << "secret";
        QTest::newRow("password without user") << QByteArray() << "" << QString() << "secret" << "!" << "";
        QTest::newRow("nothing") << QByteArray() << "" << QString() << QString() << "" << "";
    }
    void credentials()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, urlUser);
        QFETCH(QString, envUser);
        QFETCH(QString, envPassword);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QTemporaryDir dir;
        MqttSettings settings;
        QString error;
        QVERIFY(ParseMqttUrl(urlUser.isEmpty() ? QStringLiteral("mqtt://b") : QStringLiteral("mqtt://%1@b").arg(urlUser),
                             settings, error));
        bool ok = true;
        if (!file.isNull())
            ok = ReadMqttCredentials(WriteFile(dir, "credentials", file), settings, error);
        else
            TakeMqttCredentialsFromEnvironment(Environment(envUser, envPassword), settings);
        ok = ok && CheckMqttCredentials(settings, error);
        QCOMPARE(ok, user != QLatin1String("!"));
        QCOMPARE(error.isEmpty(), ok);
        if (!ok)
            return;
        QCOMPARE(settings.User, user);
        QCOMPARE(settings.Password, password);
    }

    void missingCredentialsFileNamesIt()
    {
        MqttSettings settings;
        QString error;
        QVERIFY(!ReadMqttCredentials(QStringLiteral("/nonexistent/credentials"), settings, error));
        QVERIFY2(error.contains(QStringLiteral("/nonexistent/credentials")), qPrintable(error));
    }

    // The window's section, read as the file gives it; without an address nothing is configured.
    void iniSection()
    {
        QTemporaryDir dir;
        const QString credentials = WriteFile(dir, "credentials", "bench7\nsecret\n");
        const QString path = dir.filePath("Qvxm_Metr.ini");
        MqttSettings settings;
        QString error;
        {
            IniFile ini(path);
            QVERIFY(LoadMqttSettings(ini, Environment("env", "envpw"), settings, error));
            QVERIFY(!settings.Configured());
            ini.WriteString(SettingsKeys::MqttSection, SettingsKeys::MqttUrl, QStringLiteral("mqtts://broker.lab"));
            ini.WriteString(SettingsKeys::MqttSection, SettingsKeys::MqttCaFile, QStringLiteral("/etc/lab-ca.pem"));
            ini.Flush();
        }
        QVERIFY(LoadMqttSettings(IniFile(path), Environment("env", "envpw"), settings, error));
        QVERIFY(settings.Configured() && settings.Tls);
        QCOMPARE(settings.TopicPrefix, MqttDefaults::TopicPrefix);
        QCOMPARE(settings.CaFile, QStringLiteral("/etc/lab-ca.pem"));
        QCOMPARE(settings.User, QStringLiteral("env"));
        QCOMPARE(settings.Password, QStringLiteral("envpw"));
        {
            IniFile ini(path);
            ini.WriteString(SettingsKeys::MqttSection, SettingsKeys::MqttTopicPrefix, QStringLiteral("lab/{module}"));
            ini.WriteString(SettingsKeys::MqttSection, SettingsKeys::MqttCredentialsFile, credentials);
            ini.Flush();
        }
        QVERIFY(LoadMqttSettings(IniFile(path), Environment("env", "envpw"), settings, error));
        QCOMPARE(settings.TopicPrefix, QStringLiteral("lab/{module}/"));
        QCOMPARE(settings.User, QStringLiteral("bench7"));
        QCOMPARE(settings.Password, QStringLiteral("secret"));
        {
            IniFile ini(path);
            ini.WriteString(SettingsKeys::MqttSection, SettingsKeys::MqttUrl, QStringLiteral("http://broker"));
            ini.Flush();
        }
        QVERIFY(!LoadMqttSettings(IniFile(path), QProcessEnvironment(), settings, error));
        QVERIFY(!settings.Configured());
        QVERIFY(error.contains(QStringLiteral("http://broker")));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("host"); // empty: not configured
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("error");
        QTest::newRow("none") << QStringList{} << "" << "" << "";
        QTest::newRow("address") << QStringList{"--mqtt", "mqtt://broker"} << "broker" << MqttDefaults::TopicPrefix
                                 << "";
        QTest::newRow("address and prefix") << QStringList{"--mqtt=mqtts://broker:8884", "--mqtt-topic", "lab/b7"}
                                            << "broker" << "lab/b7/" << "";
        QTest::newRow("prefix alone") << QStringList{"--mqtt-topic", "lab"} << "" << "" << "--mqtt-topic";
        QTest::newRow("credentials alone") << QStringList{"--mqtt-credentials", "f"} << "" << "" << "--mqtt";
        QTest::newRow("bad address") << QStringList{"--mqtt", "broker"} << "" << "" << "mqtt://";
        QTest::newRow("bad prefix") << QStringList{"--mqtt", "mqtt://b", "--mqtt-topic", "a/#"} << "" << "" << "'+'";
        QTest::newRow("missing credentials file")
            << QStringList{"--mqtt", "mqtt://b", "--mqtt-credentials", "/nonexistent/c"} << "" << "" << "/nonexistent/c";
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, host);
        QFETCH(QString, prefix);
        QFETCH(QString, error);
        QCommandLineParser parser;
        QVERIFY(parser.addOptions(MqttCommandLineOptions()));
        QVERIFY2(parser.parse(QStringList{"qvxm_meter"} + arguments), qPrintable(parser.errorText()));
        MqttSettings settings;
        settings.Host = QStringLiteral("stale");
        QString message;
        QCOMPARE(MqttSettingsFromCommandLine(parser, Environment("bench7", "secret"), settings, message),
                 error.isEmpty());
        QVERIFY2(message.contains(error), qPrintable(message));
        QCOMPARE(settings.Host, host);
        if (host.isEmpty())
            return;
        QCOMPARE(settings.TopicPrefix, prefix);
        QCOMPARE(settings.User, QStringLiteral("bench7"));
        QCOMPARE(settings.Password, QStringLiteral("secret"));
    }

    // No option takes a password: it would show in the process list.
    void noPasswordOption()
    {
        for (const QCommandLineOption &option : MqttCommandLineOptions())
            for (const QString &name : option.names())
                QVERIFY2(!name.contains(QStringLiteral("pass")), qPrintable(name));
    }
};

QTEST_GUILESS_MAIN(TestMqttSettings)
#include "tst_mqttsettings.moc"
