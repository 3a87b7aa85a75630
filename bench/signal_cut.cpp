// How fast an ending signal ends the terminal program and cuts its sound,
// through a private sound server of each kind, and how fast it ends it when
// the output is stuck (the server's daemons stopped with SIGSTOP, before the
// start or mid-run). Prints markdown table rows: medians and spreads of the
// time from SIGTERM to the reaped death, and of the sound recorded after the
// instant the signal was sent.
//
//   signal-cut SIREN RUNS
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sound_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// When the server's daemons are stopped. Only kNo leaves them running to the end, so only it
// yields a sound figure.
enum class Stuck { kNo, kBeforeStart, kMidRun };

// death_ms stays at -1 when the run could not be set up or the program outlived the wait in
// Reaped.
struct Figures {
    double death_ms = -1;
    double sound_after_ms = -1;  // only where the server still records
};

double Ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The program's environment: the caller's, with the server's variables, and
// no SDL_AUDIODRIVER; its input a pipe that never ends, its output nowhere.
pid_t Start(const char* siren, const SoundServer& server, int& input) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // The entry is compared with its "=", so a variable whose name merely begins with
        // SDL_AUDIODRIVER is still passed on.
        if (!std::string(*entry).starts_with("SDL_AUDIODRIVER=")) {
            entries.push_back(*entry);
        }
    }
    for (const auto& [name, value] : server.Variables()) {
        entries.push_back(name + "=" + value);
    }
    // Filled only once entries is complete: these pointers lead into its strings, and a later
    // push_back could move them. The list must end in a null pointer.
    std::vector<char*> envp;
    for (std::string& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    int ends[2];
    if (pipe(ends) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    // The child must not hold the writing end, or its own copy would keep the pipe open after the
    // caller closes input.
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = siren;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    posix_spawn(&pid, siren, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(ends[0]);
    // The caller owns the writing end and closes it after the reaping; closed earlier, it would
    // give the program an end of input while it is being timed.
    input = ends[1];
    return pid;
}

// When it was reaped, polled every millisecond, or nothing after 10 s.
std::optional<Clock::time_point> Reaped(pid_t pid) {
    const auto give_up = Clock::now() + 10s;
    while (Clock::now() < give_up) {
        // The time is taken after the wait succeeds, so it runs late by up to about one sleep.
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return Clock::now();
        }
        std::this_thread::sleep_for(1ms);
    }
    // SIGKILL cannot be caught or ignored, so the blocking wait after it leaves no child behind
    // for the next run.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return std::nullopt;
}

// Where the last nonzero sample ends, counted from the start. For {0, 5, 0} the reverse search
// stops one step in, so 3 - 1 = 2 samples are divided by the rate. Silence throughout, or an empty
// recording, gives 0.
double LastSoundSeconds(const std::vector<int16_t>& samples) {
    const auto last =
        std::find_if(samples.rbegin(), samples.rend(), [](int16_t s) { return s != 0; });
    return double(samples.rend() - last) / kRecordingRate;
}

// One run on a server of its own. Both early returns come before any StopDaemons call, so
// ContinueDaemons is needed only on the full path.
Figures Measure(const char* siren, const std::string& kind, Stuck stuck) {
    SoundServer server(kind);
    // An empty path stands for both failures, a server that did not start and a recording that did
    // not.
    const fs::path recording = server.Started() ? server.Record() : fs::path();
    if (recording.empty()) {
        std::fprintf(stderr, "signal-cut: no %s server: %s\n", kind.c_str(),
                     server.Error().c_str());
        return {};
    }
    if (stuck == Stuck::kBeforeStart) {
        server.StopDaemons();
    }
    int input = -1;
    const pid_t pid = Start(siren, server, input);
    std::optional<FirstTone> first;
    if (stuck == Stuck::kBeforeStart) {
        // With the daemons stopped there is no first tone to wait for, so a fixed second stands in
        // for it.
        std::this_thread::sleep_for(1s);
    } else {
        first = WaitForFirstTone(recording, 10s);
        if (!first) {
            kill(pid, SIGKILL);
            Reaped(pid);
            close(input);
            return {};
        }
        // Counted from the instant the tone was heard, not from when the wait returned, so each
        // run is signalled at the same point of the sound.
        std::this_thread::sleep_until(first->heard + 3s);
        if (stuck == Stuck::kMidRun) {
            server.StopDaemons();
            std::this_thread::sleep_for(500ms);
        }
    }
    const auto sent = Clock::now();
    kill(pid, SIGTERM);
    const auto reaped = Reaped(pid);
    close(input);
    Figures figures;
    if (reaped) {
        figures.death_ms = Ms(*reaped - sent);
    }
    if (stuck == Stuck::kNo) {
        // Gives sound still on its way when the program died time to reach the recording before
        // the server is stopped and the file read.
        std::this_thread::sleep_for(1s);
        server.Stop();
        // Carries the signal's instant from the clock over to the recording, with the first tone
        // as the common point. A tone 0.5 s into the file and a signal 3.0 s after it was heard
        // give 3.5; a last sound at 3.54 s then makes 40 ms.
        const double sent_in_recording =
            first->seconds + std::chrono::duration<double>(sent - first->heard).count();
        figures.sound_after_ms =
            1000 * (LastSoundSeconds(ReadSamples(recording)) - sent_in_recording);
    }
    server.ContinueDaemons();
    return figures;
}

// Median with the range in brackets, or the bare value for a single run. {4, 1, 3, 2} sorts to
// 1..4 and gives "2.5 (1.0..4.0)". With no value left the table cell stays empty.
std::string Median(std::vector<double> values) {
    // Drops the -9999 that main enters for a missing figure. The limit lies well below zero
    // because a sound figure can truly be slightly negative, when the last sound precedes the
    // signal.
    std::erase_if(values, [](double v) { return v < -1000; });
    if (values.empty()) {
        return "";
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    char text[96];
    if (n == 1) {
        std::snprintf(text, sizeof text, "%.1f", median);
    } else {
        std::snprintf(text, sizeof text, "%.1f (%.1f..%.1f)", median, values.front(),
                      values.back());
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: signal-cut SIREN RUNS\n");
        return 2;
    }
    const int runs = std::atoi(argv[2]);
    struct Case {
        const char* name;
        Stuck stuck;
    };
    const Case cases[] = {{"playing", Stuck::kNo},
                          {"daemons stopped before the start", Stuck::kBeforeStart},
                          {"daemons stopped 3 s in", Stuck::kMidRun}};
    std::printf("| SIGTERM, build/siren | server | to death (ms) | sound after it (ms) |\n");
    std::printf("| --- | --- | --- | --- |\n");
    for (const char* kind : {"pulse", "pipewire"}) {
        for (const Case& c : cases) {
            std::vector<double> deaths;
            std::vector<double> sounds;
            for (int run = 0; run < runs; ++run) {
                const Figures figures = Measure(argv[1], kind, c.stuck);
                deaths.push_back(figures.death_ms < 0 ? -9999 : figures.death_ms);
                sounds.push_back(c.stuck == Stuck::kNo ? figures.sound_after_ms : -9999);
            }
            std::printf("| %s | %s | %s | %s |\n", c.name,
                        std::string(kind) == "pulse" ? "PulseAudio" : "PipeWire",
                        Median(deaths).c_str(), Median(sounds).c_str());
            // Shows each row as soon as its runs are done, even when the output is a pipe or a
            // file.
            std::fflush(stdout);
        }
    }
    return 0;
}
