/*
 * Takes rate and supply-current entries from typed characters to confirmed text: KeyPressAction
 * rules on each key, ParseEntryText reads a whole text into a status and a number with
 * DefaultValue for an empty box, RunValue narrows that to an optional number, FindNearestValue
 * asks the module library for a realisable value, and ConfirmedText formats it. No state is kept
 * between calls.
 */
#include "EntryRules.h"

#include "ValueTables.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace EntryRules {

KeyAction KeyPressAction(char16_t character)
{
    if (character >= u'0' && character <= u'9')
        return KeyAction::AcceptUnconfirmed;
    switch (character) {
    case BackspaceChar:
        return KeyAction::AcceptUnconfirmed;
    case u'.':
        return KeyAction::Accept;
    case EnterChar:
        return KeyAction::Confirm;
    default:
        return KeyAction::Discard;
    }
}

double DefaultValue(EntryKind kind)
{
    switch (kind) {
    case EntryKind::SingleChannelRate:
        return ValueTables::SingleChannelRates[0];
    case EntryKind::MultiChannelRate:
        return ValueTables::MultiChannelRates[0];
    case EntryKind::SupplyCurrent:
        break;
    }
    // SupplyCurrent breaks out of the switch so that every path returns; any kind value outside
    // the listed cases also gets the current's default.
    return ValueTables::SupplyCurrents[1];
}

ParsedEntry ParseEntryText(const QString &text, EntryKind kind)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {ParsedEntry::Number, DefaultValue(kind)};
    // ASCII digits only: the conversion below must never see a form that this check let pass
    // for a different reason.
    static const QRegularExpression plainDecimal(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)$"));
    // Passes "12", "12.", ".5" and "-3"; refuses "1e12", "1,5", "1.2.3" and "+.".
    if (!plainDecimal.match(trimmed).hasMatch())
        return {ParsedEntry::NotANumber, 0.0};
    bool ok = false;
    // The C locale reads '.' as the separator whatever the system locale is.
    const double value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value))
        return {ParsedEntry::NotANumber, 0.0};
    // The negated comparison also sends 0 and "-0" here, and the value is still returned with the
    // status.
    if (!(value > 0.0))
        return {ParsedEntry::NotPositive, value};
    return {ParsedEntry::Number, value};
}

std::optional<double> RunValue(const QString &text, EntryKind kind)
{
    const ParsedEntry parsed = ParseEntryText(text, kind);
    if (parsed.FStatus == ParsedEntry::NotANumber)
        return std::nullopt;
    return parsed.Value;
}

double MultiChannelRate(double filterRateHz, double extraUs)
{
    // For a 20000 Hz filter and 10 µs: 1 / (50 µs + 10 µs) ≈ 16666.67 Hz.
    return 1.0 / (1.0 / filterRateHz + extraUs * 1e-6);
}

NearestValue FindNearestValue(EntryKind kind, double requested, double settleUs, const TQVXMCoefPair &currentPair)
{
    double value = 0.0;
    if (kind == EntryKind::SupplyCurrent) {
        if (QVXM_FindISrcCode(&currentPair, requested, nullptr, &value) != QVX_OK)
            return {};
    } else {
        const bool single = kind == EntryKind::SingleChannelRate;
        TQVXMFilterParams filter{};
        double extraUs = 0.0;
        if (QVXM_FindFilterParams(single ? 1 : 0, requested, settleUs, &filter, &extraUs) != QVX_OK)
            return {};
        value = single ? filter.Rate : MultiChannelRate(filter.Rate, extraUs);
    }
    if (!std::isfinite(value))
        return {};
    return {true, value};
}

QString ConfirmedText(EntryKind kind, double value, ConfirmPath path)
{
    double threshold = ValueTables::RatePaddingLimitHz;
    int decimals = 4;
    if (kind == EntryKind::SupplyCurrent) {
        threshold = path == ConfirmPath::Message ? ValueTables::CurrentPaddingLimitMa : 10.0;
        decimals = 5;
    }
    // A rate of 5000 gives "  5000.0000 " and 20000 gives " 20000.0000 "; a current of 10 gets one
    // blank when confirmed by the message and two when confirmed by Enter.
    const QString lead = value <= threshold ? QStringLiteral("  ") : QStringLiteral(" ");
    return lead + ValueTables::FormatFixed(value, decimals) + QStringLiteral(" ");
}

} // namespace EntryRules
