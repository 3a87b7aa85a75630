// await-recorded RECORDING SECONDS [LIMIT]: waits, for at most LIMIT seconds
// (10 unless given), until a raw recording (s16le, 48000 Hz, mono) being
// written holds its first SECONDS, as before cutting or judging the end of
// what it heard. Exit status 1, with a line saying how much it holds, if it
// does not by then.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>

#include "recording.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: await-recorded RECORDING SECONDS [LIMIT]\n");
        return 2;
    }
    const double seconds = atof(argv[2]);
    const double limit = argc == 4 ? atof(argv[3]) : 10;
    const double held =
        AwaitRecorded(argv[1], seconds,
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          std::chrono::duration<double>(limit)));
    if (held < seconds) {
        fprintf(stderr, "await-recorded: %s holds %.3f s after %g s, not %.3f s\n", argv[1], held,
                limit, seconds);
        return 1;
    }
    return 0;
}
