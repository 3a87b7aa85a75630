// Positions and clocks of a long run: the timeline's samples past 2^31 (12 h
// 25 min at 48 kHz, where a 32-bit byte count or index wraps) and durations
// past 53 hours (where nanoseconds times the rate overflow 64 bits), up to a
// year of siren.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

#include "audio_output.h"
#include "case_name.h"

namespace {

using audio::DurationOf;
using audio::SamplesIn;

constexpr int64_t kRate = 48000;
constexpr int64_t kHour = 3600;
constexpr int64_t kYear = 365 * 24 * kHour;

struct ClockCase : NamedCase {
    int64_t seconds;
    int64_t nanoseconds;  // beyond the whole seconds
};

class ClockConversion : public testing::TestWithParam<ClockCase> {};

TEST_P(ClockConversion, SamplesAndDurationsAreExactWithoutOverflow) {
    const ClockCase& clock = GetParam();
    const int64_t nanoseconds = clock.seconds * 1000000000 + clock.nanoseconds;
    // 48 samples a millisecond: a sample every 20833.3 ns.
    const int64_t samples = clock.seconds * kRate + clock.nanoseconds * kRate / 1000000000;
    EXPECT_EQ(SamplesIn(nanoseconds, 1000000000), samples);
    EXPECT_EQ(SamplesIn(nanoseconds / 1000, 1000000), samples);
    // Back to the first instant that holds them: within one sample's time.
    const int64_t back = DurationOf(samples, 1000000000);
    EXPECT_LE(back, nanoseconds);
    EXPECT_GT(back, nanoseconds - 20834);
    EXPECT_EQ(SamplesIn(back, 1000000000), samples);
}

INSTANTIATE_TEST_SUITE_P(Durations, ClockConversion,
                         testing::Values(ClockCase{"AMillisecond", 0, 1000000},
                                         ClockCase{"JustBefore2To31Samples", 44739, 200000000},
                                         ClockCase{"JustAfter2To31Samples", 44739, 300000000},
                                         ClockCase{"FiftyFourHours", 54 * kHour, 999999999},
                                         ClockCase{"AYear", kYear, 123456789}),
                         CaseName);

// The ring keeps its samples by position, across 2^31 and across its wrap.
TEST(TimelineFarOn, CopiesWhatIsRenderedAcross2To31AndSilenceBeyond) {
    auto timeline = std::make_unique<audio::Timeline>();
    constexpr int64_t kFrom = (int64_t(1) << 31) - 1000;
    timeline->start = kFrom;
    std::vector<int16_t> rendered(3000);
    std::iota(rendered.begin(), rendered.end(), int16_t(1));
    for (size_t k = 0; k < rendered.size(); ++k) {
        timeline->ring[(kFrom + int64_t(k)) % audio::Timeline::kRingSize] = rendered[k];
    }
    timeline->written.store(kFrom + int64_t(rendered.size()));

    // In one piece, and sample by sample as an output takes it.
    std::vector<int16_t> whole(4000, -1);
    timeline->Copy(kFrom, whole.data(), int64_t(whole.size()));
    for (size_t k = 0; k < whole.size(); ++k) {
        const int16_t expected = k < rendered.size() ? rendered[k] : 0;
        ASSERT_EQ(whole[k], expected) << "sample " << k;
        int16_t one = -1;
        timeline->Copy(kFrom + int64_t(k), &one, 1);
        ASSERT_EQ(one, expected) << "sample " << k << " alone";
    }
}

}  // namespace
