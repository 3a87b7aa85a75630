/*
 * Checks the analyser against captures whose contents are known. Each test builds a schedule of
 * tones and gaps, draws it as samples with chosen edges, fades and silence levels, and passes it
 * through the WAV or raw parser to the analyser. The resulting figures are compared with the
 * schedule's own times, and the failure texts must be empty or contain an expected phrase. Fault
 * tests damage the schedule before it is drawn, so a change in segment order or length shows up
 * there. Coarse tests repeat this with a schedule altered to sound like QEMU's speaker, where
 * single steps are lost.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "analysis.h"
#include "capture.h"
#include "case_name.h"
#include "siren_signal.h"

namespace {

using siren_signal::Edges;
using siren_signal::Segment;

// The sum is 812. The phrase "812 expected" in the fault cases repeats it by hand, so the two
// change together.
constexpr int kFirstCycleSteps = 390 + 210 + 212;
// The sum is 424, repeated by hand in "424 expected". Three cycles thus hold 812 + 2 * 424 = 1660
// steps.
constexpr int kLaterCycleSteps = 212 + 212;

// The sample rate goes into the WAV header and must be the one the samples were drawn at, or every
// time and pitch is scaled wrongly.
analyse::Analysis AnalyseWav(const std::vector<double>& samples, int channels, int sample_rate,
                             const analyse::Options& options = {}) {
    // A refused capture is only an EXPECT failure, since a function that returns a value cannot
    // use ASSERT. The empty Analysis returned then keeps the caller from dereferencing nothing,
    // and the test is already marked failed.
    const auto capture = analyse::ParseWav(siren_signal::Wav(samples, channels, sample_rate));
    EXPECT_TRUE(capture);
    return capture ? analyse::Analyse(*capture, options) : analyse::Analysis{};
}

// Raw samples carry no header and no rate is passed here, so drawings meant for this path keep
// their default rate.
analyse::Analysis AnalyseRaw(const std::vector<double>& samples,
                             const analyse::Options& options = {}) {
    return analyse::Analyse(analyse::ParseRaw(siren_signal::Raw(samples)), options);
}

// Each failure ends in a newline, so an empty result means the analysis passed, and comparing with
// one whole line proves it was the only failure.
std::string Failures(const analyse::Analysis& analysis) {
    std::string text;
    for (const std::string& failure : analysis.failures) {
        text += failure + "\n";
    }
    return text;
}

// The cases are filled in by position, starting with the name in the base, so the order of these
// fields matters.
struct ExactCase : NamedCase {
    int cycles;
    siren_signal::Drawing drawing;
    // 0 for raw, else the WAV's channels
    int channels;
    // A fade that starts with the tone's first edge puts the onset off that
    // edge by a sample or two.
    double worst_error_ms = 0.01;
};

class ExactSchedule : public testing::TestWithParam<ExactCase> {};

TEST_P(ExactSchedule, PassesWithNoErrors) {
    const ExactCase& param = GetParam();
    const auto samples = siren_signal::Draw(siren_signal::Siren(param.cycles), param.drawing);
    const auto analysis = param.channels == 0
                              ? AnalyseRaw(samples)
                              : AnalyseWav(samples, param.channels, param.drawing.sample_rate);
    const analyse::Figures& figures = analysis.figures;
    EXPECT_EQ(Failures(analysis), "");
    EXPECT_EQ(figures.sample_rate, param.drawing.sample_rate);
    EXPECT_EQ(figures.cycles, param.cycles);
    EXPECT_EQ(figures.steps, kFirstCycleSteps + (param.cycles - 1) * kLaterCycleSteps);
    // The silence drawn before the siren is where the first tone must be found. The later times
    // count from that tone and so do not depend on lead_s.
    EXPECT_NEAR(figures.first_tone_s, param.drawing.lead_s, param.worst_error_ms / 1000);
    // Silence at a level of the wave hides a stop made at that level; the
    // end of the last gap, 25 ms after the stop, is then known to half a
    // cycle.
    const bool stop_hidden = param.drawing.idle == param.drawing.offset - param.drawing.amplitude;
    // The wider 0.6 ms applies only to the capture's last gap, because an earlier gap's end is
    // marked by the tone that follows it.
    const double last_gap_slack = stop_hidden ? 0.0006 : param.worst_error_ms / 1000;
    // With one cycle the first gap is also the last, so it gets the wider slack.
    EXPECT_NEAR(figures.first_gap_s, 15.629,
                param.cycles == 1 ? last_gap_slack : param.worst_error_ms / 1000);
    // With a single cycle this figure is not a number, and EXPECT_NEAR would fail on it. With two,
    // its end is the last gap's; with three, neither time depends on the last gap.
    if (param.cycles > 1) {
        EXPECT_NEAR(figures.second_cycle_s, 7.869,
                    param.cycles == 2 ? last_gap_slack : param.worst_error_ms / 1000);
    }
    EXPECT_LT(figures.step_error_worst_ms, param.worst_error_ms);
    EXPECT_LT(figures.pitch_error_worst_hz, 0.05);
    EXPECT_TRUE(figures.silent_at_end);
}

// Idle is worked out from the offset and amplitude, so it must be set after them. Changing either
// later would part the silence from the wave's low level, and the exact comparison behind
// stop_hidden would no longer hold.
siren_signal::Drawing Emulated() {
    siren_signal::Drawing drawing;
    drawing.edges = Edges::kPartialSample;
    drawing.offset = 0.01;
    drawing.idle = drawing.offset - drawing.amplitude;  // silence at the low level
    return drawing;
}

// The faded case is the one that needs a wider error, 0.1 ms in place of 0.01.
INSTANTIATE_TEST_SUITE_P(
    Captures, ExactSchedule,
    testing::Values(ExactCase{"raw_one_cycle", 1, {}, 0}, ExactCase{"raw_two_cycles", 2, {}, 0},
                    ExactCase{"wav_mono", 1, {}, 1}, ExactCase{"wav_stereo_two_cycles", 2, {}, 2},
                    ExactCase{"partial_sample_edges_silence_at_low", 2, Emulated(), 2},
                    ExactCase{"partial_sample_edges_one_cycle", 1, Emulated(), 1},
                    ExactCase{"little_silence_around", 1, {.lead_s = 0.003, .tail_s = 0.03}, 0},
                    ExactCase{"wav_44100", 2, {.sample_rate = 44100}, 1},
                    ExactCase{"faded_in_and_out", 3, {.fade_ms = 2}, 0, 0.1},
                    ExactCase{"wav_96000", 1, {.sample_rate = 96000}, 2}),
    CaseName);

// Index of the tone playing hz in the given sweep of the schedule.
size_t Find(const std::vector<Segment>& segments, int hz, int occurrence) {
    // The count goes down only on a match, because the divisor is compared first: occurrence 0 is
    // the first match and 1 the second. Tones are matched by divisor, so two frequencies that
    // share one are not told apart. On no match the test fails but index 0 keeps the caller within
    // the schedule.
    for (size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].divisor == siren_signal::Divisor(hz) && occurrence-- == 0) {
            return i;
        }
    }
    ADD_FAILURE() << hz << " Hz not in the schedule";
    return 0;
}

// A divisor of 0 stands for silence. The schedule must hold a gap, since otherwise the result is
// segments.size(), which callers may not index or erase.
size_t FirstGap(const std::vector<Segment>& segments) {
    return size_t(std::find_if(segments.begin(), segments.end(),
                               [](const Segment& s) { return s.divisor == 0; }) -
                  segments.begin());
}

// The fault edits the schedule in place before it is drawn. Both the step-by-step and the coarse
// suite use this type, each with its own phrases.
struct FaultCase : NamedCase {
    std::function<void(std::vector<Segment>&)> fault;
    const char* said;  // a part of what the check says
};

// Faults that both the step-by-step and the coarse measure must catch.
void EraseFirstGap(std::vector<Segment>& s) {
    // Cycle 1 now runs straight into cycle 2, so more than 812 steps come before a gap. The coarse
    // measure finds its first gap where the second was, near 15.629 + 7.869 = 23.5 s.
    s.erase(s.begin() + FirstGap(s));
}

void ToneInsteadOfTheLastGap(std::vector<Segment>& s) {
    // Divisor 2711 is 1193181 / 2711, about 440 Hz. The last gap would begin at about 23.473 s;
    // half a second of tone moves that to 23.973, and the 25 ms assumed for a last gap gives an
    // end near 24.0 s, as the coarse case expects.
    s.back() = {2711, 500};
}

class Fault : public testing::TestWithParam<FaultCase> {};

TEST_P(Fault, IsCaught) {
    // Two cycles, so that a fault at the first gap still has a cycle after it, and the last gap is
    // a different one.
    auto segments = siren_signal::Siren(2);
    GetParam().fault(segments);
    const auto analysis = AnalyseRaw(siren_signal::Draw(segments, {}));
    // Only the phrase is looked for, as one fault may cause several failures. If it is missing,
    // the whole text is printed.
    EXPECT_NE(Failures(analysis).find(GetParam().said), std::string::npos) << Failures(analysis);
}

// Most faults are barely past the limit. Five more on the divisor of 500 Hz, 2386 to 2391, lowers
// it by about 1 Hz, and 1 ms more on the first gap moves its end from 15.629 to 15.630 s.
INSTANTIATE_TEST_SUITE_P(
    Schedule, Fault,
    testing::Values(
        FaultCase{"step_1ms_too_long", [](auto& s) { s[Find(s, 500, 0)].ms += 1; }, "ms off"},
        FaultCase{"fall_step_1ms_too_long", [](auto& s) { s[Find(s, 600, 3)].ms += 1; }, "ms off"},
        FaultCase{"wrong_divisor", [](auto& s) { s[Find(s, 500, 0)].divisor += 5; },
                  "Hz heard, 500 Hz expected"},
        FaultCase{"other_tone", [](auto& s) { s[Find(s, 100, 0)].divisor = 1193181 / 150; },
                  "Hz heard, 100 Hz expected"},
        FaultCase{"missing_step", [](auto& s) { s.erase(s.begin() + Find(s, 450, 1)); },
                  "450 Hz not heard"},
        FaultCase{"missing_gap", EraseFirstGap, "steps heard, 812 expected"},
        FaultCase{"first_gap_1ms_late", [](auto& s) { s[FirstGap(s)].ms += 1; },
                  "first gap ends 15.630 s"},
        FaultCase{"sound_after_the_end",
                  [](auto& s) {
                      // The added tone comes after the last gap, so it is reported as belonging to
                      // a third cycle.
                      s.insert(s.end(), {{2711, 100}, {0, 100}});
                  },
                  "cycle 3"},
        FaultCase{"tone_instead_of_the_last_gap", ToneInsteadOfTheLastGap,
                  "steps heard, 424 expected"}),
    CaseName);

// Every count written 0.1 ms after its instant: where that crosses an edge
// the timer takes it a half-cycle later, but the program was only 0.1 ms
// late, and that is what the steps' errors say (elsewhere the lateness is
// not heard at all).
TEST(LateWrites, AreJudgedByHowLateTheProgramWasNotByTheHalfCycleHeard) {
    // Lengthening the first segment delays all that follow by 0.1 ms, and shortening the last
    // keeps the total length unchanged.
    auto segments = siren_signal::Siren(1);
    segments.front().ms += 0.1;
    segments.back().ms -= 0.1;
    const auto analysis = AnalyseRaw(siren_signal::Draw(segments, {}));
    EXPECT_EQ(Failures(analysis), "");
    // The two bounds bracket the 0.1 ms put in. At 500 Hz half a cycle is 1 ms, so an error taken
    // from the edge heard could be far larger.
    EXPECT_GT(analysis.figures.step_error_worst_ms, 0.05);
    EXPECT_LT(analysis.figures.step_error_worst_ms, 0.15);
}

TEST(Fault, SoundToTheEndIsCaught) {
    siren_signal::Drawing drawing;
    // Without a tail, and with a tone pushed after the schedule's closing gap, the samples end
    // while sound is still playing.
    drawing.tail_s = 0;
    auto segments = siren_signal::Siren(1);
    segments.push_back({2711, 100});
    const auto analysis = AnalyseRaw(siren_signal::Draw(segments, drawing));
    EXPECT_FALSE(analysis.figures.silent_at_end);
    EXPECT_NE(Failures(analysis).find("does not end in silence"), std::string::npos)
        << Failures(analysis);
}

// DOSBox's timer moves edges by milliseconds in the rise-in: heard as the
// PC's, its steps go astray; heard as its own, they are on time.
TEST(DosBoxTimer, IsAllowedForOnlyWhenAskedFor) {
    siren_signal::Drawing drawing = Emulated();
    drawing.dosbox_timer = true;
    const auto samples = siren_signal::Draw(siren_signal::Siren(2), drawing);
    analyse::Options dosbox;
    dosbox.timer = analyse::Timer::kDosBox;
    const auto as_dosbox = AnalyseWav(samples, 2, siren_signal::kSampleRate, dosbox);
    EXPECT_EQ(Failures(as_dosbox), "");
    EXPECT_LT(as_dosbox.figures.step_error_worst_ms, 0.01);
    // The same samples heard with the default timer must fail, and below, a PC drawing heard as
    // DOSBox's must fail too: the option swaps one expectation for another and does not loosen the
    // check.
    EXPECT_NE(Failures(AnalyseWav(samples, 2, siren_signal::kSampleRate)), "");
    const auto pc = siren_signal::Draw(siren_signal::Siren(1), Emulated());
    EXPECT_NE(Failures(AnalyseRaw(pc, dosbox)), "");
}

// Edges drawn as partial samples are far from band-limited: their aliases
// show, but the steps are still found.
TEST(Aliases, AliasesOfPartialSampleEdgesShowAndSmoothEdgesHaveFewer) {
    const auto segments = siren_signal::Siren(1);
    const auto emulated = AnalyseRaw(siren_signal::Draw(segments, Emulated()));
    const auto smooth = AnalyseRaw(siren_signal::Draw(segments, {}));
    EXPECT_EQ(Failures(emulated), "");
    // Aliases above -60 dB are reported in the figure but are not a failure, as the line before
    // shows. The smooth drawing must lie at least 20 dB lower, a tenth of the amplitude.
    EXPECT_GT(emulated.figures.alias_db, -60);
    EXPECT_LT(smooth.figures.alias_db, emulated.figures.alias_db - 20);
}

struct ClickCase : NamedCase {
    siren_signal::Drawing drawing;
    bool start_clicks;
    bool stop_clicks;
};

class Clicks : public testing::TestWithParam<ClickCase> {};

// A jump at a start or stop shows however sharp the wave's own edges are,
// and a ramp of a millisecond does not, though edges fall within reach of
// both.
TEST_P(Clicks, ShowJumpsAndNotRamps) {
    // At 48000 samples a second 200.6 ms is about 9629 samples, and half a cycle at divisor 2711
    // is about 54.5. The stop therefore falls after 176 whole half-cycles, an even number, so the
    // wave is at the same level as just after its start. That is why a stop into low-level silence
    // still jumps.
    const ClickCase& param = GetParam();
    // The stop falls 31 samples after an edge and 23 before the next; little
    // silence around, so that the wave's levels are the most common.
    const std::vector<Segment> tone{{siren_signal::Divisor(440), 200.6}};
    siren_signal::Drawing drawing = param.drawing;
    drawing.lead_s = 0.003;
    drawing.tail_s = 0.03;
    // Only the figures are used: a lone tone is not the siren, so its failures say nothing here.
    const auto figures = AnalyseRaw(siren_signal::Draw(tone, drawing)).figures;
    const double amplitude = param.drawing.amplitude;
    auto expect_click = [&](const char* which, double figure, bool clicks) {
        // A figure between a twentieth and a fifth of the amplitude fails either way, which keeps
        // jumps and ramps clearly apart.
        if (clicks) {
            EXPECT_GT(figure, amplitude / 5) << which;
        } else {
            EXPECT_LT(figure, amplitude / 20) << which;
        }
    };
    expect_click("start", figures.click_start, param.start_clicks);
    expect_click("stop", figures.click_stop, param.stop_clicks);
    // Shows that the wave's own edges were measured, so that a small click figure does not come
    // from hearing nothing.
    EXPECT_GT(figures.edge_step, amplitude / 2);
}

INSTANTIATE_TEST_SUITE_P(
    StartsAndStops, Clicks,
    testing::Values(
        ClickCase{"smooth_edges_jumps", {.edges = Edges::kSmooth}, true, true},
        ClickCase{"partial_sample_jumps", {.edges = Edges::kPartialSample}, true, true},
        ClickCase{"smooth_edges_ramps", {.edges = Edges::kSmooth, .ramp_ms = 1}, false, false},
        ClickCase{
            "partial_sample_ramps", {.edges = Edges::kPartialSample, .ramp_ms = 1}, false, false},
        // Started from the low level, the wave's first edge is
        // its start; stopped there, it cuts a half-cycle short.
        ClickCase{"silence_at_low_level", Emulated(), false, true}),
    CaseName);

// Captures of a speaker like QEMU's, measured coarsely. When the end of gap
// n (from 0) is heard, in seconds from the first tone:
// the last gap's end is taken to be 25 ms after its start.
double HeardGapEnd(int gap, int cycles) {
    const double scheduled = 15.629 + 7.869 * gap;
    // A gap followed by a tone ends late by its late start plus the extra length heard. The last
    // gap's end is assumed rather than heard, so only its late start counts. The lateness does not
    // add up from one gap to the next.
    const double late =
        gap + 1 == cycles
            ? siren_signal::kQemuLateGapMs
            : siren_signal::kQemuLateGapMs + siren_signal::kQemuHeardGapMs - siren_signal::kGapMs;
    return scheduled + late / 1000;
}

analyse::Options Coarse() {
    analyse::Options options;
    options.coarse = true;
    return options;
}

// There is no raw form here, so channels must be at least 1.
struct CoarseCase : NamedCase {
    int cycles;
    siren_signal::Drawing drawing;
    int channels;
};

class CoarseCapture : public testing::TestWithParam<CoarseCase> {};

// The steps cannot be told apart, but the gaps and the wail's pitch can.
TEST_P(CoarseCapture, ShowsTheCyclesGapsAndPitch) {
    const CoarseCase& param = GetParam();
    const auto samples = siren_signal::Draw(
        siren_signal::HeardLikeQemu(siren_signal::Siren(param.cycles)), param.drawing);
    const auto coarse = AnalyseWav(samples, param.channels, param.drawing.sample_rate, Coarse());
    const analyse::Figures& figures = coarse.figures;
    EXPECT_EQ(Failures(coarse), "");
    EXPECT_EQ(figures.cycles, param.cycles);
    EXPECT_NEAR(figures.first_tone_s, param.drawing.lead_s, 0.001);
    EXPECT_NEAR(figures.first_gap_s, HeardGapEnd(0, param.cycles), 0.001);
    if (param.cycles > 1) {
        EXPECT_NEAR(figures.second_cycle_s,
                    HeardGapEnd(1, param.cycles) - HeardGapEnd(0, param.cycles), 0.001);
    }
    // The lateness is reported at its real size, not as zero, and still passes the coarse limits.
    EXPECT_NEAR(figures.gap_error_worst_ms, siren_signal::kQemuLateGapMs, 1);
    EXPECT_LT(figures.pitch_error_worst_percent, 1);
    EXPECT_TRUE(figures.silent_at_end);
    // The same samples must fail step by step, which shows that the coarse option is what lets
    // them pass.
    EXPECT_NE(Failures(AnalyseWav(samples, param.channels, param.drawing.sample_rate)), "")
        << "step by step, the restarted wave is not the siren";
}

siren_signal::Drawing QemuLikeAt(int sample_rate) {
    siren_signal::Drawing drawing = siren_signal::QemuLike();
    drawing.sample_rate = sample_rate;
    drawing.lead_s = 0.2;
    return drawing;
}

INSTANTIATE_TEST_SUITE_P(Captures, CoarseCapture,
                         testing::Values(CoarseCase{"one_cycle", 1, siren_signal::QemuLike(), 1},
                                         CoarseCase{"two_cycles", 2, siren_signal::QemuLike(), 2},
                                         CoarseCase{"three_cycles_48000_after_silence", 3,
                                                    QemuLikeAt(48000), 2}),
                         CaseName);

class CoarseFault : public testing::TestWithParam<FaultCase> {};

TEST_P(CoarseFault, IsCaught) {
    // The fault is applied to the schedule as heard, after the QEMU changes, so Find and FirstGap
    // must still match tones and gaps in it.
    auto segments = siren_signal::HeardLikeQemu(siren_signal::Siren(2));
    GetParam().fault(segments);
    const auto analysis = AnalyseWav(siren_signal::Draw(segments, siren_signal::QemuLike()), 1,
                                     siren_signal::QemuLike().sample_rate, Coarse());
    EXPECT_NE(Failures(analysis).find(GetParam().said), std::string::npos) << Failures(analysis);
}

INSTANTIATE_TEST_SUITE_P(
    Schedule, CoarseFault,
    testing::Values(
        // A timer clock taken 3% low: every tone 3% flat.
        FaultCase{"divisors_3_percent_short",
                  [](auto& s) {
                      // A gap's divisor of 0 stays 0. A tone's 2386, for 500 Hz, becomes about
                      // 2314, which sounds at about 516 Hz.
                      for (Segment& segment : s) {
                          segment.divisor = segment.divisor * 97 / 100;
                      }
                  },
                  "% off"},
        FaultCase{"one_tone_of_the_wail_off",
                  [](auto& s) {
                      // Six steps in a row are changed, because a single one cannot be told apart
                      // in this mode. The phrase ends in "56" so that any pitch heard from 560 to
                      // just under 570 Hz matches.
                      const size_t at = Find(s, 600, 2);
                      for (size_t i = at; i < at + 6; ++i) {
                          s[i].divisor = siren_signal::Divisor(560);
                      }
                  },
                  "cycle 2, 56"},
        FaultCase{"missing_gap", EraseFirstGap, "gap 1 ends 23."},
        FaultCase{"first_gap_100ms_late", [](auto& s) { s[FirstGap(s) - 1].ms += 100; },
                  "gap 1 ends 15.7"},
        FaultCase{"fall_1ms_a_step_too_long",
                  [](auto& s) {
                      // One millisecond is too little to see in a step, but it adds up over all
                      // the 17 ms steps before the gap and moves its end by more than 0.2 s, to
                      // 15.870.
                      for (Segment& segment : s) {
                          segment.ms += segment.ms == 17 ? 1 : 0;
                      }
                  },
                  "gap 1 ends 15.870"},
        FaultCase{"tone_instead_of_the_last_gap", ToneInsteadOfTheLastGap, "gap 2 ends 24.0"}),
    CaseName);

TEST(CoarseFigures, SilenceHasNoToneAndFails) {
    const auto analysis = AnalyseRaw(std::vector<double>(48000, 0.0), Coarse());
    // An exact match: silence gives this one failure and no others about missing steps or gaps.
    EXPECT_EQ(Failures(analysis), "no tone heard\n");
    EXPECT_EQ(analysis.figures.cycles, 0);
}

TEST(Figures, AreOneNameAndValueALineInTheAgreedOrder) {
    const auto analysis = AnalyseRaw(siren_signal::Draw(siren_signal::Siren(1), {}));
    std::istringstream lines(analyse::FormatFigures(analysis.figures));
    std::vector<std::string> names;
    std::string name;
    std::string value;
    // Names and values are read in pairs, so a line with a missing or extra word shifts the rest
    // and the list of names no longer matches. That list also catches a figure left out, which the
    // value checks would pass over.
    while (lines >> name >> value) {
        names.push_back(name);
        if (name == "second_cycle_s") {
            EXPECT_EQ(value, "nan");
        } else if (name == "first_gap_s") {
            EXPECT_EQ(value, "15.629000");
        } else if (name == "steps") {
            EXPECT_EQ(value, "812");
        } else if (name == "silent_at_end") {
            EXPECT_EQ(value, "1");
        }
    }
    // The coarse figures are listed although this analysis is step by step, so every line is
    // printed in either mode.
    const std::vector<std::string> expected{"sample_rate",
                                            "first_tone_s",
                                            "steps",
                                            "cycles",
                                            "first_gap_s",
                                            "second_cycle_s",
                                            "step_error_worst_ms",
                                            "step_error_median_ms",
                                            "pitch_error_worst_hz",
                                            "pitch_error_median_hz",
                                            "alias_db",
                                            "click_start",
                                            "click_stop",
                                            "edge_step",
                                            "silent_at_end",
                                            "gap_error_worst_ms",
                                            "pitch_error_worst_percent",
                                            "pitch_error_median_percent"};
    EXPECT_EQ(names, expected);
}

TEST(Figures, SilenceHasNoToneAndFails) {
    const auto analysis = AnalyseRaw(std::vector<double>(48000, 0.0));
    EXPECT_EQ(Failures(analysis), "no tone heard\n");
    EXPECT_EQ(analysis.figures.cycles, 0);
}

TEST(Capture, WavReaderTakesTheFirstChannelAndRefusesOtherFormats) {
    // These values are exact binary fractions, so they come back from the file's integers
    // unchanged and can be compared with ==.
    const std::vector<double> samples{0.5, -0.25, 0};
    const auto stereo = analyse::ParseWav(siren_signal::Wav(samples, 2));
    // ASSERT stops the test here, as the next line dereferences the result.
    ASSERT_TRUE(stereo);
    EXPECT_EQ(stereo->samples, samples);
    std::string eight_bit = siren_signal::Wav(samples, 1);
    // Byte 34 is the low byte of this field only while the format chunk comes directly after the
    // 12-byte RIFF header.
    eight_bit[34] = 8;  // bits per sample
    EXPECT_FALSE(analyse::ParseWav(eight_bit));
    // The right opening marks with no proper chunk after them, and then samples with no header at
    // all, must both be refused.
    EXPECT_FALSE(analyse::ParseWav("RIFF....WAVEjunk"));
    EXPECT_FALSE(analyse::ParseWav(siren_signal::Raw(samples)));
}

}  // namespace
