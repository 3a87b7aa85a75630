// The desktop's sound server, through libpulse (PulseAudio, or PipeWire's
// PulseAudio server): one playback stream with a deep buffer in the server,
// refilled a memory block at a time when the server asks, and the server's
// own timing, asked for with its requests and interpolated between answers,
// as its clock.
//
// What is sent stays in the server, which plays it with no help from the
// program; a wait for the end of what is rendered must not let the server
// run dry, so while the program waits the server is sent silence beyond the
// end, which the next sound then replaces in place.
//
// The server is watched as a watchdog would: its requests for sound show
// that it plays, and once one is late it is asked where it is; a question
// it leaves unanswered for a second, or a clock that stands still for a
// second while it has sound to play, loses the output, and the run goes on
// silent. Nothing the program does waits on one answer of the server
// without a deadline.
#include <assert.h>
#include <pulse/pulseaudio.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>

#include "audio_output.h"
#include "self_pipe.h"

namespace audio {
namespace {

// libpulse hands the sound to the server in blocks of its shared memory
// pool, 64 KiB each, and the server gives each back once it has played it,
// a message that wakes libpulse's thread. Refilled a block at a time as the
// server asks, each block is played out just as the next request comes, and
// its release comes with it. The block's room for sound is a little less
// than 64 KiB; the server's own tile size is used, as it says it.
constexpr int64_t kPoolBlockSamples = 65536 / int64_t(sizeof(int16_t));
// The server's buffer asked for, in blocks: about two seconds, topped up one
// block (0.68 s) at a time. The server may grant other sizes; those it
// grants are used.
constexpr int64_t kBufferBlocks = 3;
constexpr int64_t kBufferSamples = kBufferBlocks * kPoolBlockSamples;
// After sound replaced silence the server is refilled in pieces of this.
constexpr int64_t kPieceSamples = 100 * kSamplesPerMs;
// The stream starts playing as soon as it has any sound.
constexpr int64_t kStartSamples = kSamplesPerMs;
// How far ahead of what is heard the server has already taken the sound
// for its sink, and a margin for the program to wake and render: the next
// sound must replace the silence before then. It puts the key check 35 ms
// before its 25 ms gap is heard.
constexpr int64_t kLeadSamples = 60 * kSamplesPerMs;

// The watchdog: a request for sound is late kLate after its time, and then
// the server is asked where it is every kAskEvery; it counts as gone when
// an answer (or a step of connecting) takes longer than kAnswer, and as
// stalled when its clock stands for kStall while it has sound.
constexpr int64_t kLateNanoseconds = 500000000;
constexpr pa_usec_t kAskEveryMicroseconds = 500000;
constexpr int64_t kAnswerNanoseconds = 1000000000;
constexpr int64_t kStallNanoseconds = 1000000000;

static_assert(kStartSamples < kPieceSamples && kPieceSamples < kPoolBlockSamples &&
              kBufferBlocks >= 2);
// Silence is sent at most a buffer beyond what is rendered, and sound that
// replaces it is copied from the ring: what is rendered ahead and what the
// server may be sent again fit in the ring together.
static_assert(kAheadSamples + kBufferSamples < Timeline::kRingSize);
// When rendering waits for room, what is left ahead is still more than the
// server holds: it never runs dry while the program renders.
static_assert(kAheadSamples - kRefillSamples > kBufferSamples + kLeadSamples);
// A wait for the end of what is rendered ends before the server takes it.
static_assert(kLeadSamples < kPieceSamples);
// A second with no answer is noticed within half a second more.
static_assert(int64_t(kAskEveryMicroseconds) * 1000 < kAnswerNanoseconds);
// Answers come with every other request, and once one is late after kLate:
// at most two blocks and kLate apart, so a clock that stood still since the
// last request is judged on the next answer against the one before.
static_assert(2 * DurationOf(kPoolBlockSamples, kNanosecondsPerSecond) + kLateNanoseconds <
              kAnswerNanoseconds + kStallNanoseconds);

constexpr int64_t Bytes(int64_t samples) {
    return samples * int64_t(sizeof(int16_t));
}

// What the server is sent, as the program renders and waits.
enum class Feed {
    kHolding,     // nothing yet: the program renders more than the server holds before it waits
    kOnRequest,   // sound, as the server asks for it
    kPadding,     // the program waits: once the sound runs out, silence follows it
    kCatchingUp,  // sound replaced silence: it is sent in pieces until a request's worth is in
};

// Why the output was lost, which also says where the sound was heard to.
enum class Loss {
    kGone,          // the server went on playing until it went away
    kNotAnswering,  // the same, as far as the program knows
    kStalled,       // its clock stood still where it was
};

// Where the server said it was, and when.
struct Answer {
    int64_t position;  // on the timeline
    int64_t at;        // monotonic nanoseconds
    bool playing;      // the clock runs on from there
};

class PulseOutput : public Output {
  public:
    PulseOutput(Timeline& timeline, const int pipe[2])
        : timeline_(timeline),
          pipe_{pipe[0], pipe[1]},
          sent_(timeline.start),
          end_(timeline.start),
          furthest_(timeline.start),
          answer_{timeline.start, 0, false},
          lost_heard_(timeline.start) {}

    // On failure, says why in reason_ and whether a server was there.
    bool Connect(Interruptions interruptions, bool* server_found);

    // The sound waits in the ring until the server asks for it, or until the
    // program waits: the server is sent it in large pieces, the first one as
    // large as it has room for, as a plain client's. Only sound that replaces
    // silence goes at once, and what follows it until the server holds a
    // good part of its buffer again.
    void Rendered(int64_t from) override {
        if (feed_ != Feed::kPadding && feed_ != Feed::kCatchingUp) {
            return;
        }
        pa_threaded_mainloop_lock(loop_);
        SoundRendered(from);
        pa_threaded_mainloop_unlock(loop_);
    }

    int64_t Heard() override {
        pa_threaded_mainloop_lock(loop_);
        const int64_t heard = lost_.load() ? lost_heard_ : Clock(MonotonicNanoseconds());
        pa_threaded_mainloop_unlock(loop_);
        return heard;
    }

    // The clock is interpolated from the last answer (at most two requests
    // old while the server plays), so the end of a wait waits for no answer;
    // the loop's thread wakes the program only when the output is lost.
    Slept SleepUntilHeard(int64_t position, int wake_fd, int64_t give_up_at) override {
        pa_threaded_mainloop_lock(loop_);
        ProgramWaits();
        pa_threaded_mainloop_unlock(loop_);
        for (;;) {
            self_pipe::Empty(pipe_[0]);
            if (lost_.load()) {
                return Slept::kLost;
            }
            const int64_t heard = Heard();
            if (heard >= position) {
                return Slept::kHeard;
            }
            const int64_t now = MonotonicNanoseconds();
            if (now >= give_up_at) {
                return Slept::kTimedOut;
            }
            const int64_t to_go_ms =
                std::min((position - heard) / kSamplesPerMs + 1, (give_up_at - now) / 1000000 + 1);
            if (SleepOn(pipe_[0], wake_fd, to_go_ms) == Woke::kCaller) {
                return Slept::kWoken;
            }
        }
    }

    int64_t Lead() const override { return kLeadSamples; }

    // The sound stops when the server has the word; the program must not stop
    // before that, nor wait for it longer than for any answer.
    void Suspend() override {
        pa_threaded_mainloop_lock(loop_);
        if (Started()) {
            Suppose({Clock(MonotonicNanoseconds()), MonotonicNanoseconds(), false});
        }
        corked_ = true;
        pa_operation* cork = lost_.load() ? nullptr : pa_stream_cork(stream_, 1, OnDone, this);
        pa_threaded_mainloop_unlock(loop_);
        if (cork != nullptr && !AwaitOperation(cork)) {
            pa_threaded_mainloop_lock(loop_);
            Lose(Loss::kNotAnswering, "the sound server stopped answering");
            pa_threaded_mainloop_unlock(loop_);
        }
    }
    // It plays from now, until the server says otherwise, asked at once and
    // then as if its request were late, until it asks again.
    void Resume() override {
        pa_threaded_mainloop_lock(loop_);
        corked_ = false;
        if (Started()) {
            Suppose({answer_.position, MonotonicNanoseconds(), true});
        }
        if (!lost_.load()) {
            Forget(pa_stream_cork(stream_, 0, nullptr, nullptr));
            if (Started()) {
                const int64_t now = MonotonicNanoseconds();
                AskWhere(now);
                Ask(now);
            }
        }
        pa_threaded_mainloop_unlock(loop_);
    }

    // Nothing here waits on the server: the stream and the connection are
    // closed from this side, and the loop's thread is joined.
    void Drop() override {
        if (loop_ == nullptr) {
            return;
        }
        pa_threaded_mainloop_lock(loop_);
        dropping_ = true;
        if (watch_ != nullptr) {
            pa_threaded_mainloop_get_api(loop_)->time_free(watch_);
        }
        if (timing_ != nullptr) {
            pa_operation_cancel(timing_);
            pa_operation_unref(timing_);
        }
        if (stream_ != nullptr) {
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        if (context_ != nullptr) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }

    const char* LossReason() const override { return reason_; }

  private:
    // The feed's transitions, with the loop locked; only the program's thread
    // makes them.

    // Any sound not sent yet goes, and silence after it while the program
    // waits.
    void ProgramWaits() {
        assert(feed_ != Feed::kHolding || sent_ == timeline_.start);
        feed_ = Feed::kPadding;
        Send();
    }

    // More is rendered from position from: where silence was sent for it,
    // the sound goes back over the silence at once.
    void SoundRendered(int64_t from) {
        if (feed_ == Feed::kPadding && sent_ > from) {
            sent_ = from;
            caught_up_at_ = from + request_;
        }
        feed_ = sent_ < caught_up_at_ ? Feed::kCatchingUp : Feed::kOnRequest;
        if (end_ != sent_ ||
            (feed_ == Feed::kCatchingUp &&
             timeline_.written.load(std::memory_order_relaxed) - sent_ >= kPieceSamples)) {
            Send();
        }
        if (sent_ >= caught_up_at_) {
            feed_ = Feed::kOnRequest;
        }
        // Outside a wait, nothing beyond the sound is sent.
        assert(sent_ <= timeline_.written.load(std::memory_order_relaxed));
    }

    // The clock at monotonic time now: interpolated from the last answer,
    // and never beyond what the server was sent, which it cannot have
    // played (it has not when the program was stopped and the server ran
    // dry).
    int64_t Clock(int64_t now) const {
        int64_t heard = answer_.position;
        if (answer_.playing && Started()) {
            heard += SamplesIn(now - answer_.at, kNanosecondsPerSecond);
        }
        return std::min(heard, furthest_);
    }

    // Whether the server was sent anything yet, and so plays.
    bool Started() const { return answer_.at > 0; }

    // Where the server must be, until it answers: the clock's standing still
    // is timed afresh from there.
    void Suppose(Answer answer) {
        answer_ = answer;
        standing_since_ = answer.at;
    }

    // The callbacks, in the loop's thread with the loop locked.

    static void OnContextState(pa_context* context, void* self) {
        auto* output = static_cast<PulseOutput*>(self);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
            output->Lose(Loss::kGone, "the sound server went away");
        }
        self_pipe::Wake(output->pipe_[1]);
    }

    static void OnStreamState(pa_stream* stream, void* self) {
        auto* output = static_cast<PulseOutput*>(self);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
            output->Lose(Loss::kGone, "the sound server ended the stream");
        }
        self_pipe::Wake(output->pipe_[1]);
    }

    static void OnWritable(pa_stream*, size_t, void* self) {
        auto* output = static_cast<PulseOutput*>(self);
        output->Send();
        output->Requested();
    }

    static void OnDone(pa_stream*, int, void* self) {
        self_pipe::Wake(static_cast<PulseOutput*>(self)->pipe_[1]);
    }

    static void OnWatch(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
        static_cast<PulseOutput*>(self)->Watch();
    }

    static void OnTiming(pa_stream*, int success, void* self) {
        auto* output = static_cast<PulseOutput*>(self);
        if (success) {
            output->Answered();
        }
    }

    // The watchdog's timer is set for the moment the next request is late
    // while the server asks for sound (listening), and to ask again while it
    // does not (asking): in steady play it never fires.

    // The server asked for sound, so it is there and plays: the watchdog
    // listens again, and the question of where it is goes with every other
    // request, which wakes the loop's thread anyway (its answer wakes it
    // once more).
    void Requested() {
        if (lost_.load() || dropping_) {
            return;
        }
        const int64_t now = MonotonicNanoseconds();
        if (feed_ != Feed::kHolding && !Pending(timing_) &&
            now - answer_.at >= DurationOf(request_, kNanosecondsPerSecond)) {
            AskWhere(now);
        }
        Listen(now);
    }

    void Listen(int64_t now) {
        Arm(now + DurationOf(request_, kNanosecondsPerSecond) + kLateNanoseconds);
    }

    void Ask(int64_t now) { Arm(now + int64_t(kAskEveryMicroseconds) * 1000); }

    void Arm(int64_t due_at) {
        due_at_ = due_at;
        const int64_t from_now = std::max<int64_t>(due_at - MonotonicNanoseconds(), 0);
        pa_context_rttime_restart(context_, watch_, pa_rtclock_now() + pa_usec_t(from_now / 1000));
    }

    // The timer came: a request is late, or it is time to ask again. A
    // question still unanswered after a second loses the server, unless the
    // program itself was not running (stopped, or starved), which a timer
    // far behind its time shows; else the server is asked again.
    void Watch() {
        if (lost_.load()) {
            return;
        }
        const int64_t now = MonotonicNanoseconds();
        const bool ran_late = now - due_at_ > int64_t(kAskEveryMicroseconds) * 1000;
        if (Pending(timing_)) {
            if (ran_late) {
                asked_at_ = now;
            } else if (now - asked_at_ >= kAnswerNanoseconds) {
                Lose(Loss::kNotAnswering, "the sound server stopped answering");
                return;
            }
        } else if (feed_ != Feed::kHolding) {
            AskWhere(now);
        }
        Ask(now);
    }

    static bool Pending(const pa_operation* question) {
        return question != nullptr && pa_operation_get_state(question) == PA_OPERATION_RUNNING;
    }

    void AskWhere(int64_t now) {
        if (timing_ != nullptr) {
            pa_operation_unref(timing_);
        }
        timing_ = pa_stream_update_timing_info(stream_, OnTiming, this);
        asked_at_ = now;
    }

    // A new answer; the clock's standing still is timed from the first answer
    // that found it where the one before did, while the server had sound to
    // play, was not corked and the program ran all along.
    void Answered() {
        pa_usec_t microseconds = 0;
        const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
        if (timing == nullptr || pa_stream_get_time(stream_, &microseconds) != 0) {
            return;
        }
        const int64_t now = MonotonicNanoseconds();
        const Answer next{
            timeline_.start + SamplesIn(int64_t(microseconds), kMicrosecondsPerSecond), now,
            timing->playing != 0 && pa_stream_is_suspended(stream_) != 1 && !corked_};
        // Moving, it has played at least half the time since the last answer.
        const bool moved = 2 * (next.position - answer_.position) >
                           SamplesIn(now - answer_.at, kNanosecondsPerSecond);
        const bool holds_sound = end_ > next.position;
        const bool watched_all_along = now - answer_.at < kAnswerNanoseconds + kStallNanoseconds;
        if (moved || !holds_sound || corked_ || !watched_all_along) {
            standing_since_ = now;
        }
        answer_ = next;
        if (now - standing_since_ >= kStallNanoseconds) {
            Lose(Loss::kStalled, "the sound server's clock stopped");
        } else if (!next.playing && holds_sound && !corked_) {
            // A server that holds sound it does not play asks for none (as
            // at the start, before the sink takes the stream in): it is
            // asked again, as when a request is late.
            Ask(now);
        }
    }

    void Lose(Loss loss, const char* what) {
        if (dropping_ || lost_.load()) {
            return;
        }
        const char* detail = context_ != nullptr ? pa_strerror(pa_context_errno(context_)) : "";
        snprintf(reason_, sizeof reason_, "%s (%s)", what, detail);
        // Uncapped: a server that went away may have played on until then.
        lost_heard_ = answer_.position;
        if (loss != Loss::kStalled && answer_.playing && Started()) {
            lost_heard_ += SamplesIn(MonotonicNanoseconds() - answer_.at, kNanosecondsPerSecond);
        }
        lost_.store(true);
        self_pipe::Wake(pipe_[1]);
    }

    // Sends what is rendered and not sent, as far as the server has room;
    // while the program waits and nothing is left, silence, at most a
    // buffer beyond the sound. With the loop locked.
    void Send() {
        if (feed_ == Feed::kHolding || lost_.load() ||
            pa_stream_get_state(stream_) != PA_STREAM_READY) {
            return;
        }
        const size_t writable = pa_stream_writable_size(stream_);
        if (writable == size_t(-1)) {
            return;
        }
        const int64_t written = timeline_.written.load(std::memory_order_acquire);
        int64_t room = int64_t(writable / sizeof(int16_t));
        if (end_ != sent_) {
            // It replaces silence the server holds, whatever its room.
            room = std::max(room, written - sent_);
        }
        const int64_t sound = std::min(written - sent_, room);
        Write(sound, false);
        if (feed_ == Feed::kPadding && sent_ >= written) {
            Write(std::min(room - sound, written + kBufferSamples - sent_), true);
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
            // Back from the server's end over the silence it holds, if so.
            pa_stream_write(stream_, data, size_t(Bytes(samples)), nullptr, Bytes(sent_ - end_),
                            PA_SEEK_RELATIVE);
            if (!Started()) {
                // It plays from now, until the server says otherwise.
                Suppose({timeline_.start, MonotonicNanoseconds(), !corked_});
                AskWhere(answer_.at);
                Listen(answer_.at);
            }
            sent_ += samples;
            end_ = sent_;
            furthest_ = std::max(furthest_, end_);
            count -= samples;
        }
    }

    // Waits for an operation of the server's that wakes the pipe when done,
    // a second at most; false if it did not end in that time.
    bool AwaitOperation(pa_operation* operation) {
        const int64_t give_up = MonotonicNanoseconds() + kAnswerNanoseconds;
        for (;;) {
            self_pipe::Empty(pipe_[0]);
            const int64_t now = MonotonicNanoseconds();
            pa_threaded_mainloop_lock(loop_);
            const bool done = pa_operation_get_state(operation) != PA_OPERATION_RUNNING;
            const bool over = done || lost_.load() || now >= give_up;
            if (over && !done) {
                pa_operation_cancel(operation);
            }
            if (over) {
                pa_operation_unref(operation);
            }
            pa_threaded_mainloop_unlock(loop_);
            if (over) {
                return done;
            }
            SleepOn(pipe_[0], -1, (give_up - now) / 1000000 + 1);
        }
    }

    static void Forget(pa_operation* operation) {
        if (operation != nullptr) {
            pa_operation_unref(operation);
        }
    }

    // Connecting: each step the server is to take, given kAnswer.
    enum class Step { kWaiting, kDone, kFailed };
    template <typename State>
    Step AwaitStep(State state, Interruptions interruptions);

    Timeline& timeline_;
    int pipe_[2];
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* watch_ = nullptr;

    // With the loop locked:
    Feed feed_ = Feed::kHolding;  // changed by the program's thread only
    int64_t sent_;                // where the next sound or silence goes
    int64_t end_;                 // the end of what the server has, sound or silence
    int64_t furthest_;            // the furthest the server was ever sent
    int64_t caught_up_at_ = 0;
    int64_t request_ = kPoolBlockSamples;  // as the server granted it
    bool corked_ = false;
    bool dropping_ = false;
    Answer answer_;
    pa_operation* timing_ = nullptr;  // the last request for the server's timing
    int64_t asked_at_ = 0;
    int64_t due_at_ = 0;  // when the watchdog's timer is due
    int64_t standing_since_ = 0;

    std::atomic<bool> lost_{false};
    int64_t lost_heard_;
    char reason_[200] = "";
};

template <typename State>
PulseOutput::Step PulseOutput::AwaitStep(State state, Interruptions interruptions) {
    int64_t give_up = MonotonicNanoseconds() + kAnswerNanoseconds;
    for (;;) {
        self_pipe::Empty(pipe_[0]);
        pa_threaded_mainloop_lock(loop_);
        const Step step = state();
        pa_threaded_mainloop_unlock(loop_);
        const int64_t now = MonotonicNanoseconds();
        if (step != Step::kWaiting || now >= give_up) {
            return step;
        }
        if (SleepOn(pipe_[0], interruptions.wake_fd, (give_up - now) / 1000000 + 1) ==
            Woke::kCaller) {
            interruptions.on_wake();
            // It may have stopped the program meanwhile.
            give_up = MonotonicNanoseconds() + kAnswerNanoseconds;
        }
    }
}

bool PulseOutput::Connect(Interruptions interruptions, bool* server_found) {
    *server_found = false;
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) {
        snprintf(reason_, sizeof reason_, "no sound server (no main loop)");
        return false;
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "siren");
    if (context_ == nullptr) {
        snprintf(reason_, sizeof reason_, "no sound server (no context)");
        return false;
    }
    pa_context_set_state_callback(context_, OnContextState, this);
    pa_threaded_mainloop_lock(loop_);
    bool started = pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) == 0 &&
                   pa_threaded_mainloop_start(loop_) == 0;
    pa_threaded_mainloop_unlock(loop_);
    const auto context_step = [this] {
        const pa_context_state_t state = pa_context_get_state(context_);
        return state == PA_CONTEXT_READY   ? Step::kDone
               : PA_CONTEXT_IS_GOOD(state) ? Step::kWaiting
                                           : Step::kFailed;
    };
    Step step = started ? AwaitStep(context_step, interruptions) : Step::kFailed;

    pa_threaded_mainloop_lock(loop_);
    const pa_sample_spec format{PA_SAMPLE_S16NE, SpeakerSynth::kSampleRate, 1};
    if (step == Step::kDone) {
        // Set by the first request; unwatched, the server could hold the
        // program for ever.
        watch_ = pa_context_rttime_new(context_, PA_USEC_INVALID, OnWatch, this);
        stream_ = watch_ != nullptr ? pa_stream_new(context_, "siren", &format, nullptr) : nullptr;
        if (watch_ == nullptr) {
            snprintf(reason_, sizeof reason_, "no sound server (no timer to watch it by)");
        }
        if (stream_ == nullptr) {
            step = Step::kFailed;
        }
    }
    if (step == Step::kDone) {
        const int64_t block =
            std::clamp(int64_t(pa_context_get_tile_size(context_, &format) / sizeof(int16_t)),
                       kPieceSamples, kPoolBlockSamples);
        pa_stream_set_state_callback(stream_, OnStreamState, this);
        pa_stream_set_write_callback(stream_, OnWritable, this);
        pa_buffer_attr attributes;
        attributes.maxlength = uint32_t(-1);
        attributes.tlength = uint32_t(Bytes(kBufferBlocks * block));
        attributes.prebuf = uint32_t(Bytes(kStartSamples));
        attributes.minreq = uint32_t(Bytes(block));
        attributes.fragsize = uint32_t(-1);
        const auto flags =
            pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_NOT_MONOTONIC);
        if (pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) !=
            0) {
            step = Step::kFailed;
        }
    }
    pa_threaded_mainloop_unlock(loop_);
    if (step == Step::kDone) {
        step = AwaitStep(
            [this] {
                const pa_stream_state_t state = pa_stream_get_state(stream_);
                return state == PA_STREAM_READY   ? Step::kDone
                       : PA_STREAM_IS_GOOD(state) ? Step::kWaiting
                                                  : Step::kFailed;
            },
            interruptions);
    }

    pa_threaded_mainloop_lock(loop_);
    const int error = pa_context_errno(context_);
    // Refused: nothing listens where the server would be.
    *server_found = error != PA_ERR_CONNECTIONREFUSED;
    if (step == Step::kWaiting) {
        snprintf(reason_, sizeof reason_, "the sound server does not answer");
    } else if (step == Step::kFailed) {
        if (reason_[0] == '\0') {
            snprintf(reason_, sizeof reason_, "no sound server (%s)", pa_strerror(error));
        }
    } else if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_)) {
        request_ =
            std::clamp(int64_t(granted->minreq / sizeof(int16_t)), kPieceSamples, kBufferSamples);
    }
    // Any loss noted while connecting was the failure just given.
    lost_.store(false);
    pa_threaded_mainloop_unlock(loop_);
    return step == Step::kDone;
}

}  // namespace

Output* OpenPulse(Timeline& timeline, const int pipe[2], Interruptions interruptions,
                  const char** reason, bool* server_found) {
    const QuietStandardError quiet;
    auto* output = new PulseOutput(timeline, pipe);
    if (output->Connect(interruptions, server_found)) {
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
