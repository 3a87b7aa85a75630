// A pipe a signal handler or the audio callback writes a byte to, to wake the
// program from its wait. Neither end ever blocks: a full pipe already wakes
// it, and emptying stops at the last byte. No program started later inherits
// it.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace self_pipe {

inline bool Open(int ends[2]) {
    if (pipe(ends) != 0) {
        return false;
    }
    for (int i = 0; i < 2; ++i) {
        fcntl(ends[i], F_SETFL, fcntl(ends[i], F_GETFL) | O_NONBLOCK);
        fcntl(ends[i], F_SETFD, FD_CLOEXEC);
    }
    return true;
}

// Async-signal-safe, and leaves errno as it was for the code a signal
// handler interrupted. A full pipe already wakes the program; the byte is
// not needed then.
inline void Wake(int write_end) {
    const int saved_errno = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = write(write_end, &byte, 1);
    errno = saved_errno;
}

inline void Empty(int read_end) {
    char bytes[64];
    while (read(read_end, bytes, sizeof bytes) > 0) {
    }
}

}  // namespace self_pipe
