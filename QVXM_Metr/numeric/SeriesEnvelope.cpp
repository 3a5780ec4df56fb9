/*
 * Chooses which sample indices of an evenly spaced series a plot draws in a key range. When the
 * samples are few it picks all of them; otherwise it picks the two edge samples plus each column's
 * lowest and highest non-NaN sample. Columns are equal slices, linear or logarithmic, of the keys
 * strictly between the edge samples.
 */
#include "SeriesEnvelope.h"

#include <algorithm>
#include <cmath>

void UniformEnvelope(const double *values, std::size_t count, double first, double step, double from, double to,
                     std::size_t columns, bool logarithmic, std::vector<std::size_t> &picked)
{
    picked.clear();
    // A zero, negative or NaN step, or a to below from (or NaN), leaves picked empty.
    if (values == nullptr || count == 0 || !(step > 0.0) || !(to >= from))
        return;
    const double last = static_cast<double>(count - 1);
    // Index of a key, as a real number, clamped to the samples.
    const auto indexOf = [&](double key) { return std::clamp((key - first) / step, 0.0, last); };
    std::size_t lowest = 0;
    // lowest is the first index with a positive key. For first = -0.5 and step = 0.25 it is
    // floor(2) + 1 = 3, with key 0.25; index 2 has key 0 and is left out.
    if (logarithmic && first <= 0.0)
        lowest = static_cast<std::size_t>(std::floor(-first / step)) + 1;
    if (lowest >= count)
        return;
    // floor and ceil take in the samples on either side of from and to.
    std::size_t begin = static_cast<std::size_t>(std::floor(indexOf(from)));
    std::size_t end = static_cast<std::size_t>(std::ceil(indexOf(to)));
    begin = std::max(begin, lowest);
    end = std::max(end, begin);
    const std::size_t n = end - begin + 1;
    columns = std::max<std::size_t>(columns, 1);
    // Up to 2 * columns + 2 samples, which is the most the envelope could output, taking every
    // sample is exact and costs no more.
    if (n <= 2 * columns + 2) {
        picked.reserve(n);
        for (std::size_t k = begin; k <= end; ++k)
            picked.push_back(k);
        return;
    }
    picked.reserve(2 * columns + 2);
    picked.push_back(begin);
    // Column c ends before sample `bound(c)`; the last column ends before `end`.
    const double a = logarithmic ? std::log(first + static_cast<double>(begin + 1) * step)
                                 : static_cast<double>(begin + 1);
    const double b = logarithmic ? std::log(first + static_cast<double>(end - 1) * step) : static_cast<double>(end - 1);
    // bound(c) is one past column c's last sample. The clamp keeps it within begin+1 through end,
    // so k only moves forward.
    const auto bound = [&](std::size_t c) -> std::size_t {
        if (c + 1 == columns)
            return end;
        const double at = a + (b - a) * static_cast<double>(c + 1) / static_cast<double>(columns);
        const double index = logarithmic ? indexOf(std::exp(at)) : at;
        return std::clamp(static_cast<std::size_t>(std::ceil(index)), begin + 1, end);
    };
    std::size_t k = begin + 1;
    for (std::size_t c = 0; c < columns && k < end; ++c) {
        const std::size_t stop = bound(c);
        // count marks that no sample has been found yet. Strict comparisons keep the earlier index
        // on ties.
        std::size_t low = count;
        std::size_t high = count;
        for (; k < stop; ++k) {
            const double x = values[k];
            if (std::isnan(x))
                continue;
            if (low == count || x < values[low])
                low = k;
            if (high == count || x > values[high])
                high = k;
        }
        // A column holding only NaN adds no point.
        if (low == count)
            continue;
        // Pushing the smaller index first keeps picked increasing.
        picked.push_back(std::min(low, high));
        if (low != high)
            picked.push_back(std::max(low, high));
    }
    picked.push_back(end);
}
