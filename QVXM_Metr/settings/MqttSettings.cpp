/*
 * Validates broker settings taken from a URL string or from the "Брокер MQTT" section of an
 * IniFile. It fills an MqttSettings record step by step: the address, then the topic prefix, then
 * credentials from a file or the environment, then the user and password check. Each function
 * reports failure as false plus a message in error. Both loaders work on a local record and copy
 * it to the caller only when every step has passed.
 */
#include "MqttSettings.h"

#include "IniFile.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QUrl>

bool ParseMqttUrl(const QString &url, MqttSettings &settings, QString &error)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts"))) {
        error = QStringLiteral("адрес брокера — mqtt://узел[:порт] или mqtts://узел[:порт]: '%1'").arg(url);
        return false;
    }
    if (parsed.host().isEmpty()) {
        error = QStringLiteral("в адресе брокера нет узла: '%1'").arg(url);
        return false;
    }
    if (!parsed.password().isEmpty()) {
        error = QStringLiteral("пароль в адресе брокера не принимается: задайте его файлом учётных данных или "
                               "переменной окружения %1")
                    .arg(MqttDefaults::PasswordVariable);
        return false;
    }
    if ((!parsed.path().isEmpty() && parsed.path() != QLatin1String("/")) || parsed.hasQuery() || parsed.hasFragment()) {
        error = QStringLiteral("в адресе брокера лишнее после узла и порта: '%1'").arg(url);
        return false;
    }
    settings.Tls = scheme == QLatin1String("mqtts");
    const int defaultPort = settings.Tls ? MqttDefaults::TlsPort : MqttDefaults::Port;
    const int port = parsed.port(defaultPort);
    if (port < 1 || port > 65535) {
        error = QStringLiteral("порт брокера — от 1 до 65535: '%1'").arg(url);
        return false;
    }
    settings.Host = parsed.host();
    // The range check above makes this narrowing exact.
    settings.Port = std::uint16_t(port);
    // Otherwise User is left unset, so a user from the environment can fill it later.
    if (!parsed.userName().isEmpty())
        settings.User = parsed.userName();
    return true;
}

bool SetMqttTopicPrefix(const QString &prefix, MqttSettings &settings, QString &error)
{
    if (prefix.isEmpty() || prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#'))
        || prefix.contains(QChar(0))) {
        error = QStringLiteral("префикс тем — непустой, без '+' и '#': '%1'").arg(prefix);
        return false;
    }
    // E.g. "lab/qvxm" becomes "lab/qvxm/"; a prefix that already ends in "/" is kept as it is.
    settings.TopicPrefix = prefix.endsWith(QLatin1Char('/')) ? prefix : prefix + QLatin1Char('/');
    return true;
}

bool ReadMqttCredentials(const QString &path, MqttSettings &settings, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("не могу прочитать файл учётных данных брокера '%1': %2").arg(path, file.errorString());
        return false;
    }
    // Far larger than any user name and password; a bigger file is not a credentials file.
    const QByteArray bytes = file.read(64 * 1024);
    // E.g. "alice\r\nsecret\r\n" splits into "alice\r", "secret\r" and a trailing empty piece. The
    // empty piece is dropped and the CRs are chopped.
    QList<QByteArray> lines = bytes.split('\n');
    // The line end of the last line does not begin another.
    if (bytes.endsWith('\n'))
        lines.removeLast();
    for (QByteArray &line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    // An empty second line is accepted as an empty password; lines after the second are ignored.
    if (lines.size() < 2 || lines[0].isEmpty()) {
        error = QStringLiteral("в файле учётных данных брокера '%1' нужны две строки: имя пользователя и пароль")
                    .arg(path);
        return false;
    }
    // The file's user replaces any user named in the address.
    settings.User = QString::fromUtf8(lines[0]);
    settings.Password = QString::fromUtf8(lines[1]);
    return true;
}

void TakeMqttCredentialsFromEnvironment(const QProcessEnvironment &environment, MqttSettings &settings)
{
    if (settings.User.isEmpty())
        settings.User = environment.value(MqttDefaults::UserVariable);
    // This uses contains() rather than a check for an empty value: a variable set to empty text
    // clears the password, while an unset one leaves it as it is.
    if (environment.contains(MqttDefaults::PasswordVariable))
        settings.Password = environment.value(MqttDefaults::PasswordVariable);
}

bool CheckMqttCredentials(const MqttSettings &settings, QString &error)
{
    // A user without a password is allowed.
    if (!settings.Password.isEmpty() && settings.User.isEmpty()) {
        error = QStringLiteral("пароль брокера задан без имени пользователя (%1 или mqtt://имя@узел)")
                    .arg(MqttDefaults::UserVariable);
        return false;
    }
    return true;
}

bool TakeMqttCredentials(const QString &path, const QProcessEnvironment &environment, MqttSettings &settings,
                         QString &error)
{
    // When a file is named, the environment is not read at all.
    if (!path.isEmpty()) {
        if (!ReadMqttCredentials(path, settings, error))
            return false;
    } else {
        TakeMqttCredentialsFromEnvironment(environment, settings);
    }
    return CheckMqttCredentials(settings, error);
}

bool LoadMqttSettings(const IniFile &ini, const QProcessEnvironment &environment, MqttSettings &settings,
                      QString &error)
{
    using namespace SettingsKeys;
    settings = MqttSettings();
    // A blank or missing address means not configured, and the other keys of the section are not
    // read.
    const QString url = ini.ReadString(MqttSection, MqttUrl, QString()).trimmed();
    if (url.isEmpty())
        return true;
    MqttSettings read;
    // A blank prefix falls back to the default here, unlike the command line, where an empty
    // --mqtt-topic is refused.
    const QString prefix = ini.ReadString(MqttSection, MqttTopicPrefix, QString()).trimmed();
    const QString credentials = ini.ReadString(MqttSection, MqttCredentialsFile, QString()).trimmed();
    read.CaFile = ini.ReadString(MqttSection, MqttCaFile, QString()).trimmed();
    if (!ParseMqttUrl(url, read, error)
        || !SetMqttTopicPrefix(prefix.isEmpty() ? MqttDefaults::TopicPrefix : prefix, read, error))
        return false;
    if (!TakeMqttCredentials(credentials, environment, read, error))
        return false;
    settings = read;
    return true;
}
