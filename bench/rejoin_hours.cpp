// The terminal program through PipeWire for a long run, its output lost and
// rejoined again and again: in every block of the run (ten minutes unless
// told), the graph stalls (the pipewire daemon SIGSTOPped for 3 s), the
// server is killed and started again on the same socket 3 s later, and the
// stream is moved to a second null sink made the default. Every sink is
// recorded and watched as it grows; at the end, every tone heard is placed
// on the schedule and timed against the program's clock. Prints what each
// fault did (when the loss was said, how long the sound took to come back,
// where the sound came back against the program's clock), every heard
// tone's error, and the program's CPU.
//
//   rejoin-hours SIREN SECONDS [BLOCK_SECONDS] [FOLDER]
//
// FOLDER (default a new one in the temporary folder) keeps the recordings
// (raw, as siren-analyse --raw reads them) and the program's standard output
// and error.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "median.h"
#include "placement.h"
#include "siren_run.h"
#include "sound_server.h"
#include "watch.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr auto kFaultFor = 3s;
// How long a fault's sound is waited for before it is said not to be back.
constexpr auto kBackWithin = 15s;
constexpr const char* kOtherSink = "siren_other";
// The recording is placed a window at a time, so that an hour's samples are
// never all in memory.
constexpr double kWindowS = 20;

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
    return Seconds(to - from).count();
}

Clock::duration Duration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(Seconds(seconds));
}

size_t SamplesIn(const fs::path& file) {
    std::error_code error;
    const auto bytes = fs::file_size(file, error);
    return error ? 0 : size_t(bytes / 2);
}

// count samples of a raw recording from sample first on, as the analyser
// takes them.
analyse::Capture ReadWindow(const fs::path& file, size_t first, size_t count) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(std::streamoff(first * 2));
    std::vector<int16_t> samples(count);
    in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(count * 2));
    samples.resize(size_t(in.gcount() / 2));
    analyse::Capture capture{kRecordingRate, {}};
    capture.samples.reserve(samples.size());
    for (int16_t sample : samples) {
        capture.samples.push_back(sample / 32768.0);
    }
    return capture;
}

struct Recorded {
    std::string sink;
    fs::path file;
    std::unique_ptr<RecordingWatch> watch;
};

enum class Kind { kStall, kRestart, kMove };

const char* Name(Kind kind) {
    switch (kind) {
        case Kind::kStall:
            return "graph stalled 3 s";
        case Kind::kRestart:
            return "server killed, restarted 3 s later";
        case Kind::kMove:
            return "stream moved to a new default sink";
    }
    return "";
}

struct Event {
    Kind kind;
    Clock::time_point made;
    Clock::time_point ended;  // the graph continued, the server started, the move made
    std::optional<Clock::time_point> back;
    const Recorded* heard_on = nullptr;
    std::string trouble;  // what went wrong making it
};

class Bench {
  public:
    Bench(const char* siren, const fs::path& folder) : siren_(siren), folder_(folder) {}

    int Run(double seconds, double block);

  private:
    bool StartServer();
    void Stall(Event& event);
    void Restart(Event& event);
    void Move(Event& event);
    void Report(double seconds, const rusage& usage, Clock::time_point ended);

    const char* siren_;
    fs::path folder_;
    SoundServer server_{"pipewire"};
    std::deque<Recorded> recordings_;
    // The recording of the sink the stream plays into; each start of the
    // server adds its default sink's and the other's, in that order.
    size_t playing_ = 0;
    std::optional<SirenRun> run_;
    std::optional<LineWatch> errors_;
    Clock::time_point origin_;
    std::vector<Event> events_;
};

// The second sink added and both recorded, into files of their own for
// each start of the server.
bool Bench::StartServer() {
    if (!server_.AddSink(kOtherSink)) {
        fprintf(stderr, "rejoin-hours: cannot add a second sink\n");
        return false;
    }
    playing_ = recordings_.size();
    for (const std::string sink : {"siren_null", kOtherSink}) {
        const std::string name = sink + "-" + std::to_string(recordings_.size() / 2) + ".raw";
        const fs::path file = server_.Record((folder_ / name).string(), sink);
        if (file.empty()) {
            fprintf(stderr, "rejoin-hours: cannot record %s: %s\n", sink.c_str(),
                    server_.Error().c_str());
            return false;
        }
        recordings_.push_back({sink, file, std::make_unique<RecordingWatch>(file)});
    }
    return true;
}

void Bench::Stall(Event& event) {
    const int graph = server_.DaemonPid("pipewire");
    if (graph <= 0) {
        event.trouble = "no pipewire daemon";
        return;
    }
    const Recorded& playing = recordings_[playing_];
    event.heard_on = &playing;
    const size_t from = SamplesIn(playing.file);
    event.made = Clock::now();
    kill(graph, SIGSTOP);
    std::this_thread::sleep_for(kFaultFor);
    kill(graph, SIGCONT);
    event.ended = Clock::now();
    event.back =
        AwaitSustainedSound(*playing.watch, from, event.ended - 50ms, event.ended + kBackWithin);
}

void Bench::Restart(Event& event) {
    event.made = Clock::now();
    server_.Kill();
    std::this_thread::sleep_for(kFaultFor);
    event.ended = Clock::now();
    if (!server_.Start() || !StartServer()) {
        event.trouble = "the server did not start again: " + server_.Error();
        return;
    }
    event.heard_on = &recordings_[playing_];
    event.back =
        AwaitSustainedSound(*event.heard_on->watch, 0, event.ended, event.ended + kBackWithin);
}

void Bench::Move(Event& event) {
    const size_t other = playing_ / 2 * 2 + 1;
    event.heard_on = &recordings_[other];
    event.made = Clock::now();
    const std::vector<int> streams = server_.SinkInputs();
    const bool moved =
        server_.Pactl(std::string("set-default-sink ") + kOtherSink) && streams.size() == 1 &&
        server_.Pactl("move-sink-input " + std::to_string(streams[0]) + " " + kOtherSink);
    event.ended = Clock::now();
    if (!moved) {
        event.trouble = "the move failed (" + std::to_string(streams.size()) + " streams)";
    }
    playing_ = other;
    event.back =
        AwaitSustainedSound(*event.heard_on->watch, 0, event.made, event.ended + kBackWithin);
}

int Bench::Run(double seconds, double block) {
    if (!server_.Started() || !StartServer()) {
        fprintf(stderr, "rejoin-hours: no server: %s\n", server_.Error().c_str());
        return 1;
    }
    std::vector<std::pair<std::string, std::string>> variables;
    for (const auto& variable : server_.Variables()) {
        if (variable.first != "PULSE_SINK") {  // the stream follows the default sink
            variables.push_back(variable);
        }
    }
    run_.emplace(siren_, folder_, variables);
    errors_.emplace(folder_ / "err");
    const auto first = WaitForFirstTone(recordings_[playing_].file, 10s);
    if (!first) {
        fprintf(stderr, "rejoin-hours: no tone heard\n");
        return 1;
    }
    origin_ = first->heard;
    // Each block: the stall a fifth in, the restart halfway, the move at
    // four fifths.
    struct Planned {
        double at;
        Kind kind;
    };
    std::vector<Planned> plan;
    for (double start = 0; start + block <= seconds + 1e-9; start += block) {
        plan.push_back({start + 0.2 * block, Kind::kStall});
        plan.push_back({start + 0.5 * block, Kind::kRestart});
        plan.push_back({start + 0.8 * block, Kind::kMove});
    }
    for (const Planned& planned : plan) {
        std::this_thread::sleep_until(origin_ + Duration(planned.at));
        Event event{planned.kind, {}, {}, std::nullopt, nullptr, ""};
        switch (planned.kind) {
            case Kind::kStall:
                Stall(event);
                break;
            case Kind::kRestart:
                Restart(event);
                break;
            case Kind::kMove:
                Move(event);
                break;
        }
        fprintf(stderr, "rejoin-hours: %.0f s: %s, %s\n", SecondsBetween(origin_, event.made),
                Name(event.kind),
                event.back ? ("back after " +
                              std::to_string(SecondsBetween(event.ended, *event.back)) + " s")
                                 .c_str()
                           : ("not back " + event.trouble).c_str());
        events_.push_back(std::move(event));
    }
    std::this_thread::sleep_until(origin_ + Duration(seconds));
    run_->Signal(SIGTERM);
    const int status = run_->Finish(10s);
    const Clock::time_point ended = Clock::now();
    // What the sinks played up to the end, recorded.
    for (const Recorded& recorded : recordings_) {
        const size_t held = SamplesIn(recorded.file);
        const auto give_up = Clock::now() + 3s;
        while (SamplesIn(recorded.file) < held + kRecordingRate / 4 && Clock::now() < give_up) {
            std::this_thread::sleep_for(10ms);
        }
    }
    server_.Stop();
    if (status != 128 + SIGTERM) {
        printf("the program ended with status %d before its time\n", status);
    }
    Report(seconds, run_->Usage(), ended);
    return 0;
}

struct PlacedPiece {
    const Recorded* recorded;
    analyse::Piece piece;
    Clock::time_point began;
    double placement_ms;  // its place against the program's clock, heard minus due
};

void Bench::Report(double seconds, const rusage& usage, Clock::time_point ended) {
    std::vector<PlacedPiece> pieces;
    std::vector<double> tone_errors;
    double worst_tone = 0;
    size_t tones = 0;
    // PipeWire's recorder of a monitor loses the pieces it had not handed on
    // when its graph stalls, and repeats others: what it holds of the 2 s
    // before a stall is not what was played, and is left out.
    constexpr auto kBlurred = 2500ms;
    size_t blurred = 0;
    auto in_blur = [&](Clock::time_point heard) {
        return std::any_of(events_.begin(), events_.end(), [&](const Event& event) {
            return event.kind == Kind::kStall && heard > event.made - kBlurred &&
                   heard < event.made;
        });
    };
    double clock_behind_s = 0;
    for (const Recorded& recorded : recordings_) {
        const RecordingTimeline timeline = recorded.watch->Timeline();
        const size_t total = SamplesIn(recorded.file);
        const size_t window = size_t(kWindowS * kRecordingRate);
        for (size_t first = 0; first < total; first += window) {
            const analyse::Capture capture = ReadWindow(recorded.file, first, window);
            auto wall = [&](double t) {
                return timeline.HeardAt(first + size_t(std::max(0.0, t) * kRecordingRate))
                    .value_or(ended);
            };
            // Each stall sets the program's clock back by the time it stood:
            // the estimate goes by where the last piece was placed, so that
            // it stays within half a cycle, which tells the cycles apart.
            auto program_time = [&](double t) {
                return SecondsBetween(origin_, wall(t)) - clock_behind_s;
            };
            for (const analyse::Piece& piece : analyse::Place(capture, 0, 1e9, program_time)) {
                const Clock::time_point began = wall(piece.from_s);
                const double due = piece.from_s + piece.offset_s;  // on the program's clock
                pieces.push_back(
                    {&recorded, piece, began, 1000 * (SecondsBetween(origin_, began) - due)});
                if (piece.timed > 0) {
                    clock_behind_s = pieces.back().placement_ms / 1000;
                }
                for (const analyse::PlacedTone& tone : piece.tones) {
                    if (tone.timed && in_blur(began + Duration(tone.heard_s - piece.from_s))) {
                        ++blurred;
                    } else if (tone.timed) {
                        tone_errors.push_back(tone.error_ms);
                        worst_tone = std::max(worst_tone, tone.error_ms);
                        ++tones;
                    }
                }
            }
        }
    }
    std::sort(pieces.begin(), pieces.end(),
              [](const auto& a, const auto& b) { return a.began < b.began; });
    // Every piece on standard error, for a closer look.
    for (const PlacedPiece& p : pieces) {
        fprintf(stderr,
                "piece %s %.3f-%.3f s: heard %.3f s in, %zu tones, worst %.4f ms, placed %.1f ms\n",
                p.recorded->file.filename().c_str(), p.piece.from_s, p.piece.to_s,
                SecondsBetween(origin_, p.began), p.piece.tones.size(), p.piece.worst_error_ms,
                p.placement_ms);
    }
    // How far the program's clock moved against the monotonic clock across
    // an instant: the placement of the first piece with timed tones heard
    // after it, less that of the last before.
    auto placed_after = [&](Clock::time_point at) -> std::optional<double> {
        for (const PlacedPiece& p : pieces) {
            if (p.began >= at && p.piece.timed > 0) {
                return p.placement_ms;
            }
        }
        return std::nullopt;
    };
    auto placed_before = [&](Clock::time_point at) -> std::optional<double> {
        std::optional<double> placed;
        for (const PlacedPiece& p : pieces) {
            if (p.began < at && p.piece.timed > 0) {
                placed = p.placement_ms;
            }
        }
        return placed;
    };

    printf("## The program through PipeWire for %.0f s, %zu faults\n\n", seconds, events_.size());
    printf("| at (s) | fault | loss said after (s) | sound back after (s) | clock moved (ms) |\n");
    printf("|---|---|---|---|---|\n");
    const auto lines = errors_->Lines();
    std::vector<double> backs[3];
    std::vector<double> moved[3];
    for (const Event& event : events_) {
        // The first line saying the sound is lost within a minute of the fault.
        std::string said = "-";
        for (const auto& [at, text] : lines) {
            if (at >= event.made && SecondsBetween(event.made, at) < 60 &&
                text.find("lost") != std::string::npos) {
                said = std::to_string(SecondsBetween(event.made, at)).substr(0, 5);
                break;
            }
        }
        std::string back = "never" + (event.trouble.empty() ? "" : " (" + event.trouble + ")");
        std::string shift = "-";
        if (event.back) {
            const double after = SecondsBetween(event.ended, *event.back);
            backs[int(event.kind)].push_back(after);
            back = std::to_string(after).substr(0, 5);
            const auto before = placed_before(event.made);
            const auto later = placed_after(*event.back - 50ms);
            if (before && later) {
                moved[int(event.kind)].push_back(*later - *before);
                shift = std::to_string(*later - *before).substr(0, 6);
            }
        }
        printf("| %.0f | %s | %s | %s | %s |\n", SecondsBetween(origin_, event.made),
               Name(event.kind), said.c_str(), back.c_str(), shift.c_str());
    }
    printf("\nstandard error: %zu lines\n", lines.size());
    // Between faults the placement of a piece against the one before tells
    // how well the recording's arrival times the sound.
    double worst_drift = 0;
    for (size_t i = 1; i < pieces.size(); ++i) {
        const bool across_fault = std::any_of(events_.begin(), events_.end(), [&](const Event& e) {
            return pieces[i - 1].began < e.ended + kBackWithin && pieces[i].began > e.made;
        });
        if (!across_fault && pieces[i].piece.timed > 0 && pieces[i - 1].piece.timed > 0) {
            worst_drift = std::max(worst_drift,
                                   std::fabs(pieces[i].placement_ms - pieces[i - 1].placement_ms));
        }
    }
    std::sort(tone_errors.begin(), tone_errors.end());
    const auto percentile = [&](double fraction) {
        return tone_errors.empty() ? NAN
                                   : tone_errors[size_t(fraction * double(tone_errors.size() - 1))];
    };
    const size_t off = size_t(
        std::count_if(tone_errors.begin(), tone_errors.end(), [](double e) { return e > 0.1; }));
    printf(
        "tones heard and timed: %zu, in %zu pieces (a piece is a %.0f s window's sound between "
        "losses); %zu more recorded in the 2.5 s before a stall, left out\n",
        tones, pieces.size(), kWindowS, blurred);
    printf(
        "tone error against the schedule within its piece: median %.4f ms, 99.9th percentile "
        "%.4f ms, worst %.4f ms; %zu tones over 0.1 ms\n",
        percentile(0.5), percentile(0.999), worst_tone, off);
    printf("pieces placed against the piece before, away from faults: worst %.1f ms apart\n",
           worst_drift);
    for (Kind kind : {Kind::kStall, Kind::kRestart, Kind::kMove}) {
        const auto& b = backs[int(kind)];
        const auto& m = moved[int(kind)];
        if (b.empty()) {
            printf("%s: never back\n", Name(kind));
            continue;
        }
        printf(
            "%s: sound back after median %.2f s, worst %.2f s; the program's clock moved by "
            "median %.1f ms, from %.1f to %.1f ms\n",
            Name(kind), Median(b), *std::max_element(b.begin(), b.end()), Median(m),
            m.empty() ? NAN : *std::min_element(m.begin(), m.end()),
            m.empty() ? NAN : *std::max_element(m.begin(), m.end()));
    }
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    printf("program CPU: %.2f s in %.0f s, %.3f%% of a core; %.2f context switches a second\n", cpu,
           seconds, 100 * cpu / seconds, double(usage.ru_nvcsw + usage.ru_nivcsw) / seconds);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: rejoin-hours SIREN SECONDS [BLOCK_SECONDS] [FOLDER]\n");
        return 2;
    }
    const double seconds = atof(argv[2]);
    const double block = argc > 3 ? atof(argv[3]) : 600;
    fs::path folder;
    if (argc > 4) {
        folder = argv[4];
        fs::create_directories(folder);
    } else {
        std::string pattern = (fs::temp_directory_path() / "siren-rejoin-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            return 1;
        }
        folder = pattern;
    }
    if (!(seconds > 0) || !(block > 0) || block > seconds) {
        fprintf(stderr,
                "rejoin-hours: SECONDS and BLOCK_SECONDS must be positive, a block no "
                "longer than the run\n");
        return 2;
    }
    fprintf(stderr, "rejoin-hours: %.0f s in blocks of %.0f s, in %s\n", seconds, block,
            folder.c_str());
    return Bench(argv[1], folder).Run(seconds, block);
}
