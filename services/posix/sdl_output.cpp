// SDL's audio device: for machines with no sound server, and for SDL's disk
// driver. Its clock is what its callback has taken.
//
// SDL, and the many libraries it brings, is loaded only when it is used: a
// run through the sound server neither spends the time to load it nor keeps
// it in memory.
#include <SDL.h>
#include <dlfcn.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <type_traits>

#include "audio_output.h"
#include "self_pipe.h"

namespace audio {
namespace {

// The samples asked of each call of the callback. The program looks at the
// world when a call has taken the sound up to its lead (one and a half
// calls) before the end of what it rendered: within one call of that, so a
// call's length is the precision of the key check against its gap, and
// 2048 (43 ms) keeps it within 25 ms of the gap while the device wakes
// about 23 times a second.
constexpr int kCallSamples = 2048;
// The device starts once this much is rendered, or when the program first
// waits: its first call then finds the sound it takes.
constexpr int64_t kStartAhead = 4 * kCallSamples;
// SDL's drivers wait on their device or server with no deadline of their
// own; closing is given this long, and is left to finish on its own after.
constexpr std::chrono::milliseconds kCloseTime{500};

// The functions of SDL the output calls.
struct Sdl {
    decltype(&SDL_SetHint) SetHint;
    decltype(&SDL_Init) Init;
    decltype(&SDL_Quit) Quit;
    decltype(&SDL_GetError) GetError;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
};

#ifdef __APPLE__
constexpr const char* kSdlLibrary = "libSDL2-2.0.0.dylib";
#else
constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";
#endif

// Loads SDL once; null if it cannot be had.
const Sdl* LoadSdl() {
    static Sdl sdl;
    static void* library = nullptr;
    if (library != nullptr) {
        return &sdl;
    }
    void* opened = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (opened == nullptr) {
        return nullptr;
    }
    const auto find = [opened](auto& function, const char* name) {
        function =
            reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(opened, name));
        return function != nullptr;
    };
    if (!find(sdl.SetHint, "SDL_SetHint") || !find(sdl.Init, "SDL_Init") ||
        !find(sdl.Quit, "SDL_Quit") || !find(sdl.GetError, "SDL_GetError") ||
        !find(sdl.OpenAudioDevice, "SDL_OpenAudioDevice") ||
        !find(sdl.CloseAudioDevice, "SDL_CloseAudioDevice") ||
        !find(sdl.PauseAudioDevice, "SDL_PauseAudioDevice")) {
        dlclose(opened);
        return nullptr;
    }
    library = opened;
    return &sdl;
}

class SdlOutput : public Output {
  public:
    SdlOutput(const Sdl& sdl, Timeline& timeline, const int pipe[2])
        : sdl_(sdl), timeline_(timeline), pipe_{pipe[0], pipe[1]}, taken_{timeline.start} {}

    // The device opened with this output as its callback's: paused, so not
    // calling it yet.
    void Attach(SDL_AudioDeviceID device, int call_samples) {
        device_ = device;
        call_samples_ = call_samples;
    }

    static void Callback(void* self, Uint8* bytes, int length) {
        static_cast<SdlOutput*>(self)->Take(reinterpret_cast<int16_t*>(bytes),
                                            length / int(sizeof(int16_t)));
    }

    void Rendered(int64_t) override {
        if (timeline_.written.load(std::memory_order_relaxed) - timeline_.start >= kStartAhead) {
            Run();
        }
    }

    int64_t Heard() override { return taken_.load(std::memory_order_acquire); }

    Slept SleepUntilHeard(int64_t position, int wake_fd, int64_t give_up_at) override {
        Run();
        const Slept slept = SleepFor(position, wake_fd, give_up_at);
        wake_at_.store(INT64_MAX, std::memory_order_release);
        return slept;
    }

    int64_t Lead() const override { return call_samples_ * 3 / 2; }

    void Suspend() override {
        if (running_) {
            sdl_.PauseAudioDevice(device_, 1);
        }
    }
    void Resume() override {
        if (running_) {
            sdl_.PauseAudioDevice(device_, 0);
        }
    }

    // Paused, the device no longer calls back (a call under way holds the
    // lock pausing takes), so the output may go even when closing is stuck.
    void Drop() override {
        sdl_.PauseAudioDevice(device_, 1);
        auto closed = std::make_shared<std::promise<void>>();
        std::future<void> done = closed->get_future();
        std::thread([sdl = &sdl_, device = device_, closed] {
            sdl->CloseAudioDevice(device);
            sdl->Quit();
            closed->set_value();
        }).detach();
        done.wait_for(kCloseTime);
    }

  private:
    Slept SleepFor(int64_t position, int wake_fd, int64_t give_up_at) {
        for (;;) {
            wake_at_.store(position, std::memory_order_release);
            self_pipe::Empty(pipe_[0]);
            if (Heard() >= position) {
                return Slept::kHeard;
            }
            const int64_t now = MonotonicNanoseconds();
            if (now >= give_up_at) {
                return Slept::kTimedOut;
            }
            // The callback's byte ends the sleep; the timeout is only a safety
            // net, after which the device is looked at again.
            const int64_t timeout_ms = std::min((position - Heard()) / kSamplesPerMs + 100,
                                                (give_up_at - now) / 1000000 + 1);
            if (SleepOn(pipe_[0], wake_fd, timeout_ms) == Woke::kCaller) {
                return Slept::kWoken;
            }
        }
    }

    void Run() {
        if (!running_) {
            sdl_.PauseAudioDevice(device_, 0);
            running_ = true;
        }
    }

    void Take(int16_t* out, int count) {
        const int64_t taken = taken_.load(std::memory_order_relaxed);
        timeline_.Copy(taken, out, count);
        taken_.store(taken + count, std::memory_order_release);
        if (taken + count >= wake_at_.load(std::memory_order_acquire)) {
            self_pipe::Wake(pipe_[1]);
        }
    }

    const Sdl& sdl_;
    Timeline& timeline_;
    SDL_AudioDeviceID device_ = 0;
    int call_samples_ = kCallSamples;
    int pipe_[2];
    bool running_ = false;
    std::atomic<int64_t> taken_;
    // The callback wakes the program through the pipe once taken reaches
    // this, and at every call after.
    std::atomic<int64_t> wake_at_{INT64_MAX};
};

const char* Failure(const Sdl& sdl, const char* what) {
    static char reason[256];
    snprintf(reason, sizeof reason, "%s (%s)", what, sdl.GetError());
    return reason;
}

}  // namespace

Output* OpenSdl(Timeline& timeline, const int pipe[2], const char** reason) {
    const Sdl* sdl = LoadSdl();
    if (sdl == nullptr) {
        static char failure[256];
        snprintf(failure, sizeof failure, "no sound: no SDL library (%s)", dlerror());
        *reason = failure;
        return nullptr;
    }
    const QuietStandardError quiet;
    sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (sdl->Init(SDL_INIT_AUDIO) != 0) {
        *reason = Failure(*sdl, "no sound: the audio subsystem failed");
        return nullptr;
    }
    SdlOutput* output = new SdlOutput(*sdl, timeline, pipe);
    SDL_AudioSpec wanted{};
    wanted.freq = SpeakerSynth::kSampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = kCallSamples;
    wanted.callback = SdlOutput::Callback;
    wanted.userdata = output;
    SDL_AudioSpec obtained;
    // SDL converts to whatever the device wants; the stream stays as asked,
    // but the size of a call is what the device grants.
    const SDL_AudioDeviceID device =
        sdl->OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device == 0) {
        *reason = Failure(*sdl, "no sound: no audio device");
        sdl->Quit();
        delete output;
        return nullptr;
    }
    output->Attach(device, obtained.samples);
    return output;
}

}  // namespace audio
