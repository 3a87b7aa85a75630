#include "speaker_synth.h"

#include <math.h>

#include <algorithm>
#include <array>
#include <numbers>

namespace {

constexpr int kHalfWidth = SpeakerSynth::kStepHalfWidth;
// Points of the step response per sample; between them it is interpolated.
constexpr int kPhases = 256;
constexpr int kTablePoints = 2 * kHalfWidth * kPhases + 1;
// The kernel passes up to about 15 kHz and stops from about 23 kHz, so
// nothing above half the sample rate survives to fold back.
constexpr double kCutoff = 0.4;  // of the sample rate

using StepTable = std::array<double, kTablePoints>;

// The Blackman-windowed sinc low-pass kernel, x in samples from its centre.
double Kernel(double x) {
    const double window = 0.42 + 0.5 * cos(std::numbers::pi * x / kHalfWidth) +
                          0.08 * cos(2 * std::numbers::pi * x / kHalfWidth);
    const double arg = 2 * kCutoff * x;
    const double sinc = arg == 0 ? 1 : sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
    return 2 * kCutoff * sinc * window;
}

// The kernel's running integral from -kHalfWidth: a unit step as the
// band-limited speaker makes it, 0 before and 1 after. The kernel is even,
// to the bit (cos and sin are even and odd in the C library too, and x and
// -x are exact), so it is computed for the points from its centre on only,
// which the table holds until the integral reaches them: point m of it, and
// point kTablePoints - 1 - m mirrored, are both Kernel at point m.
StepTable BuildStepTable() {
    constexpr int kLast = kTablePoints - 1;
    constexpr int kCentre = kLast / 2;
    static_assert(kLast == 2 * kCentre);
    StepTable table{};
    for (int m = kCentre; m <= kLast; ++m) {
        table[m] = Kernel(-kHalfWidth + double(m) / kPhases);
    }
    double sum = 0;
    double previous = table[kLast];
    for (int i = 1; i <= kLast; ++i) {
        // Read before the integral overwrites it.
        const double current = i <= kCentre ? table[kLast - i] : table[i];
        sum += (previous + current) / 2;
        table[i] = sum;
        previous = current;
    }
    for (double& value : table) {
        value /= sum;
    }
    return table;
}

const StepTable& Steps() {
    static const StepTable table = BuildStepTable();
    return table;
}

int64_t FloorDivide(int64_t a, int64_t b) {
    return a / b - (a % b < 0 ? 1 : 0);
}

// A sample from the wave's value: rounded half away from zero, as lround
// does, without its call or a branch the processor cannot foresee.
int16_t ToSample(double value) {
    const double scaled = SpeakerSynth::kAmplitude * value;
    int64_t whole = int64_t(scaled);
    const double rest = scaled - double(whole);
    whole += int64_t(rest >= 0.5) - int64_t(rest <= -0.5);
    return int16_t(std::clamp<int64_t>(whole, -32768, 32767));
}

// The raised cosine, rising from 0 to 1 as u goes from 0 to 1.
double RaisedCosine(double u) {
    return (1 - cos(std::numbers::pi * u)) / 2;
}

}  // namespace

SpeakerSynth::SpeakerSynth() {
    Steps();
}

// The timer's output goes high at the instant and falls half a cycle later;
// the ramp up ends kEdgeClearance before that first edge.
void SpeakerSynth::Start(uint16_t divisor) {
    if (running_) {
        Retune(divisor);
        return;
    }
    const Ticks half_cycle = HalfCycle(divisor);
    const Ticks room = half_cycle - kEdgeClearance * kTicksPerSample;
    AddRamp(Now(), std::clamp(room, Ticks(0), kRampHalfWidth * kTicksPerSample), 1);
    wave_ = 1;
    last_edge_ = Now();
    half_cycle_ = half_cycle;
    next_half_cycle_ = half_cycle;
    next_edge_ = Now() + half_cycle;
    running_ = true;
}

// Edges are otherwise run only as far as the samples need them; those before
// the instant still end half-cycles of the old count.
void SpeakerSynth::Retune(uint16_t divisor) {
    RunEdgesBefore(Now());
    next_half_cycle_ = HalfCycle(divisor);
}

// The ramp down is half way at the instant and begins no sooner than
// kEdgeClearance after the last edge: its half width is what room that leaves.
void SpeakerSynth::Stop() {
    if (!running_) {
        return;
    }
    RunEdgesBefore(Now());
    const Ticks room = Now() - last_edge_ - kEdgeClearance * kTicksPerSample;
    AddRamp(Now(), std::clamp(room, Ticks(0), kRampHalfWidth * kTicksPerSample), -wave_);
    wave_ = 0;
    running_ = false;
    next_edge_ = kNever;
}

void SpeakerSynth::RunEdgesBefore(Ticks end) {
    for (; running_ && next_edge_ < end; next_edge_ += half_cycle_) {
        AddStep(next_edge_, -2 * wave_);
        wave_ = -wave_;
        last_edge_ = next_edge_;
        half_cycle_ = next_half_cycle_;
    }
}

// A raised-cosine ramp made of band-limited steps at most half a sample
// apart, so that it is band-limited too; symmetric about its middle, where it
// is exactly half way.
void SpeakerSynth::AddRamp(Ticks middle, Ticks half_width, double height) {
    const int parts = int((4 * half_width + kTicksPerSample - 1) / kTicksPerSample);
    if (parts == 0) {
        AddStep(middle, height);
        return;
    }
    for (int i = 0; i < parts; ++i) {
        const Ticks at = middle - half_width + (2 * i + 1) * half_width / parts;
        const double share = RaisedCosine(double(i + 1) / parts) - RaisedCosine(double(i) / parts);
        AddStep(at, height * share);
    }
}

// Spreads a step of the ideal wave over the samples around it. Steps lie at
// least kLatency less a ramp's half width ahead of the samples rendered, so
// all of a step's shape is still to come. The samples are whole samples
// apart, so they read the table one sample's points apart, all at the same
// fraction between two points.
void SpeakerSynth::AddStep(Ticks at, double height) {
    const int64_t whole = FloorDivide(at, kTicksPerSample);
    const int64_t first = whole - kStepHalfWidth + 1;
    const int64_t settled = whole + kStepHalfWidth + (at > whole * kTicksPerSample ? 1 : 0);
    const double x = double(first * kTicksPerSample - at) / kTicksPerSample;
    const double position = (x + kHalfWidth) * kPhases;
    const int index = int(position);
    const double fraction = position - index;
    const StepTable& steps = Steps();
    for (int64_t m = first, point = index; m < settled; ++m, point += kPhases) {
        const double step = steps[point] + fraction * (steps[point + 1] - steps[point]);
        pending_[uint64_t(m) % kSlots] += height * step;
    }
    settled_[uint64_t(settled) % kSlots] += height;
    settled_from_ = std::max(settled_from_, settled + 1);
}

// An edge is run once the samples come within kStepHalfWidth of it, when its
// step's first sample is the next to render.
int64_t SpeakerSynth::NextEdgeSample() const {
    if (next_edge_ == kNever) {
        return INT64_MAX;
    }
    return FloorDivide(next_edge_, kTicksPerSample) - kStepHalfWidth + 1;
}

void SpeakerSynth::Render(int16_t* samples, size_t count) {
    int16_t* const end = samples + count;
    while (samples < end) {
        const int64_t left = end - samples;
        if (rendered_ >= settled_from_) {
            const int64_t flat = std::min(left, NextEdgeSample() - rendered_);
            if (flat > 0) {
                samples = std::fill_n(samples, flat, ToSample(level_));
                rendered_ += flat;
                continue;
            }
        }
        // Up to the next edge to run, or the end of the steps under way.
        RunEdgesBefore((rendered_ + kStepHalfWidth) * kTicksPerSample);
        const int64_t busy = std::min(
            {left, NextEdgeSample() - rendered_, std::max<int64_t>(settled_from_ - rendered_, 1)});
        samples = RenderSteps(samples, busy);
    }
}

int16_t* SpeakerSynth::RenderSteps(int16_t* samples, int64_t count) {
    double level = level_;
    for (const int64_t end = rendered_ + count; rendered_ < end; ++rendered_) {
        const int slot = int(uint64_t(rendered_) % kSlots);
        level += settled_[slot];
        *samples++ = ToSample(level + pending_[slot]);
        settled_[slot] = 0;
        pending_[slot] = 0;
    }
    level_ = level;
    return samples;
}
