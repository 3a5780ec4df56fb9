/*
 * Declares the four broker options for a QCommandLineParser and turns the parsed result into
 * MqttSettings. Checks on the address, prefix and credentials are left to the MqttSettings
 * functions, so the command line and the settings file apply the same rules. The option names are
 * shared by both functions, so the parser must have been given MqttCommandLineOptions() for the
 * reader to see them.
 */
#include "MqttCommandLine.h"

#include <QCommandLineParser>
#include <QProcessEnvironment>

namespace {

const QString UrlOption = QStringLiteral("mqtt");
const QString TopicOption = QStringLiteral("mqtt-topic");
const QString CredentialsOption = QStringLiteral("mqtt-credentials");
const QString CaOption = QStringLiteral("mqtt-ca");

} // namespace

QList<QCommandLineOption> MqttCommandLineOptions()
{
    return {
        {UrlOption,
         QStringLiteral("публиковать каждый кадр на брокер MQTT по адресу\n"
                        "mqtt://узел[:порт] или mqtts://узел[:порт] (TLS); имя\n"
                        "пользователя — mqtt://имя@узел"),
         QStringLiteral("URL")},
        {TopicOption,
         QStringLiteral("начало тем (по умолчанию %1;\n{crate}, {slot}, {module} — место модуля)")
             .arg(MqttDefaults::TopicPrefix),
         QStringLiteral("ПРЕФИКС")},
        {CredentialsOption,
         QStringLiteral("файл учётных данных брокера: имя пользователя в первой\n"
                        "строке, пароль во второй (иначе переменные окружения\n%1 и %2)")
             .arg(MqttDefaults::UserVariable, MqttDefaults::PasswordVariable),
         QStringLiteral("ФАЙЛ")},
        {CaOption, QStringLiteral("сертификаты ЦС для mqtts в формате PEM (иначе системные)"), QStringLiteral("ФАЙЛ")},
    };
}

bool MqttSettingsFromCommandLine(const QCommandLineParser &parser, const QProcessEnvironment &environment,
                                 MqttSettings &settings, QString &error)
{
    // The settings are reset first, so every false return leaves the caller with settings whose
    // Configured() is false; the parsed values are copied in only at the end.
    settings = MqttSettings();
    if (!parser.isSet(UrlOption)) {
        // E.g. "--mqtt-topic lab/" given alone is refused rather than silently ignored.
        for (const QString &name : {TopicOption, CredentialsOption, CaOption}) {
            if (parser.isSet(name)) {
                error = QStringLiteral("--%1 задаётся только вместе с --mqtt").arg(name);
                return false;
            }
        }
        return true;
    }
    MqttSettings read;
    if (!ParseMqttUrl(parser.value(UrlOption), read, error))
        return false;
    const QString prefix = parser.isSet(TopicOption) ? parser.value(TopicOption) : MqttDefaults::TopicPrefix;
    if (!SetMqttTopicPrefix(prefix, read, error))
        return false;
    // This is empty when --mqtt-ca is absent, meaning the system's authorities are used.
    read.CaFile = parser.value(CaOption);
    // A credentials option given empty is refused as an unreadable file, never taken from the environment.
    const QString credentials = parser.value(CredentialsOption);
    if (parser.isSet(CredentialsOption) && credentials.isEmpty() && !ReadMqttCredentials(credentials, read, error))
        return false;
    // An empty path here means no credentials option was given, so the user and password come from
    // the environment.
    if (!TakeMqttCredentials(credentials, environment, read, error))
        return false;
    settings = read;
    return true;
}
