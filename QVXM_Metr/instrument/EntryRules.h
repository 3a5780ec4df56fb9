#pragma once

#include "qvxmapi.h"

#include <QString>

#include <optional>

// The rules of the rate and supply-current entry boxes, without the boxes: which typed
// character is taken, how a text becomes a number, the nearest value the module can realise
// (computed by the module library without touching the module) and the text that confirms it.
namespace EntryRules {

enum class EntryKind { SingleChannelRate, MultiChannelRate, SupplyCurrent };

// How an entry is confirmed: by the window message that re-evaluates a list item, or by Enter.
enum class ConfirmPath { Message, EnterKey };

// What the key filter does with one typed character.
enum class KeyAction {
    AcceptUnconfirmed, // taken, and the box turns red
    Accept, // taken, the colour is left alone
    Confirm, // Enter: search the nearest realisable value
    Discard,
};

inline constexpr char16_t BackspaceChar = 8;
inline constexpr char16_t EnterChar = 13;

// Digits 0..9 and Backspace turn the box red, the point is taken as it is, Enter confirms;
// everything else (letters, blanks, comma, signs, other scripts' digits) is discarded.
KeyAction KeyPressAction(char16_t character);

struct ParsedEntry {
    enum Status { Number, NotANumber, NotPositive };
    Status FStatus = NotANumber;
    double Value = 0.0;
};

// The number in a box's text, blanks around it ignored. An empty text stands for the box's
// default (2000 Hz for a rate, 7 mA for the current). Only plain decimal notation with '.' is
// a number, an optional sign included, so that a pasted "1e12" or "1.2.3" is refused rather
// than half read; a number that is not above zero is refused as well.
ParsedEntry ParseEntryText(const QString &text, EntryKind kind);

// The number a run takes from a box's text, by the rule above; absent when the text is no
// number. A value not above zero is kept for the module to refuse.
std::optional<double> RunValue(const QString &text, EntryKind kind);

// The value an empty box stands for.
double DefaultValue(EntryKind kind);

// Aggregate conversion rate of the multi-channel mode: each conversion takes the filter's own
// period plus the multiplexer's settling time (`extraUs`, in microseconds).
double MultiChannelRate(double filterRateHz, double extraUs);

struct NearestValue {
    bool Found = false;
    double Value = 0.0;
};

// The realisable value nearest to `requested`: rates through QVXM_FindFilterParams with the
// settling parameter `settleUs`, the current through QVXM_FindISrcCode with the module's
// supply-current coefficient pair. Not found when the library refuses or gives no finite value.
NearestValue FindNearestValue(EntryKind kind, double requested, double settleUs, const TQVXMCoefPair &currentPair);

// Text of a confirmed value: one or two leading blanks, the value, one trailing blank. Rates
// have four decimals and two blanks up to the list items' limit; currents five decimals and two
// blanks up to 9.99999 when confirmed by the message, up to 10.0 when confirmed by Enter.
QString ConfirmedText(EntryKind kind, double value, ConfirmPath path);

} // namespace EntryRules
