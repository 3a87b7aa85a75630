#include "schedule.h"

#include <math.h>
#include <stddef.h>

namespace analyse {
namespace {

void Sweep(std::vector<Tone>& tones, int from, int to, int pause_ms) {
    const int step = from <= to ? 1 : -1;
    for (int hz = from; hz != to + step; hz += step) {
        tones.push_back({hz, pause_ms});
    }
}

// Time in units that make a millisecond and half a timer clock both whole.
using Ticks = int64_t;
constexpr Ticks kTicksPerMs = 2 * Ticks(kTimerClock);
constexpr Ticks kTicksPerHalfClock = 1000;
constexpr double kTicksPerSecond = 1000.0 * kTicksPerMs;

Ticks HalfCycle(int hz) {
    return Divisor(hz) * kTicksPerHalfClock;
}

}  // namespace

std::vector<Tone> StretchTones(int stretch) {
    std::vector<Tone> tones;
    if (stretch == 0) {
        Sweep(tones, 30, 419, 20);
        Sweep(tones, 420, 629, 20);
    } else {
        Sweep(tones, 418, 629, 20);
    }
    Sweep(tones, 630, 419, 17);
    return tones;
}

StretchTimes TimerTimes(const std::vector<Tone>& tones, Timer timer) {
    StretchTimes times;
    Ticks next_edge = 0;
    bool high = false;  // the half-cycle that ends at next_edge
    Ticks half_cycle = 0;
    Ticks written = 0;
    // The first half-cycle of the new count after an edge that ends a high
    // half-cycle (or a low one).
    auto first_half_cycle = [&](int hz, bool after_high) {
        const bool shortened = timer == Timer::kDosBox && after_high;
        return shortened ? 2 * HalfCycle(hz) - half_cycle : HalfCycle(hz);
    };
    for (size_t k = 0; k < tones.size(); ++k) {
        while (next_edge < written) {
            next_edge += half_cycle;
            high = !high;
        }
        times.starts.push_back(next_edge / kTicksPerSecond);
        times.later_starts.push_back((next_edge + half_cycle) / kTicksPerSecond);
        times.write_lateness.push_back((next_edge - written) / kTicksPerSecond);
        times.earlier_starts.push_back((next_edge - half_cycle) / kTicksPerSecond);
        times.write_earliness.push_back((next_edge - half_cycle - written) / kTicksPerSecond);
        const Ticks first = k > 0 ? first_half_cycle(tones[k].hz, high) : HalfCycle(tones[k].hz);
        half_cycle = HalfCycle(tones[k].hz);
        next_edge += first;
        high = !high;
        written += tones[k].pause_ms * kTicksPerMs;
    }
    times.stop = written / kTicksPerSecond;
    return times;
}

}  // namespace analyse
