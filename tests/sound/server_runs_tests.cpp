// Whole runs of the terminal program playing through a private sound server
// of its own (PulseAudio, or PipeWire's PulseAudio server), its null sink
// recorded: keys and signals are timed from the first tone found in the
// recording as it grows, and what was heard is checked in the recording.
// Standard input is a pipe, so each key arrives at a known instant.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "command.h"
#include "recording.h"
#include "siren_run.h"
#include "sound_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// From the first tone: the first gap starts 15.604 s in and ends 15.629 s
// in, where the first key check is; every later cycle is 7.869 s.
constexpr double kFirstGapStart = 15.604;
constexpr double kFirstGapEnd = 15.629;
// How close to the instant it is meant to be heard something must be heard.
constexpr double kPromptly = 0.050;
// A recording is judged once it holds this much past the run's end, in its
// own time: the end of the last gap and silence after it. A recorder writes
// what the sink played late, PipeWire's of a monitor by an amount it does
// not report (tens of milliseconds seen), and stopped at once it misses the
// end of the run.
constexpr double kPastTheEnd = 0.2;
// How long the recording may take to hold what is judged.
constexpr auto kRecordingDeadline = 5s;

// Waits until the recording holds `seconds` of its own time.
testing::AssertionResult Holds(const fs::path& recording, double seconds, const char* what) {
    const double held = AwaitRecorded(recording, seconds, kRecordingDeadline);
    if (held >= seconds) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "the recording holds " << held << " s after " << Seconds(kRecordingDeadline).count()
           << " s, not the " << seconds << " s up to " << what;
}

Clock::duration Duration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(Seconds(seconds));
}

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
    return Seconds(to - from).count();
}

// What the analyser makes of a recording, with its exit status as "exit N".
std::string Analysis(const fs::path& recording) {
    return Output(SIREN_ANALYSER
                  " --raw --check --step-tolerance-ms 0.1 --pitch-tolerance-hz 0.25 '" +
                  recording.string() + "' 2>&1; echo \"exit $?\"");
}

// A server of the kind named, its null sink being recorded, and a run of
// the program on it.
class ServerRun {
  public:
    explicit ServerRun(const std::string& kind) : server_(kind) {
        if (server_.Started()) {
            recording_ = server_.Record();
        }
    }

    bool Ready() const { return server_.Started() && !recording_.empty(); }
    const std::string& Error() const { return server_.Error(); }
    SoundServer& Server() { return server_; }
    const fs::path& Recording() const { return recording_; }

    SirenRun& Start() {
        run_.emplace(SIREN_PROGRAM, server_.Dir(), server_.Variables());
        return *run_;
    }

    // When the run's first tone was heard, and where it is in the recording.
    std::optional<FirstTone> AwaitFirstTone() { return WaitForFirstTone(recording_, 10s); }

    // Waits until the recording holds the instant `past` seconds after the
    // run's end (in the recording whose first tone is `first`, less any time
    // the sink stood still), so that what was heard up to there is judged.
    testing::AssertionResult HoldsTheEnd(const FirstTone& first, const SirenRun& run,
                                         double past = kPastTheEnd, double stood_still = 0) {
        return Holds(recording_, InRecording(first, run.Ended()) - stood_still + past,
                     "the run's end and past it");
    }

    std::vector<int16_t> Heard() const { return ReadSamples(recording_); }

  private:
    SoundServer server_;
    fs::path recording_;
    std::optional<SirenRun> run_;
};

// In a test: `server`, a server of the kind named, recorded; `run`, a run of
// the program on it; `first`, its first tone, once it has been heard.
#define START_HEARD_RUN(server, run, first, kind)                   \
    ServerRun server(kind);                                         \
    if (!server.Ready()) {                                          \
        FAIL() << "no " << (kind) << " server: " << server.Error(); \
    }                                                               \
    SirenRun& run = server.Start();                                 \
    const auto first = server.AwaitFirstTone();                     \
    ASSERT_TRUE(first) << "no tone heard; " << run.Errors()

// A key ends the run at the first key check heard after it: 0.3 s before the
// first gap is heard, after one cycle; 0.3 s after it, after two. Every step
// of what was heard keeps to the timer's schedule, and the run ends once its
// last gap has been heard.
struct KeyCase : NamedCase {
    const char* server;
    double key_after_first_gap;  // seconds from the first gap's start heard
    int cycles;
};

class KeyAsHeard : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyAsHeard, EndsTheRunAtTheKeyCheckHeardAfterIt) {
    const KeyCase& key = GetParam();
    START_HEARD_RUN(server, run, first, key.server);
    std::this_thread::sleep_until(first->heard +
                                  Duration(kFirstGapStart + key.key_after_first_gap));
    EXPECT_TRUE(run.Key());
    ASSERT_EQ(run.Finish(40s), 0) << run.Errors();
    const double last_gap_end = kFirstGapEnd + (key.cycles - 1) * 7.869;
    const double ended = SecondsBetween(first->heard, run.Ended());
    EXPECT_GT(ended, last_gap_end - kPromptly) << "ended before its last gap was heard";
    EXPECT_LT(ended, last_gap_end + 0.5);
    ASSERT_TRUE(server.HoldsTheEnd(*first, run));
    server.Server().Stop();
    const std::string analysis = Analysis(server.Recording());
    EXPECT_NE(analysis.find("cycles " + std::to_string(key.cycles) + "\n"), std::string::npos)
        << analysis;
    EXPECT_NE(analysis.find("exit 0\n"), std::string::npos) << analysis;
    EXPECT_EQ(run.Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Servers, KeyAsHeard,
                         testing::Values(KeyCase{"PulseAudioBeforeTheFirstGap", "pulse", -0.3, 1},
                                         KeyCase{"PulseAudioAfterTheFirstGap", "pulse", 0.3, 2},
                                         KeyCase{"PipeWireBeforeTheFirstGap", "pipewire", -0.3, 1},
                                         KeyCase{"PipeWireAfterTheFirstGap", "pipewire", 0.3, 2}),
                         CaseName);

// SIGINT is Ctrl-Break: noticed at the first key check, after the whole first
// cycle has been heard; it comes well after the program has rendered that
// check's gap.
TEST(Break, SigintInTheFirstCycleEndsTheRunAtTheFirstKeyCheckWithCaretC) {
    START_HEARD_RUN(server, run, first, "pulse");
    std::this_thread::sleep_until(first->heard + 12s);
    run.Signal(SIGINT);
    ASSERT_EQ(run.Finish(30s), 255) << run.Errors();
    EXPECT_GT(SecondsBetween(first->heard, run.Ended()), kFirstGapEnd - kPromptly);
    EXPECT_NE(run.Printed().find("^C"), std::string::npos);
    ASSERT_TRUE(server.HoldsTheEnd(*first, run));
    server.Server().Stop();
    EXPECT_NE(Analysis(server.Recording()).find("cycles 1\n"), std::string::npos);
}

// SIGTERM, SIGHUP and every other signal that ends a process end the run at
// once, by that signal: what the server holds is dropped, not played out.
struct EndingCase : NamedCase {
    const char* server;
    int signal;
};

class EndingSignal : public testing::TestWithParam<EndingCase> {};

TEST_P(EndingSignal, CutsTheSoundWithinFiftyMilliseconds) {
    const EndingCase& ending = GetParam();
    START_HEARD_RUN(server, run, first, ending.server);
    const auto sent = first->heard + 3s;
    std::this_thread::sleep_until(sent);
    run.Signal(ending.signal);
    ASSERT_EQ(run.Finish(5s), 128 + ending.signal);
    EXPECT_EQ(run.KilledBy(), ending.signal);
    EXPECT_LT(SecondsBetween(sent, run.Ended()), 0.5);
    // A second more of recording, for anything still sounding.
    ASSERT_TRUE(server.HoldsTheEnd(*first, run, 1.0));
    server.Server().Stop();
    const double cut = first->seconds + 3;
    EXPECT_LT(LastSound(server.Heard()), cut + kPromptly);
    EXPECT_GT(LastSound(server.Heard()), cut - kPromptly);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         testing::Values(EndingCase{"PulseAudioTerm", "pulse", SIGTERM},
                                         EndingCase{"PulseAudioHup", "pulse", SIGHUP},
                                         EndingCase{"PulseAudioQuit", "pulse", SIGQUIT},
                                         EndingCase{"PulseAudioUsr1", "pulse", SIGUSR1},
                                         EndingCase{"PulseAudioPipe", "pulse", SIGPIPE},
                                         EndingCase{"PulseAudioSegv", "pulse", SIGSEGV},
                                         EndingCase{"PipeWireTerm", "pipewire", SIGTERM},
                                         EndingCase{"PipeWireQuit", "pipewire", SIGQUIT}),
                         CaseName);

// However stuck the output is (the server's daemons stopped, so that they
// keep the connection and answer nothing), SIGTERM and SIGHUP end the run
// at once: while the output is being opened, and mid-run.
struct StuckCase : NamedCase {
    const char* server;
    bool before_start;
    int signal;
};

class StuckServer : public testing::TestWithParam<StuckCase> {};

TEST_P(StuckServer, AnEndingSignalEndsTheRunAtOnce) {
    const StuckCase& stuck = GetParam();
    ServerRun server(stuck.server);
    ASSERT_TRUE(server.Ready()) << server.Error();
    if (stuck.before_start) {
        server.Server().StopDaemons();
    }
    SirenRun& run = server.Start();
    if (stuck.before_start) {
        std::this_thread::sleep_for(1s);
    } else {
        ASSERT_TRUE(server.AwaitFirstTone()) << "no tone heard; " << run.Errors();
        std::this_thread::sleep_for(3s);
        server.Server().StopDaemons();
        std::this_thread::sleep_for(500ms);
    }
    const auto sent = Clock::now();
    run.Signal(stuck.signal);
    ASSERT_EQ(run.Finish(5s), 128 + stuck.signal);
    EXPECT_EQ(run.KilledBy(), stuck.signal);
    EXPECT_LT(SecondsBetween(sent, run.Ended()), 0.5);
    server.Server().ContinueDaemons();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StuckServer,
    testing::Values(StuckCase{"PulseAudioTermWhileOpening", "pulse", true, SIGTERM},
                    StuckCase{"PulseAudioHupWhileOpening", "pulse", true, SIGHUP},
                    StuckCase{"PulseAudioTermMidRun", "pulse", false, SIGTERM},
                    StuckCase{"PulseAudioHupMidRun", "pulse", false, SIGHUP},
                    StuckCase{"PipeWireTermWhileOpening", "pipewire", true, SIGTERM},
                    StuckCase{"PipeWireTermMidRun", "pipewire", false, SIGTERM}),
    CaseName);

// The longest run of silence in a recording after its first sound: where it
// starts and how long it is, in samples.
std::pair<size_t, size_t> LongestSilence(const std::vector<int16_t>& samples, size_t from) {
    std::pair<size_t, size_t> longest{0, 0};
    for (size_t k = from; k < samples.size();) {
        if (samples[k] != 0) {
            ++k;
            continue;
        }
        size_t end = k;
        while (end < samples.size() && samples[end] == 0) {
            ++end;
        }
        if (end - k > longest.second && end < samples.size()) {
            longest = {k, end - k};
        }
        k = end;
    }
    return longest;
}

// Writes samples to a raw recording beside the server's and returns what
// the analyser makes of it.
std::string AnalysisOf(const std::vector<int16_t>& samples, const fs::path& file) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
    return Analysis(file);
}

// Stopped, the sound stops; continued, it goes on from where it stopped,
// with nothing skipped or repeated: without the silence of the stop, the
// recording is the siren to the schedule. SIGTSTP the program hears, and
// silences the sound at once; SIGSTOP it cannot catch, so the server plays
// what it holds (up to its 2 s buffer) and then runs dry, and after SIGCONT
// the server is asked where it is again. Stopped a second in, the clock run
// on through the stop would have the program render over sound not sent yet;
// stopped later, the server's clock standing while it runs dry is no stall
// of its sink, and no line says the sound is lost.
struct StopCase : NamedCase {
    int signal;
    double stopped_at;  // seconds after the first tone
    std::chrono::milliseconds stopped_for;
    double heard_on_for_at_most;  // seconds of sound after the stop
    // The key that ends the run, this long after SIGCONT (the end of the
    // input); the run then ends after this many cycles.
    std::chrono::milliseconds key_after = 0ms;
    int cycles = 1;
};

class Stop : public testing::TestWithParam<StopCase> {};

TEST_P(Stop, SilencesTheSoundAndGoesOnFromWhereItStopped) {
    const StopCase& stop = GetParam();
    START_HEARD_RUN(server, run, first, "pulse");
    std::this_thread::sleep_until(first->heard + Duration(stop.stopped_at));
    run.Signal(stop.signal);
    std::this_thread::sleep_for(stop.stopped_for);
    run.Signal(SIGCONT);
    std::this_thread::sleep_for(stop.key_after);
    run.EndInput();
    ASSERT_EQ(run.Finish(40s), 0) << run.Errors();
    EXPECT_EQ(run.Errors(), "");
    ASSERT_TRUE(server.HoldsTheEnd(*first, run));
    server.Server().Stop();

    std::vector<int16_t> heard = server.Heard();
    const size_t first_sample = size_t(first->seconds * kRecordingRate);
    const auto [start, length] = LongestSilence(heard, first_sample);
    EXPECT_GT(double(start) / kRecordingRate, first->seconds + stop.stopped_at - kPromptly);
    EXPECT_LT(double(start) / kRecordingRate,
              first->seconds + stop.stopped_at + stop.heard_on_for_at_most + kPromptly);
    EXPECT_GT(length, size_t(kRecordingRate));
    heard.erase(heard.begin() + std::ptrdiff_t(start),
                heard.begin() + std::ptrdiff_t(start + length));
    const std::string analysis = AnalysisOf(heard, server.Server().Dir() / "spliced.raw");
    EXPECT_NE(analysis.find("cycles " + std::to_string(stop.cycles) + "\n"), std::string::npos)
        << analysis;
    EXPECT_NE(analysis.find("exit 0\n"), std::string::npos) << analysis;
}

INSTANTIATE_TEST_SUITE_P(Signals, Stop,
                         testing::Values(StopCase{"ByTheTerminal", SIGTSTP, 3, 1500ms, 0},
                                         StopCase{"Uncaught", SIGSTOP, 1, 10s, 2.1},
                                         StopCase{"UncaughtInTheRiseIn", SIGSTOP, 5, 10s, 2.1},
                                         StopCase{"UncaughtInTheFirstRise", SIGSTOP, 12, 10s, 3.7,
                                                  3s, 2}),
                         CaseName);

// Stopped by SIGSTOP while it waits for its first key check to be heard, the
// server plays the rest of the cycle, its gap and the silence sent after it,
// and runs dry: continued, the program finds what is heard past the end of
// what it rendered, and the next cycle starts from there, whole, instead of
// its first seconds being rendered into the past.
TEST(StopInTheGapsWait, TheNextCycleIsHeardWhole) {
    START_HEARD_RUN(server, run, first, "pulse");
    std::this_thread::sleep_until(first->heard + 15200ms);
    run.Signal(SIGSTOP);
    std::this_thread::sleep_for(10s);
    run.Signal(SIGCONT);
    std::this_thread::sleep_for(2s);
    run.EndInput();
    ASSERT_EQ(run.Finish(30s), 0) << run.Errors();
    EXPECT_EQ(run.Errors(), "");
    ASSERT_TRUE(server.HoldsTheEnd(*first, run));
    server.Server().Stop();

    const std::vector<int16_t> heard = server.Heard();
    const auto [start, length] = LongestSilence(heard, size_t(first->seconds * kRecordingRate));
    EXPECT_NEAR(double(start) / kRecordingRate, first->seconds + kFirstGapStart, kPromptly);
    // The second cycle's sound, up to its gap.
    EXPECT_NEAR(LastSound(heard) - double(start + length) / kRecordingRate,
                7.869 - (kFirstGapEnd - kFirstGapStart), 0.02);
}

// The sink stalls mid-run for longer than a second (as when a device drops
// out or the machine suspends): the server holds sound and its clock stands
// still. The run goes on silent on the monotonic clock from where the sound
// was, says why in one line, and ends at the key check after the key, the
// standing second later than it would have; what was heard before the stall
// kept to the schedule. Once the sink plays again, so does the sound, and
// one more line says so.
TEST(SinkStall, TheRunGoesOnSilentFromWhereTheSoundWasAndEndsAtTheKeyCheck) {
    START_HEARD_RUN(server, run, first, "pulse");
    std::this_thread::sleep_until(first->heard + 5s);
    // The sink records nothing while suspended: its own time stands still at
    // least as long as between the two requests.
    constexpr double kStall = 3;
    ASSERT_TRUE(server.Server().Pactl("suspend-sink siren_null 1"));
    std::this_thread::sleep_for(Duration(kStall));
    ASSERT_TRUE(server.Server().Pactl("suspend-sink siren_null 0"));
    std::this_thread::sleep_until(first->heard + Duration(kFirstGapStart - 0.3));
    EXPECT_TRUE(run.Key());
    ASSERT_EQ(run.Finish(40s), 0) << run.Errors();
    const double ended = SecondsBetween(first->heard, run.Ended());
    EXPECT_GT(ended, kFirstGapEnd + 0.5) << "ended before the stall was noticed";
    EXPECT_LT(ended, kFirstGapEnd + 2.0);
    const std::string errors = run.Errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
    EXPECT_EQ(errors.rfind("siren: sound lost: the sound server's clock stopped", 0), 0u) << errors;
    EXPECT_NE(errors.find("\nsiren: sound back: the sound server plays again\n"), std::string::npos)
        << errors;
    ASSERT_TRUE(server.HoldsTheEnd(*first, run, kPastTheEnd, kStall));
    server.Server().Stop();

    // The suspended sink recorded nothing: the sound goes on after the stall,
    // every step before it as due.
    std::vector<int16_t> heard = server.Heard();
    const double stall = first->seconds + 5;
    EXPECT_GT(LastSound(heard), stall + 1);
    heard.resize(size_t((stall - 0.1) * kRecordingRate));
    const std::string analysis = AnalysisOf(heard, server.Server().Dir() / "before.raw");
    EXPECT_NE(analysis.find("step_error_worst_ms 0.0"), std::string::npos) << analysis;
}

// The server going away mid-run (killed), or its daemon stopped so that it
// answers nothing: the run goes on silent at the same pace and says why in
// one line, and ends at the key check as it would have.
struct ServerFaultCase : NamedCase {
    int signal;
    const char* said;
};

class ServerFault : public testing::TestWithParam<ServerFaultCase> {};

TEST_P(ServerFault, TheRunGoesOnSilentAtTheSamePaceAndSaysWhy) {
    const ServerFaultCase& fault = GetParam();
    START_HEARD_RUN(server, run, first, "pulse");
    std::this_thread::sleep_until(first->heard + 5s);
    server.Server().SignalDaemons(fault.signal);
    std::this_thread::sleep_until(first->heard + Duration(kFirstGapStart - 0.3));
    EXPECT_TRUE(run.Key());
    const int status = run.Finish(30s);
    server.Server().ContinueDaemons();
    ASSERT_EQ(status, 0) << run.Errors();
    EXPECT_NEAR(SecondsBetween(first->heard, run.Ended()), kFirstGapEnd, 0.1);
    const std::string errors = run.Errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(errors.rfind(std::string("siren: sound lost: ") + fault.said, 0), 0u) << errors;
    // Nothing spun meanwhile: a few wake-ups, next to no processor time.
    const rusage& usage = run.Usage();
    EXPECT_LT(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec, 1);
    EXPECT_LT(usage.ru_nvcsw + usage.ru_nivcsw, 300);
}

INSTANTIATE_TEST_SUITE_P(
    MidRun, ServerFault,
    testing::Values(ServerFaultCase{"Killed", SIGKILL, "the sound server went away"},
                    ServerFaultCase{"Stopped", SIGSTOP, "the sound server stopped answering"}),
    CaseName);

// A server that takes the connection and never answers (its daemon stopped
// before the program starts): the run goes on silent after a second, at the
// pace of the siren from then, without trying the same server again through
// SDL (an ending signal meanwhile is StuckServer's).
TEST(ServerStoppedBeforeTheStart, TheRunGoesOnSilentAfterASecondAndSaysWhy) {
    SoundServer server("pulse");
    ASSERT_TRUE(server.Started()) << server.Error();
    server.StopDaemons();
    SirenRun run(SIREN_PROGRAM, server.Dir(), server.Variables());
    std::this_thread::sleep_until(run.Started() + Duration(1 + kFirstGapStart - 0.3));
    EXPECT_TRUE(run.Key());
    const int status = run.Finish(30s);
    server.ContinueDaemons();
    ASSERT_EQ(status, 0) << run.Errors();
    const double ended = SecondsBetween(run.Started(), run.Ended());
    EXPECT_GT(ended, kFirstGapEnd + 0.9);
    EXPECT_LT(ended, kFirstGapEnd + 1.4);
    EXPECT_EQ(run.Errors(), "siren: no sound: the sound server does not answer\n");
}

// The first tone is heard as soon after the start as a plain client's:
// pacat playing a file, on the same server, each run in turn.
TEST(FirstTone, IsHeardNoLaterThanAPlainClientsSound) {
    SoundServer server("pulse");
    ASSERT_TRUE(server.Started()) << server.Error();
    const fs::path tone = server.Dir() / "tone.raw";
    {
        std::vector<int16_t> square(kRecordingRate);
        for (size_t k = 0; k < square.size(); ++k) {
            square[k] = (k / 50) % 2 ? 8192 : -8192;
        }
        std::ofstream(tone, std::ios::binary)
            .write(reinterpret_cast<const char*>(square.data()),
                   std::streamsize(square.size() * 2));
    }
    std::vector<double> siren_delays;
    std::vector<double> pacat_delays;
    for (int round = 0; round < 3; ++round) {
        {
            const fs::path recording = server.Record("pacat-" + std::to_string(round) + ".raw");
            const auto started = Clock::now();
            const int status = system(("env " + server.Assignments() +
                                       " pacat --raw --format=s16le --rate=48000 --channels=1 '" +
                                       tone.string() + "' &")
                                          .c_str());
            ASSERT_EQ(status, 0);
            const auto first = WaitForFirstTone(recording, 10s);
            ASSERT_TRUE(first);
            pacat_delays.push_back(SecondsBetween(started, first->heard));
            // Until its second of sound is over, out of the next recording.
            ASSERT_TRUE(Holds(recording, first->seconds + 1 + kPastTheEnd, "pacat's sound's end"));
        }
        {
            const fs::path recording = server.Record("siren-" + std::to_string(round) + ".raw");
            SirenRun run(SIREN_PROGRAM, server.Dir(), server.Variables());
            const auto first = WaitForFirstTone(recording, 10s);
            ASSERT_TRUE(first) << run.Errors();
            siren_delays.push_back(SecondsBetween(run.Started(), first->heard));
            run.Signal(SIGTERM);
            ASSERT_EQ(run.Finish(5s), 128 + SIGTERM);
            ASSERT_TRUE(Holds(recording, InRecording(*first, run.Ended()) + kPastTheEnd,
                              "the run's end and past it"));
        }
    }
    std::sort(siren_delays.begin(), siren_delays.end());
    std::sort(pacat_delays.begin(), pacat_delays.end());
    EXPECT_LT(siren_delays[1], pacat_delays[1] + kPromptly)
        << "siren " << siren_delays[1] << " s, pacat " << pacat_delays[1] << " s";
}

// Without any audio output the same waits run on the monotonic clock: the
// same pace, and the program wakes about once a second in the rise-in and
// once a cycle after it, not at every step.
TEST(NoAudio, KeepsThePaceAndWakesSeldom) {
    const fs::path folder =
        fs::temp_directory_path() / ("siren-no-audio-" + std::to_string(getpid()));
    fs::create_directories(folder);
    {
        SirenRun run(SIREN_PROGRAM, folder, {{"SDL_AUDIODRIVER", "no-such-driver"}});
        run.EndInput();
        ASSERT_EQ(run.Finish(30s), 0);
        EXPECT_NEAR(SecondsBetween(run.Started(), run.Ended()), kFirstGapEnd, 0.15);
        EXPECT_EQ(run.Errors().rfind("siren: no sound", 0), 0u) << run.Errors();
        // About 8 in the rise-in and one at the key check; a step each would
        // be over 800.
        EXPECT_LT(run.Usage().ru_nvcsw, 40);
    }
    fs::remove_all(folder);
}

}  // namespace
