// The PC speaker as sound: channel 2 of the PC's timer making a square wave,
// rendered band-limited at 48000 samples a second. Pure and deterministic: it
// knows only the calls made on it and the samples asked of it.
//
// Every edge of the wave sits at its exact time between samples: its step is
// drawn from a windowed-sinc step response, so the wave has no alias products
// worth hearing. A new divisor takes effect at the next half-cycle edge, as
// on the timer, so a retune makes neither a gap nor a phase jump. Starting and
// stopping fade in and out over 2 ms, centred on the instant of the call, so
// neither clicks.
//
// The samples come out kLatency samples after the instant they stand for,
// which gives the steps and fades room to begin before their instant.
#pragma once

#include <stddef.h>
#include <stdint.h>

class SpeakerSynth {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kTimerClock = 1193181;
    // Half the length of one step response, in samples.
    static constexpr int kStepHalfWidth = 16;
    static constexpr int kFadeSamples = 96;
    static constexpr int kLatency = kFadeSamples / 2;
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

    void StartFromSilence(Ticks half_cycle);
    void RunEdgesBefore(Ticks end);
    void AddStep(Ticks at, double height);
    double NextSample();

    static constexpr int kSlots = 128;  // more than the samples a step spans ahead
    double pending_[kSlots] = {};       // the steps' shapes, by sample
    double settled_[kSlots] = {};       // heights of steps that have finished, by sample
    double level_ = 0;                  // the wave's value once every step has settled

    bool running_ = false;
    double wave_ = 0;  // the ideal square wave's value after the last edge run: -1, 0 or 1
    Ticks next_edge_ = kNever;
    Ticks half_cycle_ = 0;
    Ticks next_half_cycle_ = 0;
    Ticks stop_at_ = kNever;

    double fade_ = 0;  // 0 silent, 1 full, moving one kFadeSamples-th a sample
    double fade_target_ = 0;

    int64_t rendered_ = 0;
};
