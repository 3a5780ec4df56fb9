/*
 * Builds the topic names and JSON bodies that the publisher sends for one run. MqttTopicsFor fills
 * the prefix's placeholders from the plan, and MqttRunId names the run by module serial and UTC
 * start. MqttRunPayloads keeps a copy of the plan, that identifier and a RecordingTable in Jsonl
 * format. Description turns the plan and the table's column keys into the retained run message.
 * Frame puts the identifier and sequence number in front of the table's row for each frame.
 * Numbers keep the recording's own texts, and its no-value text becomes JSON null.
 */
#include "MqttPayload.h"

#include "ReadingFormat.h"
#include "ValueTables.h"

#include <cmath>

namespace {

// As the recording's rows print the time.
const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

// A topic level from a value that MQTT would otherwise read as levels or wildcards.
QString TopicLevel(const QString &value)
{
    // An empty value becomes "_", so a placeholder between two slashes never leaves an empty topic
    // level.
    if (value.isEmpty())
        return QStringLiteral("_");
    QString level = value;
    for (QChar &ch : level)
        if (ch == u'/' || ch == u'+' || ch == u'#' || ch.unicode() == 0)
            ch = u'_';
    return level;
}

// A number as the recording formats it; no value is null, as in the rows.
QByteArray JsonNumber(const QString &text)
{
    // The no-value text is compared before trimming. Any other text is trimmed and emitted
    // unquoted as a JSON number, so it must already be numeric.
    return text == QLatin1String(NoValueText) ? QByteArrayLiteral("null") : text.trimmed().toUtf8();
}

QByteArray JsonField(const char *key, const QByteArray &value)
{
    // The key is inserted without escaping, so only plain literals may be passed; the value must
    // already be valid JSON.
    return '"' + QByteArray(key) + "\":" + value;
}

QString ItemText(double value, QString (*text)(double))
{
    // NaN and infinities become the no-value text, which JsonNumber then turns into null.
    return std::isfinite(value) ? text(value) : QString::fromLatin1(NoValueText);
}

QString StartText(const TRunPlan &plan)
{
    // An invalid start falls back to the current time, printed in the same local format as the
    // rows.
    return (plan.Start.isValid() ? plan.Start : QDateTime::currentDateTime()).toString(TimeFormat);
}

} // namespace

MqttTopics MqttTopicsFor(const QString &prefix, const TRunPlan &plan)
{
    QString expanded = prefix;
    expanded.replace(QStringLiteral("{crate}"), TopicLevel(plan.CrateSerial));
    // A slot of 0 or below counts as no slot and becomes "_" through TopicLevel's empty case.
    expanded.replace(QStringLiteral("{slot}"), TopicLevel(plan.Slot > 0 ? QString::number(plan.Slot) : QString()));
    expanded.replace(QStringLiteral("{module}"), TopicLevel(plan.ModuleSerial));
    const QByteArray base = expanded.toUtf8();
    // The names are appended directly, so the prefix needs its own trailing "/"; e.g.
    // "qvxm/QVX-2301/2/" gives "qvxm/QVX-2301/2/status".
    return {base + "status", base + "run", base + "frame"};
}

QString MqttRunId(const TRunPlan &plan)
{
    const QDateTime start = plan.Start.isValid() ? plan.Start : QDateTime::currentDateTime();
    const QString serial = plan.ModuleSerial.isEmpty() ? QStringLiteral("QVXM") : plan.ModuleSerial;
    // For example, serial "M1" started at 12:00:00.250 UTC gives "M1_" plus the date, then
    // "T120000.250Z". With no valid start, each call takes a new time, so the constructor computes
    // the identifier once and keeps it.
    return serial + QLatin1Char('_') + start.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
}

QByteArray JsonString(const QString &text)
{
    QByteArray out = "\"";
    for (const char ch : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += "0123456789abcdef"[byte >> 4];
            out += "0123456789abcdef"[byte & 0x0F];
        } else {
            out += ch;
        }
    }
    return out + '"';
}

MqttRunPayloads::MqttRunPayloads(const TRunPlan &runPlan)
    : Plan(runPlan), FRunId(MqttRunId(runPlan)), Table(runPlan, RecordingFormat::Jsonl, {})
{
}

QByteArray MqttRunPayloads::Description() const
{
    // The UTC offset is taken from the same start, so subscribers can place the local "start" text
    // in time.
    const QDateTime start = Plan.Start.isValid() ? Plan.Start : QDateTime::currentDateTime();
    QByteArrayList fields;
    fields << JsonField("run", JsonString(FRunId)) << JsonField("start", JsonString(StartText(Plan)))
           << JsonField("utc_offset_s", QByteArray::number(start.offsetFromUtc()))
           << JsonField("crate", JsonString(Plan.CrateSerial))
           << JsonField("slot", Plan.Slot > 0 ? QByteArray::number(Plan.Slot) : QByteArrayLiteral("null"))
           << JsonField("module", JsonString(Plan.ModuleSerial))
           << JsonField("firmware", JsonString(Plan.FirmwareVersion))
           << JsonField("adc_rate_Hz", JsonNumber(ItemText(Plan.AdcRate, &ValueTables::RateItemText)))
           << JsonField("frame_rate_Hz", JsonNumber(ValueTables::FormatFixed(Plan.FrameRate, 4)))
           << JsonField("supply_current_mA", JsonNumber(ItemText(Plan.SupplyCurrent, &ValueTables::CurrentItemText)))
           << JsonField("method", JsonString(Plan.CalcMethod)) << JsonField("amplitude", JsonString(Plan.AmplitudeType))
           << JsonField("compensation", Plan.Compensation ? QByteArrayLiteral("true") : QByteArrayLiteral("false"))
           << JsonField("frame_time_ms", JsonNumber(ValueTables::FormatFixed(Plan.FrameTimeMs, 1)))
           << JsonField("active_channels", QByteArray::number(Plan.ActiveChannels))
           << JsonField("samples_per_channel", QByteArray::number(Plan.SamplesPerChannel));
    QByteArrayList channels;
    // Only enabled channels are listed, numbered from 1. A range index outside InputRanges gives
    // null, and a method other than 0 (DC) or 1 (AC) gives null.
    for (int c = 0; c < MultimeterChannels; ++c) {
        if (!Plan.Enabled[c])
            continue;
        const int range = Plan.Range[c];
        const bool knownRange = range >= 0 && range < int(ValueTables::InputRanges.size());
        const int method = Plan.Method[c];
        channels << '{' + JsonField("channel", QByteArray::number(c + 1)) + ','
                + JsonField("range_mV",
                            knownRange ? JsonNumber(ValueTables::FormatFixed(ValueTables::InputRanges[std::size_t(range)], 0))
                                       : QByteArrayLiteral("null"))
                + ',' + JsonField("mode", method == 0 ? "\"DC\"" : method == 1 ? "\"AC\"" : "null") + '}';
    }
    fields << JsonField("channels", '[' + channels.join(',') + ']');
    // "run" and "seq" lead the list because Frame puts them before the row's own fields.
    QByteArrayList keys{JsonString(QStringLiteral("run")), JsonString(QStringLiteral("seq"))};
    for (const RecordingColumn &column : Table.Columns())
        keys << JsonString(column.Key);
    fields << JsonField("fields", '[' + keys.join(',') + ']');
    return '{' + fields.join(',') + '}';
}

QByteArray MqttRunPayloads::Frame(const TRunFrame &frame, std::uint64_t seq) const
{
    // A frame without a valid time is stamped with the current one.
    const QDateTime time = frame.Time.isValid() ? frame.Time : QDateTime::currentDateTime();
    // The row is one JSON object with no line end; the two fields go in front of its first.
    const QByteArray row = Table.Row(frame.Readings, frame.Number, time);
    // mid(1) drops the row's opening brace, so a row {"t":...} becomes
    // {"run":"...","seq":5,"t":...} with the row's closing brace kept.
    return "{\"run\":" + JsonString(FRunId) + ",\"seq\":" + QByteArray::number(seq) + ',' + row.mid(1);
}
