/*
 * Turns the texts of the generator's amplitude and frequency fields into what the fields show
 * after Enter. Both texts are converted; the frequency is capped and the amplitude limited to a
 * multiple of the larger input range, taken as RMS for AC. Normalise does the work with FieldValue
 * and Clamped as helpers, and AmplitudeCaption picks the caption for the DC flag that Normalise
 * reports.
 */
#include "GeneratorEntry.h"

#include "CorrectionCoefficients.h"
#include "ValueTables.h"

#include <cmath>
#include <numbers>

namespace GeneratorEntry {

namespace {

// The field's number; an empty field counts as zero where `emptyIsZero` says so.
std::optional<double> FieldValue(const QString &text, bool emptyIsZero)
{
    if (emptyIsZero && text.isEmpty())
        return 0.0;
    return NumberOfText(text);
}

double Clamped(double amplitude, double limit)
{
    // Keeps the sign: -5000 with a limit of 3100 gives -3100.
    return std::fabs(amplitude) > limit ? std::copysign(limit, amplitude) : amplitude;
}

} // namespace

Result Normalise(Field field, const QString &amplitude, const QString &frequency, double largerRangeMv)
{
    Result result;
    result.Amplitude = amplitude;
    result.Frequency = frequency;
    // The field Enter was pressed in may be empty and counts as zero; the other field must hold a
    // number, or nothing is converted.
    const bool inFrequency = field == Field::Frequency;
    const std::optional<double> typedFrequency = FieldValue(frequency, inFrequency);
    const std::optional<double> typedAmplitude = FieldValue(amplitude, !inFrequency);
    if (!typedFrequency || !typedAmplitude)
        return result;
    result.Converted = true;

    double f = *typedFrequency;
    double a = *typedAmplitude;
    double limit = AmplitudeLimitFactor * largerRangeMv;
    // With a 1000 mV range the limit is 3100 mV for DC. For AC it is about 2192 mV, and a negative
    // amplitude also loses its sign.
    const bool dc = f <= DcFrequencyLimitKHz;
    if (!dc) {
        a = std::fabs(a);
        limit /= std::numbers::sqrt2;
    }

    if (inFrequency) {
        result.DcSignal = dc;
        // Written as !(f < cut) so that a NaN also becomes the maximum; 150 kHz is shown as
        // 99.0000.
        if (!(f < FrequencyCutKHz))
            f = MaxFrequencyKHz;
        result.Frequency = ValueTables::FormatFixed(f, 4);
        // A value inside the limit keeps the text it was typed with.
        if (std::fabs(a) > limit)
            result.Amplitude = ValueTables::FormatFixed(Clamped(a, limit), 3);
    } else {
        result.Amplitude = ValueTables::FormatFixed(Clamped(a, limit), 3);
    }
    return result;
}

QString AmplitudeCaption(bool dcSignal)
{
    return dcSignal ? QStringLiteral("Напряжение, мВ") : QStringLiteral("Напряжение (скз), мВ");
}

} // namespace GeneratorEntry
