// What the sound server output decides, apart from libpulse: where the
// server's clock is and whether it stalled, when the watchdog asks and when
// it gives the server up, what the server is sent next, and when a lost
// server is tried again. Each class is told the time and the facts; none
// reads a clock or calls the server, so each is tested in made-up time.
//
// Positions are samples on the timeline, times monotonic nanoseconds.
#pragma once

#include <stdint.h>

#include "audio_output.h"

namespace audio::server {

constexpr int64_t kMillisecond = 1000000;

// libpulse hands the sound to the server in blocks of its shared memory
// pool, 64 KiB each, and the server gives each back once it has played it,
// a message that wakes the program. Refilled a block at a time as the
// server asks, each block is played out just as the next request comes, and
// its release comes with it.
constexpr int64_t kPoolBlockSamples = 65536 / int64_t(sizeof(int16_t));
// The server's buffer asked for, in blocks: about two seconds, topped up one
// block (0.68 s) at a time. The server may grant other sizes; those it
// grants are used.
constexpr int64_t kBufferBlocks = 3;
constexpr int64_t kBufferSamples = kBufferBlocks * kPoolBlockSamples;
// After sound replaced silence the server is refilled in pieces of this.
constexpr int64_t kPieceSamples = 100 * kSamplesPerMs;
// How far ahead of what is heard the server has already taken the sound
// for its sink, and a margin for the program to wake and render: the next
// sound must replace the silence before then. It puts the key check 35 ms
// before its 25 ms gap is heard.
constexpr int64_t kLeadSamples = 60 * kSamplesPerMs;

// The watchdog: a request for sound is late kLate after its time, and then
// the server is asked where it is every kAskEvery; it counts as gone when
// an answer takes longer than kAnswer, and as stalled when its clock stands
// for kStall while it has sound. The program itself was held (stopped, or
// starved of the processor) when it runs kHeld later than it meant to: what
// the server did meanwhile is judged afresh from then.
constexpr int64_t kLateNanoseconds = 500 * kMillisecond;
constexpr int64_t kAskEveryNanoseconds = 500 * kMillisecond;
constexpr int64_t kAnswerNanoseconds = 1000 * kMillisecond;
constexpr int64_t kStallNanoseconds = 1000 * kMillisecond;
constexpr int64_t kHeldNanoseconds = 500 * kMillisecond;
// A try's new stream, until it plays, is asked where it is every kAskSoon.
constexpr int64_t kAskSoonNanoseconds = 50 * kMillisecond;

// A lost server is tried again at once, then after each failed try at
// intervals doubling from kFirstRetry up to kLongestRetry. A try that has
// not made a stream in kTry is given up (a server that hangs keeps the
// connection open and answers nothing) and made afresh.
constexpr int64_t kFirstRetryNanoseconds = 125 * kMillisecond;
constexpr int64_t kLongestRetryNanoseconds = 2000 * kMillisecond;
constexpr int64_t kTryNanoseconds = 5000 * kMillisecond;

static_assert(kSamplesPerMs < kPieceSamples && kPieceSamples < kPoolBlockSamples &&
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
static_assert(kAskEveryNanoseconds < kAnswerNanoseconds);
// Answers come with every other request, and once one is late after kLate:
// at most two blocks and kLate apart, so a clock that stood still since the
// last request is judged on the next answer against the one before.
static_assert(2 * DurationOf(kPoolBlockSamples, kNanosecondsPerSecond) + kLateNanoseconds <
              kAnswerNanoseconds + kStallNanoseconds);
// A timer a watchdog's period late shows the program was held.
static_assert(kHeldNanoseconds <= kAskEveryNanoseconds);

// Where the server said it was, and when.
struct Answer {
    int64_t position;
    int64_t at;
    bool playing;  // the clock runs on from there
};

// The server's clock: the position heard, interpolated from the last answer,
// and whether the clock stands still while the server has sound to play.
class ServerClock {
  public:
    explicit ServerClock(int64_t start) : answer_{start, 0, false} {}

    // Whether the server was sent anything yet, and so plays.
    bool Started() const { return started_; }
    const Answer& Last() const { return answer_; }

    // Where the server must be, until it answers: its standing still is
    // timed afresh from there.
    void Suppose(Answer answer);

    // The position heard at now: never beyond the furthest the server was
    // sent, which it cannot have played (it has not when the program was
    // stopped and the server ran dry).
    int64_t Heard(int64_t now, int64_t furthest) const;

    enum class Verdict {
        kRunning,   // nothing to do
        kAskAgain,  // the server holds sound it does not play, and asks for none: ask again
        kStalled,   // the clock stood for a second while the server held sound
    };
    // A new answer, while the server held sound up to holds_until. Standing
    // still is timed from the first answer that found the clock where the one
    // before did (not behind it), while the server had sound to play, was
    // not corked and the program ran all along.
    Verdict Answered(Answer next, int64_t holds_until, bool corked);

    // The program was held until now: the clock's standing meanwhile says
    // nothing of the server.
    void ProgramHeld(int64_t now) { standing_since_ = now; }

    // Where the sound was heard to when the output was lost at now: where the
    // clock stood, for a stall; else as far as it went on, uncapped (a
    // server that went away may have played on until then).
    int64_t HeardWhenLost(int64_t now, bool stalled) const;

    // The stream's positions are moved on by samples on the timeline.
    void Shift(int64_t samples) { answer_.position += samples; }

  private:
    Answer answer_;
    bool started_ = false;
    int64_t standing_since_ = 0;
};

// The watchdog over a server that should be asking for sound: its timer is
// due when the next request is late while the server asks (listening), and
// to ask again while it does not (asking); in steady play it never fires.
class Watchdog {
  public:
    explicit Watchdog(int64_t request_nanoseconds) : request_(request_nanoseconds) {}

    enum class Action { kNothing, kAsk, kLose };

    // When the watchdog's timer is next due (kNever before anything is sent).
    int64_t DueAt() const { return due_at_; }

    // The server asked for sound at now: it is there and plays. The question
    // of where it is goes with every other request.
    Action Requested(int64_t now, bool started, bool question_out, int64_t last_answer_at);

    // The timer's time came, and the loop ran it at now. A question still
    // unanswered after kAnswer loses the server, unless the program itself
    // was not running meanwhile, which a timer far behind its time shows.
    Action Due(int64_t now, bool question_out, bool started);

    // A question of where the server is went out at now.
    void Asked(int64_t now) { asked_at_ = now; }

    // Listening for the next request from now, or asking every kAskEvery.
    void Listen(int64_t now) { due_at_ = now + request_ + kLateNanoseconds; }
    void AskEvery(int64_t now) { due_at_ = now + kAskEveryNanoseconds; }
    // A new stream is asked where it is soon again, until it plays.
    void AskSoon(int64_t now) { due_at_ = now + kAskSoonNanoseconds; }

    // The program was held until now: a question out is timed afresh.
    void ProgramHeld(int64_t now) { asked_at_ = now; }

  private:
    int64_t request_;
    int64_t due_at_ = kNever;
    int64_t asked_at_ = 0;
};

// Whether the program was held: it meant to run again by meant_by, and runs
// at now.
constexpr bool WasHeld(int64_t now, int64_t meant_by) {
    return now - meant_by > kHeldNanoseconds;
}

// What the server is sent, as the program renders and waits: the sound on
// request, and while the program waits, silence after it, a buffer's worth
// at most, which sound rendered later replaces in place; after that the
// sound goes in pieces until the server holds a request's worth again.
class Feed {
  public:
    enum class State {
        kHolding,     // nothing yet: the program renders more than the server holds before it waits
        kOnRequest,   // sound, as the server asks for it
        kPadding,     // the program waits: once the sound runs out, silence follows it
        kCatchingUp,  // sound replaced silence: it is sent in pieces until a request's worth is in
    };

    Feed(int64_t start, int64_t request_samples)
        : request_(request_samples), sent_(start), end_(start), furthest_(start) {}

    State Now() const { return state_; }
    int64_t Sent() const { return sent_; }          // where the next sound or silence goes
    int64_t End() const { return end_; }            // the end of what the server holds
    int64_t Furthest() const { return furthest_; }  // the furthest it was ever sent

    // The program waits: whatever is not sent goes, and silence after it.
    void ProgramWaits() { state_ = State::kPadding; }

    // More is rendered from position from, up to written: where silence was
    // sent for it, the sound goes back over the silence. Whether to send now
    // (rather than on the server's next request).
    bool Rendered(int64_t from, int64_t written);

    // What to send, sound from Sent() and then silence, with the server's
    // room for more and the end of what is rendered.
    struct Plan {
        int64_t sound;
        int64_t silence;
    };
    Plan Next(int64_t room, int64_t written) const;

    // Where the next piece goes, relative to the end of what the server
    // holds: back over silence it holds, when sound replaces it.
    int64_t Seek() const { return sent_ - end_; }
    // A piece of count samples went at Sent().
    void Wrote(int64_t count);

    // Sound from position from on replaces whatever the server holds there
    // (a new stream's silence, once the timeline's place in it is known).
    void Replace(int64_t from);

    // The stream's positions are moved on by samples on the timeline.
    void Shift(int64_t samples);

  private:
    State state_ = State::kHolding;
    int64_t request_;
    int64_t sent_;
    int64_t end_;
    int64_t furthest_;
    int64_t caught_up_at_ = 0;
};

// When a lost server is tried again.
class Retries {
  public:
    // The server was lost at now: the first try is at once.
    void Lost(int64_t now) {
        next_at_ = now;
        interval_ = kFirstRetryNanoseconds;
    }
    // A try failed at now: the next comes after a longer interval.
    void Failed(int64_t now);
    int64_t NextAt() const { return next_at_; }

  private:
    int64_t next_at_ = kNever;
    int64_t interval_ = kFirstRetryNanoseconds;
};

}  // namespace audio::server
