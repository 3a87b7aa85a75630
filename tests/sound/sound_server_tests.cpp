// The private sound servers the tests play into (tools/sound-server through
// its fixture): what a plain client plays is recorded sample for sample and
// timed, a server beside it hears none of it, stopping leaves nothing
// running, a server whose owner ends goes with it however the owner's
// process group is ended, and a server that cannot start, or is not
// installed, says why in one line without hanging.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "recording.h"
#include "sound_server.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Whether the process is still there (a zombie has ended).
bool Running(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name_end = line.rfind(')');
    return name_end != std::string::npos && line.substr(name_end + 2, 1) != "Z";
}

// A quarter of a second of 441 Hz starting at its peak, so that its first
// sample tells where it begins in a recording.
std::vector<int16_t> Tone() {
    std::vector<int16_t> tone(kRecordingRate / 4);
    for (size_t k = 0; k < tone.size(); ++k) {
        tone[k] = int16_t(
            std::lround(12000 * std::cos(2 * std::numbers::pi * 441 * double(k) / kRecordingRate)));
    }
    return tone;
}

void WriteSamples(const fs::path& file, const std::vector<int16_t>& samples) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
}

size_t FirstSound(const std::vector<int16_t>& samples) {
    return size_t(std::find_if(samples.begin(), samples.end(), [](int16_t s) { return s != 0; }) -
                  samples.begin());
}

class EachKind : public testing::TestWithParam<std::string> {};

TEST_P(EachKind, RecordsAPlainClientToTheSampleAndTimesItAloneOfTwoAndStopsClean) {
    SoundServer played(GetParam());
    SoundServer beside(GetParam());
    ASSERT_TRUE(played.Started()) << played.Error();
    ASSERT_TRUE(beside.Started()) << beside.Error();
    const auto recording_asked = Clock::now();
    const fs::path recording = played.Record();
    const auto recording_runs = Clock::now();
    const fs::path other = beside.Record();
    ASSERT_FALSE(recording.empty()) << played.Error();
    ASSERT_FALSE(other.empty()) << beside.Error();
    std::this_thread::sleep_for(200ms);  // silence first

    const std::vector<int16_t> tone = Tone();
    WriteSamples(played.Dir() / "tone.raw", tone);
    const auto launched = Clock::now();
    std::thread client([&] {
        EXPECT_EQ(std::system((played.Assignments() +
                               "pacat --raw --format=s16le --rate=48000 --channels=1 " +
                               (played.Dir() / "tone.raw").string())
                                  .c_str()),
                  0);
    });
    const std::optional<FirstTone> first = WaitForFirstTone(recording, 10s);
    const auto seen = Clock::now();
    client.join();
    ASSERT_TRUE(first.has_value());

    // The tone whole and unchanged, after the silence before it.
    const size_t at = size_t(std::lround(first->seconds * kRecordingRate));
    const double through = double(at + tone.size() + kRecordingRate / 10) / kRecordingRate;
    ASSERT_GE(AwaitRecorded(recording, through, 5s), through) << "the tone's end not recorded";
    const std::vector<int16_t> samples = ReadSamples(recording);
    EXPECT_EQ(FirstSound(samples), at);
    ASSERT_GE(samples.size(), at + tone.size());
    for (size_t k = 0; k < tone.size(); ++k) {
        ASSERT_NEAR(samples[at + k], tone[k], 1) << "sample " << k << " of the tone";
    }
    for (size_t k = at + tone.size(); k < samples.size(); ++k) {
        ASSERT_EQ(samples[k], 0) << "sample " << k - at - tone.size() << " after the tone";
    }
    // Heard after the client started, give or take the piece the sink takes
    // ahead, and before it was found; the recording began while it was
    // being started.
    EXPECT_GT(first->heard, launched - 50ms);
    EXPECT_LE(first->heard, seen);
    EXPECT_GT(first->began, recording_asked - 50ms);
    EXPECT_LT(first->began, recording_runs + 50ms);

    // The server beside it heard nothing, though it recorded all along.
    const std::vector<int16_t> quiet = ReadSamples(other);
    EXPECT_GT(quiet.size(), samples.size() - at);
    EXPECT_EQ(FirstSound(quiet), quiet.size());

    const std::vector<int> pids = played.Pids();
    EXPECT_GE(pids.size(), 3u);  // the server, its owner's watch, the recorder
    played.Stop();
    for (int pid : pids) {
        EXPECT_FALSE(Running(pid)) << "pid " << pid;
    }
    played.Stop();
}

// Killed, a server's daemons and recorders are gone and its clients' socket
// answers nothing; started again in its folder, a fresh server answers on
// the same socket, a second sink is recorded beside the first, and its owner's
// watch from the first start still stops all of it.
TEST_P(EachKind, KilledAndStartedAgainAnswersOnTheSameSocketAndStopsClean) {
    SoundServer server(GetParam());
    ASSERT_TRUE(server.Started()) << server.Error();
    const auto variables = server.Variables();
    ASSERT_FALSE(server.Record().empty()) << server.Error();
    const std::vector<int> first = server.Pids();
    server.Kill();
    for (int pid : first) {
        const bool watch = pid == server.Pids().front();
        EXPECT_EQ(Running(pid), watch) << "pid " << pid;
    }
    EXPECT_FALSE(server.Pactl("info"));
    ASSERT_TRUE(server.Start()) << server.Error();
    EXPECT_EQ(server.Variables(), variables);
    EXPECT_TRUE(server.Pactl("info"));
    EXPECT_GT(server.DaemonPid(GetParam() == "pulse" ? "pulseaudio" : "pipewire"), 0);
    ASSERT_TRUE(server.AddSink("siren_other"));
    EXPECT_EQ(server.PactlOutput("get-default-sink"), "siren_null\n");
    EXPECT_FALSE(server.Record("other.raw", "siren_other").empty()) << server.Error();
    const std::vector<int> second = server.Pids();
    server.Stop();
    for (int pid : second) {
        EXPECT_FALSE(Running(pid)) << "pid " << pid;
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, EachKind, testing::Values("pulse", "pipewire"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

// A stand-in for one of a server's programs, first on the PATH.
struct BrokenCase : NamedCase {
    std::string kind;
    std::string program;
    std::string body;  // of its shell script
    std::string reason;
};

class BrokenServer : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenServer, FailsWithOneLineWithinSecondsAndLeavesNothingRunning) {
    const BrokenCase& broken = GetParam();
    std::string pattern = (fs::temp_directory_path() / "siren-broken-XXXXXX").string();
    const fs::path bin = mkdtemp(pattern.data());
    const fs::path program = bin / broken.program;
    std::ofstream(program) << "#!/bin/sh\necho $$ > " << (bin / "pid").string() << "\n"
                           << broken.body << "\n";
    fs::permissions(program, fs::perms::owner_all);
    const std::string path = getenv("PATH");
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);

    const auto start = Clock::now();
    SoundServer server(broken.kind);
    const auto took = Clock::now() - start;
    setenv("PATH", path.c_str(), 1);

    EXPECT_FALSE(server.Started());
    EXPECT_NE(server.Error().find(broken.reason), std::string::npos) << server.Error();
    EXPECT_LT(took, 15s);  // five seconds of waiting, and the stop
    std::ifstream pid_file(bin / "pid");
    int pid = 0;
    ASSERT_TRUE(pid_file >> pid) << broken.program << " never ran";
    EXPECT_FALSE(Running(pid));
    EXPECT_TRUE(server.Pids().empty());
    fs::remove_all(bin);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, BrokenServer,
    testing::Values(BrokenCase{"DaemonEndsAtOnce", "pulse", "pulseaudio",
                               "echo 'no can do' >&2; exit 1",
                               "pulseaudio ended while starting: no can do"},
                    BrokenCase{"DaemonNeverAnswers", "pulse", "pulseaudio", "exec sleep 600",
                               "pulseaudio: no answer within"},
                    BrokenCase{"SessionManagerNeverComes", "pipewire", "wireplumber",
                               "exec sleep 600", "wireplumber: no answer within"}),
    CaseName);

// A folder of its own for a case, gone with the case.
struct Scratch {
    fs::path dir;
    explicit Scratch(const std::string& name) {
        std::string pattern = (fs::temp_directory_path() / ("siren-" + name + "-XXXXXX")).string();
        dir = mkdtemp(pattern.data());
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

// The pids a server folder's pids file names.
std::vector<int> RecordedPids(const fs::path& server) {
    std::vector<int> pids;
    std::ifstream in(server / "pids");
    for (std::string line; std::getline(in, line);) {
        pids.push_back(std::stoi(line));
    }
    return pids;
}

// Waits until none of the pids runs; those still running after the limit.
std::vector<int> StillRunningAfter(const std::vector<int>& pids, std::chrono::seconds limit) {
    const auto give_up = Clock::now() + limit;
    std::vector<int> left = pids;
    while (!left.empty() && Clock::now() < give_up) {
        std::erase_if(left, [](int pid) { return !Running(pid); });
        std::this_thread::sleep_for(20ms);
    }
    return left;
}

struct OwnerEndCase : NamedCase {
    std::string kind;
    int signal;  // sent to the owner's whole process group
};

class OwnerEnded : public testing::TestWithParam<OwnerEndCase> {};

// The owner is a shell that starts the server, then waits as sleep, leading a
// process group of its own, as a script under a terminal or a time limit
// does; the signal goes to that whole group, the server's start and its
// watch included.
TEST_P(OwnerEnded, WithItsProcessGroupTakesItsServerAlong) {
    const OwnerEndCase& ending = GetParam();
    Scratch scratch("owned");
    const fs::path server = scratch.dir / "server";
    const std::string script = std::string(SOUND_SERVER_SCRIPT) + " start " + ending.kind + " " +
                               server.string() + " --owner $$ && touch " +
                               (scratch.dir / "started").string() + " && exec sleep 600";
    const pid_t owner = fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        setsid();
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto give_up = Clock::now() + 20s;
    while (!fs::exists(scratch.dir / "started") && Clock::now() < give_up) {
        std::this_thread::sleep_for(20ms);
    }
    const std::vector<int> pids = RecordedPids(server);
    kill(-owner, ending.signal);
    waitpid(owner, nullptr, 0);
    ASSERT_TRUE(fs::exists(scratch.dir / "started")) << "the server did not start in time";
    EXPECT_GE(pids.size(), 2u);  // the server and the owner's watch at least
    EXPECT_EQ(StillRunningAfter(pids, 15s), std::vector<int>{}) << "left running";
}

INSTANTIATE_TEST_SUITE_P(Servers, OwnerEnded,
                         testing::Values(OwnerEndCase{"PulseTerminated", "pulse", SIGTERM},
                                         OwnerEndCase{"PulseHungUp", "pulse", SIGHUP},
                                         OwnerEndCase{"PulseInterrupted", "pulse", SIGINT},
                                         OwnerEndCase{"PulseKilled", "pulse", SIGKILL},
                                         OwnerEndCase{"PipewireTerminated", "pipewire", SIGTERM},
                                         OwnerEndCase{"PipewireKilled", "pipewire", SIGKILL}),
                         CaseName);

// A PATH that has every program of the given one but one.
std::string PathWithout(const fs::path& bin, const std::string& missing) {
    fs::create_directories(bin);
    std::istringstream path(getenv("PATH"));
    for (std::string dir; std::getline(path, dir, ':');) {
        std::error_code unreadable;
        for (const auto& entry : fs::directory_iterator(dir, unreadable)) {
            const fs::path name = entry.path().filename();
            std::error_code taken;
            if (name != missing) {
                fs::create_symlink(entry.path(), bin / name, taken);
            }
        }
    }
    return bin.string();
}

struct MissingCase : NamedCase {
    std::string kind;
    std::string program;  // left out of the PATH
    bool when_recording;  // else when starting
    std::string line;
};

class NotInstalled : public testing::TestWithParam<MissingCase> {};

TEST_P(NotInstalled, SaysInOneLineWhatIsMissingAndWhatInstallsIt) {
    const MissingCase& missing = GetParam();
    Scratch scratch("missing");
    const std::string path = getenv("PATH");
    const std::string without = PathWithout(scratch.dir / "bin", missing.program);

    if (!missing.when_recording) {
        setenv("PATH", without.c_str(), 1);
    }
    SoundServer server(missing.kind);
    std::string error = server.Error();
    if (missing.when_recording) {
        ASSERT_TRUE(server.Started()) << server.Error();
        setenv("PATH", without.c_str(), 1);
        EXPECT_TRUE(server.Record().empty());
        error = server.Error();
    }
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(error, missing.line);
    if (!missing.when_recording) {
        EXPECT_TRUE(server.Pids().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, NotInstalled,
    testing::Values(
        MissingCase{"PulseAudio", "pulse", "pulseaudio", false,
                    "sound-server: pulseaudio is not installed (Debian's pulseaudio): run "
                    "tools/install-deps"},
        MissingCase{"SessionManager", "pipewire", "wireplumber", false,
                    "sound-server: wireplumber is not installed (Debian's wireplumber): run "
                    "tools/install-deps"},
        MissingCase{"Recorder", "pulse", "parec", true,
                    "sound-server: parec is not installed (Debian's pulseaudio-utils): run "
                    "tools/install-deps"}),
    CaseName);

}  // namespace
