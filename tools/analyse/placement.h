// The siren heard in pieces, as when its sound is lost and rejoins: each
// piece of sound placed on the schedule by its own tones, and every tone in
// it timed against the instant the schedule has for it. Times on the
// schedule ("program time") are in seconds from the start of the first tone.
#pragma once

#include <functional>
#include <vector>

#include "capture.h"
#include "schedule.h"

namespace analyse {

struct PlacedTone {
    double heard_s = 0;      // where its step starts in the capture
    int hz = 0;              // as heard
    double scheduled_s = 0;  // when the schedule writes it, in program time
    // How far the write's instant, put in the capture by the piece's
    // placement, falls outside the span in which the heard start says it was
    // made (from the edge before the start to the start); 0 when inside.
    double error_ms = 0;
    bool timed = false;  // false for a piece's first step, which may be cut
};

struct Piece {
    double from_s = 0;  // its first and last sound in the capture
    double to_s = 0;
    // Program time = capture time + offset, as the piece's tones fit the
    // schedule best, and as the caller's estimate had it at from_s.
    double offset_s = 0;
    double expected_offset_s = 0;
    std::vector<PlacedTone> tones;
    double worst_error_ms = 0;  // over the timed tones and the stops before gaps
    int timed = 0;
};

// Silence longer than this between sounds ends a piece; the siren's own
// gaps are 25 ms.
constexpr double kShortestLoss = 0.040;

// The pieces of the capture's sound between from_s and to_s (seconds in the
// capture). program_time(t) estimates the program time at capture time t;
// it only has to be within half a wail cycle (3.9 s) of the truth, to tell
// the cycles apart, as every tone of the wail recurs each cycle.
std::vector<Piece> Place(const Capture& capture, double from_s, double to_s,
                         const std::function<double(double)>& program_time,
                         Timer timer = Timer::kPc);

}  // namespace analyse
