// The PC speaker as sound: channel 2 of the PC's timer making a square wave,
// rendered band-limited at 48000 samples a second. Pure and deterministic: it
// knows only the calls made on it and the samples asked of it.
//
// Every edge of the wave sits at its exact time between samples: its step is
// drawn from a windowed-sinc step response, so the wave has no alias products
// worth hearing. A new divisor takes effect at the next half-cycle edge, as
// on the timer, so a retune makes neither a gap nor a phase jump.
//
// Starting and stopping ramp the wave between silence and its level instead
// of jumping, so neither clicks: a raised-cosine ramp, itself band-limited,
// half way at the instant of the call. A ramp never reaches into an edge's
// step, so every edge keeps its exact shape: a start's ramp ends before the
// first edge, and a stop's is shortened to begin after the last one (just
// after an edge it is a single band-limited step).
//
// The samples come out kLatency samples after the instant they stand for,
// which gives the steps and ramps room to begin before their instant.
//
// Only the samples a step or ramp reaches into are computed; between them
// the wave is flat, and those stretches are filled with its level.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "rules.h"

class SpeakerSynth {
  public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kTimerClock = rules::kTimerClock;
    // Half the length of one step response, in samples.
    static constexpr int kStepHalfWidth = 16;
    // Half the length of the longest ramp, in samples: 1 ms.
    static constexpr int kRampHalfWidth = 48;
    // How far a ramp keeps from an edge, in samples: beyond this the edge's
    // step has settled.
    static constexpr int kEdgeClearance = 18;
    static constexpr int kLatency = kRampHalfWidth + kStepHalfWidth;
    // The height of the square wave, a quarter of full scale.
    static constexpr double kAmplitude = 8192;

    SpeakerSynth();

    // These take effect at the instant reached by the samples rendered so far.
    void Start(uint16_t divisor);
    void Retune(uint16_t divisor);
    void Stop();

    void Render(int16_t* samples, size_t count);

  private:
    // Time in units that make both a sample and half a timer clock whole.
    using Ticks = int64_t;
    static constexpr Ticks kTicksPerSample = 2 * Ticks(kTimerClock);
    static constexpr Ticks kNever = INT64_MAX;

    static Ticks HalfCycle(uint16_t divisor) { return Ticks(divisor) * kSampleRate; }
    Ticks Now() const { return (rendered_ + kLatency) * kTicksPerSample; }

    void RunEdgesBefore(Ticks end);
    // The first sample the next edge's step reaches into.
    int64_t NextEdgeSample() const;
    void AddRamp(Ticks middle, Ticks half_width, double height);
    void AddStep(Ticks at, double height);
    // Renders count samples one by one, the steps' shapes added to the level.
    int16_t* RenderSteps(int16_t* samples, int64_t count);

    static constexpr int kSlots = 256;  // more than the samples a step or ramp spans ahead
    double pending_[kSlots] = {};       // the steps' shapes, by sample
    double settled_[kSlots] = {};       // heights of steps that have finished, by sample
    double level_ = 0;                  // the wave's value once every step has settled
    int64_t settled_from_ = 0;          // the first sample past every step added

    bool running_ = false;
    double wave_ = 0;  // the ideal square wave's value after the last edge run: -1, 0 or 1
    Ticks last_edge_ = 0;
    Ticks next_edge_ = kNever;
    Ticks half_cycle_ = 0;
    Ticks next_half_cycle_ = 0;

    int64_t rendered_ = 0;
};
