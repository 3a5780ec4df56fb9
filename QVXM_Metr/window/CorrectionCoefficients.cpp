/*
 * Reads and writes the seven double pairs at the head of a coefficient block one byte at a time in
 * little-endian order, so the layout does not depend on the host's byte order. It also turns the
 * block into the texts of the table cells and holds the checks the page applies to typed
 * characters and cell texts.
 */
#include "CorrectionCoefficients.h"

#include "IniValueFormat.h"
#include "ValueTables.h"

#include <algorithm>
#include <bit>

namespace {

// bytes[7] ends up in the top byte; for example, the bytes 01 00 00 00 00 00 00 00 give 1.
std::uint64_t LoadLittleEndian(const std::uint8_t *bytes)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

void StoreLittleEndian(std::uint64_t value, std::uint8_t *bytes)
{
    for (int i = 0; i < 8; ++i)
        bytes[i] = std::uint8_t(value >> (8 * i));
}

std::size_t EntryOffset(int index)
{
    // An index out of range is clamped: -1 reads entry 0 at offset 0, and 9 reads entry 6 at
    // offset 96.
    return std::size_t(std::clamp(index, 0, CoefficientEntryCount - 1)) * CoefficientEntrySize;
}

} // namespace

CoefficientEntry ReadCoefficientEntry(const CorrectionCoefficients &block, int index)
{
    const std::uint8_t *entry = block.data() + EntryOffset(index);
    // bit_cast reuses the 64 bits unchanged as a double; no numeric conversion takes place.
    return {std::bit_cast<double>(LoadLittleEndian(entry)), std::bit_cast<double>(LoadLittleEndian(entry + 8))};
}

void WriteCoefficientEntry(CorrectionCoefficients &block, int index, const CoefficientEntry &entry)
{
    std::uint8_t *bytes = block.data() + EntryOffset(index);
    StoreLittleEndian(std::bit_cast<std::uint64_t>(entry.First), bytes);
    StoreLittleEndian(std::bit_cast<std::uint64_t>(entry.Second), bytes + 8);
}

CorrectionCoefficients CoefficientsFromModuleArea(std::span<const std::uint8_t, ModuleCoefficientAreaSize> area)
{
    CorrectionCoefficients block{};
    // Bytes 752 and 753 keep the zero of the value-initialised block.
    std::copy(area.begin(), area.end(), block.begin());
    return block;
}

QString FirstCoefficientText(double value)
{
    return ValueTables::FormatFixed(value, 4);
}

QString SecondCoefficientText(double value)
{
    return ValueTables::FormatFixed(value, 6);
}

std::vector<CoefficientCell> CoefficientCells(const CorrectionCoefficients &block)
{
    std::vector<CoefficientCell> cells;
    const auto addEntry = [&](int table, int row, int firstColumn, int entryIndex) {
        const CoefficientEntry entry = ReadCoefficientEntry(block, entryIndex);
        cells.push_back({table, row, firstColumn, FirstCoefficientText(entry.First)});
        cells.push_back({table, row, firstColumn + 1, SecondCoefficientText(entry.Second)});
    };
    // ADC row r reads entry r-1 and DAC row r reads entry r+2, so DAC row 1 shows entry 3.
    for (int row = 1; row <= 3; ++row)
        addEntry(AdcCoefsTable, row, 1, row - 1);
    for (int row = 1; row <= 3; ++row)
        addEntry(DacCoefsTable, row, 1, row + 2);
    addEntry(CurrentCoefsTable, 1, 0, 6);
    return cells;
}

bool IsNumberEntryChar(QChar c)
{
    // QChar(0x08) is Backspace, which key events report as text.
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('-')
        || c == QChar(0x08);
}

std::optional<double> NumberOfText(QStringView text)
{
    return IniValueFormat::ParseDouble(text.trimmed());
}

bool CellTextIsRejected(QStringView text)
{
    // Example: "" and "-" are not rejected, while any other text the parser cannot convert is.
    if (text.isEmpty() || text == QLatin1String("-"))
        return false;
    return !NumberOfText(text).has_value();
}
