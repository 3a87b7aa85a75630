// What the siren plays, and when the PC's timer makes it heard.
#pragma once

#include <stdint.h>

#include <vector>

namespace analyse {

constexpr int kTimerClock = 1193181;
constexpr int kGapMs = 25;

inline int Divisor(int hz) {
    return kTimerClock / hz;
}
inline double Pitch(int hz) {
    return double(kTimerClock) / Divisor(hz);
}

struct Tone {
    int hz;
    int pause_ms;
};

// The tones of one sounding stretch, from the tone starting out of silence
// to the gap. Stretch 0 holds the rise-in and the first rise; every later
// one starts its rise at 418 Hz.
std::vector<Tone> StretchTones(int stretch);

// How the timer loads a new count at the edge that ends a half-cycle.
enum class Timer {
    kPc,  // the next half-cycle lasts half the new count
    // DOSBox 0.74: after a high half-cycle, the low one lasts the new count
    // less half the old one (after a low one, it is as on the PC).
    kDosBox,
};

// Where the timer puts the stretch's tones, in seconds from the instant its
// first tone starts with a high half-cycle: a new count takes effect at the
// first edge at or after the instant it is written, and the tone stops at
// once.
// An instant this close to an edge may fall on either side of it as the
// program keeps time, so either edge may start the tone.
constexpr double kNearEdgeS = 0.00005;
struct StretchTimes {
    std::vector<double> starts;
    // The start had the instant fallen on the edge's other side, when it is
    // near; else NaN.
    std::vector<double> other_starts;
    double stop = 0;
};
StretchTimes TimerTimes(const std::vector<Tone>& tones, Timer timer);

}  // namespace analyse
