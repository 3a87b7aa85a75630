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
// band-limited speaker makes it, 0 before and 1 after.
StepTable BuildStepTable() {
    StepTable table{};
    double sum = 0;
    double previous = Kernel(-kHalfWidth);
    for (int i = 1; i < kTablePoints; ++i) {
        const double current = Kernel(-kHalfWidth + double(i) / kPhases);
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

// The band-limited unit step at x samples from its edge, |x| < kHalfWidth.
double StepAt(double x) {
    const double position = (x + kHalfWidth) * kPhases;
    const int index = std::min(int(position), kTablePoints - 2);
    const double fraction = position - index;
    const StepTable& steps = Steps();
    return steps[index] + fraction * (steps[index + 1] - steps[index]);
}

int64_t FloorDivide(int64_t a, int64_t b) {
    return a / b - (a % b < 0 ? 1 : 0);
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
// all of a step's shape is still to come.
void SpeakerSynth::AddStep(Ticks at, double height) {
    constexpr Ticks kHalfSpan = kStepHalfWidth * kTicksPerSample;
    const int64_t first = FloorDivide(at - kHalfSpan, kTicksPerSample) + 1;
    const int64_t settled = -FloorDivide(-(at + kHalfSpan), kTicksPerSample);
    for (int64_t m = first; m < settled; ++m) {
        const double x = double(m * kTicksPerSample - at) / kTicksPerSample;
        pending_[m % kSlots] += height * StepAt(x);
    }
    settled_[settled % kSlots] += height;
}

double SpeakerSynth::NextSample() {
    RunEdgesBefore((rendered_ + kStepHalfWidth) * kTicksPerSample);
    const int slot = int(rendered_ % kSlots);
    level_ += settled_[slot];
    const double value = level_ + pending_[slot];
    settled_[slot] = 0;
    pending_[slot] = 0;
    ++rendered_;
    return value;
}

void SpeakerSynth::Render(int16_t* samples, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const double value = lround(kAmplitude * NextSample());
        samples[i] = int16_t(std::clamp(value, -32768.0, 32767.0));
    }
}
