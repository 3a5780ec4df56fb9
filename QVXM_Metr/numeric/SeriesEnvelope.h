#pragma once

// The samples of an evenly spaced series (a frame's waveform, a spectrum) that a plot needs in a
// key range: every sample while there are no more than two per pixel column, else the lowest and
// the highest of each column in their order, so that a spike of one sample stays on the picture
// and a million samples cost the plot a few thousand points. TrendHistory::Envelope does the same
// for the trend's frames, whose times are not evenly spaced.

#include <cstddef>
#include <vector>

// `values[k]` has the key first + k * step (step > 0). Picks, in increasing order, the indices of
// the samples between `from` and `to` and of the sample on either side of them; on a logarithmic
// axis the columns are equal in log(key) and samples with a key of 0 or less are left out. NaN
// values are left out of a column's extremes.
void UniformEnvelope(const double *values, std::size_t count, double first, double step, double from, double to,
                     std::size_t columns, bool logarithmic, std::vector<std::size_t> &picked);
