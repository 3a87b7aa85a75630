// The siren as heard in a capture, against what it should play.
#pragma once

#include <math.h>

#include <string>
#include <vector>

#include "capture.h"
#include "schedule.h"

namespace analyse {

struct Options {
    double step_tolerance_ms = 0.5;
    double pitch_tolerance_hz = 0.5;
    Timer timer = Timer::kPc;  // that made the capture
    // A speaker model that renders the tone only in blocks of a few
    // milliseconds and restarts its wave at every retune, as QEMU's does: no
    // step can be timed, so only the gaps' times and the pitch over
    // stretches of several steps are measured, within these tolerances.
    bool coarse = false;
    double gap_tolerance_ms = 80;
    double pitch_tolerance_percent = 2;
};

// Times in seconds from the start of the capture; errors are heard minus
// what the timer makes of the siren's schedule, anchored at the first tone.
struct Figures {
    int sample_rate = 0;
    double first_tone_s = 0;
    int steps = 0;
    int cycles = 0;
    double first_gap_s = 0;
    double second_cycle_s = 0;
    double step_error_worst_ms = 0;
    double step_error_median_ms = 0;
    double pitch_error_worst_hz = 0;
    double pitch_error_median_hz = 0;
    double alias_db = 0;
    // The largest sample-to-sample step, of full scale, within 2 ms of any
    // start or stop, leaving out the wave's own edges: what the start or stop
    // itself jumps. The median largest step at an edge beside it.
    double click_start = 0;
    double click_stop = 0;
    double edge_step = 0;
    bool silent_at_end = false;
    // Measured in a coarse capture alone: how far each gap's end is heard
    // from its time, and the pitch over stretches of the wail against the
    // tones scheduled there.
    double gap_error_worst_ms = NAN;
    double pitch_error_worst_percent = NAN;
    double pitch_error_median_percent = NAN;
};

struct Analysis {
    Figures figures;
    std::vector<std::string> failures;  // empty when the capture is the siren, on time
};

Analysis Analyse(const Capture& capture, const Options& options);

// One figure a line, "name value".
std::string FormatFigures(const Figures& figures);

}  // namespace analyse
