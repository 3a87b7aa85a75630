// Recovers the square wave in a capture: its edges, the stretches in which it
// sounds, and the steps of constant pitch within each stretch. Times are in
// samples from the start of the capture, with fractions.
#pragma once

#include <vector>

#include "schedule.h"

namespace analyse {

// The wave's two levels, taken from the samples themselves, so that an
// offset or a level other than full scale does not matter.
struct Levels {
    double low = 0;
    double high = 0;
    double Middle() const { return (low + high) / 2; }
    double Height() const { return high - low; }
};
Levels MeasureLevels(const std::vector<double>& samples);

// The instants at which the wave crosses its middle level, found with a
// dead band so that silence at the middle makes none.
std::vector<double> FindEdges(const std::vector<double>& samples, const Levels& levels,
                              int sample_rate);

struct Stretch {
    double onset = 0;
    double stop = 0;
    // False when the wave stopped at the level of the silence after it, so
    // that the stop cannot be seen; it is then put half a cycle after the
    // last edge.
    bool stop_seen = true;
    std::vector<double> edges;     // the wave's own, not those made by starting or stopping
    bool first_edge_rises = true;  // and from there on they alternate
};

// Splits the edges where the wave is silent for longer than any half-cycle
// of the siren, and finds where each stretch leaves and returns to silence.
std::vector<Stretch> FindStretches(const std::vector<double>& samples, const Levels& levels,
                                   const std::vector<double>& edges, int sample_rate);

struct Step {
    double start = 0;
    double end = 0;
    double half_cycle = 0;  // mean, in samples; 0 when the step has no whole one
    int half_cycles = 0;
};

// Consecutive half-cycles of one length form a step. The edges are split
// into the steps that fit them best, each a straight line of edge times,
// every step paying a fixed price against the edges' noise and lasting
// what a step of the siren can be heard to last (17 or 20 ms, give or take
// a half-cycle). Adjacent tones differ by 1 Hz, which at the top of the
// wail is only 0.16% of the half-cycle: the fit over a whole step still
// tells them apart where single half-cycles would not. With DOSBox's timer,
// a step that starts at a falling edge has an odd first half-cycle, which is
// taken for the one the new count would have made.
// A stretch cut out of a longer sound (the sound rejoined part of the way
// through a step, or the capture ending in one) may begin and end with a
// part of a step, of any length.
enum class Ends { kWhole, kMayBeCut };
std::vector<Step> SplitSteps(const Stretch& stretch, int sample_rate, Timer timer,
                             Ends ends = Ends::kWhole);

}  // namespace analyse
