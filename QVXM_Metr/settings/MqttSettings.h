#pragma once

// Where the readings are published: an MQTT broker that the lab runs. A plain record, how its
// address is read, where its credentials come from (a file or the environment, never a value
// typed on a command line or kept in the settings file) and the window's section of its own in
// "Qvxm_Metr.ini". The network work is the publisher's (acquisition/MqttPublisher.h).

#include <QString>

#include <cstdint>

class IniFile;
class QProcessEnvironment;

namespace MqttDefaults {
inline const QString TopicPrefix = QStringLiteral("qvxm/{crate}/{slot}/");
constexpr std::uint16_t Port = 1883;
constexpr std::uint16_t TlsPort = 8883;
// The environment variables that carry the credentials when no file is named.
inline const QString UserVariable = QStringLiteral("QVXM_MQTT_USER");
inline const QString PasswordVariable = QStringLiteral("QVXM_MQTT_PASSWORD");
} // namespace MqttDefaults

struct MqttSettings {
    // From the address "mqtt://[user@]host[:port]" or "mqtts://…"; an empty host: nothing is
    // published and no connection is made.
    QString Host;
    std::uint16_t Port = 0;
    bool Tls = false;
    // Topics begin with this; "{crate}", "{slot}" and "{module}" become the run's module location.
    QString TopicPrefix = MqttDefaults::TopicPrefix;
    QString User;
    QString Password;
    // Trusted certificate authorities for mqtts, a PEM file; empty: those of the system.
    QString CaFile;

    // Frames that wait while the broker cannot be reached; past them new frames are dropped and
    // counted. Ten thousand frames cover a broker restart of a minute at 160 frames per second.
    int QueueFrames = 10000;
    // A connection that has not been accepted by then is given up and tried again.
    int ConnectTimeoutMs = 10000;
    // Pause between attempts: from half a second, doubling, to this.
    int RetryMaxMs = 5000;
    // How long the end of the program waits for queued frames to be acknowledged.
    int FlushTimeoutMs = 5000;

    bool Configured() const { return !Host.isEmpty(); }
};

// "mqtt://host", "mqtt://host:1884", "mqtts://user@host" into host, port, TLS and user. A
// password in the address is refused: it would show in the process list and the shell history.
bool ParseMqttUrl(const QString &url, MqttSettings &settings, QString &error);

// The topic prefix as given: not empty, no wildcard ("+", "#"); a missing final "/" is added.
bool SetMqttTopicPrefix(const QString &prefix, MqttSettings &settings, QString &error);

// A credentials file: the user name on its first line, the password on its second.
bool ReadMqttCredentials(const QString &path, MqttSettings &settings, QString &error);

// The user (unless the address named one) and the password from QVXM_MQTT_USER and
// QVXM_MQTT_PASSWORD, where set.
void TakeMqttCredentialsFromEnvironment(const QProcessEnvironment &environment, MqttSettings &settings);

// A password needs a user name in MQTT 3.1.1.
bool CheckMqttCredentials(const MqttSettings &settings, QString &error);

// The credentials from the file `path` when one is named, else from the environment, checked.
bool TakeMqttCredentials(const QString &path, const QProcessEnvironment &environment, MqttSettings &settings,
                         QString &error);

// The window's section: "Адрес" (empty or missing: not configured), "Префикс тем",
// "Файл учётных данных", "Файл сертификатов ЦС".
namespace SettingsKeys {
inline const QString MqttSection = QStringLiteral("Брокер MQTT");
inline const QString MqttUrl = QStringLiteral("Адрес");
inline const QString MqttTopicPrefix = QStringLiteral("Префикс тем");
inline const QString MqttCredentialsFile = QStringLiteral("Файл учётных данных");
inline const QString MqttCaFile = QStringLiteral("Файл сертификатов ЦС");
} // namespace SettingsKeys

// Reads the section; credentials from the named file, else from the environment. Unconfigured
// (no address) gives true and settings whose Configured() is false. False with the message when
// the section is there but wrong.
bool LoadMqttSettings(const IniFile &ini, const QProcessEnvironment &environment, MqttSettings &settings,
                      QString &error);
