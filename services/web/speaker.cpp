// The PC speaker for the page's audio worklet: the same synthesis as the
// terminal program's, rendered a block at a time into a buffer the worklet
// reads from this module's memory.
#include "speaker_synth.h"

namespace {

// A block is the most the worklet asks for at once: one render quantum.
constexpr size_t kBlock = 128;

SpeakerSynth synth;
int16_t block[kBlock];

}  // namespace

extern "C" {

// A fresh speaker, silent, its clock at zero: for each run.
[[clang::export_name("reset")]] void Reset() {
    synth = SpeakerSynth();
}

[[clang::export_name("start")]] void Start(uint16_t divisor) {
    synth.Start(divisor);
}

[[clang::export_name("retune")]] void Retune(uint16_t divisor) {
    synth.Retune(divisor);
}

[[clang::export_name("stop")]] void Stop() {
    synth.Stop();
}

// Renders count samples, at most a block, and returns where they are.
[[clang::export_name("render")]] const int16_t* Render(size_t count) {
    synth.Render(block, count < kBlock ? count : kBlock);
    return block;
}
}
