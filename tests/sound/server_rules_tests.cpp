// The sound server output's decisions in made-up time: the server's clock
// and its stall, the watchdog, the feed and the retries, each a table of
// what happens and what must be decided.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "case_name.h"
#include "server_rules.h"

namespace {

using audio::kNanosecondsPerSecond;
using audio::kSamplesPerMs;
using audio::server::Answer;
using audio::server::Feed;
using audio::server::Retries;
using audio::server::ServerClock;
using audio::server::Watchdog;

constexpr int64_t kMs = audio::server::kMillisecond;
constexpr int64_t kSecond = 1000 * kMs;
// Far from 0, as the monotonic clock is.
constexpr int64_t kT0 = 1000 * kSecond;
constexpr int64_t kStart = 48000;  // the timeline's first position
constexpr int64_t kRequestNs = 683 * kMs;

int64_t Samples(int64_t nanoseconds) {
    return audio::SamplesIn(nanoseconds, kNanosecondsPerSecond);
}

// The clock: answers arrive, each at a time, with the server holding sound
// up to a point; the verdict on the last one.
struct ClockStep {
    int64_t at;        // from kT0
    int64_t position;  // from kStart
    bool playing;
    int64_t holds_until;  // from kStart
    bool corked = false;
    bool held_before = false;  // the program was held until this answer
};

struct ClockCase {
    const char* name;
    std::vector<ClockStep> answers;
    ServerClock::Verdict verdict;
};

void PrintTo(const ClockCase& c, std::ostream* out) {
    *out << c.name;
}

class ClockJudgement : public testing::TestWithParam<ClockCase> {};

TEST_P(ClockJudgement, JudgesTheLastAnswer) {
    const ClockCase& c = GetParam();
    ServerClock clock(kStart);
    clock.Suppose({kStart, kT0, true});
    ServerClock::Verdict verdict = ServerClock::Verdict::kRunning;
    for (const ClockStep& step : c.answers) {
        if (step.held_before) {
            clock.ProgramHeld(kT0 + step.at);
        }
        verdict = clock.Answered({kStart + step.position, kT0 + step.at, step.playing},
                                 kStart + step.holds_until, step.corked);
    }
    EXPECT_EQ(verdict, c.verdict);
}

const int64_t kHeld = Samples(3 * kSecond);  // what the server holds ahead

INSTANTIATE_TEST_SUITE_P(
    Answers, ClockJudgement,
    testing::Values(ClockCase{"MovingIsRunning",
                              {{700 * kMs, Samples(700 * kMs), true, kHeld},
                               {1400 * kMs, Samples(1400 * kMs), true, kHeld}},
                              ServerClock::Verdict::kRunning},
                    ClockCase{"StandingASecondWhileHoldingSoundIsAStall",
                              {{500 * kMs, Samples(500 * kMs), true, kHeld},
                               {1000 * kMs, Samples(500 * kMs), true, kHeld},
                               {2000 * kMs, Samples(500 * kMs), true, kHeld}},
                              ServerClock::Verdict::kStalled},
                    ClockCase{"StandingJustUnderASecondIsNot",
                              {{500 * kMs, Samples(500 * kMs), true, kHeld},
                               {1000 * kMs, Samples(500 * kMs), true, kHeld},
                               {1499 * kMs, Samples(500 * kMs), true, kHeld}},
                              ServerClock::Verdict::kRunning},
                    ClockCase{"StandingWithNothingLeftToPlayIsNot",
                              {{500 * kMs, Samples(500 * kMs), true, Samples(500 * kMs)},
                               {1000 * kMs, Samples(500 * kMs), true, Samples(500 * kMs)},
                               {2000 * kMs, Samples(500 * kMs), true, Samples(500 * kMs)}},
                              ServerClock::Verdict::kRunning},
                    ClockCase{"StandingWhileCorkedIsNot",
                              {{500 * kMs, Samples(500 * kMs), false, kHeld, true},
                               {1000 * kMs, Samples(500 * kMs), false, kHeld, true},
                               {2000 * kMs, Samples(500 * kMs), false, kHeld, true}},
                              ServerClock::Verdict::kRunning},
                    ClockCase{"StandingRightAfterTheProgramsOwnStopIsNot",
                              {{500 * kMs, Samples(500 * kMs), true, kHeld},
                               {1000 * kMs, Samples(500 * kMs), true, kHeld},
                               {2000 * kMs, Samples(500 * kMs), true, kHeld, false, true}},
                              ServerClock::Verdict::kRunning},
                    ClockCase{"StandingASecondAfterTheProgramsStopIsAStall",
                              {{500 * kMs, Samples(500 * kMs), true, kHeld, false, true},
                               {1000 * kMs, Samples(500 * kMs), true, kHeld},
                               {1500 * kMs, Samples(500 * kMs), true, kHeld}},
                              ServerClock::Verdict::kStalled},
                    ClockCase{"AnAnswerLongAfterTheOneBeforeIsNoStall",
                              {{500 * kMs, Samples(500 * kMs), true, kHeld},
                               {12500 * kMs, Samples(500 * kMs), true, kHeld}},
                              ServerClock::Verdict::kRunning},
                    // libpulse runs its last timing on through the program's own stop:
                    // the first answer after it is far ahead, the next one back where the
                    // server really is, and playing.
                    ClockCase{"AClockThatWentBackAfterTheProgramsStopIsNoStall",
                              {{500 * kMs, Samples(500 * kMs), true, kHeld},
                               {10500 * kMs, Samples(10500 * kMs), false, Samples(12 * kSecond),
                                false, true},
                               {11900 * kMs, Samples(2500 * kMs), true, Samples(12 * kSecond)}},
                              ServerClock::Verdict::kRunning},
                    ClockCase{"HoldingSoundNotPlayingIsAskedAgain",
                              {{300 * kMs, 0, false, kHeld}},
                              ServerClock::Verdict::kAskAgain}),
    CaseName);

TEST(ServerClock, InterpolatesFromTheLastAnswerUpToWhatWasSent) {
    ServerClock clock(kStart);
    EXPECT_FALSE(clock.Started());
    EXPECT_EQ(clock.Heard(kT0 + kSecond, kStart + kHeld), kStart);
    clock.Suppose({kStart, kT0, true});
    EXPECT_EQ(clock.Heard(kT0 + 250 * kMs, kStart + kHeld), kStart + 250 * kSamplesPerMs);
    // Never beyond the furthest sent, which the server cannot have played.
    EXPECT_EQ(clock.Heard(kT0 + 10 * kSecond, kStart + kHeld), kStart + kHeld);
    clock.Answered({kStart + 1000, kT0 + 100 * kMs, false}, kStart + kHeld, false);
    EXPECT_EQ(clock.Heard(kT0 + 900 * kMs, kStart + kHeld), kStart + 1000);
}

TEST(ServerClock, ALostServerPlayedOnUnlessItStalled) {
    ServerClock clock(kStart);
    clock.Suppose({kStart, kT0, true});
    EXPECT_EQ(clock.HeardWhenLost(kT0 + 2 * kSecond, false), kStart + Samples(2 * kSecond));
    EXPECT_EQ(clock.HeardWhenLost(kT0 + 2 * kSecond, true), kStart);
}

// The watchdog: what it decides when its timer's time comes, or a request
// arrives, given what happened before.
enum class Event { kRequest, kAsked, kDue, kHeld };
struct WatchStep {
    Event event;
    int64_t at;  // from kT0
    bool question_out = false;
};

struct WatchCase {
    const char* name;
    std::vector<WatchStep> steps;
    Watchdog::Action last;
};

void PrintTo(const WatchCase& c, std::ostream* out) {
    *out << c.name;
}

class WatchdogDecision : public testing::TestWithParam<WatchCase> {};

TEST_P(WatchdogDecision, DecidesOnTheLastEvent) {
    const WatchCase& c = GetParam();
    Watchdog watchdog(kRequestNs);
    watchdog.Listen(kT0);
    Watchdog::Action action = Watchdog::Action::kNothing;
    for (const WatchStep& step : c.steps) {
        const int64_t at = kT0 + step.at;
        switch (step.event) {
            case Event::kRequest:
                action = watchdog.Requested(at, true, step.question_out, kT0);
                break;
            case Event::kAsked:
                watchdog.Asked(at);
                break;
            case Event::kDue:
                ASSERT_GE(at, watchdog.DueAt()) << "the timer is not due yet";
                action = watchdog.Due(at, step.question_out, true);
                break;
            case Event::kHeld:
                watchdog.ProgramHeld(at);
                break;
        }
    }
    EXPECT_EQ(action, c.last);
}

constexpr int64_t kLateAt = kRequestNs + 500 * kMs;

INSTANTIATE_TEST_SUITE_P(
    Events, WatchdogDecision,
    testing::Values(WatchCase{"ALateRequestAsksWhereTheServerIs",
                              {{Event::kDue, kLateAt}},
                              Watchdog::Action::kAsk},
                    WatchCase{"AQuestionUnansweredForASecondLosesTheOutput",
                              {{Event::kDue, kLateAt},
                               {Event::kAsked, kLateAt},
                               {Event::kDue, kLateAt + 500 * kMs, true},
                               {Event::kDue, kLateAt + 1000 * kMs, true}},
                              Watchdog::Action::kLose},
                    WatchCase{"AQuestionUnansweredForHalfASecondWaits",
                              {{Event::kDue, kLateAt},
                               {Event::kAsked, kLateAt},
                               {Event::kDue, kLateAt + 500 * kMs, true}},
                              Watchdog::Action::kNothing},
                    WatchCase{"ATimerTwoSecondsLateDoesNotLose",
                              {{Event::kDue, kLateAt},
                               {Event::kAsked, kLateAt},
                               {Event::kDue, kLateAt + 2500 * kMs, true}},
                              Watchdog::Action::kNothing},
                    WatchCase{"AfterATimerTwoSecondsLateTheQuestionIsTimedAfresh",
                              {{Event::kDue, kLateAt},
                               {Event::kAsked, kLateAt},
                               {Event::kDue, kLateAt + 2500 * kMs, true},
                               {Event::kDue, kLateAt + 3000 * kMs, true},
                               {Event::kDue, kLateAt + 3500 * kMs, true}},
                              Watchdog::Action::kLose},
                    WatchCase{"AQuestionOutWhileTheProgramWasHeldIsTimedAfresh",
                              {{Event::kDue, kLateAt},
                               {Event::kAsked, kLateAt},
                               {Event::kHeld, kLateAt + 900 * kMs},
                               {Event::kDue, kLateAt + 1000 * kMs, true}},
                              Watchdog::Action::kNothing},
                    WatchCase{"ARequestAsksWhenTheLastAnswerIsARequestOld",
                              {{Event::kRequest, kRequestNs}},
                              Watchdog::Action::kAsk},
                    WatchCase{"ARequestDoesNotAskWhileAQuestionIsOut",
                              {{Event::kRequest, kRequestNs, true}},
                              Watchdog::Action::kNothing},
                    WatchCase{"ARequestSoonAfterAnAnswerDoesNotAsk",
                              {{Event::kRequest, kRequestNs / 2}},
                              Watchdog::Action::kNothing}),
    CaseName);

TEST(Watchdog, InSteadyPlayItsTimerNeverComes) {
    Watchdog watchdog(kRequestNs);
    for (int64_t at = kT0; at < kT0 + 60 * kSecond; at += kRequestNs) {
        watchdog.Requested(at, true, false, at - kRequestNs);
        EXPECT_GT(watchdog.DueAt(), at + kRequestNs);
    }
}

// The feed: what it plans to send as the program renders and waits.
TEST(Feed, HoldsTheSoundUntilTheProgramWaits) {
    Feed feed(kStart, kSamplesPerMs * 683);
    EXPECT_FALSE(feed.Rendered(kStart, kStart + 100000));
    const Feed::Plan plan = feed.Next(200000, kStart + 100000);
    EXPECT_EQ(plan.sound, 0);
    EXPECT_EQ(plan.silence, 0);
}

struct FeedCase {
    const char* name;
    int64_t rendered;  // ahead of kStart, before the program waits
    int64_t room;      // the server's room, when sent
    // What is sent: sound, and silence after it.
    int64_t sound;
    int64_t silence;
};

void PrintTo(const FeedCase& c, std::ostream* out) {
    *out << c.name;
}

class FeedWhileWaiting : public testing::TestWithParam<FeedCase> {};

TEST_P(FeedWhileWaiting, SendsTheSoundThenSilenceUpToABuffer) {
    const FeedCase& c = GetParam();
    Feed feed(kStart, 32768);
    feed.ProgramWaits();
    const Feed::Plan plan = feed.Next(c.room, kStart + c.rendered);
    EXPECT_EQ(plan.sound, c.sound);
    EXPECT_EQ(plan.silence, c.silence);
}

constexpr int64_t kBuffer = audio::server::kBufferSamples;

INSTANTIATE_TEST_SUITE_P(
    Rooms, FeedWhileWaiting,
    testing::Values(FeedCase{"RoomForLessThanTheSound", 50000, 30000, 30000, 0},
                    FeedCase{"RoomForTheSoundAndSomeSilence", 50000, 60000, 50000, 10000},
                    FeedCase{"SilenceAtMostABufferBeyondTheSound", 50000, 500000, 50000, kBuffer},
                    FeedCase{"NothingRenderedOnlySilence", 0, 1000, 0, 1000}),
    CaseName);

// Silence that new sound replaces is sent again in pieces, back over what the
// server holds, until a request's worth is in.
TEST(Feed, SilenceThatNewSoundReplacesIsSentAgainInPieces) {
    constexpr int64_t kRequest = 32768;
    Feed feed(kStart, kRequest);
    int64_t written = kStart + 10000;
    feed.ProgramWaits();
    Feed::Plan plan = feed.Next(100000, written);
    feed.Wrote(plan.sound);
    feed.Wrote(plan.silence);
    ASSERT_EQ(feed.End(), written + 90000);

    // The program renders 20 ms more: it goes back over the silence at once,
    // whatever the server's room.
    ASSERT_TRUE(feed.Rendered(written, written + 20 * kSamplesPerMs));
    written += 20 * kSamplesPerMs;
    EXPECT_EQ(feed.Now(), Feed::State::kCatchingUp);
    EXPECT_EQ(feed.Seek(), -90000);
    plan = feed.Next(0, written);
    EXPECT_EQ(plan.sound, 20 * kSamplesPerMs);
    EXPECT_EQ(plan.silence, 0);
    feed.Wrote(plan.sound);
    EXPECT_EQ(feed.Seek(), 0);

    // Then piece by piece: less than a piece more waits, a piece goes.
    EXPECT_FALSE(feed.Rendered(written, written + 50 * kSamplesPerMs));
    written += 50 * kSamplesPerMs;
    EXPECT_TRUE(feed.Rendered(written, written + 50 * kSamplesPerMs));
    written += 50 * kSamplesPerMs;
    feed.Wrote(feed.Next(1000000, written).sound);
    EXPECT_EQ(feed.Sent(), written);

    // Once a request's worth is in, the rest goes on request.
    while (feed.Now() == Feed::State::kCatchingUp) {
        ASSERT_LT(feed.Sent(), kStart + 10000 + kRequest + audio::server::kPieceSamples);
        const int64_t from = written;
        written += audio::server::kPieceSamples;
        if (feed.Rendered(from, written)) {
            feed.Wrote(feed.Next(1000000, written).sound);
        }
    }
    EXPECT_EQ(feed.Now(), Feed::State::kOnRequest);
    EXPECT_GE(feed.Sent(), kStart + 10000 + kRequest);
    EXPECT_FALSE(feed.Rendered(written, written + 100000));
}

// A new stream's silence, once the timeline's place in it is known, is
// replaced from a point on, and nothing is sent for the place before.
TEST(Feed, ANewStreamsSilenceIsReplacedWhereTheTimelineIs) {
    Feed feed(kStart, 32768);
    feed.ProgramWaits();
    feed.Wrote(feed.Next(96000, kStart).silence);
    ASSERT_EQ(feed.End(), kStart + 96000);
    // The stream played its first sample when the timeline was 500 further.
    feed.Shift(500);
    EXPECT_EQ(feed.End(), kStart + 96500);
    feed.Replace(kStart + 10000);
    EXPECT_EQ(feed.Seek(), -86500);
    const Feed::Plan plan = feed.Next(0, kStart + 400000);
    // Sound over all the silence the server holds, then on request.
    EXPECT_EQ(plan.sound, 86500);
    EXPECT_EQ(plan.silence, 0);
}

TEST(Retries, FirstAtOnceThenDoublingUpToTwoSeconds) {
    Retries retries;
    EXPECT_EQ(retries.NextAt(), audio::kNever);
    retries.Lost(kT0);
    EXPECT_EQ(retries.NextAt(), kT0);
    std::vector<int64_t> intervals;
    int64_t now = kT0;
    for (int k = 0; k < 7; ++k) {
        retries.Failed(now);
        intervals.push_back(retries.NextAt() - now);
        now = retries.NextAt();
    }
    EXPECT_EQ(intervals, (std::vector<int64_t>{125 * kMs, 250 * kMs, 500 * kMs, 1000 * kMs,
                                               2000 * kMs, 2000 * kMs, 2000 * kMs}));
    // Lost again, it starts over.
    retries.Lost(now);
    retries.Failed(now);
    EXPECT_EQ(retries.NextAt() - now, 125 * kMs);
}

TEST(ProgramHeld, ATimerOrAWakeHalfASecondLateShowsIt) {
    EXPECT_FALSE(audio::server::WasHeld(kT0 + 500 * kMs, kT0));
    EXPECT_TRUE(audio::server::WasHeld(kT0 + 501 * kMs, kT0));
}

}  // namespace
