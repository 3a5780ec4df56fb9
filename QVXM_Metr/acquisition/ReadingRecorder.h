#pragma once

// The readings of a run written down frame by frame: one table whose columns follow the run's
// channels, as CSV for a spreadsheet (a file of its own per recording) or as JSON lines for a
// script, formatted from the run's plan. The window's recorder writes the frames it shows; the
// headless meter prints the same rows.

#include "RunPlan.h"
#include "WholeRowWriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The rate and the current in the description, with the decimals of a confirmed entry box.
inline constexpr int RecordingRateDecimals = 4;
inline constexpr int RecordingCurrentDecimals = 5;

// One column of the table: a title for the CSV header, a key for the JSON rows.
struct RecordingColumn {
    enum class Kind { Time, Frame, Voltage, Frequency, Overload, SensorValue };
    Kind FKind = Kind::Time;
    int Channel = -1; // 0..15 for the values
    QString Title;
    QString Key;
};

// Local time with milliseconds, frame number, then per shown channel its voltage in mV, for an
// AC channel under "fft" its frequency in kHz (the fields a panel fills), and 1 when the channel
// was over range in the frame, else 0. Then, after all of these so that their places stay where
// scripts expect them, the value in the unit of each shown channel with a sensor: "Канал 3: Сила,
// кН", key "ch3_value".
std::vector<RecordingColumn> RecordingColumns(const TRunPlan &plan);

enum class RecordingFormat { Csv, Jsonl };

// Rows of one run in one format. CSV: ";" between fields, "." in numbers, text fields quoted
// when they hold a ";", a quote or a line break.
class RecordingTable {
public:
    RecordingTable(TRunPlan plan, RecordingFormat format, QByteArray lineEnd = QByteArrayLiteral("\n"));

    const TRunPlan &Plan() const { return FPlan; }
    const std::vector<RecordingColumn> &Columns() const { return FColumns; }

    // CSV: what the run was (module, rate, current, method, channels, the sensors and their
    // lines), a blank line, then the column titles. JSON lines carry no header; a row gives each
    // value in a unit its unit beside it ("ch3_unit").
    QByteArray Description(const QDateTime &start) const;
    // CSV: the line of column titles; empty for JSON lines.
    QByteArray TitleLine() const;
    // One frame as the panels show it, line end included.
    QByteArray Row(const TFrameReadings &readings, std::uint64_t frame, const QDateTime &time) const;
    // The texts of a row's fields, in column order.
    QStringList RowFields(const TFrameReadings &readings, std::uint64_t frame, const QDateTime &time) const;

private:
    // CSV: the sensors of the shown channels and their lines, after a line of titles; none without sensors.
    QByteArray SensorLines() const;

    TRunPlan FPlan;
    RecordingFormat Format;
    QByteArray LineEnd;
    std::vector<RecordingColumn> FColumns;
};

// "QVXM-0210457_2025-01-31_14-05-07.csv"; `attempt` 2, 3 ... adds "_2", "_3" before the suffix.
QString RecordingFileName(const QString &moduleSerial, const QDateTime &start, int attempt = 1);

// One recording file: created new (never over an existing file), UTF-8 with a byte-order
// mark so that a spreadsheet reads the Cyrillic text, each row handed to the system as soon as
// it is written, whole or not at all. Failures come back as the message to show, naming the
// file and the cause; nothing throws.
class ReadingRecorder {
public:
    // Makes the file in `folder` and writes the description. Empty on success, else the message.
    QString Open(const QString &folder, const TRunPlan &plan, const QDateTime &start);
    // One frame, written and flushed. Empty on success, else the message; the file is closed
    // then and ends with its last whole row.
    QString Write(const TFrameReadings &readings, const QDateTime &time);
    void Close();

    bool IsOpen() const { return File.isOpen(); }
    QString FilePath() const { return Path; }
    std::uint64_t FramesWritten() const { return Frames; }

private:
    QFile File;
    WholeRowWriter Writer;
    QString Path;
    std::unique_ptr<RecordingTable> Table;
    std::uint64_t Frames = 0;
};

// The head of the message of a file that cannot be made, and of one that cannot be written.
QString RecordingCreateFailure(const QString &path);
QString RecordingWriteFailure(const QString &path);
// `head` and the cause of an errno value on a line of its own: "Причина: нет прав на запись."
QString WithCause(const QString &head, int error);
