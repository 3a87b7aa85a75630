// How fast an ending signal ends the terminal program and cuts its sound,
// through a private sound server of each kind, and how fast it ends it when
// the output is stuck (the server's daemons stopped with SIGSTOP, before the
// start or mid-run). Prints markdown table rows: medians and spreads of the
// time from SIGTERM to the reaped death, and of the sound recorded after the
// instant the signal was sent.
//
//   signal-cut SIREN RUNS
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "median.h"
#include "recording.h"
#include "siren_run.h"
#include "sound_server.h"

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

Figures Measure(const char* siren, const std::string& kind, Stuck stuck) {
    SoundServer server(kind);
    const fs::path recording = server.Started() ? server.Record() : fs::path();
    if (recording.empty()) {
        std::fprintf(stderr, "signal-cut: no %s server: %s\n", kind.c_str(),
                     server.Error().c_str());
        return {};
    }
    if (stuck == Stuck::kBeforeStart) {
        server.StopDaemons();
    }
    std::optional<FirstTone> first;
    Figures figures;
    {
        SirenRun run(siren, server.Dir(), server.Variables());
        if (stuck == Stuck::kBeforeStart) {
            std::this_thread::sleep_for(1s);
        } else {
            first = WaitForFirstTone(recording, 10s);
            if (!first) {
                return {};
            }
            std::this_thread::sleep_until(first->heard + 3s);
            if (stuck == Stuck::kMidRun) {
                server.StopDaemons();
                std::this_thread::sleep_for(500ms);
            }
        }
        const auto sent = Clock::now();
        run.Signal(SIGTERM);
        if (run.Finish(10s) >= 0) {
            figures.death_ms = Ms(run.Ended() - sent);
        }
        if (stuck == Stuck::kNo) {
            // A second more of recording past the death, for anything still
            // sounding; the recorder writes what the sink played late.
            if (!run.Running()) {
                AwaitRecorded(recording, InRecording(*first, run.Ended()) + 1, 5s);
            }
            server.Stop();
            const double sent_in_recording = InRecording(*first, sent);
            figures.sound_after_ms = 1000 * (LastSound(ReadSamples(recording)) - sent_in_recording);
        }
    }
    server.ContinueDaemons();
    return figures;
}

// The median and the spread of the figures measured, leaving out the runs
// that measured nothing.
std::string Spread(std::vector<double> values) {
    std::erase_if(values, [](double v) { return v < -1000; });
    if (values.empty()) {
        return "";
    }
    const auto [least, most] = std::minmax_element(values.begin(), values.end());
    char text[96];
    if (values.size() == 1) {
        std::snprintf(text, sizeof text, "%.1f", values.front());
    } else {
        std::snprintf(text, sizeof text, "%.1f (%.1f..%.1f)", Median(values), *least, *most);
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
                        Spread(deaths).c_str(), Spread(sounds).c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}
