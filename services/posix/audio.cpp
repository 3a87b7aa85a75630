#include "audio.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <utility>

#include "audio_output.h"
#include "self_pipe.h"
#include "speaker_synth.h"

namespace audio {
namespace {

// Silence at the start of the timeline, so that the first tone, like every
// later one, starts out of silence.
constexpr int64_t kLeadIn = 5 * kSamplesPerMs;

// What is heard this far past the end of what is rendered shows that the
// program was held (stopped, or starved) while the output played on.
constexpr int64_t kHeldSamples = 100 * kSamplesPerMs;

// Playing out what is left at the end waits no longer than this.
constexpr int64_t kCloseNanoseconds = 500 * 1000000;

Timeline timeline;
SpeakerSynth synth;
// The pipe the outputs wake the program through: opened with the first one
// tried, it serves each after it, and is closed with the last.
int output_pipe[2] = {-1, -1};
Output* output = nullptr;
int64_t queued = 0;  // samples asked for and not rendered yet
// How much more may be rendered before the clock is read again: what was
// heard can only have grown since.
int64_t room = 0;
// What the user is to be told of the output, once: lost, or back.
const char* news = nullptr;

void Render(int64_t count) {
    const int64_t written = timeline.written.load(std::memory_order_relaxed);
    for (int64_t done = 0; done < count;) {
        const int64_t slot = (written + done) % Timeline::kRingSize;
        const int64_t run = std::min(count - done, Timeline::kRingSize - slot);
        synth.Render(timeline.ring + slot, size_t(run));
        done += run;
    }
    timeline.written.store(written + count, std::memory_order_release);
    output->Rendered(written);
}

// What a sleep of the output's ended in, for the caller: news of the output
// (lost, or back) ends it as a signal does, so that the user is told at once.
Wait Ended(Slept slept) {
    switch (slept) {
        case Slept::kWoken:
            return Wait::kWoken;
        case Slept::kChanged:
            news = output->TakeNews();
            return Wait::kWoken;
        case Slept::kHeard:
        case Slept::kReady:
        case Slept::kTimedOut:
            break;
    }
    return Wait::kDone;
}

// Sleeps until position is heard, or until give_up_at.
Wait SleepUntilHeard(int64_t position, int wake_fd, int64_t give_up_at = kNever) {
    return Ended(output->SleepUntilHeard(position, wake_fd, give_up_at));
}

int64_t Written() {
    return timeline.written.load(std::memory_order_relaxed);
}

// Once the program was held past the end of what it rendered, the output
// has played silence meanwhile: the sound goes on from where it is heard, a
// lead ahead, rather than be rendered into the past and lost.
void GoOnFromHeard() {
    const int64_t written = Written();
    const int64_t heard = output->Heard();
    if (heard - written < kHeldSamples) {
        return;
    }
    const int64_t from = heard + output->Lead();
    for (int64_t k = 0; k < std::min(from - written, Timeline::kRingSize); ++k) {
        timeline.ring[(written + k) % Timeline::kRingSize] = 0;
    }
    timeline.written.store(from, std::memory_order_release);
    room = 0;
}

}  // namespace

Slept Output::SleepUntilReady(int fd, short events, int wake_fd) {
    constexpr int kLongestMs = 10000;
    pollfd fds[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
    for (;;) {
        const int ready = poll(fds, 2, kLongestMs);
        if (ready > 0) {
            return fds[1].revents != 0 ? Slept::kWoken : Slept::kReady;
        }
        if (ready < 0 && errno != EINTR) {
            return Slept::kReady;
        }
    }
}

void Timeline::Copy(int64_t from, int16_t* out, int64_t count) const {
    const int64_t rendered =
        std::clamp(written.load(std::memory_order_acquire) - from, int64_t(0), count);
    for (int64_t done = 0; done < rendered;) {
        const int64_t slot = (from + done) % kRingSize;
        const int64_t run = std::min(rendered - done, kRingSize - slot);
        std::copy_n(ring + slot, run, out + done);
        done += run;
    }
    std::fill(out + rendered, out + count, int16_t(0));
}

const char* Open(int wake_fd, void (*on_wake)(), int64_t first) {
    // Each opening starts a new timeline from silence.
    timeline.start = first;
    for (int64_t k = 0; k < kLeadIn; ++k) {
        timeline.ring[(first + k) % Timeline::kRingSize] = 0;
    }
    timeline.written.store(first + kLeadIn);
    synth = SpeakerSynth();
    queued = 0;
    room = 0;
    news = nullptr;
    if (!self_pipe::Open(output_pipe)) {
        output = OpenSilent(first);
        return "no sound: no pipe for the audio clock";
    }
    const char* reason = nullptr;
    bool server_found = false;
    if (getenv("SDL_AUDIODRIVER") != nullptr) {
        output = OpenSdl(timeline, output_pipe, &reason);
        if (output == nullptr) {
            output = OpenSilent(first);
        }
        return reason;
    }
    output = OpenPulse(timeline, {wake_fd, on_wake}, &reason, &server_found);
    // A server that is there but failed is not tried again through SDL,
    // whose PulseAudio driver and ALSA's pulse plugin would each wait on it
    // longer than libpulse did. Without SDL's device either, the sound
    // server's output runs silent and tries the server again.
    if (reason != nullptr && !server_found) {
        const char* pulse_reason = reason;
        if (Output* sdl = OpenSdl(timeline, output_pipe, &reason); sdl != nullptr) {
            output->Drop();
            delete output;
            output = sdl;
            return nullptr;
        }
        reason = pulse_reason;
    }
    return reason;
}

void StartTone(uint16_t divisor) {
    synth.Start(divisor);
}

void RetuneTone(uint16_t divisor) {
    synth.Retune(divisor);
}

void StopTone() {
    synth.Stop();
}

void Queue(uint16_t milliseconds) {
    queued += milliseconds * kSamplesPerMs;
}

Wait RenderQueued(int wake_fd) {
    while (queued > 0) {
        if (room <= 0) {
            room = output->Heard() + kAheadSamples - Written();
        }
        if (room > 0) {
            const int64_t count = std::min(queued, room);
            Render(count);
            queued -= count;
            room -= count;
            continue;
        }
        const int64_t until = Written() + kRefillSamples - kAheadSamples;
        if (SleepUntilHeard(until, wake_fd) == Wait::kWoken) {
            return Wait::kWoken;
        }
    }
    return Wait::kDone;
}

Wait WaitForHeard(int wake_fd) {
    const Wait wait = SleepUntilHeard(Written() - output->Lead(), wake_fd);
    if (wait == Wait::kDone) {
        GoOnFromHeard();
    }
    return wait;
}

Wait AwaitReady(int fd, short events, int wake_fd) {
    if (output == nullptr) {
        pollfd watched[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
        return poll(watched, 2, -1) > 0 && watched[1].revents != 0 ? Wait::kWoken : Wait::kDone;
    }
    return Ended(output->SleepUntilReady(fd, events, wake_fd));
}

const char* TakeNews() {
    return std::exchange(news, nullptr);
}

void Suspend() {
    if (output != nullptr) {
        output->Suspend();
    }
}

void Resume() {
    if (output != nullptr) {
        output->Resume();
    }
}

void Close() {
    if (output == nullptr) {
        return;
    }
    SleepUntilHeard(Written(), -1, MonotonicNanoseconds() + kCloseNanoseconds);
    Abandon();
}

void Abandon() {
    if (output == nullptr) {
        return;
    }
    output->Drop();
    delete output;
    output = nullptr;
    for (int& end : output_pipe) {
        if (end >= 0) {
            close(end);
            end = -1;
        }
    }
}

}  // namespace audio
