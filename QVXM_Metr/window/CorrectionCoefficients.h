#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The correction-coefficient block the window keeps in its images: the module's 752-byte
// coefficient area followed by two bytes of the window's own. Its first 112 bytes are seven
// entries of two little-endian IEEE 754 doubles; the rest is carried along, never read.
inline constexpr std::size_t CorrectionCoefficientsSize = 754;
inline constexpr std::size_t ModuleCoefficientAreaSize = 752;
inline constexpr int CoefficientEntryCount = 7;
inline constexpr std::size_t CoefficientEntrySize = 16;

using CorrectionCoefficients = std::array<std::uint8_t, CorrectionCoefficientsSize>;

struct CoefficientEntry {
    double First = 0.0;
    double Second = 0.0;
    bool operator==(const CoefficientEntry &) const = default;
};

// Entry 0..6 of the block.
CoefficientEntry ReadCoefficientEntry(const CorrectionCoefficients &block, int index);
void WriteCoefficientEntry(CorrectionCoefficients &block, int index, const CoefficientEntry &entry);

// The module's area in the first 752 bytes; the window's two bytes are zero.
CorrectionCoefficients CoefficientsFromModuleArea(std::span<const std::uint8_t, ModuleCoefficientAreaSize> area);

// "0.0000" for the first coefficient of an entry, "0.000000" for the second; "." always.
QString FirstCoefficientText(double value);
QString SecondCoefficientText(double value);

// The coefficient tables in the order the window registers them.
enum CoefficientTable : int { AdcCoefsTable = 0, DacCoefsTable = 1, CurrentCoefsTable = 2 };
inline constexpr int CoefficientTableCount = 3;

struct CoefficientCell {
    int Table = 0;
    int Row = 0;
    int Column = 0;
    QString Text;
};

// Every value cell of the three tables with the text that filling them from the block gives:
// ADC rows 1..3 show entries 0..2 in columns 1 and 2, DAC rows 1..3 entries 3..5, and row 1
// of the supply-current table entry 6 in columns 0 and 1.
std::vector<CoefficientCell> CoefficientCells(const CorrectionCoefficients &block);

// Characters a number field takes as typed, besides Enter: digits, ".", "-" and Backspace.
bool IsNumberEntryChar(QChar c);

// A typed number with "." as the separator; nothing when the text does not convert.
std::optional<double> NumberOfText(QStringView text);

// A text written into a coefficient cell deserves a warning when it is on its way to nothing
// that converts: the empty text and a lone "-" are the start of a number, not an error.
bool CellTextIsRejected(QStringView text);
