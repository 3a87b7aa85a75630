// The desktop's sound server, through libpulse (PulseAudio, or PipeWire's
// PulseAudio server): one playback stream with a deep buffer in the server,
// refilled a memory block at a time when the server asks, and the server's
// own timing, asked for with its requests and interpolated between answers,
// as its clock.
//
// libpulse's plain main loop runs on the program's own thread, inside the
// output's waits: every wait of the program (for a position to be heard,
// for a key, for the terminal to take more output) is a turn of the loop
// whose poll also watches the program's descriptors and ends at the
// program's deadline. Nothing here has a thread, a lock or a pipe of its own.
//
// What is sent stays in the server, which plays it with no help from the
// program; a wait for the end of what is rendered must not let the server
// run dry, so while the program waits the server is sent silence beyond the
// end, which the next sound then replaces in place.
//
// The server is watched as a watchdog would (server_rules.h). Once it is
// lost, the run goes on silent on the monotonic clock from where the sound
// was, and the server is tried again with a new connection and stream. The
// new stream is sent silence until its first answer says where it plays;
// that place is then the place of the silent clock, and the sound goes on
// from there: what is heard is what the timeline has for each moment,
// nothing missed is played late. The stream is made on the default sink,
// and may be moved.
//
// This file only turns libpulse's callbacks into facts for the rules and
// their decisions into calls.
#include <assert.h>
#include <poll.h>
#include <pulse/pulseaudio.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "audio_output.h"
#include "server_rules.h"

namespace audio {
namespace {

using server::Answer;
using server::Feed;
using server::ServerClock;
using server::Watchdog;

// The stream starts playing as soon as it has any sound.
constexpr int64_t kStartSamples = kSamplesPerMs;
static_assert(kStartSamples < server::kPieceSamples);

// No turn of the loop sleeps longer than this: a clock read wrong must not
// make one endless.
constexpr int64_t kLongestSleepNanoseconds = 10000 * server::kMillisecond;

constexpr int64_t Bytes(int64_t samples) {
    return samples * int64_t(sizeof(int16_t));
}

// What the program's descriptors a turn of the loop watches, and which of
// them were ready when it ended.
struct Watched {
    int fd[2] = {-1, -1};
    short events[2] = {0, 0};
    bool ready[2] = {false, false};
};

class PulseOutput : public Output {
  public:
    explicit PulseOutput(Timeline& timeline)
        : timeline_(timeline), clock_(timeline.start), feed_(timeline.start, request_) {}
    ~PulseOutput() override { Drop(); }

    // The first connection, waited for (a second for each step the server
    // takes). On failure says why in reason_ and whether a server was there;
    // the output then runs silent and tries again.
    bool Connect(Interruptions interruptions, bool* server_found);

    // The sound waits in the ring until the server asks for it, or until the
    // program waits: the server is sent it in large pieces, the first one as
    // large as it has room for, as a plain client's. Only sound that replaces
    // silence goes at once, and what follows it until the server holds a
    // good part of its buffer again.
    void Rendered(int64_t from) override {
        RunSilent(MonotonicNanoseconds());
        if (mode_ == Mode::kPlaying && feed_.Rendered(from, Written())) {
            Send();
        }
        // Outside a wait, nothing beyond the sound is sent.
        assert(mode_ != Mode::kPlaying || feed_.Now() == Feed::State::kPadding ||
               feed_.Sent() <= Written());
    }

    int64_t Heard() override { return HeardAt(MonotonicNanoseconds()); }

    // The clock is interpolated from the last answer (at most two requests
    // old while the server plays), so the end of a wait waits for no answer.
    Slept SleepUntilHeard(int64_t position, int wake_fd, int64_t give_up_at) override {
        ProgramWaits();
        Watched watched;
        watched.fd[0] = wake_fd;
        watched.events[0] = POLLIN;
        for (;;) {
            if (news_ != nullptr) {
                return Slept::kChanged;
            }
            const int64_t now = MonotonicNanoseconds();
            const int64_t heard = HeardAt(now);
            if (heard >= position) {
                return Slept::kHeard;
            }
            if (now >= give_up_at) {
                return Slept::kTimedOut;
            }
            const int64_t until =
                std::min(now + DurationOf(position - heard, kNanosecondsPerSecond), give_up_at);
            if (Pump(watched, until)) {
                return Slept::kWoken;
            }
        }
    }

    Slept SleepUntilReady(int fd, short events, int wake_fd) override {
        ProgramWaits();
        Watched watched;
        watched.fd[0] = fd;
        watched.events[0] = events;
        watched.fd[1] = wake_fd;
        watched.events[1] = POLLIN;
        for (;;) {
            if (news_ != nullptr) {
                return Slept::kChanged;
            }
            if (Pump(watched, kNever)) {
                return watched.ready[1] ? Slept::kWoken : Slept::kReady;
            }
        }
    }

    int64_t Lead() const override { return server::kLeadSamples; }

    // The sound stops when the server has the word; the program must not stop
    // before that, nor wait for it longer than for any answer.
    void Suspend() override {
        const int64_t now = MonotonicNanoseconds();
        if (mode_ != Mode::kPlaying) {
            StopSilent(now);
        } else if (clock_.Started()) {
            clock_.Suppose({clock_.Heard(now, feed_.Furthest()), now, false});
        }
        corked_ = true;
        if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) {
            return;
        }
        pa_operation* cork = pa_stream_cork(stream_, 1, nullptr, nullptr);
        if (mode_ == Mode::kPlaying && cork != nullptr) {
            if (!AwaitOperation(cork) && mode_ == Mode::kPlaying) {
                Lose("the sound server stopped answering", false);
            }
        } else if (cork != nullptr) {
            pa_operation_unref(cork);
        }
    }
    // It plays from now, until the server says otherwise, asked at once and
    // then as if its request were late, until it asks again.
    void Resume() override {
        const int64_t now = MonotonicNanoseconds();
        corked_ = false;
        if (mode_ != Mode::kPlaying) {
            ResumeSilent(now);
        } else if (clock_.Started()) {
            clock_.Suppose({clock_.Last().position, now, true});
        }
        if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) {
            return;
        }
        Forget(pa_stream_cork(stream_, 0, nullptr, nullptr));
        if (clock_.Started()) {
            AskWhere(now);
            watchdog_.AskEvery(now);
        }
    }

    // Nothing here waits on the server: the stream and the connection are
    // closed from this side.
    void Drop() override {
        Disconnect();
        if (loop_ != nullptr) {
            pa_mainloop_free(loop_);
            loop_ = nullptr;
        }
    }

    // Why the first connection failed.
    const char* Failure() const { return reason_; }

    const char* TakeNews() override {
        const char* news = news_;
        news_ = nullptr;
        return news;
    }

  private:
    enum class Mode {
        kConnecting,  // the first connection, waited for
        kPlaying,     // the stream plays, and is the clock
        kSilent,      // lost: the monotonic clock, a try under way or due
        kJoining,     // a try's stream plays silence, until it says where it is
    };

    int64_t Written() const { return timeline_.written.load(std::memory_order_relaxed); }

    int64_t HeardAt(int64_t now) const {
        return mode_ == Mode::kPlaying ? clock_.Heard(now, feed_.Furthest()) : SilentHeard(now);
    }

    void ProgramWaits() {
        RunSilent(MonotonicNanoseconds());
        if (mode_ == Mode::kPlaying) {
            assert(feed_.Now() != Feed::State::kHolding || feed_.Sent() == timeline_.start);
            feed_.ProgramWaits();
            Send();
        }
    }

    // The silent clock: from silent_from_ at silent_since_ (once it runs)
    // on the monotonic clock, standing while the program is stopped.
    int64_t SilentHeard(int64_t now) const {
        if (silent_since_ < 0) {
            return silent_from_;
        }
        const int64_t at = silent_stopped_at_ >= 0 ? silent_stopped_at_ : now;
        return silent_from_ +
               SamplesIn(std::max<int64_t>(at - silent_since_, 0), kNanosecondsPerSecond);
    }
    void RunSilent(int64_t now) {
        if (silent_since_ < 0 && !corked_) {
            silent_since_ = now;
        }
    }
    void StopSilent(int64_t now) {
        if (silent_since_ >= 0 && silent_stopped_at_ < 0) {
            silent_stopped_at_ = now;
        }
    }
    void ResumeSilent(int64_t now) {
        if (silent_stopped_at_ >= 0) {
            silent_since_ += now - silent_stopped_at_;
            silent_stopped_at_ = -1;
        }
    }

    // One turn of the loop: sleeps until libpulse has work, one of the
    // watched descriptors is ready, or until (and the watchdog's and the
    // retries' own times), then does the work. Whether a watched descriptor
    // was ready.
    bool Pump(Watched& watched, int64_t until) {
        watched_ = &watched;
        watched.ready[0] = watched.ready[1] = false;
        wake_at_ = std::min(until, NextDue());
        // The timeout is the poll function's to set (prepare's unit has
        // changed between libpulse's versions: microseconds in 16).
        if (pa_mainloop_prepare(loop_, -1) >= 0 && pa_mainloop_poll(loop_) >= 0) {
            pa_mainloop_dispatch(loop_);
        }
        watched_ = nullptr;
        Service(MonotonicNanoseconds());
        return watched.ready[0] || watched.ready[1];
    }

    // When the rules next want to look at the server.
    int64_t NextDue() const {
        int64_t due = kNever;
        if (Watching()) {
            due = std::min(due, watchdog_.DueAt());
        }
        if (mode_ == Mode::kSilent || mode_ == Mode::kJoining) {
            due = std::min(due, context_ == nullptr ? retries_.NextAt() : try_given_up_at_);
        }
        return due;
    }

    // Whether a stream is there and was sent something, for the watchdog.
    bool Watching() const {
        return (mode_ == Mode::kPlaying || mode_ == Mode::kJoining) && stream_ != nullptr &&
               feed_.Now() != Feed::State::kHolding;
    }

    // libpulse's poll, with the program's descriptors and deadline added.
    static int PollAlso(pollfd* fds, unsigned long count, int timeout_ms, void* self) {
        return static_cast<PulseOutput*>(self)->Poll(fds, count, timeout_ms);
    }
    int Poll(pollfd* fds, unsigned long count, int timeout_ms) {
        const int64_t now = MonotonicNanoseconds();
        NoteRunning(now, ran_at_);
        int64_t sleep = std::clamp<int64_t>(wake_at_ - now, 0, kLongestSleepNanoseconds);
        if (timeout_ms >= 0) {
            sleep = std::min(sleep, int64_t(timeout_ms) * server::kMillisecond);
        }
        fds_.assign(fds, fds + count);
        const Watched* watched = watched_;
        for (int k = 0; watched != nullptr && k < 2; ++k) {
            if (watched->fd[k] >= 0) {
                fds_.push_back({watched->fd[k], watched->events[k], 0});
            }
        }
        const int ready = poll(fds_.data(), nfds_t(fds_.size()),
                               int((sleep + server::kMillisecond - 1) / server::kMillisecond));
        ran_at_ = MonotonicNanoseconds();
        NoteRunning(ran_at_, now + sleep);
        if (ready < 0) {
            return ready;
        }
        int own = 0;
        for (unsigned long k = 0; k < count; ++k) {
            fds[k].revents = fds_[k].revents;
            own += fds[k].revents != 0 ? 1 : 0;
        }
        for (size_t k = count, w = 0; k < fds_.size(); ++k) {
            while (watched->fd[w] < 0) {
                ++w;
            }
            watched_->ready[w++] = fds_[k].revents != 0;
        }
        return own;
    }

    // The program meant to run by meant_by and runs at now: held longer, it
    // was stopped or starved, and what the server did meanwhile says nothing.
    void NoteRunning(int64_t now, int64_t meant_by) {
        if (meant_by > 0 && server::WasHeld(now, meant_by)) {
            clock_.ProgramHeld(now);
            watchdog_.ProgramHeld(now);
        }
    }

    // After a turn of the loop: the watchdog's time, a lost connection let
    // go, a try given up or due.
    void Service(int64_t now) {
        LetGo();
        if (Watching() && now >= watchdog_.DueAt()) {
            Watch(now);
        }
        if ((mode_ == Mode::kSilent || mode_ == Mode::kJoining) && context_ != nullptr &&
            now >= try_given_up_at_) {
            TryFailed(now);
            let_go_ = true;
        }
        LetGo();
        if (mode_ == Mode::kSilent && context_ == nullptr && now >= retries_.NextAt()) {
            Try(now);
            // Refused at once, it is let go at once.
            LetGo();
        }
    }

    void LetGo() {
        if (let_go_) {
            let_go_ = false;
            Disconnect();
        }
    }

    // Connecting: a new context, its stream made once it is ready.
    bool StartConnecting() {
        context_ = pa_context_new(pa_mainloop_get_api(loop_), "siren");
        if (context_ == nullptr) {
            return false;
        }
        pa_context_set_state_callback(context_, OnContextState, this);
        return pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) == 0;
    }

    bool MakeStream() {
        const pa_sample_spec format{PA_SAMPLE_S16NE, SpeakerSynth::kSampleRate, 1};
        stream_ = pa_stream_new(context_, "siren", &format, nullptr);
        if (stream_ == nullptr) {
            return false;
        }
        const int64_t block =
            std::clamp(int64_t(pa_context_get_tile_size(context_, &format) / sizeof(int16_t)),
                       server::kPieceSamples, server::kPoolBlockSamples);
        pa_stream_set_state_callback(stream_, OnStreamState, this);
        pa_stream_set_write_callback(stream_, OnWritable, this);
        pa_buffer_attr attributes;
        attributes.maxlength = uint32_t(-1);
        attributes.tlength = uint32_t(Bytes(server::kBufferBlocks * block));
        attributes.prebuf = uint32_t(Bytes(kStartSamples));
        attributes.minreq = uint32_t(Bytes(block));
        attributes.fragsize = uint32_t(-1);
        // No device named, and free to move: the stream follows the default
        // sink. A try's stream starts corked if the program is stopped.
        auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_NOT_MONOTONIC);
        if (corked_) {
            flags = pa_stream_flags_t(flags | PA_STREAM_START_CORKED);
        }
        return pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) ==
               0;
    }

    // The stream is ready: a fresh feed, clock and watchdog for it, on the
    // timeline from start (where the silent clock is, for a try).
    void StreamReady(int64_t start) {
        if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_)) {
            request_ = std::clamp(int64_t(granted->minreq / sizeof(int16_t)), server::kPieceSamples,
                                  server::kBufferSamples);
        }
        feed_ = Feed(start, request_);
        feed_start_ = start;
        clock_ = ServerClock(start);
        watchdog_ = Watchdog(DurationOf(request_, kNanosecondsPerSecond));
        question_out_ = false;
    }

    // Closes the stream and the connection from this side; no callback of
    // theirs comes after.
    void Disconnect() {
        if (timing_ != nullptr) {
            pa_operation_cancel(timing_);
            pa_operation_unref(timing_);
            timing_ = nullptr;
        }
        if (stream_ != nullptr) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        if (context_ != nullptr) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
    }

    // A try: a new connection, given kTry to make a stream that plays.
    void Try(int64_t now) {
        try_given_up_at_ = now + server::kTryNanoseconds;
        // A connection refused at once has failed through its callback.
        if (!StartConnecting() && !let_go_) {
            TryFailed(now);
            let_go_ = true;
        }
    }

    void TryFailed(int64_t now) {
        mode_ = Mode::kSilent;
        retries_.Failed(now);
    }

    // The server is lost: the run goes on silent from where the sound was
    // heard, and the server is tried again at once. A try that fails is
    // tried again later, with no word to the user.
    void Lose(const char* what, bool stalled) {
        const int64_t now = MonotonicNanoseconds();
        let_go_ = true;
        if (mode_ == Mode::kConnecting) {
            return;
        }
        if (mode_ != Mode::kPlaying) {
            TryFailed(now);
            return;
        }
        const char* detail = context_ != nullptr ? pa_strerror(pa_context_errno(context_)) : "";
        snprintf(reason_, sizeof reason_, "%s (%s)", what, detail);
        snprintf(lost_news_, sizeof lost_news_, "sound lost: %s", reason_);
        news_ = lost_news_;
        silent_from_ = clock_.HeardWhenLost(now, stalled);
        silent_since_ = now;
        silent_stopped_at_ = corked_ ? now : -1;
        mode_ = Mode::kSilent;
        retries_.Lost(now);
    }

    // A try's stream says where it plays: that is where the silent clock is
    // now, and the sound goes on from a lead beyond it, over the silence.
    void Join(const Answer& answer) {
        const int64_t shift = SilentHeard(answer.at) - answer.position;
        feed_.Shift(shift);
        clock_.Shift(shift);
        feed_start_ += shift;
        mode_ = Mode::kPlaying;
        try_given_up_at_ = kNever;
        feed_.Replace(std::min(HeardAt(answer.at) + server::kLeadSamples, feed_.End()));
        Send();
        news_ = "sound back: the sound server plays again";
    }

    // The callbacks, within a turn of the loop.

    static void OnContextState(pa_context* context, void* self) {
        auto* output = static_cast<PulseOutput*>(self);
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY && output->stream_ == nullptr) {
            output->step_given_up_at_ = MonotonicNanoseconds() + server::kAnswerNanoseconds;
            if (!output->MakeStream()) {
                output->Lose("the sound server made no stream", false);
            }
        } else if (!PA_CONTEXT_IS_GOOD(state)) {
            output->Lose("the sound server went away", false);
        }
    }

    static void OnStreamState(pa_stream* stream, void* self) {
        auto* output = static_cast<PulseOutput*>(self);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY) {
            if (output->mode_ == Mode::kSilent) {
                output->StreamReady(output->SilentHeard(MonotonicNanoseconds()));
                output->mode_ = Mode::kJoining;
                output->feed_.ProgramWaits();
                output->Send();
            } else if (output->mode_ == Mode::kConnecting) {
                output->StreamReady(output->timeline_.start);
                output->mode_ = Mode::kPlaying;
            }
        } else if (!PA_STREAM_IS_GOOD(state)) {
            output->Lose("the sound server ended the stream", false);
        }
    }

    static void OnWritable(pa_stream*, size_t, void* self) {
        auto* output = static_cast<PulseOutput*>(self);
        output->Send();
        output->Requested();
    }

    static void OnTiming(pa_stream*, int success, void* self) {
        auto* output = static_cast<PulseOutput*>(self);
        output->question_out_ = false;
        if (success) {
            output->Answered();
        }
    }

    // The server asked for sound, so it is there and plays.
    void Requested() {
        if (mode_ != Mode::kPlaying && mode_ != Mode::kJoining) {
            return;
        }
        const int64_t now = MonotonicNanoseconds();
        const bool started = feed_.Now() != Feed::State::kHolding;
        if (watchdog_.Requested(now, started, question_out_, clock_.Last().at) ==
            Watchdog::Action::kAsk) {
            AskWhere(now);
        }
    }

    // The watchdog's time came.
    void Watch(int64_t now) {
        switch (watchdog_.Due(now, question_out_, feed_.Now() != Feed::State::kHolding)) {
            case Watchdog::Action::kAsk:
                AskWhere(now);
                break;
            case Watchdog::Action::kLose:
                Lose("the sound server stopped answering", false);
                break;
            case Watchdog::Action::kNothing:
                break;
        }
    }

    void AskWhere(int64_t now) {
        if (timing_ != nullptr) {
            pa_operation_unref(timing_);
        }
        timing_ = pa_stream_update_timing_info(stream_, OnTiming, this);
        question_out_ = timing_ != nullptr;
        watchdog_.Asked(now);
    }

    void Answered() {
        pa_usec_t microseconds = 0;
        const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
        if (timing == nullptr || pa_stream_get_time(stream_, &microseconds) != 0) {
            return;
        }
        const int64_t now = MonotonicNanoseconds();
        const Answer answer{
            feed_start_ + SamplesIn(int64_t(microseconds), kMicrosecondsPerSecond), now,
            timing->playing != 0 && pa_stream_is_suspended(stream_) != 1 && !corked_};
        switch (clock_.Answered(answer, feed_.End(), corked_)) {
            case ServerClock::Verdict::kStalled:
                // A try's stream that does not play yet (its sink suspended,
                // its graph stalled) is waited for, as long as the try lasts.
                if (mode_ == Mode::kPlaying) {
                    Lose("the sound server's clock stopped", true);
                    return;
                }
                break;
            case ServerClock::Verdict::kAskAgain:
                // A server that holds sound it does not play asks for none (as
                // at the start, before the sink takes the stream in): it is
                // asked again, as when a request is late; a try's stream soon.
                if (mode_ == Mode::kJoining) {
                    watchdog_.AskSoon(now);
                } else {
                    watchdog_.AskEvery(now);
                }
                break;
            case ServerClock::Verdict::kRunning:
                break;
        }
        if (mode_ == Mode::kJoining && answer.playing) {
            Join(answer);
        }
    }

    // Sends what is rendered and not sent, as far as the server has room;
    // while the program waits and nothing is left, silence, at most a
    // buffer beyond the sound. A try's stream is sent only silence until it
    // has said where it plays.
    void Send() {
        if ((mode_ != Mode::kPlaying && mode_ != Mode::kJoining) || stream_ == nullptr ||
            pa_stream_get_state(stream_) != PA_STREAM_READY) {
            return;
        }
        const size_t writable = pa_stream_writable_size(stream_);
        if (writable == size_t(-1)) {
            return;
        }
        const int64_t written = mode_ == Mode::kJoining ? feed_.Sent() : Written();
        const Feed::Plan plan = feed_.Next(int64_t(writable / sizeof(int16_t)), written);
        if (Write(plan.sound, false)) {
            Write(plan.silence, true);
        }
    }

    // Whether all of it went.
    bool Write(int64_t count, bool silence) {
        while (count > 0) {
            void* data = nullptr;
            size_t bytes = size_t(Bytes(count));
            if (pa_stream_begin_write(stream_, &data, &bytes) < 0 || bytes < sizeof(int16_t)) {
                return false;
            }
            const int64_t samples = std::min(count, int64_t(bytes / sizeof(int16_t)));
            if (silence) {
                memset(data, 0, size_t(Bytes(samples)));
            } else {
                timeline_.Copy(feed_.Sent(), static_cast<int16_t*>(data), samples);
            }
            // Back from the server's end over the silence it holds, if so.
            pa_stream_write(stream_, data, size_t(Bytes(samples)), nullptr, Bytes(feed_.Seek()),
                            PA_SEEK_RELATIVE);
            if (!clock_.Started()) {
                // It plays from now, until the server says otherwise.
                const int64_t now = MonotonicNanoseconds();
                clock_.Suppose({feed_start_, now, !corked_});
                AskWhere(now);
                watchdog_.Listen(now);
            }
            feed_.Wrote(samples);
            count -= samples;
        }
        return true;
    }

    // Waits for an operation of the server's, a second at most; false if it
    // did not end in that time.
    bool AwaitOperation(pa_operation* operation) {
        const int64_t give_up = MonotonicNanoseconds() + server::kAnswerNanoseconds;
        Watched none;
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING &&
               MonotonicNanoseconds() < give_up && mode_ == Mode::kPlaying) {
            Pump(none, give_up);
        }
        const bool done = pa_operation_get_state(operation) != PA_OPERATION_RUNNING;
        if (!done) {
            pa_operation_cancel(operation);
        }
        pa_operation_unref(operation);
        return done;
    }

    static void Forget(pa_operation* operation) {
        if (operation != nullptr) {
            pa_operation_unref(operation);
        }
    }

    Timeline& timeline_;
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_operation* timing_ = nullptr;  // the last question of where the server is
    bool question_out_ = false;

    Mode mode_ = Mode::kConnecting;
    int64_t request_ = server::kPoolBlockSamples;  // as the server granted it
    ServerClock clock_;
    Feed feed_;
    int64_t feed_start_ = 0;  // the timeline's place of the stream's first sample
    Watchdog watchdog_{DurationOf(server::kPoolBlockSamples, kNanosecondsPerSecond)};
    server::Retries retries_;
    bool corked_ = false;
    bool let_go_ = false;  // the connection is to be closed after this turn
    int64_t step_given_up_at_ = 0;
    int64_t try_given_up_at_ = kNever;

    int64_t silent_from_ = 0;
    int64_t silent_since_ = -1;
    int64_t silent_stopped_at_ = -1;

    // The turn of the loop under way.
    Watched* watched_ = nullptr;
    int64_t wake_at_ = kNever;
    int64_t ran_at_ = 0;  // when the loop's last poll ended
    std::vector<pollfd> fds_;

    const char* news_ = nullptr;
    char reason_[200] = "";
    char lost_news_[256] = "";
};

bool PulseOutput::Connect(Interruptions interruptions, bool* server_found) {
    *server_found = false;
    silent_from_ = timeline_.start;
    loop_ = pa_mainloop_new();
    if (loop_ == nullptr) {
        snprintf(reason_, sizeof reason_, "no sound server (no main loop)");
        return false;
    }
    pa_mainloop_set_poll_func(loop_, PollAlso, this);
    step_given_up_at_ = MonotonicNanoseconds() + server::kAnswerNanoseconds;
    bool failed = !StartConnecting();
    Watched watched;
    watched.fd[0] = interruptions.wake_fd;
    watched.events[0] = POLLIN;
    while (!failed && mode_ == Mode::kConnecting && !let_go_ &&
           MonotonicNanoseconds() < step_given_up_at_) {
        if (Pump(watched, step_given_up_at_) && interruptions.on_wake != nullptr) {
            interruptions.on_wake();
            // It may have stopped the program meanwhile.
            step_given_up_at_ = MonotonicNanoseconds() + server::kAnswerNanoseconds;
        }
    }
    if (mode_ == Mode::kPlaying) {
        return true;
    }
    const int error = context_ != nullptr ? pa_context_errno(context_) : PA_ERR_UNKNOWN;
    // Refused: nothing listens where the server would be.
    *server_found = error != PA_ERR_CONNECTIONREFUSED;
    if (!failed && !let_go_) {
        snprintf(reason_, sizeof reason_, "the sound server does not answer");
    } else {
        snprintf(reason_, sizeof reason_, "no sound server (%s)", pa_strerror(error));
    }
    // It runs silent from the start, and tries again after a while.
    Disconnect();
    let_go_ = false;
    mode_ = Mode::kSilent;
    retries_.Failed(MonotonicNanoseconds());
    return false;
}

}  // namespace

Output* OpenPulse(Timeline& timeline, Interruptions interruptions, const char** reason,
                  bool* server_found) {
    const QuietStandardError quiet;
    auto* output = new PulseOutput(timeline);
    if (!output->Connect(interruptions, server_found)) {
        static char failure[256];
        snprintf(failure, sizeof failure, "no sound: %s", output->Failure());
        *reason = failure;
    }
    return output;
}

}  // namespace audio
