#pragma once

// The broker options of a program run from a script (qvxm_meter), for QCommandLineParser:
//   --mqtt URL                 mqtt://host[:port] or mqtts://host[:port], a user as user@host
//   --mqtt-topic PREFIX        topics begin with it (default "qvxm/{crate}/{slot}/")
//   --mqtt-credentials FILE    user name on the first line, password on the second
//   --mqtt-ca FILE             trusted authorities for mqtts (default: the system's)
// Without a credentials file the user and password come from QVXM_MQTT_USER and
// QVXM_MQTT_PASSWORD; a password is never an option's value.

#include "MqttSettings.h"

#include <QCommandLineOption>
#include <QList>

class QCommandLineParser;
class QProcessEnvironment;

QList<QCommandLineOption> MqttCommandLineOptions();

// Reads the options from a parser that has parsed the arguments. Without --mqtt: true and
// nothing configured; another broker option without --mqtt is a usage error (false, message).
bool MqttSettingsFromCommandLine(const QCommandLineParser &parser, const QProcessEnvironment &environment,
                                 MqttSettings &settings, QString &error);
