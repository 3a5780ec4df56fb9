#pragma once

#include <QString>

#include <optional>

// The signal generator's two entry fields, confirmed with Enter: the amplitude in millivolts
// and the frequency in kilohertz, 0 meaning a DC signal.
namespace GeneratorEntry {

enum class Field { Amplitude, Frequency };

// Amplitude limit as a multiple of the larger input range; an AC amplitude is an RMS value,
// so its limit is that peak divided by the square root of two.
inline constexpr double AmplitudeLimitFactor = 3.1;
// Frequencies up to this are a DC signal.
inline constexpr double DcFrequencyLimitKHz = 0.0001;
// Frequencies from the first become the second.
inline constexpr double FrequencyCutKHz = 99.0001;
inline constexpr double MaxFrequencyKHz = 99.0;

struct Result {
    // False when a text did not convert: nothing changes then.
    bool Converted = false;
    // What the two fields show afterwards.
    QString Amplitude;
    QString Frequency;
    // Enter in the frequency field only: whether the signal is DC.
    std::optional<bool> DcSignal;
};

// Enter in `field` with the two fields' texts; `largerRangeMv` is the larger input range.
Result Normalise(Field field, const QString &amplitude, const QString &frequency, double largerRangeMv);

// Caption of the amplitude for a DC or an AC signal.
QString AmplitudeCaption(bool dcSignal);

} // namespace GeneratorEntry
