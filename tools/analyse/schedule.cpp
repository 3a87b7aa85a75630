#include "schedule.h"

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

StretchTimes TimerTimes(const std::vector<Tone>& tones) {
    StretchTimes times;
    Ticks edge = 0;
    Ticks written = 0;
    Ticks half_cycle = 0;
    for (const Tone& tone : tones) {
        while (edge < written) {
            edge += half_cycle;
        }
        times.starts.push_back(edge / kTicksPerSecond);
        half_cycle = HalfCycle(tone.hz);
        written += tone.pause_ms * kTicksPerMs;
    }
    times.stop = written / kTicksPerSecond;
    return times;
}

}  // namespace analyse
