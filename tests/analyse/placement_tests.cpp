// The analyser's placement of a siren heard in pieces, on captures drawn
// here: sound lost for a while and rejoined at the schedule's instant, late
// (what was missed played after the loss), early, or with a step lost
// inside a piece; each piece's place is found from its own tones, however
// far the estimate given is, within a few seconds.
#include <gtest/gtest.h>

#include "capture.h"
#include "case_name.h"
#include "placement.h"
#include "siren_signal.h"

namespace {

using siren_signal::Segment;

// The part of the schedule from from_ms to to_ms, the segments at its ends
// cut to fit.
std::vector<Segment> Cut(const std::vector<Segment>& segments, double from_ms, double to_ms) {
    std::vector<Segment> part;
    double at = 0;
    for (const Segment& segment : segments) {
        const double begin = std::max(at, from_ms);
        const double end = std::min(at + segment.ms, to_ms);
        if (end > begin) {
            part.push_back({segment.divisor, end - begin});
        }
        at += segment.ms;
    }
    return part;
}

struct PieceCase : NamedCase {
    double lost_at_ms;  // the sound stops there, on the schedule
    double silent_ms;   // for this long
    double resumed_ms;  // then goes on from this instant of the schedule
    double dropped_ms;  // a step's length of the schedule left out of the second piece there, if
                        // not 0
    double estimate_off_s;  // how far the caller's estimate of the program time is off
};

class Placement : public testing::TestWithParam<PieceCase> {};

TEST_P(Placement, FindsEachPiecesPlaceAndTimesEveryToneInIt) {
    const PieceCase& c = GetParam();
    const std::vector<Segment> siren = siren_signal::Siren(2);
    std::vector<Segment> heard = Cut(siren, 0, c.lost_at_ms);
    heard.push_back({0, c.silent_ms});
    const double end_ms = 15629 + 7869;
    if (c.dropped_ms > 0) {
        const std::vector<Segment> before = Cut(siren, c.resumed_ms, c.dropped_ms);
        const std::vector<Segment> after = Cut(siren, c.dropped_ms + 20, end_ms);
        heard.insert(heard.end(), before.begin(), before.end());
        heard.insert(heard.end(), after.begin(), after.end());
    } else {
        const std::vector<Segment> after = Cut(siren, c.resumed_ms, end_ms);
        heard.insert(heard.end(), after.begin(), after.end());
    }
    siren_signal::Drawing drawing;
    const auto capture = analyse::ParseRaw(siren_signal::Raw(siren_signal::Draw(heard, drawing)));
    const double lead = drawing.lead_s;
    const auto pieces =
        analyse::Place(capture, 0, 1e9, [&](double t) { return t - lead + c.estimate_off_s; });
    ASSERT_EQ(pieces.size(), 2u);

    // Before the loss, every tone on time from the first.
    EXPECT_NEAR(pieces[0].from_s, lead, 1e-4);
    EXPECT_NEAR(pieces[0].offset_s, -lead, 1e-4);
    EXPECT_NEAR(pieces[0].to_s, lead + c.lost_at_ms / 1000, 0.001);
    EXPECT_LT(pieces[0].worst_error_ms, 0.01);
    EXPECT_GT(pieces[0].timed, int(c.lost_at_ms / 20) - 2);

    // After it, placed where its tones are on the schedule.
    const double rejoined_at = lead + (c.lost_at_ms + c.silent_ms) / 1000;
    EXPECT_NEAR(pieces[1].from_s, rejoined_at, 0.001);
    // With a step lost, the longer part after it sets the place.
    const double dropped_s = c.dropped_ms > 0 ? 0.020 : 0;
    EXPECT_NEAR(pieces[1].offset_s, c.resumed_ms / 1000 - rejoined_at + dropped_s, 2e-4);
    EXPECT_NEAR(pieces[1].expected_offset_s, -lead + c.estimate_off_s, 1e-9);
    EXPECT_FALSE(pieces[1].tones.front().timed) << "its first step may be cut";
    if (c.dropped_ms > 0) {
        EXPECT_GT(pieces[1].worst_error_ms, 15);
    } else {
        EXPECT_LT(pieces[1].worst_error_ms, 0.01);
        // Its tones through the gap and into the next cycle, each timed.
        const double seconds = (end_ms - c.resumed_ms) / 1000;
        EXPECT_GT(pieces[1].timed, int(seconds / 0.020));
        EXPECT_EQ(pieces[1].tones.back().hz, 419);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, Placement,
    testing::Values(PieceCase{"RejoinedOnTime", 5000, 3300, 8300, 0, 0},
                    PieceCase{"RejoinedOnTimeInAStep", 5010, 3303, 8313, 0, 0},
                    PieceCase{"RejoinedOnTimeEstimatedASecondOff", 5000, 3300, 8300, 0, 1},
                    PieceCase{"RejoinedOnTimeEstimatedThreeSecondsEarly", 5000, 3300, 8300, 0, -3},
                    PieceCase{"RejoinedOverTheTop", 11000, 2000, 13000, 0, 0},
                    PieceCase{"RejoinedAfterTheGap", 14000, 2000, 16000, 0, 0},
                    PieceCase{"ResumedWhereItBrokeOff", 5000, 3300, 5000, 0, 0},
                    PieceCase{"SkippedAhead", 5000, 3300, 8800, 0, 0},
                    PieceCase{"AStepLostAfterTheRejoin", 5000, 3300, 8300, 9000, 0}),
    CaseName);

TEST(Placement, OfSilenceIsNoPiece) {
    const analyse::Capture capture{48000, std::vector<double>(48000, 0.0)};
    EXPECT_TRUE(analyse::Place(capture, 0, 1, [](double t) { return t; }).empty());
}

}  // namespace
