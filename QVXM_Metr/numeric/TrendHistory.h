#pragma once

// The trend of a run: a time and a few values (series) per frame, in a ring of a fixed number of
// frames. Memory grows with the frames held and never past the bound; once the ring is full each
// new frame takes the place of the oldest. The plot never gets the whole ring: it asks for an
// envelope of what lies in its time range, at most two points per pixel column.

#include <cstddef>
#include <cstdint>
#include <vector>

class TrendHistory {
public:
    // 2^17 frames: about 60 h at the default frame (1.64 s of samples) and 33 h at the demo's
    // settings (0.82 s), so a day of either fits.
    static constexpr std::size_t DefaultCapacity = std::size_t{1} << 17;
    // A voltage per channel and a frequency per AC channel.
    static constexpr std::size_t MaxSeries = 32;

    explicit TrendHistory(std::size_t capacity = DefaultCapacity);

    // Bytes that `capacity` frames of `series` values take at most, times included.
    static constexpr std::size_t BoundBytes(std::size_t capacity, std::size_t series)
    {
        return capacity * (series + 1) * sizeof(double);
    }

    // Empties the ring for frames of `series` values (at most MaxSeries) and gives its memory back.
    void Reset(std::size_t series);

    // One frame: its time in seconds (never before the previous frame's; an earlier time is taken
    // as the previous one) and SeriesCount() values, NaN where a series has no value.
    void Append(double time, const double *values);

    std::size_t SeriesCount() const { return FSeriesCount; }
    std::size_t Capacity() const { return FCapacity; }
    std::size_t Size() const { return FSize; }
    bool Empty() const { return FSize == 0; }
    // Frames that the ring gave up to make room, since the last Reset.
    std::uint64_t Dropped() const { return FDropped; }
    // Bytes the ring holds now; never more than BoundBytes(Capacity(), SeriesCount()).
    std::size_t ReservedBytes() const;

    // Frame i, 0 the oldest held.
    double Time(std::size_t i) const { return Times[Physical(i)]; }
    double Value(std::size_t series, std::size_t i) const { return Values[series][Physical(i)]; }
    double Oldest() const { return Time(0); }
    double Newest() const { return Time(FSize - 1); }

    // First frame at or after `time` (Size() when none); the frame nearest to `time`.
    std::size_t LowerBound(double time) const;
    std::size_t Nearest(double time) const;

    // Which frames each pixel column of a time range holds; the same for every series, so it is
    // found once per redraw. See Envelope.
    struct Columns {
        std::size_t First = 0; // the frame at or before the range's start
        std::size_t Last = 0; // the frame at or after its end
        bool Every = true; // no more than two frames per column: every frame is drawn
        std::vector<std::size_t> Ends; // column c holds the frames from Ends[c-1] (First+1) to Ends[c]
        bool Empty = true;
    };
    void FindColumns(double from, double to, std::size_t columns, Columns &out) const;

    // The series between `from` and `to` (and the frame on either side, so that the line reaches
    // the edges) as (time, value) points: every frame while there are no more than two per
    // column, else the first and last frame and each column's lowest and highest value in their
    // order in time. NaN values are left out of a column's extremes.
    void Envelope(std::size_t series, const Columns &columns, std::vector<double> &keys,
                  std::vector<double> &points) const;
    void Envelope(std::size_t series, double from, double to, std::size_t columns, std::vector<double> &keys,
                  std::vector<double> &points) const;

private:
    std::size_t Physical(std::size_t i) const
    {
        const std::size_t p = Head + i;
        return p < FCapacity ? p : p - FCapacity;
    }
    void Grow();

    std::size_t FCapacity;
    std::size_t FSeriesCount = 0;
    std::size_t FSize = 0;
    std::size_t Head = 0; // physical index of the oldest frame once the ring is full
    std::uint64_t FDropped = 0;
    std::vector<double> Times;
    std::vector<std::vector<double>> Values;
};
