// siren-analyse as its callers use it: options, output and exit codes.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "siren_signal.h"

namespace {

// exit_code stays -1 when the command ended other than by exiting, a value that matches none of
// the codes the tests expect.
struct Result {
    int exit_code;
    std::string output;
};

// The folder is named after the process, so test processes running side by side keep their
// captures apart. Tests within one process reuse the name, one after the other, and TearDown
// removes the folder between them.
class Command : public testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("siren-analyse-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // The stream is a temporary, closed at the end of its statement, so the file is complete
    // before its path reaches a command. Binary mode keeps the bytes as given.
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = folder_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static Result Run(const std::string& arguments) {
        // The shell splits this line, so paths passed in must be free of blanks and shell
        // characters. Standard error is dropped: tests see only standard output and the exit code.
        const std::string command = std::string(SIREN_ANALYSE) + " " + arguments + " 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        Result result{-1, ""};
        char buffer[256];
        // Reads to the end of the output before pclose, since closing the pipe early could end the
        // command with a broken pipe.
        while (size_t read = fread(buffer, 1, sizeof buffer, pipe)) {
            result.output.append(buffer, read);
        }
        const int status = pclose(pipe);
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    std::filesystem::path folder_;
};

TEST_F(Command, ChecksRawAndWavCapturesAndSaysWhenTheyFail) {
    const auto exact = siren_signal::Draw(siren_signal::Siren(1), {});
    auto late = siren_signal::Siren(1);
    late[700].ms += 1;  // a 530 Hz step: the later ones are heard up to 2 ms late
    const std::string raw = Write("exact.raw", siren_signal::Raw(exact));
    // The second channel is the first one inverted, so mixing the two would cancel the siren.
    const std::string wav = Write("exact.wav", siren_signal::Wav(exact, 2));
    const std::string late_raw = Write("late.raw", siren_signal::Raw(siren_signal::Draw(late, {})));

    const Result checked = Run("--raw --check " + raw);
    EXPECT_EQ(checked.exit_code, 0);
    // 390 tones from 30 to 419 Hz, 210 from 420 to 629 and 212 from 630 down to 419; the gap is
    // not counted.
    EXPECT_NE(checked.output.find("steps 812\n"), std::string::npos) << checked.output;
    EXPECT_EQ(Run("--check " + wav).exit_code, 0);
    EXPECT_EQ(Run("--raw --check " + late_raw).exit_code, 1);
    EXPECT_EQ(Run("--raw " + late_raw).exit_code, 0) << "without --check, figures only";
    EXPECT_EQ(Run("--raw --check --step-tolerance-ms 3 " + late_raw).exit_code, 0);
}

TEST_F(Command, DosBoxTimerIsAnOption) {
    siren_signal::Drawing drawing;
    drawing.dosbox_timer = true;
    const std::string raw =
        Write("dosbox.raw", siren_signal::Raw(siren_signal::Draw(siren_signal::Siren(1), drawing)));
    EXPECT_EQ(Run("--raw --check " + raw).exit_code, 1);
    EXPECT_EQ(Run("--raw --check --dosbox-timer " + raw).exit_code, 0);
}

TEST_F(Command, PitchToleranceIsAnOption) {
    auto sharp = siren_signal::Siren(1);
    // end()[-1] is the closing gap, so the last tone is one further back. Its count goes from 2847
    // to 2846, which is 419.10 to 419.25 Hz.
    sharp.end()[-2].divisor -= 1;  // the last tone, 419 Hz, 0.15 Hz sharp
    const std::string raw = Write("sharp.raw", siren_signal::Raw(siren_signal::Draw(sharp, {})));
    EXPECT_EQ(Run("--raw --check " + raw).exit_code, 0);
    EXPECT_EQ(Run("--raw --check --pitch-tolerance-hz 0.1 " + raw).exit_code, 1);
}

TEST_F(Command, CoarseChecksAQemuLikeCaptureWithItsOwnTolerances) {
    const auto drawing = siren_signal::QemuLike();
    const std::string wav =
        Write("qemu.wav",
              siren_signal::Wav(
                  siren_signal::Draw(siren_signal::HeardLikeQemu(siren_signal::Siren(2)), drawing),
                  1, drawing.sample_rate));
    const Result coarse = Run("--coarse --check " + wav);
    EXPECT_EQ(coarse.exit_code, 0);
    EXPECT_NE(coarse.output.find("cycles 2\n"), std::string::npos) << coarse.output;
    // HeardLikeQemu makes the tone before each gap 40 ms longer, hence this figure and the failure
    // with a tolerance of 30 ms below.
    EXPECT_NE(coarse.output.find("gap_error_worst_ms 40.0\n"), std::string::npos) << coarse.output;
    EXPECT_EQ(Run("--check " + wav).exit_code, 1) << "step by step";
    EXPECT_EQ(Run("--coarse --check --gap-tolerance-ms 30 " + wav).exit_code, 1);
    EXPECT_EQ(Run("--coarse --check --pitch-tolerance-percent 0.01 " + wav).exit_code, 1);
}

TEST_F(Command, UnreadableInputAndBadUsageExitWithTwo) {
    const std::string raw = Write("exact.raw", siren_signal::Raw({0.0, 0.5}));
    EXPECT_EQ(Run("--check " + (folder_ / "missing.wav").string()).exit_code, 2);
    EXPECT_EQ(Run("--check " + raw).exit_code, 2) << "raw bytes read as a WAV";
    EXPECT_EQ(Run("--check").exit_code, 2);
    EXPECT_EQ(Run("--step-tolerance-ms x " + raw).exit_code, 2);
    // The path stands where the option's value belongs, so no capture is named.
    EXPECT_EQ(Run("--coarse --gap-tolerance-ms " + raw).exit_code, 2);
}

}  // namespace
