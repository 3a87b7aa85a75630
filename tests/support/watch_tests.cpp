// When a recording's samples were heard, from how the file was seen to grow:
// a recorder that writes each piece a little after the sink played it, one
// that stalls and then hands on what it missed at once, and samples not
// recorded yet.
#include <gtest/gtest.h>

#include <chrono>

#include "sound_server.h"
#include "watch.h"

namespace {

using namespace std::chrono_literals;
using Clock = RecordingTimeline::Clock;

constexpr size_t kPiece = kRecordingRate / 100;  // 10 ms

double MsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A sink that starts at start, its recorder writing each 10 ms piece `late`
// after its last sample was played, seen at once, for `pieces` pieces.
std::vector<std::pair<Clock::time_point, size_t>> Steady(Clock::time_point start, size_t pieces,
                                                         Clock::duration late) {
    std::vector<std::pair<Clock::time_point, size_t>> growth;
    for (size_t n = 1; n <= pieces; ++n) {
        growth.push_back({start + n * 10ms + late, 2 * n * kPiece});
    }
    return growth;
}

TEST(RecordingTimeline, HeardAtIsAsLateAsTheRecorderWritesAtMost) {
    const Clock::time_point start = Clock::now();
    for (const auto late : {0ms, 4ms, 9ms}) {
        const RecordingTimeline timeline(Steady(start, 100, late));
        for (size_t sample : {size_t(0), kPiece / 2, 37 * kPiece + 11}) {
            const auto heard = timeline.HeardAt(sample);
            ASSERT_TRUE(heard);
            const double due = 1000.0 * double(sample) / kRecordingRate;
            EXPECT_NEAR(MsBetween(start, *heard) - due, 0, 10.01)
                << "written " << late.count() << " ms late, sample " << sample;
            EXPECT_GE(MsBetween(start, *heard) - due, double(late.count()) - 1e-6);
        }
    }
}

TEST(RecordingTimeline, ABurstAfterAStallIsTakenAsSeenNotAsRunningBack) {
    const Clock::time_point start = Clock::now();
    // A second of steady recording, nothing for 3 s, then the 3 s it missed
    // at once, then steady again.
    auto growth = Steady(start, 100, 2ms);
    const size_t before = growth.back().second / 2;
    const Clock::time_point burst = start + 4s;
    growth.push_back({burst, 2 * (before + 3 * kRecordingRate)});
    for (size_t n = 1; n <= 50; ++n) {
        growth.push_back({burst + n * 10ms, 2 * (before + 3 * kRecordingRate + n * kPiece)});
    }
    const RecordingTimeline timeline(growth);
    // The burst's first sample: not 3 s before it was seen.
    const auto first = timeline.HeardAt(before);
    ASSERT_TRUE(first);
    EXPECT_GE(MsBetween(burst, *first), -50.0);
    EXPECT_LE(MsBetween(burst, *first), 0.0);
    // Past the burst the recording's pace times it again.
    const auto after = timeline.HeardAt(before + 3 * kRecordingRate + 20 * kPiece);
    ASSERT_TRUE(after);
    EXPECT_NEAR(MsBetween(burst, *after), 200, 10);
    // Before the stall, as it was.
    const auto earlier = timeline.HeardAt(50 * kPiece);
    ASSERT_TRUE(earlier);
    EXPECT_NEAR(MsBetween(start, *earlier), 500, 10);
}

TEST(RecordingTimeline, ASampleNotRecordedYetHasNoInstant) {
    const RecordingTimeline timeline(Steady(Clock::now(), 10, 0ms));
    EXPECT_FALSE(timeline.HeardAt(10 * kPiece));
    EXPECT_FALSE(RecordingTimeline({}).HeardAt(0));
}

}  // namespace
