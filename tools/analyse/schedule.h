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
// A count written a little after the edge it was due at takes effect a whole
// half-cycle later, and one written a little before the edge ahead of it a
// half-cycle earlier: what is heard moves by a half-cycle while the program
// was off by much less. So each tone also has the starts one half-cycle either
// side, each with how far the write must have been from its instant to give
// it (late positive, early negative).
struct StretchTimes {
    std::vector<double> starts;
    std::vector<double> later_starts;
    std::vector<double> write_lateness;
    std::vector<double> earlier_starts;
    std::vector<double> write_earliness;
    double stop = 0;
};
StretchTimes TimerTimes(const std::vector<Tone>& tones, Timer timer);

}  // namespace analyse
