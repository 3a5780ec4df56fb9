#pragma once

#include "MqttSettings.h"
#include "ReadingRecorder.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// Exit codes of qvxm_meter; --help lists them.
enum MeterExit : int {
    ExitSuccess = 0,
    ExitUnexpected = 1,
    ExitUsage = 2,
    ExitNoServer = 3,
    ExitNoModule = 4,
    ExitSetupRefused = 5,
    ExitAcquisition = 6,
    // A run cut short by a signal before its frames or its time were done: 128 + the signal.
    ExitSignalBase = 128,
};

// The longest --seconds taken: a run's clock counts milliseconds in 64 bits, and a longer time is
// a typing slip rather than a measurement; without --seconds the run goes on until stopped.
inline constexpr double MaximumSeconds = 1e9;

struct MeterOptions {
    bool Help = false;
    bool List = false;
    QString Crate; // empty: the first crate with a QVXM
    int Slot = 0; // 0: the first QVXM of the crate
    QString Settings; // empty: the program's own settings file
    std::uint64_t Frames = 0; // 0: no frame limit
    double Seconds = 0.0; // 0: no time limit; at most MaximumSeconds
    RecordingFormat Format = RecordingFormat::Csv;
    std::uint16_t Port = 0; // 0: the crate server's own port
    MqttSettings Mqtt; // --mqtt and its options (MqttCommandLine.h); not configured: no broker
};

// Reads the arguments after the program name. False with the message on a usage error.
bool ParseMeterOptions(const QStringList &arguments, MeterOptions &options, QString &error);

// The text of --help, exit codes included.
QString MeterHelpText();
