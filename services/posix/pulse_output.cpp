// The desktop's sound server, through libpulse (PulseAudio, or PipeWire's
// PulseAudio server): one playback stream with a deep buffer in the server,
// refilled in large pieces when the server asks, and the server's own
// timing, interpolated between updates that are asked for only when the
// program is about to wait, as its clock.
//
// What is sent stays in the server, which plays it with no help from the
// program; a wait for the end of what is rendered must not let the server
// run dry, so while the program waits the server is sent silence beyond the
// end, which the next sound then replaces in place.
#include <pulse/pulseaudio.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>

#include "audio_output.h"
#include "self_pipe.h"

namespace audio {
namespace {

// The server's buffer: two seconds, which it asks to have topped up once it
// has played one, so the program's side wakes about once a second.
constexpr int64_t kBufferSamples = 2000 * kSamplesPerMs;
constexpr int64_t kRequestSamples = 1000 * kSamplesPerMs;
// After sound replaced silence the server is refilled in pieces of this.
constexpr int64_t kPieceSamples = 100 * kSamplesPerMs;
// The stream starts playing as soon as it has any sound.
constexpr int64_t kStartSamples = kSamplesPerMs;
// How far ahead of what is heard the server has already taken the sound
// for its sink, and a margin for the program to wake and render: the next
// sound must replace the silence before then. It puts the key check 35 ms
// before its 25 ms gap is heard.
constexpr int64_t kLeadSamples = 60 * kSamplesPerMs;
// How long before the end of a wait the server is asked where it is.
constexpr int64_t kApproachSamples = 200 * kSamplesPerMs;
// How long an answer of the server may take before it counts as gone.
constexpr int kAnswerMs = 2000;

constexpr uint32_t Bytes(int64_t samples) {
    return uint32_t(samples * int64_t(sizeof(int16_t)));
}

class PulseOutput : public Output {
  public:
    PulseOutput(Timeline& timeline, const int pipe[2])
        : timeline_(timeline), pipe_{pipe[0], pipe[1]} {}

    // On failure, says why in reason_.
    bool Connect();

    // The sound waits in the ring until the server asks for it, or until the
    // program waits: the server is sent it in large pieces, the first one as
    // large as it has room for, as a plain client's. Only sound that replaces
    // silence goes at once, and what follows it until the server holds a
    // good part of its buffer again.
    void Rendered(int64_t from) override {
        if (!may_pad_ && !catching_up_) {
            return;
        }
        pa_threaded_mainloop_lock(loop_);
        if (may_pad_ && sent_ > from) {
            // Silence was sent for where the new sound goes.
            sent_ = from;
            seek_ = true;
            catching_up_ = true;
            caught_up_at_ = from + kRequestSamples;
        }
        may_pad_ = false;
        if (seek_ || (catching_up_ &&
                      timeline_.written.load(std::memory_order_relaxed) - sent_ >= kPieceSamples)) {
            Send();
        }
        catching_up_ = catching_up_ && sent_ < caught_up_at_;
        pa_threaded_mainloop_unlock(loop_);
    }

    int64_t Heard() override {
        pa_threaded_mainloop_lock(loop_);
        pa_usec_t microseconds = 0;
        if (!lost_.load() && pa_stream_get_time(stream_, &microseconds) == 0) {
            heard_ = int64_t(microseconds) * kSamplesPerMs / 1000;
            heard_at_ = MonotonicNanoseconds();
        } else if (lost_.load() && heard_at_ > 0) {
            // It went on playing until the server went away.
            heard_ += (lost_at_ - heard_at_) * kSamplesPerMs / 1000000;
            heard_at_ = lost_at_;
        }
        const int64_t heard = heard_;
        pa_threaded_mainloop_unlock(loop_);
        return heard;
    }

    // The interpolated clock is good enough to sleep by; the server is asked
    // where it is once, a little before the end of the wait, so that the end
    // itself waits for no answer.
    Slept SleepUntilHeard(int64_t position, int wake_fd) override {
        pa_threaded_mainloop_lock(loop_);
        may_pad_ = true;
        playing_ = true;
        Send();
        pa_threaded_mainloop_unlock(loop_);
        for (bool updated = false;;) {
            const int64_t heard = Heard();
            if (heard >= position && updated) {
                return Slept::kHeard;
            }
            const int64_t to_go = position - heard;
            if (updated || to_go > kApproachSamples) {
                const int64_t sleep = updated ? to_go : to_go - kApproachSamples;
                if (SleepOn(pipe_[0], wake_fd, int(sleep / kSamplesPerMs) + 1) == Woke::kCaller) {
                    return Slept::kWoken;
                }
                if (lost_.load()) {
                    return Slept::kLost;
                }
                if (updated) {
                    continue;
                }
            }
            if (const Slept woken = UpdateTiming(wake_fd); woken != Slept::kHeard) {
                return woken;
            }
            updated = true;
        }
    }

    int64_t Lead() const override { return kLeadSamples; }

    // The sound stops when the server has the word; the program must not stop
    // before that.
    void Suspend() override {
        Cork(1);
        AwaitAnswer(-1);
    }
    void Resume() override { Cork(0); }

    void Drop() override {
        pa_threaded_mainloop_lock(loop_);
        dropping_ = true;
        if (stream_ != nullptr) {
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

    const char* LossReason() const override { return reason_; }

  private:
    static void OnContextState(pa_context* context, void* self) {
        auto* output = static_cast<PulseOutput*>(self);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
            output->Lose("the sound server went away");
        }
        pa_threaded_mainloop_signal(output->loop_, 0);
    }

    static void OnStreamState(pa_stream* stream, void* self) {
        auto* output = static_cast<PulseOutput*>(self);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
            output->Lose("the sound server ended the stream");
        }
        pa_threaded_mainloop_signal(output->loop_, 0);
    }

    static void OnWritable(pa_stream*, size_t, void* self) {
        static_cast<PulseOutput*>(self)->Send();
    }

    static void OnAnswer(pa_stream*, int, void* self) {
        auto* output = static_cast<PulseOutput*>(self);
        output->answered_.store(true);
        self_pipe::Wake(output->pipe_[1]);
    }

    // In the loop's thread.
    void Lose(const char* what) {
        if (dropping_ || lost_.load()) {
            return;
        }
        snprintf(reason_, sizeof reason_, "%s (%s)", what, pa_strerror(pa_context_errno(context_)));
        lost_at_ = MonotonicNanoseconds();
        lost_.store(true);
        self_pipe::Wake(pipe_[1]);
    }

    // Sends what is rendered and not sent, as far as the server has room;
    // while the program waits and nothing is left, silence. With the loop
    // locked.
    void Send() {
        if (!playing_ || lost_.load() || pa_stream_get_state(stream_) != PA_STREAM_READY) {
            return;
        }
        const size_t writable = pa_stream_writable_size(stream_);
        if (writable == size_t(-1)) {
            return;
        }
        const int64_t written = timeline_.written.load(std::memory_order_acquire);
        int64_t room = int64_t(writable / sizeof(int16_t));
        if (seek_) {
            // It replaces silence the server holds, whatever its room.
            room = std::max(room, written - sent_);
        }
        const int64_t sound = std::min(written - sent_, room);
        Write(sound, false);
        if (may_pad_ && sent_ >= written) {
            Write(room - sound, true);
        }
    }

    void Write(int64_t count, bool silence) {
        while (count > 0) {
            void* data = nullptr;
            size_t bytes = size_t(Bytes(count));
            if (pa_stream_begin_write(stream_, &data, &bytes) < 0 || bytes < sizeof(int16_t)) {
                return;
            }
            const int64_t samples = int64_t(bytes / sizeof(int16_t));
            if (silence) {
                memset(data, 0, bytes);
            } else {
                timeline_.Copy(sent_, static_cast<int16_t*>(data), samples);
            }
            const int64_t offset = seek_ ? int64_t(Bytes(sent_)) : 0;
            pa_stream_write(stream_, data, size_t(Bytes(samples)), nullptr, offset,
                            seek_ ? PA_SEEK_ABSOLUTE : PA_SEEK_RELATIVE);
            if (heard_at_ == 0) {
                // It plays from now, until the server says otherwise.
                heard_at_ = MonotonicNanoseconds();
            }
            seek_ = false;
            sent_ += samples;
            count -= samples;
        }
    }

    void Cork(int cork) {
        Ask([this, cork] { return pa_stream_cork(stream_, cork, OnAnswer, this); });
    }

    // Asks the server where it is in the stream, and waits for the answer.
    Slept UpdateTiming(int wake_fd) {
        Ask([this] { return pa_stream_update_timing_info(stream_, OnAnswer, this); });
        return AwaitAnswer(wake_fd);
    }

    // Starts an operation of the server's that answers through OnAnswer,
    // unless the server is lost.
    template <typename Operation>
    void Ask(Operation start) {
        pa_threaded_mainloop_lock(loop_);
        answered_.store(false);
        if (!lost_.load()) {
            if (pa_operation* operation = start()) {
                pa_operation_unref(operation);
            }
        }
        pa_threaded_mainloop_unlock(loop_);
    }

    Slept AwaitAnswer(int wake_fd) {
        const int64_t give_up = MonotonicNanoseconds() + int64_t(kAnswerMs) * 1000000;
        for (;;) {
            self_pipe::Empty(pipe_[0]);
            if (lost_.load()) {
                return Slept::kLost;
            }
            if (answered_.load()) {
                return Slept::kHeard;
            }
            const int64_t left_ms = (give_up - MonotonicNanoseconds()) / 1000000;
            if (left_ms <= 0) {
                pa_threaded_mainloop_lock(loop_);
                Lose("the sound server stopped answering");
                pa_threaded_mainloop_unlock(loop_);
                return Slept::kLost;
            }
            if (SleepOn(pipe_[0], wake_fd, int(left_ms)) == Woke::kCaller) {
                return Slept::kWoken;
            }
        }
    }

    Timeline& timeline_;
    int pipe_[2];
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;

    // With the loop locked:
    // The end of what the server has, sound or silence; read without the lock
    // by the program's thread as a hint.
    std::atomic<int64_t> sent_{0};
    bool seek_ = false;  // the next write goes to sent_, back over silence
    // Nothing is sent before the program first waits: by then it has rendered
    // more than the server holds, and the server starts with a whole buffer.
    bool playing_ = false;
    // The program waits: silence may follow the sound. Set and cleared by the
    // program's thread only, as are the two after it.
    bool may_pad_ = false;
    bool catching_up_ = false;  // sound replaced silence, the server is to be refilled
    int64_t caught_up_at_ = 0;
    bool dropping_ = false;
    int64_t heard_ = 0;
    int64_t heard_at_ = 0;  // the monotonic time of heard_, in nanoseconds

    std::atomic<bool> answered_{false};
    std::atomic<bool> lost_{false};
    int64_t lost_at_ = 0;
    char reason_[200] = "";
};

bool PulseOutput::Connect() {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) {
        snprintf(reason_, sizeof reason_, "no sound server (no main loop)");
        return false;
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "siren");
    pa_context_set_state_callback(context_, OnContextState, this);
    pa_threaded_mainloop_lock(loop_);
    bool ready = pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) == 0 &&
                 pa_threaded_mainloop_start(loop_) == 0;
    while (ready && pa_context_get_state(context_) != PA_CONTEXT_READY) {
        ready = PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
        if (ready) {
            pa_threaded_mainloop_wait(loop_);
        }
    }
    if (ready) {
        const pa_sample_spec format{PA_SAMPLE_S16NE, SpeakerSynth::kSampleRate, 1};
        stream_ = pa_stream_new(context_, "siren", &format, nullptr);
        pa_stream_set_state_callback(stream_, OnStreamState, this);
        pa_stream_set_write_callback(stream_, OnWritable, this);
        pa_buffer_attr attributes;
        attributes.maxlength = uint32_t(-1);
        attributes.tlength = Bytes(kBufferSamples);
        attributes.prebuf = Bytes(kStartSamples);
        attributes.minreq = Bytes(kRequestSamples);
        attributes.fragsize = uint32_t(-1);
        ready = pa_stream_connect_playback(stream_, nullptr, &attributes,
                                           PA_STREAM_INTERPOLATE_TIMING, nullptr, nullptr) == 0;
        while (ready && pa_stream_get_state(stream_) != PA_STREAM_READY) {
            ready = PA_STREAM_IS_GOOD(pa_stream_get_state(stream_));
            if (ready) {
                pa_threaded_mainloop_wait(loop_);
            }
        }
    }
    if (!ready) {
        snprintf(reason_, sizeof reason_, "no sound server (%s)",
                 pa_strerror(pa_context_errno(context_)));
    }
    // Any loss noted while connecting was the failure just given.
    lost_.store(false);
    pa_threaded_mainloop_unlock(loop_);
    return ready;
}

}  // namespace

Output* OpenPulse(Timeline& timeline, const int pipe[2], const char** reason) {
    const QuietStandardError quiet;
    auto* output = new PulseOutput(timeline, pipe);
    if (output->Connect()) {
        return output;
    }
    static char failure[256];
    snprintf(failure, sizeof failure, "no sound: %s", output->LossReason());
    *reason = failure;
    output->Drop();
    delete output;
    return nullptr;
}

}  // namespace audio
