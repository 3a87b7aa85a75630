// render [CYCLES]: the speaker synth's cost, rendering the siren's sound as
// the terminal program does (the rise-in, then CYCLES wail cycles, 3 unless
// given), in nanoseconds of one core per sample, printed with the share of
// real time it takes. The best of five runs, as a busy machine only adds.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "rules.h"
#include "speaker_synth.h"

namespace {

constexpr int kSamplesPerMs = SpeakerSynth::kSampleRate / 1000;

struct Renderer {
    SpeakerSynth synth;
    std::vector<int16_t> buffer = std::vector<int16_t>(25 * kSamplesPerMs);
    int64_t samples = 0;
    int64_t checksum = 0;  // keeps the work from being optimised away

    void Pause(int milliseconds) {
        const size_t count = size_t(milliseconds * kSamplesPerMs);
        synth.Render(buffer.data(), count);
        checksum += buffer[count / 2];
        samples += int64_t(count);
    }
    void Tone(int hertz, int milliseconds, bool sounding) {
        const uint16_t divisor = rules::TimerDivisor(int16_t(hertz));
        sounding ? synth.Retune(divisor) : synth.Start(divisor);
        Pause(milliseconds);
    }
};

void Siren(Renderer& renderer, int cycles) {
    int hertz = 30;
    bool sounding = false;
    for (; hertz <= 419; ++hertz, sounding = true) {
        renderer.Tone(hertz, 20, sounding);
    }
    for (int cycle = 0; cycle < cycles; ++cycle) {
        for (; hertz <= 629; ++hertz, sounding = true) {
            renderer.Tone(hertz, 20, sounding);
        }
        for (; hertz >= 419; --hertz) {
            renderer.Tone(hertz, 17, sounding);
        }
        renderer.synth.Stop();
        sounding = false;
        renderer.Pause(25);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? atoi(argv[1]) : 3;
    double best = 1e300;
    int64_t samples = 0;
    int64_t checksum = 0;
    for (int run = 0; run < 5; ++run) {
        Renderer renderer;
        const auto start = std::chrono::steady_clock::now();
        Siren(renderer, cycles);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
        samples = renderer.samples;
        checksum += renderer.checksum;
    }
    const double seconds_of_sound = double(samples) / SpeakerSynth::kSampleRate;
    printf("render_ns_per_sample %.2f\n", best * 1e9 / double(samples));
    printf("render_cpu_seconds_per_second %.6f\n", best / seconds_of_sound);
    printf("render_samples %lld\n", static_cast<long long>(samples));
    return checksum == 42 ? 1 : 0;
}
