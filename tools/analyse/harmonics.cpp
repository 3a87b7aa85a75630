/*
 * Finds the strongest component of a tone that lies away from its harmonics. The samples lose
 * their mean, are tapered by a window, padded with zeros and transformed in place; each point up
 * to half the sample rate is then sorted by its distance from the nearest harmonic. The result is
 * a ratio of two magnitudes, so the scale of window and transform cancels out.
 */
#include "harmonics.h"

#include <math.h>

#include <complex>
#include <numbers>
#include <vector>

namespace analyse {
namespace {

using Complex = std::complex<double>;

// Zero padding to this many points samples the transform finely enough to
// find each component's peak.
constexpr size_t kPoints = 4096;

}  // namespace

double BlackmanHarris(size_t i, size_t n) {
    // n must be above 1. The weight is 0.00006 at both ends and 1 in the middle.
    const double x = 2 * std::numbers::pi * double(i) / double(n - 1);
    return 0.35875 - 0.48829 * cos(x) + 0.14128 * cos(2 * x) - 0.01168 * cos(3 * x);
}

void Transform(std::vector<std::complex<double>>& values) {
    const size_t n = values.size();
    // j counts in bit-reversed order by carrying from the top bit down: for 8 values it runs 4, 2,
    // 6, 1, 5, 3, 7. Swapping only when i < j keeps a pair from being swapped back.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(values[i], values[j]);
        }
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        const Complex turn = std::polar(1.0, -2 * std::numbers::pi / double(length));
        for (size_t start = 0; start < n; start += length) {
            Complex factor = 1;
            for (size_t k = 0; k < length / 2; ++k) {
                const Complex even = values[start + k];
                const Complex odd = values[start + k + length / 2] * factor;
                values[start + k] = even + odd;
                values[start + k + length / 2] = even - odd;
                factor *= turn;
            }
        }
    }
}

double StrongestNonHarmonic(std::span<const double> samples, int sample_rate,
                            double fundamental_hz) {
    const size_t n = std::min(samples.size(), kPoints);
    std::vector<Complex> values(kPoints);
    double mean = 0;
    for (size_t i = 0; i < n; ++i) {
        mean += samples[i] / double(n);
    }
    for (size_t i = 0; i < n; ++i) {
        values[i] = (samples[i] - mean) * BlackmanHarris(i, n);
    }
    Transform(values);
    const double hz_per_point = double(sample_rate) / kPoints;
    // The width follows the n real samples, since padding adds points but does not narrow a peak:
    // 2400 samples at 48000 give 84 Hz. It must stay below half the fundamental, or no point could
    // count as stray.
    const double lobe_hz = kMainLobeBins * sample_rate / double(n);
    double fundamental = 0;
    double other = 0;
    for (size_t k = 0; k <= kPoints / 2; ++k) {
        const double hz = double(k) * hz_per_point;
        const double magnitude = std::abs(values[k]);
        const double harmonic = round(hz / fundamental_hz);
        const double off = fabs(hz - harmonic * fundamental_hz);
        if (harmonic == 1 && off < lobe_hz) {
            fundamental = std::max(fundamental, magnitude);
        } else if (off >= lobe_hz) {
            other = std::max(other, magnitude);
        }
    }
    // Silence leaves the fundamental at 0 and gives 0 instead of a division by zero.
    return fundamental > 0 ? other / fundamental : 0;
}

}  // namespace analyse
