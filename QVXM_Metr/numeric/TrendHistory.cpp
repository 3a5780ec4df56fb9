/*
 * Keeps frames in one time vector plus one value vector per series, indexed through Physical() so
 * that logical index 0 is always the oldest frame. Until the ring fills, the vectors grow by
 * push_back with Head at 0; after that, Append overwrites the oldest slot and advances Head.
 * LowerBound, Nearest and FindColumns binary-search the times, which Append keeps non-decreasing.
 * Envelope uses a Columns result from FindColumns to reduce one series to at most two points per
 * column.
 */
#include "TrendHistory.h"

#include <algorithm>
#include <cmath>

// A capacity of 0 becomes 1, so Physical's wrap and Head's advance always have a slot.
TrendHistory::TrendHistory(std::size_t capacityFrames) : FCapacity(std::max<std::size_t>(capacityFrames, 1))
{
}

void TrendHistory::Reset(std::size_t series)
{
    // Series beyond MaxSeries are dropped, and Append then reads only the first FSeriesCount
    // values.
    FSeriesCount = std::min(series, MaxSeries);
    FSize = 0;
    Head = 0;
    FDropped = 0;
    // Swapped with new vectors: clearing or assigning would keep the old capacity.
    std::vector<double>().swap(Times);
    std::vector<std::vector<double>>(FSeriesCount).swap(Values);
}

std::size_t TrendHistory::ReservedBytes() const
{
    std::size_t bytes = Times.capacity() * sizeof(double);
    for (const std::vector<double> &v : Values)
        bytes += v.capacity() * sizeof(double);
    return bytes;
}

void TrendHistory::Grow()
{
    // Doubling from a small start, stopped at the bound: a short run takes little, and the last
    // step lands on the capacity, never past it.
    const std::size_t next = std::min(FCapacity, std::max<std::size_t>(1024, 2 * Times.capacity()));
    Times.reserve(next);
    for (std::vector<double> &v : Values)
        v.reserve(next);
}

// frameValues must hold SeriesCount() values. The time test is negated so that, once a frame is
// held, a NaN time, which fails >=, is also replaced by the newest time.
void TrendHistory::Append(double time, const double *frameValues)
{
    // A wall clock set back must not unsort the times that the searches rely on.
    if (FSize > 0 && !(time >= Newest()))
        time = Newest();
    // Before the ring is full, Head stays 0, so the physical index equals the logical one and
    // push_back puts the frame last.
    if (FSize < FCapacity) {
        if (Times.size() == Times.capacity())
            Grow();
        Times.push_back(time);
        for (std::size_t s = 0; s < FSeriesCount; ++s)
            Values[s].push_back(frameValues[s]);
        ++FSize;
        return;
    }
    // In a full ring, Head holds the oldest frame and the new one replaces it. After the advance,
    // Head again names the oldest frame and the new frame is logical index FSize - 1.
    Times[Head] = time;
    for (std::size_t s = 0; s < FSeriesCount; ++s)
        Values[s][Head] = frameValues[s];
    Head = Head + 1 == FCapacity ? 0 : Head + 1;
    ++FDropped;
}

std::size_t TrendHistory::LowerBound(double time) const
{
    // Binary search over logical indices finds the first frame whose time is not below time, or
    // FSize if every frame is earlier.
    std::size_t low = 0;
    std::size_t high = FSize;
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
    if (FSize == 0)
        return 0;
    const std::size_t after = LowerBound(time);
    if (after == 0)
        return 0;
    if (after == FSize)
        return FSize - 1;
    // A tie goes to the earlier frame. With times 1 and 3 and a time of 2, the result is frame 0.
    return time - Time(after - 1) <= Time(after) - time ? after - 1 : after;
}

void TrendHistory::FindColumns(double from, double to, std::size_t columns, Columns &out) const
{
    out.Ends.clear();
    out.Empty = true;
    if (FSize == 0 || !(to >= from))
        return;
    // Stepping back one frame, and taking the frame at or after to, lets the line cross both
    // edges. When to is beyond the newest frame, last is the newest frame.
    std::size_t first = LowerBound(from);
    if (first > 0)
        --first;
    std::size_t last = LowerBound(to);
    if (last == FSize)
        --last;
    if (last < first)
        return;
    out.Empty = false;
    out.First = first;
    out.Last = last;
    columns = std::max<std::size_t>(columns, 1);
    // With 100 columns, up to 202 frames are drawn one by one.
    out.Every = last - first + 1 <= 2 * columns + 2;
    if (out.Every)
        return;
    // The frames beside the range are kept as they are, so that the line runs on past both edges;
    // the columns divide the time between them.
    const double start = Time(first + 1);
    // Columns split the time from frame first+1 to frame last-1 evenly. Frames with equal times
    // always land in the same column.
    const double width = (Time(last - 1) - start) / static_cast<double>(columns);
    out.Ends.reserve(columns);
    for (std::size_t c = 0; c + 1 < columns; ++c) {
        const double end = start + width * static_cast<double>(c + 1);
        // First frame after the column's end, never before the previous column's.
        std::size_t low = out.Ends.empty() ? first + 1 : out.Ends.back();
        // Searching from the previous end keeps Ends non-decreasing. Each end is the first frame
        // whose time lies above the column's end, at most last.
        std::size_t high = last;
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (Time(middle) <= end)
                low = middle + 1;
            else
                high = middle;
        }
        out.Ends.push_back(low);
    }
    // The last column always ends at last, so rounding in width cannot drop frames.
    out.Ends.push_back(last);
}

void TrendHistory::Envelope(std::size_t series, const Columns &columns, std::vector<double> &keys,
                            std::vector<double> &points) const
{
    keys.clear();
    points.clear();
    // A series at or beyond SeriesCount, or an empty range, gives empty outputs.
    if (series >= FSeriesCount || columns.Empty)
        return;
    const std::vector<double> &v = Values[series];
    const auto put = [&](std::size_t i) {
        keys.push_back(Time(i));
        points.push_back(v[Physical(i)]);
    };
    // Columns must come from FindColumns on this history with no Append since. Its indices are
    // logical and shift once the ring overwrites.
    if (columns.Every) {
        keys.reserve(columns.Last - columns.First + 1);
        points.reserve(columns.Last - columns.First + 1);
        for (std::size_t i = columns.First; i <= columns.Last; ++i)
            put(i);
        return;
    }
    keys.reserve(2 * columns.Ends.size() + 2);
    points.reserve(2 * columns.Ends.size() + 2);
    put(columns.First);
    std::size_t i = columns.First + 1;
    for (const std::size_t stop : columns.Ends) {
        // Lowest and highest of frames i .. stop-1, in at most two stretches of the ring.
        std::size_t low = FSize;
        std::size_t high = FSize;
        double lowValue = 0.0;
        double highValue = 0.0;
        while (i < stop) {
            const std::size_t p = Physical(i);
            // A run stops at the ring's physical end. With capacity 8, Head 6 and frames 1 to 4,
            // the first run reads physical 7 and the second reads 0 to 2.
            const std::size_t run = std::min(stop - i, FCapacity - p);
            const double *x = v.data() + p;
            for (std::size_t j = 0; j < run; ++j) {
                const double value = x[j];
                if (std::isnan(value))
                    continue;
                // Strict comparisons keep the earliest frame among equal extremes. low == FSize
                // marks that none has been found yet.
                if (low == FSize || value < lowValue) {
                    low = i + j;
                    lowValue = value;
                }
                if (high == FSize || value > highValue) {
                    high = i + j;
                    highValue = value;
                }
            }
            i += run;
        }
        if (low == FSize)
            continue;
        put(std::min(low, high));
        if (low != high)
            put(std::max(low, high));
    }
    put(columns.Last);
}

// Finds the columns for this one series. Plotting several series can reuse one FindColumns result
// through the other overload.
void TrendHistory::Envelope(std::size_t series, double from, double to, std::size_t columns, std::vector<double> &keys,
                            std::vector<double> &points) const
{
    Columns found;
    FindColumns(from, to, columns, found);
    Envelope(series, found, keys, points);
}
