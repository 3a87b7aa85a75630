// Whole runs of the program on the model PC: the message screen, the siren's
// schedule, the keys that end it and Ctrl-Break.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "message.h"
#include "model_pc.h"

namespace {

// Attribute bytes as the PC's text mode reads them: bit 7 blinks, bits 4 to 6 are the background,
// the low four bits the foreground. 8Ch is therefore 0Ch with the blink bit set.
constexpr uint8_t kBlinkingLightRed = 0x8C;
constexpr uint8_t kLightRed = 0x0C;
constexpr uint8_t kLightGrey = 0x07;

constexpr platform::Keystroke kLetterA{'a', 0x1E};
constexpr platform::Keystroke kF1{0, 0x3B};
constexpr platform::Keystroke kCtrlC{3, 0x2E};

// The rise-in takes 390 tones of 20 ms, the rest of the first rise 210 of 20 ms, the fall 212 of
// 17 ms and the gap 25 ms: 7800 + 4200 + 3604 + 25 = 15629.
constexpr uint64_t kFirstKeyCheckMs = 15629;
// A later cycle rises from 418 instead of 420 Hz, two tones more: 212 * 20 + 212 * 17 + 25 = 7869.
constexpr uint64_t kCycleMs = 7869;

uint16_t DivisorOf(int hertz) {
    // The division drops the fraction, so 418 Hz gives 2854. Below 19 Hz the quotient would no
    // longer fit 16 bits; the lowest tone here, 30 Hz, gives 39772.
    return uint16_t(1193181 / hertz);
}

// The text of a stretch of the screen read in order, wrapping at the edge.
std::string TextAt(const ModelPc& pc, int row, int column, int length, int columns) {
    std::string text;
    for (int i = 0; i < length; ++i) {
        // The offset counts from 0 at the start of the given row while At counts from 1. On 40
        // columns, starting at row 3 column 1, i = 40 gives row 4 column 1.
        int offset = column - 1 + i;
        text += pc.At(row + offset / columns, offset % columns + 1).character;
    }
    return text;
}

// The attribute under the cursor supplies the background the program must keep. The row after the
// run depends on the width, since 61 characters fill one line of 80 columns but run into a second
// one of 40.
struct ScreenCase : NamedCase {
    int columns;
    uint8_t under_cursor;
    int cursor_row_after;
};

class MessageScreen : public testing::TestWithParam<ScreenCase> {};

TEST_P(MessageScreen, ShowsTheTwoPiecesOnTheThirdLine) {
    const ScreenCase& param = GetParam();
    ModelPc pc(param.columns, param.under_cursor);
    pc.PressKey(kLetterA);
    ASSERT_EQ(RunOn(pc), 0);

    // Keeps only the three background bits: 9Fh becomes 10h, which drops both the blink and the
    // white foreground.
    const uint8_t background = param.under_cursor & 0x70;
    const std::string message = kExclamation + kComplaint;
    ASSERT_EQ(TextAt(pc, 3, 1, 61, param.columns), message);
    for (int row = 1; row <= ModelPc::kRows; ++row) {
        for (int column = 1; column <= param.columns; ++column) {
            // Distance in cells from the start of the message, negative on the two lines above it.
            // The exclamation takes offsets 0 to 24 and the complaint 25 to 60, on either width;
            // on 40 columns the last cell is row 4 column 21.
            const int offset = (row - 3) * param.columns + column - 1;
            uint8_t expected = background | kLightGrey;
            if (offset >= 0 && offset < 25) {
                expected = background | kBlinkingLightRed;
            } else if (offset >= 25 && offset < 61) {
                expected = background | kLightRed;
            } else {
                EXPECT_EQ(pc.At(row, column).character, ' ') << row << "," << column;
            }
            EXPECT_EQ(pc.At(row, column).attribute, expected) << row << "," << column;
        }
    }
    EXPECT_EQ(pc.CursorRow(), param.cursor_row_after);
    EXPECT_EQ(pc.CursorColumn(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, MessageScreen,
    testing::Values(ScreenCase{"GreyOnBlack80", 80, 0x07, 4},
                    // Blinking white on blue under the cursor: blue stays, blink does not.
                    ScreenCase{"WhiteOnBlue80", 80, 0x9F, 4},
                    ScreenCase{"WrapsIn40Columns", 40, 0x07, 5},
                    ScreenCase{"YellowOnCyan40", 40, 0x3E, 5}),
    CaseName);

// The tones the siren must play, from its phases, each with its length.
struct Step {
    uint16_t divisor;  // 0: silence
    uint64_t ms;
};

// Both ends are played, rising or falling, because the loop stops one step beyond the last
// frequency. Equal ends give a single tone.
void AppendSweep(std::vector<Step>& steps, int from, int to, uint64_t ms) {
    const int direction = from <= to ? 1 : -1;
    for (int hertz = from; hertz != to + direction; hertz += direction) {
        steps.push_back({DivisorOf(hertz), ms});
    }
}

std::vector<Step> ScheduleOf(int cycles) {
    std::vector<Step> steps;
    AppendSweep(steps, 30, 419, 20);
    for (int cycle = 0; cycle < cycles; ++cycle) {
        // The rise-in has already played 419 Hz, so the first cycle goes on at 420. Later cycles
        // follow a gap and start at 418.
        AppendSweep(steps, cycle == 0 ? 420 : 418, 629, 20);
        AppendSweep(steps, 630, 419, 17);
        steps.push_back({0, 25});
    }
    return steps;
}

// The speaker log as steps: each change lasts until the next one.
std::vector<Step> StepsOf(const ModelPc& pc) {
    std::vector<Step> steps;
    const auto& log = pc.Speaker();
    // The last event has no successor and so yields no step. The schedule ends in a 25 ms silence,
    // so the log must hold one more event after that gap. Two events at the same time would show
    // up as a step of 0 ms and fail the comparison.
    for (size_t i = 0; i + 1 < log.size(); ++i) {
        steps.push_back({log[i].divisor, log[i + 1].time_ms - log[i].time_ms});
    }
    return steps;
}

// The vector comparison finds this by argument-dependent lookup, so it has to stay in the same
// namespace as Step; the same goes for PrintTo, which GoogleTest uses for its failure messages.
bool operator==(const Step& a, const Step& b) {
    return a.divisor == b.divisor && a.ms == b.ms;
}

void PrintTo(const Step& step, std::ostream* out) {
    *out << "{" << step.divisor << ", " << step.ms << " ms}";
}

// The cycle count follows from the key's time: the run ends at the first key check that finds it,
// so a key at 15630 ms misses the check at 15629 and waits for the one at 23498.
struct SirenCase : NamedCase {
    uint64_t key_at_ms;
    int cycles;
};

class SirenSchedule : public testing::TestWithParam<SirenCase> {};

TEST_P(SirenSchedule, PlaysTheRiseInThenWholeCyclesUntilTheKeyCheckFindsAKey) {
    ModelPc pc(80, 0x07);
    pc.PressKey(kLetterA, GetParam().key_at_ms);
    ASSERT_EQ(RunOn(pc), 0);

    const int cycles = GetParam().cycles;
    EXPECT_EQ(StepsOf(pc), ScheduleOf(cycles));
    std::vector<uint64_t> expected_checks;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        expected_checks.push_back(kFirstKeyCheckMs + cycle * kCycleMs);
    }
    EXPECT_EQ(pc.KeyChecks(), expected_checks);
    EXPECT_FALSE(pc.Sounding());
    EXPECT_EQ(pc.Speaker().back().divisor, 0);
    EXPECT_TRUE(pc.Queue().empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, SirenSchedule,
                         testing::Values(
                             // A key already waiting does not shorten the first cycle.
                             SirenCase{"KeyWaitingAtStart", 0, 1},
                             // Pressed mid-sweep, a key is noticed only after the next gap.
                             SirenCase{"KeyDuringRiseIn", 3000, 1},
                             SirenCase{"KeyJustAfterFirstCheck", 15630, 2},
                             SirenCase{"KeyDuringThirdCycle", 15629 + 2 * 7869 - 100, 3}),
                         CaseName);

TEST(Siren, SoundsWithoutABreakFromTheFirstToneToTheFirstGap) {
    ModelPc pc(80, 0x07);
    // Late enough to miss the first check, so that a second cycle runs and the log holds the tone
    // after the gap.
    pc.PressKey(kLetterA, 20000);
    ASSERT_EQ(RunOn(pc), 0);

    const auto& log = pc.Speaker();
    ASSERT_FALSE(log.empty());
    EXPECT_FALSE(log[0].retune);
    EXPECT_EQ(log[0].time_ms, 0u);
    size_t i = 1;
    for (; i < log.size() && log[i].divisor != 0; ++i) {
        EXPECT_TRUE(log[i].retune) << "tone restarted at " << log[i].time_ms << " ms";
    }
    ASSERT_LT(i, log.size());
    EXPECT_EQ(log[i].time_ms, 15604u);
    // After the gap the tone starts afresh at 418 Hz.
    ASSERT_LT(i + 1, log.size());
    EXPECT_FALSE(log[i + 1].retune);
    EXPECT_EQ(log[i + 1].divisor, DivisorOf(418));
}

struct KeyCase : NamedCase {
    std::vector<platform::Keystroke> keys;
    size_t left_queued;
};

class EndingKey : public testing::TestWithParam<KeyCase> {};

TEST_P(EndingKey, TakesExactlyOneKeystrokeAndEndsWithZero) {
    ModelPc pc(80, 0x07);
    for (const auto& key : GetParam().keys) {
        pc.PressKey(key, 1000);
    }
    EXPECT_EQ(RunOn(pc), 0);
    EXPECT_EQ(pc.Queue().size(), GetParam().left_queued);
    // A blank fourth line shows that the key is not echoed and that no ^C appears, not even for
    // Ctrl-C.
    EXPECT_EQ(pc.RowText(4), std::string(80, ' '));
    EXPECT_EQ(pc.CursorRow(), 4);
    EXPECT_EQ(pc.CursorColumn(), 1);
    EXPECT_EQ(pc.KeyChecks().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Keys, EndingKey,
                         testing::Values(KeyCase{"Letter", {kLetterA}, 0},
                                         KeyCase{"TwoKeysLeaveTheSecond", {kLetterA, kF1}, 1},
                                         KeyCase{"FunctionKey", {kF1}, 0},
                                         KeyCase{"CtrlCIsAnOrdinaryKey", {kCtrlC}, 0}),
                         CaseName);

TEST(CtrlBreak, DuringTheSirenEndsAtTheNextKeyCheckWithCaretC) {
    struct {
        uint64_t break_at_ms;
        size_t key_checks;
    } const cases[] = {{1000, 1}, {16000, 2}};
    // The first break is met by the check at 15629 ms, the second comes after it and is met at
    // 23498.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.break_at_ms);
        ModelPc pc(80, 0x17);
        // The break empties the queue: a key typed before it is gone too.
        pc.PressKey(kLetterA, c.break_at_ms - 100);
        pc.PressCtrlBreak(c.break_at_ms);
        EXPECT_EQ(RunOn(pc), 255);
        EXPECT_EQ(pc.KeyChecks().size(), c.key_checks);
        EXPECT_EQ(pc.RowText(4).substr(0, 3), "^C ");
        // Background 10h from the 17h under the cursor, with light red 0Ch on it.
        EXPECT_EQ(pc.At(4, 1).attribute, 0x1C);
        EXPECT_EQ(pc.At(4, 2).attribute, 0x1C);
        EXPECT_EQ(pc.CursorRow(), 5);
        EXPECT_EQ(pc.CursorColumn(), 1);
        EXPECT_FALSE(pc.Sounding());
        // The keystroke 0000h that the break queues must be gone as well.
        EXPECT_TRUE(pc.Queue().empty());
    }
}

// Where the ^C must appear and in which attribute, for a break raised during the nth call of one
// kind. Each kind is counted separately, from 1.
struct EarlyBreakCase : NamedCase {
    Call call;
    int nth;
    int row;
    int column;
    uint8_t attribute;
};

class EarlyCtrlBreak : public testing::TestWithParam<EarlyBreakCase> {};

TEST_P(EarlyCtrlBreak, IsCaughtByTheNextWriteBeforeAnyTone) {
    const EarlyBreakCase& param = GetParam();
    ModelPc pc(80, 0x07);
    // The waiting key would end the run with 0, so the exit code 255 shows that the break wins.
    pc.PressKey(kLetterA);
    pc.PressCtrlBreakDuring(param.call, param.nth);
    EXPECT_EQ(RunOn(pc), 255);
    EXPECT_EQ(TextAt(pc, param.row, param.column, 2, 80), "^C");
    EXPECT_EQ(pc.At(param.row, param.column).attribute, param.attribute);
    EXPECT_EQ(pc.CursorRow(), param.row + 1);
    EXPECT_EQ(pc.CursorColumn(), 1);
    EXPECT_TRUE(pc.Speaker().empty());
    EXPECT_TRUE(pc.KeyChecks().empty());
    EXPECT_TRUE(pc.Queue().empty());
}

// The call under way still finishes, so the ^C stands where it left the cursor: after the 25
// characters of the first piece at column 26, after all 61 at column 62.
INSTANTIATE_TEST_SUITE_P(
    Breaks, EarlyCtrlBreak,
    testing::Values(EarlyBreakCase{"FirstNewLine", Call::NewLine, 1, 2, 1, 0x07},
                    EarlyBreakCase{"FirstPiece", Call::PutText, 1, 3, 26, 0x8C},
                    EarlyBreakCase{"SecondPiece", Call::PutText, 2, 3, 62, 0x0C},
                    EarlyBreakCase{"LastNewLine", Call::NewLine, 3, 4, 1, 0x0C}),
    CaseName);

TEST(CtrlBreak, PressedBeforeTheStartIsCaughtByTheFirstNewLine) {
    ModelPc pc(80, 0x07);
    pc.PressCtrlBreak(0);
    EXPECT_EQ(RunOn(pc), 255);
    EXPECT_EQ(pc.RowText(2).substr(0, 3), "^C ");
    EXPECT_TRUE(pc.Speaker().empty());
}

}  // namespace
