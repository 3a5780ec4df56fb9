/*
 * Converts setting values to and from text with std::from_chars and std::to_chars, which ignore
 * the locale. The text is first narrowed to ASCII, so no other digits or separators can reach
 * them. A parse must consume the whole text, so trailing junk such as "12 mm" gives nullopt.
 * Formatting writes the shortest form that reads back to the same value.
 */
#include "IniValueFormat.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

// Converts to Latin-1 bytes for the number parsers; any other character makes the text invalid.
std::optional<std::string> ToAsciiDigits(QStringView text)
{
    std::string result;
    result.reserve(static_cast<size_t>(text.size()));
    for (const QChar c : text) {
        // NUL and anything above 0x7F give nullopt, so a Cyrillic letter or a full-width digit
        // never reaches a parser.
        if (c.unicode() == 0 || c.unicode() > 0x7F)
            return std::nullopt;
        result.push_back(static_cast<char>(c.unicode()));
    }
    return result;
}

} // namespace

namespace IniValueFormat {

std::optional<int> ParseInteger(QStringView text)
{
    const std::optional<std::string> ascii = ToAsciiDigits(text);
    if (!ascii || ascii->empty())
        return std::nullopt;
    const char *first = ascii->data();
    const char *last = first + ascii->size();

    // The hex form needs at least one character after the prefix and takes no sign; "0x" alone
    // falls through to the decimal path, where the leftover 'x' makes it fail.
    if (ascii->size() > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        first += 2;
        // More than eight digits is refused even when they are leading zeros, e.g. "0x000000001".
        if (last - first > 8)
            return std::nullopt;
        std::uint32_t bits = 0;
        const auto [end, ec] = std::from_chars(first, last, bits, 16);
        if (ec != std::errc() || end != last)
            return std::nullopt;
        return static_cast<int>(bits);
    }

    // from_chars takes no '+', so it is skipped here; a '-' right after it, as in "+-5", is
    // refused.
    if (*first == '+')
        ++first;
    if (first == last || (*first == '-' && first != ascii->data()))
        return std::nullopt;
    int value = 0;
    const auto [end, ec] = std::from_chars(first, last, value, 10);
    if (ec != std::errc() || end != last)
        return std::nullopt;
    return value;
}

std::optional<double> ParseDouble(QStringView text)
{
    const std::optional<std::string> ascii = ToAsciiDigits(text);
    if (!ascii || ascii->empty())
        return std::nullopt;
    const char *first = ascii->data();
    const char *last = first + ascii->size();
    const bool plus = *first == '+';
    // The '+' is stripped for the same reason as in ParseInteger; with "+-1", digits lands on the
    // '-' and the check below fails.
    if (plus)
        ++first;
    // from_chars would also take "inf" and "nan"; only digits may start a number here.
    const char *digits = !plus && first != last && *first == '-' ? first + 1 : first;
    if (digits == last || !(*digits == '.' || (*digits >= '0' && *digits <= '9')))
        return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // An exponent past the range of double reports result_out_of_range, e.g. "1e400", and gives
    // nullopt.
    if (ec != std::errc() || end != last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString FormatInteger(int value)
{
    std::array<char, 16> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return QString::fromLatin1(buffer.data(), end - buffer.data());
}

QString FormatDouble(double value)
{
    std::array<char, 32> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return QString::fromLatin1(buffer.data(), end - buffer.data());
}

} // namespace IniValueFormat
