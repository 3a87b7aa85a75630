// A sound capture as the analyser reads it: one channel of samples, scaled so
// that full scale is 1.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace analyse {

struct Capture {
    int sample_rate = 0;
    std::vector<double> samples;
};

// A RIFF WAVE file of 16-bit PCM, mono or more channels (the first is
// kept), any rate. Empty when the bytes are not such a file.
std::optional<Capture> ParseWav(const std::string& bytes);

// Headerless signed 16-bit little-endian mono at 48000 samples a second, as
// SDL's disk audio driver writes it.
Capture ParseRaw(const std::string& bytes);

}  // namespace analyse
