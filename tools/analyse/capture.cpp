/*
 * Turns the bytes of a sound file into samples from -1 to just under 1. One reader walks the
 * chunks of a RIFF file in order, keeps the format it meets and returns at the first data chunk
 * after it; the other takes the bytes as bare samples. Both decode through the same little-endian
 * helpers, whose callers must first make sure that the bytes are there.
 */
#include "capture.h"

#include <stdint.h>

namespace analyse {
namespace {

constexpr int kRawSampleRate = 48000;
constexpr double kFullScale = 32768;

uint32_t Little(const std::string& bytes, size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        // Starts at the last byte, so 34 12 gives 0x12, then 0x1234. The cast stops a byte of 0x80
        // or more from spreading its sign over the higher bits.
        value = value << 8 | uint8_t(bytes[at + i]);
    }
    return value;
}

double SampleAt(const std::string& bytes, size_t at) {
    // The cast brings back the sign: FF FF reads as 65535, becomes -1 and gives -1/32768.
    return int16_t(Little(bytes, at, 2)) / kFullScale;
}

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

struct Format {
    int channels = 0;
    int sample_rate = 0;
    int bits = 0;
};

std::optional<Format> ReadFormat(const std::string& bytes, size_t at, size_t size) {
    if (size < 16) {
        return std::nullopt;
    }
    const uint16_t tag = Little(bytes, at, 2);
    Format format{int(Little(bytes, at + 2, 2)), int(Little(bytes, at + 4, 4)),
                  int(Little(bytes, at + 14, 2))};
    // An extensible header names its real format in the first two bytes of
    // its sub-format GUID.
    const bool pcm = tag == kFormatPcm || (tag == kFormatExtensible && size >= 26 &&
                                           Little(bytes, at + 24, 2) == kFormatPcm);
    if (!pcm || format.bits != 16 || format.channels < 1 || format.sample_rate <= 0) {
        return std::nullopt;
    }
    return format;
}

}  // namespace

std::optional<Capture> ParseWav(const std::string& bytes) {
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        return std::nullopt;
    }
    std::optional<Format> format;
    // A whole chunk header must remain, which also keeps the subtraction that limits size from
    // wrapping below zero.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        // A capture cut off while being written claims more data than it has.
        const size_t size = std::min<size_t>(Little(bytes, at + 4, 4), bytes.size() - at - 8);
        const size_t body = at + 8;
        if (id == "fmt ") {
            format = ReadFormat(bytes, body, size);
            if (!format) {
                return std::nullopt;
            }
        } else if (id == "data" && format) {
            Capture capture{format->sample_rate, {}};
            const size_t frame = 2 * size_t(format->channels);
            capture.samples.reserve(size / frame);
            // Steps by whole frames but reads just the first channel. In stereo a frame is 4
            // bytes, so 10 bytes give 2 samples and the last 2 bytes are dropped.
            for (size_t sample = body; sample + frame <= body + size; sample += frame) {
                capture.samples.push_back(SampleAt(bytes, sample));
            }
            return capture;
        }
        // Chunks start at even offsets: a body of 5 bytes is followed by one of padding.
        at = body + size + size % 2;
    }
    return std::nullopt;
}

Capture ParseRaw(const std::string& bytes) {
    Capture capture{kRawSampleRate, {}};
    capture.samples.reserve(bytes.size() / 2);
    for (size_t at = 0; at + 2 <= bytes.size(); at += 2) {
        capture.samples.push_back(SampleAt(bytes, at));
    }
    return capture;
}

}  // namespace analyse
