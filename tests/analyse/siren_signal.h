// Captures of a PC speaker made in the test: a square wave from the timer's
// rules, drawn at exact edge times, for the analyser to take apart.
#pragma once

#include <string>
#include <vector>

namespace siren_signal {

// A tone held for a time (the next tone's count takes effect at the next
// edge), or silence when the divisor is 0.
struct Segment {
    int divisor;
    double ms;
};

// The siren's schedule for whole cycles, each ending with its gap.
constexpr double kGapMs = 25;
std::vector<Segment> Siren(int cycles);
int Divisor(int hz);

enum class Edges {
    kSmooth,         // a step with a smooth (Gaussian) slope, as from a low-pass filter
    kPartialSample,  // the sample an edge falls in holds the average, as an emulator draws it
};

constexpr int kSampleRate = 48000;

struct Drawing {
    int sample_rate = kSampleRate;
    Edges edges = Edges::kSmooth;
    double amplitude = 0.25;  // of full scale
    double offset = 0;        // the middle of the wave
    double idle = 0;          // the level in silence
    double fade_ms = 0;       // raised-cosine fades, centred on each start and stop
    // Starts and stops drawn as raised-cosine ramps of this length between
    // the silence and the wave, centred on their instants, instead of as
    // jumps.
    double ramp_ms = 0;
    // As DOSBox 0.74's timer: a count loaded after a high half-cycle makes
    // the low one last the new count less half the old one.
    bool dosbox_timer = false;
    // As QEMU 7.2's speaker: every new count starts the wave afresh with a
    // high half-cycle at once, instead of at the next edge.
    bool restart_at_retune = false;
    double lead_s = 0.25;  // silence before the first segment
    double tail_s = 0.25;  // and after the last
};

std::vector<double> Draw(const std::vector<Segment>& segments, const Drawing& drawing);

// A speaker like QEMU 7.2's: 32 kHz, the wave started afresh at every
// retune, silence at the middle level, the capture starting with the first
// tone.
Drawing QemuLike();

// The schedule as QEMU's speaker is heard to play it: each gap 40 ms late and
// 15 ms long, the rise after it catching up.
constexpr double kQemuLateGapMs = 40;
constexpr double kQemuHeardGapMs = 15;
std::vector<Segment> HeardLikeQemu(std::vector<Segment> segments);

// Signed 16-bit little-endian, mono.
std::string Raw(const std::vector<double>& samples);
// A 16-bit PCM WAV, the samples in the first channel and inverted in any
// others.
std::string Wav(const std::vector<double>& samples, int channels, int sample_rate = kSampleRate);

}  // namespace siren_signal
