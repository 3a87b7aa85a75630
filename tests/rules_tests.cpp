// The service rules every platform shares, through the core on the model PC.
#include <gtest/gtest.h>

#include "model_pc.h"
#include "rules.h"
#include "services.h"

namespace {

// One call to WithForeground: the attribute on screen, the colour asked for and the byte that must
// come out.
struct AttributeCase {
    uint8_t attribute;
    uint8_t colour;
    uint8_t expected;
};

TEST(Rules, ForegroundKeepsTheBackgroundAndBlinksFromSixteen) {
    // Colour 140 is 0x8C: its low four bits give foreground C, and being 16 or more it sets bit 7,
    // so 0x10 becomes 0x9C. Colour 12 on 0x9C clears that bit again, giving 0x1C.
    const AttributeCase cases[] = {
        {0x17, 7, 0x17},   {0x10, 140, 0x9C}, {0x9C, 12, 0x1C},
        {0x70, 255, 0xFF}, {0x07, 16, 0x80},  {0x4F, 15, 0x4F},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rules::WithForeground(c.attribute, c.colour), c.expected)
            << int(c.attribute) << " with colour " << int(c.colour);
    }
    // The startup attribute drops only the blink bit; colours without it pass unchanged.
    EXPECT_EQ(rules::StartupAttribute(0x9F), 0x1F);
    EXPECT_EQ(rules::StartupAttribute(0x1F), 0x1F);
}

TEST(Rules, DivisorIsTheTimerClockDividedDownFromNineteenHertz) {
    // Division truncates: 1193181 / 30 is 39772.7, giving 39772. At 18 Hz the quotient, 66287, no
    // longer fits 16 bits, so the result is 0, as for zero and negative frequencies.
    const std::pair<int16_t, uint16_t> cases[] = {
        {19, 62799}, {30, 39772}, {418, 2854}, {630, 1893}, {32767, 36},
        {18, 0},     {1, 0},      {0, 0},      {-1, 0},     {-32768, 0},
    };
    for (const auto& [hertz, divisor] : cases) {
        EXPECT_EQ(rules::TimerDivisor(hertz), divisor) << hertz << " Hz";
    }
}

TEST(Services, ToneOnEighteenHertzOrBelowChangesNothing) {
    ModelPc pc(80, 0x07);
    RunOn(pc, [] {
        StartServices();
        ToneOn(18);
        ToneOn(440);
        // Neither this nor the negative frequency stops the 440 Hz tone, which is why 441 is
        // logged as a retune rather than a fresh start.
        ToneOn(0);
        ToneOn(-440);
        ToneOn(441);
        ToneOff();
        ToneOn(18);
        EndProgram(0);
    });
    const auto& log = pc.Speaker();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].divisor, 1193181 / 440);
    EXPECT_FALSE(log[0].retune);
    EXPECT_EQ(log[1].divisor, 1193181 / 441);
    EXPECT_TRUE(log[1].retune);
    EXPECT_EQ(log[2].divisor, 0);
    EXPECT_FALSE(pc.Sounding());
}

TEST(Services, AnExtendedKeyIsReadAsZeroThenItsScanCode) {
    ModelPc pc(80, 0x07);
    pc.PressKey({0, 0x48});
    // A nonzero character is read once, so its scan code 0x2D never appears in the results.
    pc.PressKey({'x', 0x2D}, 5);
    std::vector<int> read;
    std::vector<bool> waiting;
    RunOn(pc, [&] {
        StartServices();
        for (int i = 0; i < 2; ++i) {
            waiting.push_back(KeyWaiting());
            read.push_back(TakeKey());
        }
        // The owed scan code was the only thing waiting.
        waiting.push_back(KeyWaiting());
        Pause(10);
        waiting.push_back(KeyWaiting());
        read.push_back(TakeKey());
        waiting.push_back(KeyWaiting());
        EndProgram(0);
    });
    EXPECT_EQ(read, (std::vector<int>{0, 0x48, 'x'}));
    EXPECT_EQ(waiting, (std::vector<bool>{true, true, false, true, false}));
}

TEST(Services, AKeystrokeWithBothCodesZeroReadsAsCtrlC) {
    ModelPc pc(80, 0x07);
    pc.PressKey({0, 0});
    int read = -1;
    RunOn(pc, [&] {
        StartServices();
        read = TakeKey();
        EndProgram(0);
    });
    EXPECT_EQ(read, 3);
    // Blank cells here show that the key arrived as plain character 3, with no ^C echoed.
    EXPECT_EQ(pc.RowText(1).substr(0, 2), "  ");
}

TEST(Services, AnOwedScanCodeIsStillReadBeforeTheBreakIsHandled) {
    ModelPc pc(80, 0x07);
    pc.PressKey({0, 0x3B});
    int first = -1;
    RunOn(pc, [&] {
        StartServices();
        first = TakeKey();
        // The break lands between the two halves of an extended key, while scan code 0x3B is still
        // owed.
        RaiseBreak();
        Pause(10);
        ToneOn(440);
        ToneOff();
        KeyWaiting();
        TakeKey();
        EndProgram(0);
    });
    EXPECT_EQ(first, 0);
    EXPECT_EQ(pc.RowText(1).substr(0, 3), "^C ");
}

}  // namespace
