// first-tone RECORDING [SECONDS]: watches a raw recording (s16le, 48000 Hz,
// mono) while it is being written, for at most SECONDS (10 unless given),
// and prints when its first sound came: the time from the start of the
// recording, the instant it was heard and the instant the recording's first
// sample was, on the monotonic clock (CLOCK_MONOTONIC), in seconds. Exit
// status 1 if no sound came.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>

#include "sound_server.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: first-tone RECORDING [SECONDS]\n");
        return 2;
    }
    const double limit = argc == 3 ? atof(argv[2]) : 10;
    const auto first =
        WaitForFirstTone(argv[1], std::chrono::milliseconds(static_cast<long long>(limit * 1000)));
    if (!first) {
        fprintf(stderr, "first-tone: no sound in %s within %g s\n", argv[1], limit);
        return 1;
    }
    const std::chrono::duration<double> heard = first->heard.time_since_epoch();
    const std::chrono::duration<double> began = first->began.time_since_epoch();
    printf(
        "first_tone_in_recording_s %.6f\nfirst_tone_heard_monotonic_s %.6f\n"
        "recording_began_monotonic_s %.6f\n",
        first->seconds, heard.count(), began.count());
    return 0;
}
