// Prints the figures of the siren in a recording of Bochs's speaker
// (tools/bochs-run --wav), one a line, for tests/dos/sound-figures to judge.
//
//   dos_bochs_sound CAPTURE
//
// Bochs 2.7 writes the speaker as a square wave, 44.1 kHz 16-bit stereo,
// the header's sizes left 0 and the silences left out, so the file is the
// siren's sounding stretches back to back. A tone's half-cycle is the whole
// number of samples 22050 / pitch rounds down to, and Bochs takes up the
// pitch the program last set only every 100 ms or so of the host's time:
// the file is a staircase of the schedule's pitches, not its 20 ms steps,
// and its length follows the host's pace. So the figures are those a
// staircase can show:
//
//   sound_s            the length of the sound, seconds
//   cycles             the falls from the top of the wail to its bottom
//   lowest_hz          the lowest and highest steps' pitches
//   highest_hz
//   pitch_error_worst_percent  how far a step's pitch is from the schedule's
//                      pitches within kWindowS of its place in the run (the
//                      file's time scaled to the schedule's length for its
//                      cycles), beyond the half-cycle's rounding down
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "schedule.h"

namespace {

constexpr size_t kHeaderBytes = 44;
constexpr size_t kFrameBytes = 4;
constexpr double kSampleRate = 44100;
// Steps shorter than this are the odd half-cycle where Bochs retunes.
constexpr double kShortestStepS = 0.03;
constexpr double kWindowS = 0.25;
constexpr double kTopHz = 600;
constexpr double kBottomHz = 450;

struct Step {
    double start_s;
    double length_s;
    int half_cycle;  // in samples
};

struct Tone {
    double start_s;
    double hz;
};

// The siren's sounding time, the gaps left out: each stretch's tones, at the
// pitch the PC's timer makes of them, one after the other.
std::vector<Tone> Schedule(int cycles, double& length_s) {
    std::vector<Tone> tones;
    double at = 0;
    for (int stretch = 0; stretch < cycles; ++stretch) {
        for (const analyse::Tone& tone : analyse::StretchTones(stretch)) {
            tones.push_back({at, analyse::Pitch(tone.hz)});
            at += tone.pause_ms / 1000.0;
        }
    }
    length_s = at;
    return tones;
}

// The runs of equal half-cycles in the left channel.
std::vector<Step> Steps(const std::vector<int16_t>& left) {
    std::vector<Step> steps;
    size_t edge = 0;
    bool found_edge = false;
    for (size_t i = 1; i < left.size(); ++i) {
        if ((left[i] > 0) == (left[i - 1] > 0)) {
            continue;
        }
        if (found_edge) {
            const int half_cycle = int(i - edge);
            if (!steps.empty() && steps.back().half_cycle == half_cycle) {
                steps.back().length_s += half_cycle / kSampleRate;
            } else {
                steps.push_back({edge / kSampleRate, half_cycle / kSampleRate, half_cycle});
            }
        }
        edge = i;
        found_edge = true;
    }
    std::erase_if(steps, [](const Step& step) { return step.length_s < kShortestStepS; });
    return steps;
}

double StepHz(const Step& step, int samples_off = 0) {
    return kSampleRate / (2.0 * (step.half_cycle + samples_off));
}

int Cycles(const std::vector<Step>& steps) {
    int cycles = 0;
    bool at_top = false;
    for (const Step& step : steps) {
        if (StepHz(step) >= kTopHz) {
            at_top = true;
        } else if (at_top && StepHz(step) <= kBottomHz) {
            at_top = false;
            ++cycles;
        }
    }
    return cycles;
}

// How far, in percent, the step's pitch is from the nearest of the tones
// in the window: 0 when a tone's half-cycle rounds down to the step's.
double PitchError(const Step& step, double at_s, const std::vector<Tone>& tones) {
    const double low = StepHz(step, 1);
    const double high = StepHz(step);
    double nearest = INFINITY;
    for (size_t i = 0; i < tones.size(); ++i) {
        const double end = i + 1 < tones.size() ? tones[i + 1].start_s : INFINITY;
        if (end < at_s - kWindowS || tones[i].start_s > at_s + kWindowS) {
            continue;
        }
        const double hz = tones[i].hz;
        const double off = hz <= low ? low - hz : hz > high ? hz - high : 0;
        nearest = std::min(nearest, off / hz * 100);
    }
    return nearest;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dos_bochs_sound CAPTURE\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
    if (bytes.size() < kHeaderBytes + kFrameBytes) {
        std::fprintf(stderr, "dos_bochs_sound: %s holds no sound\n", argv[1]);
        return 2;
    }
    std::vector<int16_t> left;
    for (size_t at = kHeaderBytes; at + kFrameBytes <= bytes.size(); at += kFrameBytes) {
        left.push_back(int16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8));
    }
    const std::vector<Step> steps = Steps(left);
    if (steps.empty()) {
        std::fprintf(stderr, "dos_bochs_sound: %s holds no tone\n", argv[1]);
        return 2;
    }
    const double sound_s = left.size() / kSampleRate;
    const int cycles = Cycles(steps);
    double schedule_s = 0;
    const std::vector<Tone> tones = Schedule(std::max(cycles, 1), schedule_s);
    const double scale = schedule_s / sound_s;

    double lowest = INFINITY;
    double highest = 0;
    double worst = 0;
    for (const Step& step : steps) {
        lowest = std::min(lowest, StepHz(step));
        highest = std::max(highest, StepHz(step));
        const double middle_s = (step.start_s + step.length_s / 2) * scale;
        worst = std::max(worst, PitchError(step, middle_s, tones));
    }
    std::printf(
        "sound_s %.3f\ncycles %d\nlowest_hz %.1f\nhighest_hz %.1f\n"
        "pitch_error_worst_percent %.2f\n",
        sound_s, cycles, lowest, highest, worst);
    return 0;
}
