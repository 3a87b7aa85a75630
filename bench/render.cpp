// render [CYCLES]: the speaker synth's cost, rendering the siren's sound as
// the terminal program does (the rise-in, then CYCLES wail cycles, 3 unless
// given), in nanoseconds of one core per sample, printed with the share of
// real time it takes. The best of five runs, as a busy machine only adds.
//
// The siren is the program's own: the program logic runs on a backend of
// this file's that renders each pause into the synth and has a key waiting
// at the last key check wanted.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform.h"
#include "services.h"
#include "siren.h"
#include "speaker_synth.h"

namespace {

constexpr int kSamplesPerMs = SpeakerSynth::kSampleRate / 1000;

struct Renderer {
    SpeakerSynth synth;
    std::vector<int16_t> buffer = std::vector<int16_t>(25 * kSamplesPerMs);
    int64_t samples = 0;
    int64_t checksum = 0;  // keeps the work from being optimised away
    int checks_left = 0;
};

Renderer* renderer;

}  // namespace

namespace platform {

uint8_t Start() {
    return 0x07;
}
void ClearScreen(uint8_t) {}
void PutText(const char*, uint8_t) {}
void NewLine(uint8_t) {}

void StartTone(uint16_t divisor) {
    renderer->synth.Start(divisor);
}
void RetuneTone(uint16_t divisor) {
    renderer->synth.Retune(divisor);
}
void StopTone() {
    renderer->synth.Stop();
}

void Pause(uint16_t milliseconds) {
    const size_t count = size_t(milliseconds * kSamplesPerMs);
    renderer->synth.Render(renderer->buffer.data(), count);
    renderer->checksum += renderer->buffer[count / 2];
    renderer->samples += int64_t(count);
}

bool KeyQueued() {
    return --renderer->checks_left <= 0;
}
Keystroke ReadKey() {
    return Keystroke{' ', 0x39};
}
void EmptyKeyQueue() {}

void Exit(uint8_t code) {
    exit(code);
}

}  // namespace platform

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? atoi(argv[1]) : 3;
    double best = 1e300;
    int64_t samples = 0;
    int64_t checksum = 0;
    for (int run = 0; run < 5; ++run) {
        Renderer run_renderer;
        run_renderer.checks_left = cycles;
        renderer = &run_renderer;
        StartServices();
        const auto start = std::chrono::steady_clock::now();
        RunSiren();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
        samples = run_renderer.samples;
        checksum += run_renderer.checksum;
    }
    const double seconds_of_sound = double(samples) / SpeakerSynth::kSampleRate;
    printf("render_ns_per_sample %.2f\n", best * 1e9 / double(samples));
    printf("render_cpu_seconds_per_second %.6f\n", best / seconds_of_sound);
    printf("render_samples %lld\n", static_cast<long long>(samples));
    return checksum == 42 ? 1 : 0;
}
