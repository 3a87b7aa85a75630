// What the tests and benches read from a test's sound server's recording of
// its null sink, and the wait until it holds what they judge.
#pragma once

#include <stdint.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "sound_server.h"

// The end of the last sample that is not silence, in seconds from the
// recording's start; 0 in a silent recording.
double LastSound(const std::vector<int16_t>& samples);

// Where an instant on the monotonic clock falls in the recording whose first
// tone is `first`, in seconds from its start: its own time, which is the
// sink's, however late the recorder writes what the sink played.
double InRecording(const FirstTone& first, std::chrono::steady_clock::time_point instant);

// Waits, for at most limit, until the recording holds its first `seconds`;
// the seconds it holds by then. A recorder writes what the sink played some
// time after it played it (PipeWire's recorder of a sink's monitor by an
// amount it does not report), so a test that judges the end of what was
// heard waits for it to reach the recording before stopping the recorder.
double AwaitRecorded(const std::filesystem::path& recording, double seconds,
                     std::chrono::steady_clock::duration limit);
