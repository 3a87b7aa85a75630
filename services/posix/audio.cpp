#include "audio.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "self_pipe.h"
#include "speaker_synth.h"

namespace audio {
namespace {

constexpr int64_t kSamplesPerMs = SpeakerSynth::kSampleRate / 1000;
// Samples the device takes at each call of its callback: about 21 ms, few
// enough calls a second to cost little.
constexpr int kDeviceBuffer = 1024;
// A pause is over when no more than this is still to play. The next call
// then takes all of it, so the program has one buffer's time, 21 ms, to queue
// more; it queues pauses until more than this is waiting again, so each call
// finds a whole buffer. A tone is heard at most this, the device's buffer and
// the synth's latency after it is asked for: 44 ms.
constexpr int64_t kLatency = kDeviceBuffer;
// Silence at the start of the stream: the first tone is then heard, like
// every later one, at most the 44 ms above after it is asked for.
constexpr int64_t kLeadIn = kLatency;
// What the synth may render ahead of the device: far more than any pause of
// the siren, so queueing one never waits.
constexpr int64_t kRingSize = 1 << 16;

// The sound between the program (the only writer) and the device's callback
// (the only reader). Positions count samples since the device was opened.
struct Stream {
    int16_t ring[kRingSize];
    std::atomic<int64_t> written{0};
    std::atomic<int64_t> played{0};
    // The callback wakes the program through the pipe once played reaches
    // this, and at every call after.
    std::atomic<int64_t> wake_at{INT64_MAX};
    std::atomic<int64_t> calls{0};
    int wake_pipe[2] = {-1, -1};
};

Stream stream;
SpeakerSynth synth;
SDL_AudioDeviceID device = 0;
bool device_running = false;
int64_t unrendered = 0;  // queued samples that did not fit in the ring yet

// Without a device: when the queued pauses are over on the monotonic clock,
// in nanoseconds; negative before the first.
int64_t deadline = -1;
int64_t suspended_at = 0;

int64_t MonotonicNow() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void Callback(void*, Uint8* bytes, int length) {
    int16_t* out = reinterpret_cast<int16_t*>(bytes);
    const int64_t wanted = length / int(sizeof(int16_t));
    const int64_t played = stream.played.load(std::memory_order_relaxed);
    const int64_t available = stream.written.load(std::memory_order_acquire) - played;
    const int64_t taken = std::min(wanted, available);
    for (int64_t k = 0; k < taken; ++k) {
        out[k] = stream.ring[(played + k) % kRingSize];
    }
    // Running dry only happens when the program was held up, or after the
    // end; the stream then goes on where it was, late but whole.
    std::fill(out + taken, out + wanted, int16_t(0));
    stream.played.store(played + taken, std::memory_order_release);
    stream.calls.fetch_add(1, std::memory_order_release);
    if (played + taken >= stream.wake_at.load(std::memory_order_acquire)) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t ignored = write(stream.wake_pipe[1], &byte, 1);
    }
}

bool OpenWakePipe() {
    if (stream.wake_pipe[0] >= 0) {
        return true;
    }
    return self_pipe::Open(stream.wake_pipe);
}

// Each opening starts a new stream from silence, and a new clock.
void StartAfresh() {
    stream.written.store(0);
    stream.played.store(0);
    stream.wake_at.store(INT64_MAX);
    stream.calls.store(0);
    synth = SpeakerSynth();
    device_running = false;
    unrendered = 0;
    deadline = -1;
}

void DrainWakePipe() {
    self_pipe::Empty(stream.wake_pipe[0]);
}

int64_t Queued() {
    return stream.written.load(std::memory_order_relaxed) + unrendered;
}

// Renders as much of the queued sound as the ring has room for.
void Render() {
    const int64_t written = stream.written.load(std::memory_order_relaxed);
    const int64_t room = kRingSize - (written - stream.played.load(std::memory_order_acquire));
    const int64_t count = std::min(unrendered, room);
    for (int64_t done = 0; done < count;) {
        const int64_t slot = (written + done) % kRingSize;
        const int64_t run = std::min(count - done, kRingSize - slot);
        synth.Render(stream.ring + slot, size_t(run));
        done += run;
    }
    unrendered -= count;
    stream.written.store(written + count, std::memory_order_release);
}

// Sleeps until the callback has run or wake_fd is readable (-1: not watched);
// true when it is wake_fd.
bool Sleep(int64_t samples_to_go, int wake_fd) {
    pollfd fds[2] = {{stream.wake_pipe[0], POLLIN, 0}, {wake_fd, POLLIN, 0}};
    // The callback's byte ends the sleep; the timeout is only a safety net,
    // after which the caller looks at the device again.
    const int timeout_ms = int(samples_to_go / kSamplesPerMs) + 100;
    return poll(fds, 2, timeout_ms) > 0 && fds[1].revents != 0;
}

// Waits until the device has played up to position, rendering more of the
// queued sound as it makes room.
Wait WaitForDevice(int64_t position, int wake_fd) {
    for (;;) {
        Render();
        const int64_t refill_at = stream.written.load(std::memory_order_relaxed) - kLatency;
        const int64_t wake_at = unrendered > 0 ? std::min(position, refill_at) : position;
        stream.wake_at.store(wake_at, std::memory_order_release);
        DrainWakePipe();
        const int64_t played = stream.played.load(std::memory_order_acquire);
        if (played >= position) {
            stream.wake_at.store(INT64_MAX, std::memory_order_release);
            return Wait::kDone;
        }
        if (played < wake_at && Sleep(wake_at - played, wake_fd)) {
            stream.wake_at.store(INT64_MAX, std::memory_order_release);
            return Wait::kWoken;
        }
    }
}

// A change of tone belongs after everything queued before it.
void RenderAllQueued() {
    while (unrendered > 0) {
        WaitForDevice(Queued() - kRingSize, -1);
        Render();
    }
}

Wait SleepUntil(int64_t until, int wake_fd) {
    for (;;) {
        const int64_t now = MonotonicNow();
        if (now >= until) {
            return Wait::kDone;
        }
        pollfd fd = {wake_fd, POLLIN, 0};
        const int timeout_ms = int((until - now + 999999) / 1000000);
        if (poll(&fd, 1, timeout_ms) > 0 && fd.revents != 0) {
            return Wait::kWoken;
        }
    }
}

const char* Failure(const char* what) {
    static char reason[256];
    snprintf(reason, sizeof reason, "%s (%s)", what, SDL_GetError());
    return reason;
}

// The sound libraries under SDL write their own complaints to standard
// error; the program says in one line what matters, so they are kept quiet
// while the device is sought.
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

  private:
    int saved_;
};

}  // namespace

const char* Open() {
    StartAfresh();
    if (!OpenWakePipe()) {
        return "no sound: no pipe for the audio clock";
    }
    const QuietStandardError quiet;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        return Failure("no sound: the audio subsystem failed");
    }
    SDL_AudioSpec wanted{};
    wanted.freq = SpeakerSynth::kSampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = kDeviceBuffer;
    wanted.callback = Callback;
    SDL_AudioSpec obtained;
    // SDL converts to whatever the device wants; the stream stays as asked.
    device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        const char* reason = Failure("no sound: no audio device");
        SDL_Quit();
        return reason;
    }
    // The stream begins with silence, so that even the first tone starts out
    // of silence on a device already running.
    std::fill(stream.ring, stream.ring + kLeadIn, int16_t(0));
    stream.written.store(kLeadIn, std::memory_order_release);
    return nullptr;
}

void StartTone(uint16_t divisor) {
    RenderAllQueued();
    synth.Start(divisor);
}

void RetuneTone(uint16_t divisor) {
    RenderAllQueued();
    synth.Retune(divisor);
}

void StopTone() {
    RenderAllQueued();
    synth.Stop();
}

void Queue(uint16_t milliseconds) {
    if (device == 0) {
        if (deadline < 0) {
            deadline = MonotonicNow();
        }
        deadline += int64_t(milliseconds) * 1000000;
        return;
    }
    unrendered += milliseconds * kSamplesPerMs;
    Render();
    if (!device_running) {
        SDL_PauseAudioDevice(device, 0);
        device_running = true;
    }
}

Wait WaitForPlayed(int wake_fd) {
    if (device == 0) {
        return SleepUntil(deadline, wake_fd);
    }
    return WaitForDevice(Queued() - kLatency, wake_fd);
}

void Suspend() {
    if (device == 0) {
        suspended_at = MonotonicNow();
    } else if (device_running) {
        SDL_PauseAudioDevice(device, 1);
    }
}

void Resume() {
    if (device == 0) {
        if (deadline >= 0) {
            deadline += MonotonicNow() - suspended_at;
        }
    } else if (device_running) {
        SDL_PauseAudioDevice(device, 0);
    }
}

void Close() {
    if (device != 0 && device_running) {
        WaitForDevice(Queued(), -1);
        // The callback that took the last samples has handed them on once the
        // device asks for more.
        const int64_t calls = stream.calls.load(std::memory_order_acquire);
        stream.wake_at.store(0, std::memory_order_release);
        for (int tries = 0; stream.calls.load(std::memory_order_acquire) <= calls && tries < 10;
             ++tries) {
            DrainWakePipe();
            Sleep(kDeviceBuffer, -1);
        }
    }
    Abandon();
}

void Abandon() {
    if (device == 0) {
        return;
    }
    SDL_CloseAudioDevice(device);
    device = 0;
    SDL_Quit();
}

}  // namespace audio
