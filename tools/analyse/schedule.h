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

// Where the timer puts the stretch's tones, in seconds from the instant its
// first tone starts: a new count takes effect at the first half-cycle edge at
// or after the instant it is written, and the tone stops at once.
struct StretchTimes {
    std::vector<double> starts;
    double stop = 0;
};
StretchTimes TimerTimes(const std::vector<Tone>& tones);

}  // namespace analyse
