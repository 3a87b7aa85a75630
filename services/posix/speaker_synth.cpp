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

}  // namespace

SpeakerSynth::SpeakerSynth() {
    Steps();
}

void SpeakerSynth::Start(uint16_t divisor) {
    fade_target_ = 1;
    if (running_) {
        // Still fading out: the wave goes on with its new count.
        Retune(divisor);
        stop_at_ = kNever;
        return;
    }
    StartFromSilence(HalfCycle(divisor));
}

// The timer's output starts a high half-cycle at this instant. The fade in
// begins kLatency samples earlier, so the wave is run back from the instant
// to there, and the fade covers its start.
void SpeakerSynth::StartFromSilence(Ticks half_cycle) {
    const Ticks fade_start = rendered_ * kTicksPerSample;
    const Ticks edges_before = (Now() - fade_start - 1) / half_cycle;
    wave_ = edges_before % 2 == 0 ? -1 : 1;
    AddStep(fade_start, wave_);
    next_edge_ = Now() - edges_before * half_cycle;
    half_cycle_ = half_cycle;
    next_half_cycle_ = half_cycle;
    stop_at_ = kNever;
    running_ = true;
}

// Edges are otherwise run only as far as the samples need them; those before
// the instant still end half-cycles of the old count.
void SpeakerSynth::Retune(uint16_t divisor) {
    RunEdgesBefore(Now());
    next_half_cycle_ = HalfCycle(divisor);
}

// The fade out ends kLatency samples after the instant; the wave stops one
// step's half width later, where it is already silent.
void SpeakerSynth::Stop() {
    fade_target_ = 0;
    if (running_ && stop_at_ == kNever) {
        stop_at_ = Now() + (kLatency + kStepHalfWidth) * kTicksPerSample;
    }
}

void SpeakerSynth::RunEdgesBefore(Ticks end) {
    while (running_) {
        if (stop_at_ <= next_edge_) {
            if (stop_at_ >= end) {
                return;
            }
            AddStep(stop_at_, -wave_);
            wave_ = 0;
            running_ = false;
            stop_at_ = kNever;
            next_edge_ = kNever;
            return;
        }
        if (next_edge_ >= end) {
            return;
        }
        AddStep(next_edge_, -2 * wave_);
        wave_ = -wave_;
        half_cycle_ = next_half_cycle_;
        next_edge_ += half_cycle_;
    }
}

// Spreads a step of the ideal wave over the samples around it. Samples
// already rendered cannot change; only starting from silence reaches back to
// them, and there the fade is still shut.
void SpeakerSynth::AddStep(Ticks at, double height) {
    constexpr Ticks kHalfSpan = kStepHalfWidth * kTicksPerSample;
    const int64_t first = std::max(FloorDivide(at - kHalfSpan, kTicksPerSample) + 1, rendered_);
    const int64_t settled = std::max(-FloorDivide(-(at + kHalfSpan), kTicksPerSample), rendered_);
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
    const double gain = (1 - cos(std::numbers::pi * fade_)) / 2;
    constexpr double kFadeStep = 1.0 / kFadeSamples;
    fade_ = fade_target_ > fade_ ? std::min(fade_ + kFadeStep, fade_target_)
                                 : std::max(fade_ - kFadeStep, fade_target_);
    ++rendered_;
    return gain * value;
}

void SpeakerSynth::Render(int16_t* samples, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const double value = lround(kAmplitude * NextSample());
        samples[i] = int16_t(std::clamp(value, -32768.0, 32767.0));
    }
}
