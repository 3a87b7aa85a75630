// The helpers the tests and benches share: the median, the cases' names as
// GoogleTest prints them, a run of a program reaped within its deadline, and
// what is read from a growing recording.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "case_name.h"
#include "median.h"
#include "recording.h"
#include "siren_run.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A folder of the test's own, gone with it.
struct Scratch {
    Scratch() {
        // mkdtemp writes the name it chose over the X's in place, so it needs a string it can
        // modify.
        std::string pattern = (fs::temp_directory_path() / "siren-support-XXXXXX").string();
        dir = mkdtemp(pattern.data());
    }
    ~Scratch() { fs::remove_all(dir); }
    fs::path dir;
};

// NamedCase comes first in the aggregate, so a row's leading string fills name without braces of
// its own.
struct MedianCase : NamedCase {
    std::vector<double> values;
    double median;
};

class MedianOf : public testing::TestWithParam<MedianCase> {};

TEST_P(MedianOf, IsTheMiddleOrTheMeanOfTheTwoMiddleOnes) {
    EXPECT_EQ(Median(GetParam().values), GetParam().median);
}

// EvenUnsorted sorts to 1, 2, 6, 8, whose middle two give (2 + 6) / 2 = 4; the repeated case sorts
// to 1, 3, 3, 3, 3, 9 and gives 3. These results are exact in a double, so EXPECT_EQ can compare
// them.
INSTANTIATE_TEST_SUITE_P(
    Figures, MedianOf,
    testing::Values(MedianCase{"One", {4}, 4}, MedianCase{"OddUnsorted", {9, 1, 5, 7, 3}, 5},
                    MedianCase{"EvenUnsorted", {8, 1, 6, 2}, 4},
                    MedianCase{"EvenWithTheMiddleRepeated", {3, 1, 3, 3, 9, 3}, 3},
                    MedianCase{"Two", {1, 2}, 1.5}, MedianCase{"Negative", {-1, -7, -2}, -2}),
    CaseName);

TEST(MedianOfNothing, IsNotANumber) {
    EXPECT_TRUE(std::isnan(Median({})));
}

// GoogleTest finds the PrintTo template by argument-dependent lookup, through the namespace of the
// case's base, NamedCase.
TEST(CaseNames, AreWhatGoogleTestPrintsForACase) {
    EXPECT_EQ(testing::PrintToString(MedianCase{"EvenUnsorted", {8, 1}, 4}), "EvenUnsorted");
}

TEST(ProgramRun, HasItsInputAndOutputAndTheEnvironmentWithTheVariablesGiven) {
    Scratch scratch;
    // Both are set before the run, as its constructor copies the environment; they can be unset as
    // soon as it returns. One must be dropped and the other replaced, not listed twice.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SIREN_SUPPORT_REPLACED", "old", 1);
    SirenRun run("/usr/bin/env", scratch.dir,
                 {{"SIREN_SUPPORT_REPLACED", "new"}, {"PULSE_SERVER", "x"}});
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SIREN_SUPPORT_REPLACED");
    ASSERT_EQ(run.Finish(10s), 0) << run.Errors();
    const std::string printed = run.Printed();
    EXPECT_EQ(printed.find("SDL_AUDIODRIVER="), std::string::npos) << printed;
    EXPECT_EQ(printed.find("SIREN_SUPPORT_REPLACED=old"), std::string::npos) << printed;
    // The newline pins the whole value, not just its beginning.
    EXPECT_NE(printed.find("SIREN_SUPPORT_REPLACED=new\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("PULSE_SERVER=x\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("PATH="), std::string::npos) << printed;

    // The same folder serves again: each run truncates out and err, so Printed() below holds cat's
    // output alone.
    SirenRun cat("/bin/cat", scratch.dir, {});
    EXPECT_TRUE(cat.Key());
    EXPECT_TRUE(cat.Key());
    // cat ends when its input does; without this Finish would wait out its 10 s and return -1.
    cat.EndInput();
    ASSERT_EQ(cat.Finish(10s), 0);
    EXPECT_EQ(cat.Printed(), "xx");
    EXPECT_EQ(cat.KilledBy(), 0);
}

TEST(ProgramRun, IsNotReapedPastItsDeadlineAndIsWhenKilled) {
    Scratch scratch;
    // With its input left open and nothing written, cat has no reason to end by itself.
    SirenRun run("/bin/cat", scratch.dir, {});
    const auto asked = Clock::now();
    EXPECT_EQ(run.Finish(100ms), -1);
    // The slack above 100 ms is for a busy machine; the test is that Finish gives up, not how
    // promptly.
    EXPECT_LT(Clock::now() - asked, 2s);
    EXPECT_TRUE(run.Running());
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Finish(10s), 128 + SIGTERM);
    EXPECT_EQ(run.KilledBy(), SIGTERM);
    EXPECT_GE(run.Ended(), asked);
    EXPECT_FALSE(run.Running());
    // Key tests Running() before it writes, so no write is made to a pipe without a reader, which
    // would raise SIGPIPE.
    EXPECT_FALSE(run.Key()) << "a key to a program reaped";
}

TEST(ProgramRun, ThatCannotStartIsNoRun) {
    Scratch scratch;
    SirenRun run(scratch.dir / "no-such-program", scratch.dir, {});
    EXPECT_FALSE(run.Running());
    // Nothing was started, so this returns at once and does not use up the second.
    EXPECT_EQ(run.Finish(1s), -1);
}

TEST(LastSound, IsTheEndOfTheLastSampleThatIsNotSilence) {
    std::vector<int16_t> samples(kRecordingRate, 0);
    EXPECT_EQ(LastSound(samples), 0);
    // Sample 23999 of 48000 ends at 24000 / 48000 = 0.5 s. The value -1 shows that the faintest
    // sample of either sign counts as sound.
    samples[kRecordingRate / 2 - 1] = -1;
    EXPECT_EQ(LastSound(samples), 0.5);
    samples[0] = 3;
    EXPECT_EQ(LastSound(samples), 0.5);
}

TEST(InRecording, IsTheTimeSinceTheRecordingsFirstSample) {
    const auto began = Clock::now();
    const FirstTone first{2.5, began + 2500ms, began};
    EXPECT_DOUBLE_EQ(InRecording(first, first.heard), 2.5);
    EXPECT_DOUBLE_EQ(InRecording(first, began + 4s), 4);
}

// Creates the file if need be. The temporary stream is closed at the end of the statement, so the
// whole piece counts in the file's size on return.
void Append(const fs::path& file, size_t samples) {
    const std::vector<int16_t> silence(samples);
    std::ofstream(file, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(silence.data()), std::streamsize(samples * 2));
}

TEST(AwaitRecorded, WaitsUntilTheRecordingHoldsTheTimeAskedFor) {
    Scratch scratch;
    const fs::path recording = scratch.dir / "recording.raw";
    Append(recording, kRecordingRate / 10);
    std::thread recorder([&] {
        // From 0.1 s the file grows to 0.6 s in steps of 0.1 s; the fourth append, to 0.5 s, is
        // the first to pass 0.45 s. A late poll may see the fifth, hence the upper bound of 0.6.
        for (int k = 0; k < 5; ++k) {
            std::this_thread::sleep_for(20ms);
            Append(recording, kRecordingRate / 10);
        }
    });
    const double held = AwaitRecorded(recording, 0.45, 10s);
    recorder.join();
    EXPECT_GE(held, 0.45);
    EXPECT_LE(held, 0.6);
}

TEST(AwaitRecorded, SaysHowMuchItHoldsWhenTheDeadlinePasses) {
    Scratch scratch;
    const fs::path recording = scratch.dir / "recording.raw";
    EXPECT_EQ(AwaitRecorded(recording, 1, 50ms), 0) << "no recording at all";
    Append(recording, kRecordingRate / 4);
    const auto asked = Clock::now();
    // 12000 samples at 48000 Hz are exactly 0.25 s.
    EXPECT_EQ(AwaitRecorded(recording, 1, 100ms), 0.25);
    EXPECT_GE(Clock::now() - asked, 100ms);
}

}  // namespace
