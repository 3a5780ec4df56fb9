#pragma once

// The peak that the spectrum view marks, found and centred as the spectral AC estimate finds its
// frequency (ChannelEstimators.cpp: the analyzer's peak search, then the power-weighted centre of the
// bins around it), so that the marked frequency is the one the channel panel shows.

#include <cstddef>
#include <cstdint>

struct SpectrumPeak {
    std::int64_t Bin = -1; // strict maximum from the window's half-width up; -1 when there is none
    double Frequency = 0.0; // Hz, power-weighted centre of the 2W bins around the peak
    double Amplitude = 0.0; // the peak bin's amplitude, in the spectrum's own unit
    // Sum of a^2/2 over those bins: over the window's power gain, the square of the AC estimate.
    double Power = 0.0;
};

// `amplitudes` holds the N/2 bins of an N-point amplitude spectrum (TREALFFT::CalcAmplitudeSpectr),
// `peakHalfWidth` is the window's W (WindowDescriptor::PeakHalfWidth), `sampleRate` the channel's
// samples per second. Bin -1 when no bin above W holds a number or no power lies around the peak.
SpectrumPeak FindSpectrumPeak(const double *amplitudes, std::size_t bins, std::uint32_t peakHalfWidth,
                              double sampleRate);
