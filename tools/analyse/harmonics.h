// The strength of what a steady tone holds besides its harmonics.
#pragma once

#include <stddef.h>

#include <complex>
#include <span>
#include <vector>

namespace analyse {

// Point i of a 4-term Blackman-Harris window n points long: its side lobes
// are 92 dB down.
double BlackmanHarris(size_t i, size_t n);

// The discrete Fourier transform, in place (radix 2: the size is a power of
// two).
void Transform(std::vector<std::complex<double>>& values);

// The strongest component of the samples that is not a multiple of
// fundamental_hz (0 included), as a fraction of the fundamental's strength,
// through a Blackman-Harris window. The samples must hold several cycles.
double StrongestNonHarmonic(std::span<const double> samples, int sample_rate,
                            double fundamental_hz);

// How far from a harmonic a component must be to count as not one: the
// window's main lobe and a little more, in bins of the window's length.
constexpr double kMainLobeBins = 4.2;

}  // namespace analyse
