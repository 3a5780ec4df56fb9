#include "TrendHistory.h"

#include <algorithm>
#include <cmath>

TrendHistory::TrendHistory(std::size_t capacityFrames) : capacity(std::max<std::size_t>(capacityFrames, 1))
{
}

void TrendHistory::Reset(std::size_t series)
{
    seriesCount = std::min(series, MaxSeries);
    size = 0;
    head = 0;
    dropped = 0;
    // Swapped with new vectors: clearing or assigning would keep the old capacity.
    std::vector<double>().swap(times);
    std::vector<std::vector<double>>(seriesCount).swap(values);
}

std::size_t TrendHistory::ReservedBytes() const
{
    std::size_t bytes = times.capacity() * sizeof(double);
    for (const std::vector<double> &v : values)
        bytes += v.capacity() * sizeof(double);
    return bytes;
}

void TrendHistory::Grow()
{
    // Doubling from a small start, stopped at the bound: a short run takes little, and the last
    // step lands on the capacity, never past it.
    const std::size_t next = std::min(capacity, std::max<std::size_t>(1024, 2 * times.capacity()));
    times.reserve(next);
    for (std::vector<double> &v : values)
        v.reserve(next);
}

void TrendHistory::Append(double time, const double *frameValues)
{
    // A wall clock set back must not unsort the times that the searches rely on.
    if (size > 0 && !(time >= Newest()))
        time = Newest();
    if (size < capacity) {
        if (times.size() == times.capacity())
            Grow();
        times.push_back(time);
        for (std::size_t s = 0; s < seriesCount; ++s)
            values[s].push_back(frameValues[s]);
        ++size;
        return;
    }
    times[head] = time;
    for (std::size_t s = 0; s < seriesCount; ++s)
        values[s][head] = frameValues[s];
    head = head + 1 == capacity ? 0 : head + 1;
    ++dropped;
}

std::size_t TrendHistory::LowerBound(double time) const
{
    std::size_t low = 0;
    std::size_t high = size;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (Time(middle) < time)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

std::size_t TrendHistory::Nearest(double time) const
{
    if (size == 0)
        return 0;
    const std::size_t after = LowerBound(time);
    if (after == 0)
        return 0;
    if (after == size)
        return size - 1;
    return time - Time(after - 1) <= Time(after) - time ? after - 1 : after;
}

void TrendHistory::Envelope(std::size_t series, double from, double to, std::size_t columns, std::vector<double> &keys,
                            std::vector<double> &points) const
{
    keys.clear();
    points.clear();
    if (series >= seriesCount || size == 0 || !(to >= from))
        return;
    std::size_t first = LowerBound(from);
    if (first > 0)
        --first;
    std::size_t last = LowerBound(to);
    if (last == size)
        --last;
    if (last < first)
        return;
    const std::size_t count = last - first + 1;
    const std::vector<double> &v = values[series];
    const auto put = [&](std::size_t i) {
        keys.push_back(Time(i));
        points.push_back(v[Physical(i)]);
    };
    columns = std::max<std::size_t>(columns, 1);
    if (count <= 2 * columns + 2) {
        keys.reserve(count);
        points.reserve(count);
        for (std::size_t i = first; i <= last; ++i)
            put(i);
        return;
    }
    keys.reserve(2 * columns + 2);
    points.reserve(2 * columns + 2);
    // The frames beside the range are kept as they are, so that the line runs on past both edges.
    put(first);
    const double start = Time(first + 1);
    const double width = (Time(last - 1) - start) / static_cast<double>(columns);
    std::size_t i = first + 1;
    for (std::size_t c = 0; c < columns && i < last; ++c) {
        const double end = c + 1 == columns ? Time(last - 1) : start + width * static_cast<double>(c + 1);
        std::size_t low = size;
        std::size_t high = size;
        for (; i < last && (Time(i) <= end || c + 1 == columns); ++i) {
            const double x = v[Physical(i)];
            if (std::isnan(x))
                continue;
            if (low == size || x < v[Physical(low)])
                low = i;
            if (high == size || x > v[Physical(high)])
                high = i;
        }
        if (low == size)
            continue;
        put(std::min(low, high));
        if (low != high)
            put(std::max(low, high));
    }
    put(last);
}
