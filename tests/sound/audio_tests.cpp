// The audio stream and clock: what reaches the device (captured by SDL's
// disk driver) against the speaker synth fed the same calls, rendering ahead
// of the device, the device as the clock, suspending, waking, and the
// monotonic clock when there is no device.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio.h"
#include "recording.h"
#include "sound_server.h"
#include "speaker_synth.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Step {
    enum Kind { kStart, kRetune, kStop, kPause } kind;
    uint16_t value;  // a divisor, or milliseconds
};

using Script = std::vector<Step>;

// A bit of each phase of the siren: steps of a rise and a fall, a leap, the
// gap, and a tone after the gap.
const Script kSirenBits = {
    {Step::kStart, 39772}, {Step::kPause, 20}, {Step::kRetune, 2847}, {Step::kPause, 20},
    {Step::kRetune, 2840}, {Step::kPause, 20}, {Step::kRetune, 1893}, {Step::kPause, 17},
    {Step::kRetune, 1896}, {Step::kPause, 17}, {Step::kStop, 0},      {Step::kPause, 25},
    {Step::kStart, 2854},  {Step::kPause, 20}, {Step::kStop, 0},      {Step::kPause, 25},
};

// Plays a script as the program does: a pause renders its sound ahead, and
// the end of the script is waited for as a key check is.
void Play(const Script& script) {
    for (const Step& step : script) {
        switch (step.kind) {
            case Step::kStart:
                audio::StartTone(step.value);
                break;
            case Step::kRetune:
                audio::RetuneTone(step.value);
                break;
            case Step::kStop:
                audio::StopTone();
                break;
            case Step::kPause:
                audio::Queue(step.value);
                ASSERT_EQ(audio::RenderQueued(-1), audio::Wait::kDone);
                break;
        }
    }
    ASSERT_EQ(audio::WaitForHeard(-1), audio::Wait::kDone);
}

// Renders a script ahead, without waiting for it to be heard.
void RenderAhead(const Script& script) {
    for (const Step& step : script) {
        if (step.kind == Step::kPause) {
            audio::Queue(step.value);
            ASSERT_EQ(audio::RenderQueued(-1), audio::Wait::kDone);
        } else if (step.kind == Step::kStart) {
            audio::StartTone(step.value);
        } else if (step.kind == Step::kRetune) {
            audio::RetuneTone(step.value);
        } else {
            audio::StopTone();
        }
    }
}

// What the script should sound like, sample for sample.
std::vector<int16_t> Expected(const Script& script) {
    SpeakerSynth synth;
    std::vector<int16_t> samples;
    for (const Step& step : script) {
        switch (step.kind) {
            case Step::kStart:
                synth.Start(step.value);
                break;
            case Step::kRetune:
                synth.Retune(step.value);
                break;
            case Step::kStop:
                synth.Stop();
                break;
            case Step::kPause: {
                const size_t end = samples.size() + 48 * step.value;
                samples.resize(end);
                synth.Render(samples.data() + end - 48 * step.value, 48 * step.value);
                break;
            }
        }
    }
    return samples;
}

Script Tone(uint16_t divisor, int pauses, uint16_t milliseconds) {
    Script script = {{Step::kStart, divisor}};
    for (int k = 0; k < pauses; ++k) {
        script.push_back({Step::kPause, milliseconds});
    }
    script.push_back({Step::kStop, 0});
    script.push_back({Step::kPause, 25});
    return script;
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double SecondsToPlay(const Script& script) {
    const Clock::time_point start = Clock::now();
    Play(script);
    return SecondsSince(start);
}

size_t FirstSound(const std::vector<int16_t>& samples) {
    size_t k = 0;
    while (k < samples.size() && samples[k] == 0) {
        ++k;
    }
    return k;
}

// Each test opens the device afresh, on SDL's disk driver writing to a file
// of its own.
class DiskDevice : public testing::Test {
  protected:
    void SetUp() override {
        std::string folder = testing::TempDir() + "siren-audio-XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        folder_ = folder;
        capture_ = folder_ + "/capture.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", capture_.c_str(), 1);
    }

    void TearDown() override {
        unsetenv("SDL_DISKAUDIODELAY");
        unlink(capture_.c_str());
        rmdir(folder_.c_str());
    }

    static void Open() {
        const char* failure = audio::Open(-1, nullptr);
        ASSERT_EQ(failure, nullptr) << failure;
    }

    // The disk driver's pace is set by SDL_DISKAUDIODELAY, in milliseconds
    // per buffer of about 43 ms.
    static void OpenAtPace(const char* milliseconds_per_buffer) {
        setenv("SDL_DISKAUDIODELAY", milliseconds_per_buffer, 1);
        Open();
    }

    std::vector<int16_t> Captured() const {
        std::ifstream file(capture_, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), {}};
        std::vector<int16_t> samples(bytes.size() / 2);
        std::copy(bytes.begin(), bytes.begin() + 2 * samples.size(),
                  reinterpret_cast<char*>(samples.data()));
        return samples;
    }

    // The capture is the expected sound, with silence before and after.
    void ExpectCaptured(const std::vector<int16_t>& expected) const {
        const std::vector<int16_t> captured = Captured();
        const size_t lead = FirstSound(captured) - FirstSound(expected);
        ASSERT_LE(lead + expected.size(), captured.size()) << "not all was played";
        for (size_t k = 0; k < expected.size(); ++k) {
            ASSERT_EQ(captured[lead + k], expected[k]) << "sample " << k;
        }
        for (size_t k = lead + expected.size(); k < captured.size(); ++k) {
            ASSERT_EQ(captured[k], 0) << "after the end, sample " << k - lead;
        }
    }

    std::string folder_;
    std::string capture_;
};

TEST_F(DiskDevice, StreamIsTheSynthsSoundSampleForSampleAndClosePlaysItAllOut) {
    Open();
    Play(kSirenBits);
    audio::Close();
    ExpectCaptured(Expected(kSirenBits));
}

// A wail cycle's worth of pauses is rendered at once, whatever the device's
// pace: here it would take the device 15 s to play.
TEST_F(DiskDevice, AWailCycleIsRenderedAheadWithoutWaiting) {
    OpenAtPace("80");  // about half of real time
    const Clock::time_point start = Clock::now();
    RenderAhead(Tone(2847, 390, 20));
    EXPECT_LT(SecondsSince(start), 1.0);
    audio::Abandon();
}

TEST_F(DiskDevice, RenderingFurtherAheadWaitsForTheDeviceAndStaysWhole) {
    // 12 s in one pause is more than the stream renders ahead of the device.
    const Script script = {{Step::kStart, 2847}, {Step::kPause, 12000}, {Step::kRetune, 1893},
                           {Step::kPause, 20},   {Step::kStop, 0},      {Step::kPause, 25}};
    OpenAtPace("8");  // about 5 times real time
    const Clock::time_point start = Clock::now();
    RenderAhead(script);
    // The device has played the 4 s that did not fit, at its pace.
    EXPECT_GT(SecondsSince(start), 0.5);
    ASSERT_EQ(audio::WaitForHeard(-1), audio::Wait::kDone);
    audio::Close();
    ExpectCaptured(Expected(script));
}

// What is rendered is heard at the device's pace, not the system's.
TEST_F(DiskDevice, WhatIsRenderedIsHeardAtTheDevicesPaceFast) {
    OpenAtPace("8");  // about 5 times real time
    const Script four_seconds = Tone(2847, 200, 20);
    EXPECT_LT(SecondsToPlay(four_seconds), 2.0);
    audio::Close();
    ExpectCaptured(Expected(four_seconds));
}

TEST_F(DiskDevice, WhatIsRenderedIsHeardAtTheDevicesPaceSlow) {
    OpenAtPace("80");  // about half of real time
    const Script half_a_second = Tone(2847, 25, 20);
    EXPECT_GT(SecondsToPlay(half_a_second), 0.7);
    audio::Close();
}

TEST_F(DiskDevice, SuspendedTheDeviceIsSilentAndTheStreamGoesOnWhereItWas) {
    const Script before = {{Step::kStart, 2847}, {Step::kPause, 100}};
    const Script after = {{Step::kPause, 100}, {Step::kStop, 0}, {Step::kPause, 25}};
    Open();
    Play(before);
    audio::Suspend();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    audio::Resume();
    Play(after);
    audio::Close();

    Script whole = before;
    whole.insert(whole.end(), after.begin(), after.end());
    const std::vector<int16_t> expected = Expected(whole);
    const std::vector<int16_t> captured = Captured();
    const size_t lead = FirstSound(captured) - FirstSound(expected);
    // Where the capture first parts from the sound, silence was put in.
    size_t split = 0;
    while (split < expected.size() && captured[lead + split] == expected[split]) {
        ++split;
    }
    ASSERT_LT(split, expected.size()) << "no silence while suspended";
    while (split > 0 && expected[split - 1] == 0) {
        --split;
    }
    const size_t added = FirstSound({captured.begin() + lead + split, captured.end()}) -
                         FirstSound({expected.begin() + split, expected.end()});
    EXPECT_GT(added, 48u * 100);
    ASSERT_LE(lead + added + expected.size(), captured.size());
    for (size_t k = split; k < expected.size(); ++k) {
        ASSERT_EQ(captured[lead + added + k], expected[k]) << "sample " << k;
    }
}

TEST_F(DiskDevice, AbandoningFallsSilentAtOnce) {
    Open();
    Play({{Step::kStart, 2847}, {Step::kPause, 100}});
    audio::Queue(5000);
    const Clock::time_point start = Clock::now();
    audio::Abandon();
    EXPECT_LT(SecondsSince(start), 1.0);
    // Of the 5 s queued, no more than a few buffers reach the device.
    EXPECT_LT(Captured().size(), 48u * 500);
}

TEST_F(DiskDevice, ALostDeviceLeavesTheRunGoingSilentOnTheClock) {
    // Writing to /dev/full fails, and the disk driver takes that as the
    // device being unplugged; SDL then goes on calling for sound at the
    // device's pace, so the clock keeps going.
    if (access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full here";
    }
    setenv("SDL_DISKAUDIOFILE", "/dev/full", 1);
    Open();
    const Clock::time_point start = Clock::now();
    Play(Tone(2847, 10, 50));
    audio::Close();
    const double seconds = SecondsSince(start);
    EXPECT_GE(seconds, 0.5);
    EXPECT_LT(seconds, 5.0);
}

// A long run's positions, tried without the hours: the timeline started just
// before 2^31 samples (12 h 25 min), where a 32-bit sample or byte count
// wraps. Through the disk driver, and through a private sound server, where
// the wait before the boundary pads the stream with silence beyond it and
// the next sound goes back over that; each capture is the synth's sound to
// the sample.
constexpr int64_t kFarOn = (int64_t(1) << 31) - 48000;

TEST_F(DiskDevice, AStreamAcross2To31SamplesIsTheSynthsSound) {
    ASSERT_EQ(audio::Open(-1, nullptr, kFarOn), nullptr);
    Play(Tone(2847, 45, 20));
    Play(kSirenBits);
    audio::Close();
    Script whole = Tone(2847, 45, 20);
    whole.insert(whole.end(), kSirenBits.begin(), kSirenBits.end());
    ExpectCaptured(Expected(whole));
}

TEST(ServerFarOn, AStreamAcross2To31SamplesIsTheSynthsSound) {
    SoundServer server("pulse");
    ASSERT_TRUE(server.Started()) << server.Error();
    const std::filesystem::path recording = server.Record();
    ASSERT_FALSE(recording.empty()) << server.Error();
    for (const auto& [name, value] : server.Variables()) {
        setenv(name.c_str(), value.c_str(), 1);
    }
    unsetenv("SDL_AUDIODRIVER");
    const char* failure = audio::Open(-1, nullptr, kFarOn);
    ASSERT_EQ(failure, nullptr) << failure;
    Play(Tone(2847, 45, 20));
    Play(kSirenBits);
    audio::Close();
    Script whole = Tone(2847, 45, 20);
    whole.insert(whole.end(), kSirenBits.begin(), kSirenBits.end());
    const std::vector<int16_t> expected = Expected(whole);
    // The recorder writes what the sink played some time later: the stream's
    // end, and a little silence after it, must reach the recording first.
    const std::optional<FirstTone> first = WaitForFirstTone(recording, std::chrono::seconds(10));
    ASSERT_TRUE(first) << "nothing heard";
    const double end =
        first->seconds + double(expected.size() - FirstSound(expected)) / kRecordingRate + 0.2;
    const double held = AwaitRecorded(recording, end, std::chrono::seconds(5));
    ASSERT_GE(held, end) << "the recording holds " << held << " s, not the stream's end";
    server.Stop();

    const std::vector<int16_t> heard = ReadSamples(recording);
    const size_t lead = FirstSound(heard) - FirstSound(expected);
    ASSERT_LE(lead + expected.size(), heard.size()) << "not all was played";
    for (size_t k = 0; k < expected.size(); ++k) {
        ASSERT_NEAR(heard[lead + k], expected[k], 1) << "sample " << k;
    }
    for (size_t k = lead + expected.size(); k < heard.size(); ++k) {
        ASSERT_EQ(heard[k], 0) << "after the end, sample " << k - lead;
    }
}

// Closing plays out what is left for half a second at most: a server that
// stopped answering (its daemon stopped) holds the sound, and the end of the
// run does not wait on it.
TEST(ServerStuck, ClosingTakesHalfASecondAtMost) {
    SoundServer server("pulse");
    ASSERT_TRUE(server.Started()) << server.Error();
    for (const auto& [name, value] : server.Variables()) {
        setenv(name.c_str(), value.c_str(), 1);
    }
    unsetenv("SDL_AUDIODRIVER");
    const char* failure = audio::Open(-1, nullptr);
    ASSERT_EQ(failure, nullptr) << failure;
    Play(Tone(2847, 10, 20));
    RenderAhead(Tone(2847, 150, 20));
    server.StopDaemons();
    const Clock::time_point start = Clock::now();
    audio::Close();
    const double seconds = SecondsSince(start);
    server.ContinueDaemons();
    EXPECT_LT(seconds, 0.6);
}

// Waiting, with a device or without, ends when the wake descriptor has a byte.
class Waking : public testing::TestWithParam<const char*> {};

TEST_P(Waking, AWaitEndsPromptlyWhenTheWakeDescriptorIsReadable) {
    std::string capture = testing::TempDir() + "siren-audio-XXXXXX";
    const int capture_fd = mkstemp(capture.data());
    ASSERT_GE(capture_fd, 0);
    close(capture_fd);
    setenv("SDL_AUDIODRIVER", GetParam(), 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    audio::Open(-1, nullptr);
    int wake[2];
    ASSERT_EQ(pipe(wake), 0);

    audio::StartTone(2847);
    audio::Queue(5000);
    ASSERT_EQ(audio::RenderQueued(wake[0]), audio::Wait::kDone);
    const Clock::time_point start = Clock::now();
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(write(wake[1], "x", 1), 1);
    });
    EXPECT_EQ(audio::WaitForHeard(wake[0]), audio::Wait::kWoken);
    EXPECT_LT(SecondsSince(start), 2.5);
    waker.join();
    char byte = 0;
    EXPECT_EQ(read(wake[0], &byte, 1), 1) << "the byte is left for the caller";
    audio::Abandon();

    close(wake[0]);
    close(wake[1]);
    unlink(capture.c_str());
}

INSTANTIATE_TEST_SUITE_P(Devices, Waking, testing::Values("disk", "no-such-driver"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Without a device the pauses run on the monotonic clock.
class NoDevice : public testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        const char* failure = audio::Open(-1, nullptr);
        ASSERT_NE(failure, nullptr);
        EXPECT_NE(std::string(failure).find("no sound"), std::string::npos) << failure;
    }
    void TearDown() override { audio::Close(); }
};

TEST_F(NoDevice, PausesRunToAbsoluteDeadlinesSoWorkBetweenThemDoesNotAddUp) {
    const Clock::time_point start = Clock::now();
    audio::StartTone(2847);
    for (int k = 0; k < 20; ++k) {
        audio::Queue(20);
        ASSERT_EQ(audio::RenderQueued(-1), audio::Wait::kDone);
        ASSERT_EQ(audio::WaitForHeard(-1), audio::Wait::kDone);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double seconds = SecondsSince(start);
    EXPECT_GE(seconds, 0.4);
    // Had each pause started when the one before was over and the work done,
    // the whole would take 0.6 s.
    EXPECT_LT(seconds, 0.55);
}

TEST_F(NoDevice, TheClockStandsStillWhileSuspended) {
    const Clock::time_point start = Clock::now();
    audio::Queue(100);
    ASSERT_EQ(audio::RenderQueued(-1), audio::Wait::kDone);
    audio::Suspend();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    audio::Resume();
    ASSERT_EQ(audio::WaitForHeard(-1), audio::Wait::kDone);
    EXPECT_GE(SecondsSince(start), 0.3);
}

}  // namespace
