/*
 * Turns sample counts and file sizes into seconds at kRecordingRate, and polls a growing file
 * until it holds enough of them.
 */
#include "recording.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double LastSound(const std::vector<int16_t>& samples) {
    const auto last =
        std::find_if(samples.rbegin(), samples.rend(), [](int16_t s) { return s != 0; });
    // The distance from rend() counts the samples up to and including the last nonzero one.
    return double(samples.rend() - last) / kRecordingRate;
}

double InRecording(const FirstTone& first, Clock::time_point instant) {
    return std::chrono::duration<double>(instant - first.began).count();
}

double AwaitRecorded(const fs::path& recording, double seconds, Clock::duration limit) {
    const auto give_up = Clock::now() + limit;
    for (;;) {
        std::error_code error;
        const auto bytes = fs::file_size(recording, error);
        // A size that cannot be read, as before the file exists, counts as 0 s and the wait goes
        // on.
        const double held = error ? 0 : double(bytes / 2) / kRecordingRate;
        if (held >= seconds || Clock::now() >= give_up) {
            return held;
        }
        std::this_thread::sleep_for(5ms);
    }
}
