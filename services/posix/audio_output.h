// The outputs the speaker's sound can be played on, behind the audio clock:
// the sound server (libpulse), SDL's audio device, and none at all.
//
// The sound is one timeline of samples, counted from the opening of the
// output. The program renders into it ahead of what is heard; an output takes
// it at its own pace and says how far it has been heard, which is the clock of
// every wait. Where the program has rendered nothing yet, the timeline is
// silence, and what is rendered later for a place already played is lost
// rather than played late: what is heard keeps to the timeline.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>

#include "speaker_synth.h"

namespace audio {

constexpr int64_t kSampleRate = SpeakerSynth::kSampleRate;
constexpr int64_t kSamplesPerMs = kSampleRate / 1000;
constexpr int64_t kNanosecondsPerSecond = 1000000000;
constexpr int64_t kMicrosecondsPerSecond = 1000000;

// How far ahead of what is heard the sound may be rendered: a whole wail
// cycle (7869 ms), so that the program waits once a cycle, at its gap.
constexpr int64_t kAheadSamples = 8000 * kSamplesPerMs;
// Once that far ahead (in the rise-in, which is longer), rendering waits for
// room for this much more, so that it wakes only twice; what is left ahead
// must still be more than an output holds (asserted by each output).
constexpr int64_t kRefillSamples = 4000 * kSamplesPerMs;
static_assert(kRefillSamples < kAheadSamples);

// The samples a duration in units_per_second holds, and the shortest
// duration that holds a number of samples: split into whole seconds and the
// rest, so that no product overflows for any run shorter than centuries
// (nanoseconds times the rate would after 53 hours). For durations of 0 on.
constexpr int64_t SamplesIn(int64_t duration, int64_t units_per_second) {
    return duration / units_per_second * kSampleRate +
           duration % units_per_second * kSampleRate / units_per_second;
}
constexpr int64_t DurationOf(int64_t samples, int64_t units_per_second) {
    return samples / kSampleRate * units_per_second +
           (samples % kSampleRate * units_per_second + kSampleRate - 1) / kSampleRate;
}

struct Timeline {
    // Room for what is rendered ahead of what is heard, and then for what an
    // output may still have to send again (asserted by each output).
    static constexpr int64_t kRingSize = 1 << 19;
    static_assert(kAheadSamples < kRingSize);

    int16_t ring[kRingSize];
    // The position of the first sample: 0 for the program; a test starts far
    // on to try the positions of a long run without playing it for hours.
    int64_t start = 0;
    // Written by the program only: the end of what is rendered.
    std::atomic<int64_t> written{0};

    // Copies count samples from position from, silence beyond what is
    // rendered.
    void Copy(int64_t from, int16_t* out, int64_t count) const;
};

// kChanged: the output was lost or came back, and says so in TakeNews();
// kReady: the descriptor waited on is ready.
enum class Slept { kHeard, kReady, kWoken, kChanged, kTimedOut };

// A deadline that never comes.
constexpr int64_t kNever = INT64_MAX;

class Output {
  public:
    virtual ~Output() = default;

    // More of the timeline is rendered, from position from on.
    virtual void Rendered(int64_t from) = 0;
    // The position heard now.
    virtual int64_t Heard() = 0;
    // Sleeps until position is heard, wake_fd is readable (-1: not watched,
    // its byte left for the caller), the output has news or the monotonic
    // clock reaches give_up_at (nanoseconds).
    virtual Slept SleepUntilHeard(int64_t position, int wake_fd, int64_t give_up_at) = 0;
    // Sleeps until fd is ready for events (POLLIN, POLLOUT), or wake_fd is
    // readable (kWoken), while the output plays on. An output that plays
    // with no help from the program just waits.
    virtual Slept SleepUntilReady(int fd, short events, int wake_fd);
    // How long before a position is heard the output must have it: a wait
    // for the end of what is rendered ends this much early, so that what the
    // program renders next reaches the output in time.
    virtual int64_t Lead() const = 0;

    // Stopped, the output falls silent and its clock stands still; resumed,
    // both go on where they were.
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
    // Closes at once, dropping what is still to play.
    virtual void Drop() = 0;

    // What changed, once, after a sleep ended in kChanged: a line for the
    // user. An output that goes on by itself after a loss says so here.
    virtual const char* TakeNews() { return nullptr; }
};

// The sound libraries write their own complaints to standard error; the
// program says in one line what matters, so they are kept quiet while an
// output is sought.
class QuietStandardError {
  public:
    QuietStandardError() : saved_(dup(STDERR_FILENO)) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDERR_FILENO);
            close(null);
        }
    }
    ~QuietStandardError() {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

  private:
    int saved_;
};

inline int64_t MonotonicNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// What ended a sleep on an output's own descriptor and the caller's. No
// sleep is longer than a few seconds: a clock read wrong must not make one
// endless.
enum class Woke { kTimeout, kOwn, kCaller };
inline Woke SleepOn(int own_fd, int caller_fd, int64_t timeout_ms) {
    constexpr int64_t kLongestMs = 10000;
    pollfd fds[2] = {{own_fd, POLLIN, 0}, {caller_fd, POLLIN, 0}};
    if (poll(fds, 2, int(std::clamp<int64_t>(timeout_ms, 0, kLongestMs))) <= 0) {
        return Woke::kTimeout;
    }
    return fds[1].revents != 0 ? Woke::kCaller : Woke::kOwn;
}

// While an output waits for its device or server to answer, a byte on
// wake_fd (a signal) is dealt with at once by calling on_wake; -1 and null:
// nothing is watched.
struct Interruptions {
    int wake_fd;
    void (*on_wake)();
};

// OpenPulse never fails: a server it cannot reach at once it sets reason
// for, and says in server_found whether a server was there (and failed):
// then no other way to the same server is worth trying. Not connected, its
// output runs silent on the monotonic clock, and tries the server again.
Output* OpenPulse(Timeline& timeline, Interruptions interruptions, const char** reason,
                  bool* server_found);
// Returns nullptr and sets reason when the output cannot be had. The output
// wakes the program through the pipe's write end and sleeps on its read
// end; the caller keeps the pipe open until the output is dropped.
Output* OpenSdl(Timeline& timeline, const int pipe[2], const char** reason);
// Never fails: the monotonic clock, starting at the given position once the
// first sound is rendered.
Output* OpenSilent(int64_t position);

}  // namespace audio
