/*
 * Works out where the server's clock is, when to question or give up the server, and what to send
 * it, from times and sample positions passed in. Each answer fixes a position and a time; later
 * positions are extrapolated from it, and a standing clock is timed across answers. For sending,
 * Next only plans a piece, and Wrote must record it before the next plan, because sent_ lying
 * behind end_ is what marks silence still to be overwritten.
 */
#include "server_rules.h"

#include <assert.h>

#include <algorithm>

namespace audio::server {

void ServerClock::Suppose(Answer answer) {
    answer_ = answer;
    started_ = true;
    standing_since_ = answer.at;
}

int64_t ServerClock::Heard(int64_t now, int64_t furthest) const {
    int64_t heard = answer_.position;
    if (answer_.playing && started_) {
        // An answer stamped later than now adds nothing, so the position never falls below the
        // answer's own.
        heard += SamplesIn(std::max<int64_t>(now - answer_.at, 0), kNanosecondsPerSecond);
    }
    return std::min(heard, furthest);
}

ServerClock::Verdict ServerClock::Answered(Answer next, int64_t holds_until, bool corked) {
    // Moving, it has played at least half the time since the last answer.
    const bool moved = 2 * (next.position - answer_.position) >
                       SamplesIn(std::max<int64_t>(next.at - answer_.at, 0), kNanosecondsPerSecond);
    // Gone back, the answer before was wrong (libpulse ran it on through the
    // program's own stop, past what the server had): nothing to compare with.
    const bool went_back = next.position < answer_.position;
    const bool holds_sound = holds_until > next.position;
    const bool watched_all_along = next.at - answer_.at < kAnswerNanoseconds + kStallNanoseconds;
    // Each of these restarts the timing, so a stall needs a run of answers with none of them:
    // after a restart at 0 ms, the same position at 600 ms is not yet a stall, at 1000 ms it is.
    if (moved || went_back || !holds_sound || corked || !watched_all_along) {
        standing_since_ = next.at;
    }
    answer_ = next;
    started_ = true;
    if (next.at - standing_since_ >= kStallNanoseconds) {
        return Verdict::kStalled;
    }
    return !next.playing && holds_sound && !corked ? Verdict::kAskAgain : Verdict::kRunning;
}

int64_t ServerClock::HeardWhenLost(int64_t now, bool stalled) const {
    int64_t heard = answer_.position;
    if (!stalled && answer_.playing && started_) {
        heard += SamplesIn(std::max<int64_t>(now - answer_.at, 0), kNanosecondsPerSecond);
    }
    return heard;
}

Watchdog::Action Watchdog::Requested(int64_t now, bool started, bool question_out,
                                     int64_t last_answer_at) {
    Listen(now);
    return started && !question_out && now - last_answer_at >= request_ ? Action::kAsk
                                                                        : Action::kNothing;
}

Watchdog::Action Watchdog::Due(int64_t now, bool question_out, bool started) {
    // Judged before AskEvery overwrites due_at_, the time this run was meant for.
    const bool ran_late = WasHeld(now, due_at_);
    AskEvery(now);
    if (question_out) {
        if (ran_late) {
            asked_at_ = now;
            return Action::kNothing;
        }
        return now - asked_at_ >= kAnswerNanoseconds ? Action::kLose : Action::kNothing;
    }
    return started ? Action::kAsk : Action::kNothing;
}

bool Feed::Rendered(int64_t from, int64_t written) {
    if (state_ != State::kPadding && state_ != State::kCatchingUp) {
        return false;
    }
    // With sound sent to 1000 and silence to 5000, from = 1000 takes sent_ back to 1000 while end_
    // stays 5000, so the result is true and Seek() gives -4000.
    if (state_ == State::kPadding && sent_ > from) {
        sent_ = from;
        caught_up_at_ = from + request_;
    }
    state_ = sent_ < caught_up_at_ ? State::kCatchingUp : State::kOnRequest;
    return end_ != sent_ || (state_ == State::kCatchingUp && written - sent_ >= kPieceSamples);
}

Feed::Plan Feed::Next(int64_t room, int64_t written) const {
    if (state_ == State::kHolding) {
        return {0, 0};
    }
    if (end_ != sent_) {
        // It replaces what the server holds, whatever its room.
        room = std::max(room, std::min(written, end_) - sent_);
    }
    const int64_t sound = std::clamp<int64_t>(written - sent_, 0, room);
    int64_t silence = 0;
    if (state_ == State::kPadding && sent_ + sound >= written) {
        // Silence already sent past written counts here, so repeated plans never pass written +
        // kBufferSamples.
        silence = std::clamp<int64_t>(written + kBufferSamples - (sent_ + sound), 0, room - sound);
    }
    return {sound, silence};
}

void Feed::Wrote(int64_t count) {
    sent_ += count;
    // After a piece laid over silence end_ falls back to the piece's end, while furthest_ keeps
    // the old maximum.
    end_ = sent_;
    furthest_ = std::max(furthest_, end_);
    if (state_ == State::kCatchingUp && sent_ >= caught_up_at_) {
        state_ = State::kOnRequest;
    }
}

void Feed::Replace(int64_t from) {
    assert(from <= end_);
    sent_ = from;
    caught_up_at_ = from + request_;
}

void Feed::Shift(int64_t samples) {
    sent_ += samples;
    end_ += samples;
    furthest_ += samples;
    caught_up_at_ += samples;
}

void Retries::Failed(int64_t now) {
    // The interval is used before it doubles: successive failures wait 125, 250, 500, 1000, then
    // 2000 ms each.
    next_at_ = now + interval_;
    interval_ = std::min(2 * interval_, kLongestRetryNanoseconds);
}

}  // namespace audio::server
