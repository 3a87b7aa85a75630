// The terminal program's sound lost mid-run and rejoining, on a private
// sound server of each test's own, made to fail for real: its sink
// suspended, its daemon stopped, the server killed and started again on the
// same socket, the stream killed, PipeWire's graph stalled, no server at the
// start; and the stream moved to another sink. Each recording is watched as
// it grows, so that every sample's instant is known however its timeline
// breaks, and the program's standard error too, each line timed. After the
// rejoin every tone heard is the one the schedule has for that instant of
// the program's clock, placed by the analyser from the tones themselves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "case_name.h"
#include "command.h"
#include "placement.h"
#include "recording.h"
#include "siren_run.h"
#include "sound_server.h"
#include "watch.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// When the program's clock is at each key check: the end of each gap.
double KeyCheck(int n) {
    return 15.629 + (n - 1) * 7.869;
}
// The last tone of a cycle, 419 Hz, is written 17 ms before its gap.
constexpr double kLastToneBeforeGap = 0.025 + 0.017;

// Faults are made 5 s into the run, on the program's clock, and last 3 s.
constexpr auto kFaultAt = 5s;
constexpr auto kFaultFor = 3s;
// A key then, on the program's clock, ends the run at the second key check
// whether or not the fault made the clock stand for a while.
constexpr double kKeyAt = 19.5;
// Every tone after the rejoin is on the schedule as closely as the
// analyser's usual tolerance, and its piece is placed where the program's
// clock stood, to within how well a recording tells when it was heard.
constexpr double kToneToleranceMs = 0.1;
constexpr double kToTheEnd = 1e9;

Clock::duration Duration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(Seconds(seconds));
}

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
    return Seconds(to - from).count();
}

// A recording of one of the server's sinks, watched as it grows.
struct Recorded {
    fs::path file;
    std::unique_ptr<RecordingWatch> watch;
};

// A piece of sound heard, as the analyser placed it, with the instant its
// first sample was heard and the instant its placement puts the start of
// the program's clock at.
struct HeardPiece {
    analyse::Piece piece;
    Clock::time_point began;
    Clock::time_point origin;
};

// The pieces of sound in a recording from from_s to to_s (seconds in it).
std::vector<HeardPiece> PiecesIn(const Recorded& recorded, double from_s, double to_s,
                                 Clock::time_point origin) {
    const analyse::Capture capture = analyse::ParseRaw(ReadFile(recorded.file));
    const RecordingTimeline timeline = recorded.watch->Timeline();
    auto wall = [&](double t) {
        return timeline.HeardAt(size_t(std::max(0.0, t) * kRecordingRate)).value_or(Clock::now());
    };
    std::vector<HeardPiece> heard;
    for (const analyse::Piece& piece : analyse::Place(
             capture, from_s, to_s, [&](double t) { return SecondsBetween(origin, wall(t)); })) {
        const Clock::time_point began = wall(piece.from_s);
        heard.push_back({piece, began, began - Duration(piece.from_s + piece.offset_s)});
    }
    return heard;
}

std::string Describe(const std::vector<HeardPiece>& pieces, Clock::time_point origin) {
    std::ostringstream text;
    for (const HeardPiece& heard : pieces) {
        text << "piece " << heard.piece.from_s << "-" << heard.piece.to_s
             << " s in the recording: " << heard.piece.tones.size() << " tones from "
             << (heard.piece.tones.empty() ? 0 : heard.piece.tones.front().hz) << " Hz, heard "
             << SecondsBetween(origin, heard.began) << " s into the run, placed "
             << SecondsBetween(origin, heard.origin) * 1000
             << " ms off the program's clock, worst tone " << heard.piece.worst_error_ms << " ms\n";
        int said = 0;
        for (const analyse::PlacedTone& tone : heard.piece.tones) {
            if (tone.error_ms > kToneToleranceMs && said++ < 5) {
                text << "  " << tone.hz << " Hz at " << tone.heard_s << " s in the recording, "
                     << tone.error_ms << " ms off its write at " << tone.scheduled_s << " s\n";
            }
        }
    }
    return text.str();
}

size_t SamplesIn(const fs::path& file) {
    std::error_code error;
    const auto bytes = fs::file_size(file, error);
    return error ? 0 : size_t(bytes / 2);
}

// Waits until the recording holds `seconds` more than it did at `held`.
bool AwaitMore(const fs::path& file, size_t held, double seconds) {
    const double wanted = double(held) / kRecordingRate + seconds;
    return AwaitRecorded(file, wanted, 5s) >= wanted;
}

// A server of the kind named (started now, or only when the test says), its
// sinks recorded and watched, and a run of the program on it whose standard
// error is watched.
class WatchedRun {
  public:
    WatchedRun(const std::string& kind, SoundServer::When when) : server_(kind, when) {}

    SoundServer& Server() { return server_; }

    // Records the sink named (the default's if none); empty if it failed.
    Recorded* Record(const std::string& sink = "") {
        const fs::path file =
            server_.Record("recording-" + std::to_string(recordings_.size()) + ".raw", sink);
        if (file.empty()) {
            return nullptr;
        }
        recordings_.push_back({file, std::make_unique<RecordingWatch>(file)});
        return &recordings_.back();
    }

    // The program started with the server's variables, without naming a
    // sink when following the default. SDL finds no device either: ALSA is
    // given an empty configuration, which has none.
    SirenRun& Start(bool follows_default = false) {
        const fs::path no_devices = server_.Dir() / "alsa.conf";
        std::ofstream{no_devices};
        std::vector<std::pair<std::string, std::string>> variables{
            {"ALSA_CONFIG_PATH", no_devices.string()}};
        for (const auto& variable : server_.Variables()) {
            if (!follows_default || variable.first != "PULSE_SINK") {
                variables.push_back(variable);
            }
        }
        run_.emplace(SIREN_PROGRAM, server_.Dir(), variables);
        errors_.emplace(server_.Dir() / "err");
        return *run_;
    }
    const LineWatch& Errors() const { return *errors_; }

  private:
    SoundServer server_;
    std::deque<Recorded> recordings_;
    std::optional<SirenRun> run_;
    std::optional<LineWatch> errors_;
};

enum class Fault {
    kSinkSuspended,    // pactl suspend-sink, then resumed
    kDaemonStopped,    // every daemon SIGSTOPped, then continued
    kRestarted,        // every daemon killed, a fresh server started on the socket 3 s later
    kStreamKilled,     // pacmd kill-sink-input
    kGraphStalled,     // PipeWire's pipewire daemon alone SIGSTOPped, then continued
    kNoServerAtStart,  // nothing on the socket until 5 s into the run
};

struct RejoinCase : NamedCase {
    const char* server;
    Fault fault;
    // How soon after the fault ends (the sink resumed, the daemon continued,
    // the server started, the stream killed) the sound is heard again. A
    // fresh server's null sink takes no sound for about 2 s; a server that
    // was never there is tried every 2 s by the time it starts.
    double back_within_s;
    // Whether the server's clock may stand still before the loss is judged
    // (the sink or graph stalled while the server holds the sound), so that
    // the program's clock may have lost up to that time; a server that
    // answers nothing is taken to have played on meanwhile.
    bool clock_may_stand;
    // How soon after the fault is made the loss is said, at most.
    double lost_within_s;
};

class Rejoin : public testing::TestWithParam<RejoinCase> {};

// The sound lost for a while comes back by itself: one line says it is
// lost, one that it is back; every tone heard before the loss and after the
// rejoin is on the schedule, each piece where the program's clock stood,
// nothing missed played late; and the run ends at the key check after a
// key, on the same clock.
TEST_P(Rejoin, TheSoundComesBackAtTheProgramsClock) {
    const RejoinCase& c = GetParam();
    const bool later = c.fault == Fault::kNoServerAtStart;
    WatchedRun watched(c.server, later ? SoundServer::When::kLater : SoundServer::When::kNow);
    SoundServer& server = watched.Server();
    ASSERT_TRUE(server.Started()) << server.Error();
    Recorded* before = later ? nullptr : watched.Record();
    ASSERT_TRUE(later || before) << server.Error();
    SirenRun& run = watched.Start();

    // Where the program's clock starts, as heard, and how far the loss may
    // have set it back.
    Clock::time_point origin;
    Clock::time_point origin_latest;
    std::optional<FirstTone> first;
    if (!later) {
        first = WaitForFirstTone(before->file, 10s);
        ASSERT_TRUE(first) << "no tone heard; " << run.Errors();
        origin = origin_latest = first->heard;
    } else {
        const auto lines = watched.Errors().AwaitLines(1, 3s);
        ASSERT_EQ(lines.size(), 1u) << "no line saying there is no sound";
        EXPECT_EQ(lines[0].second.rfind("siren: no sound", 0), 0u) << lines[0].second;
        // The siren starts once the program has said there is no sound,
        // and has set up the screen.
        origin = run.Started();
        origin_latest = lines[0].first + 70ms;
    }

    std::this_thread::sleep_until(origin + kFaultAt);
    const size_t fault_sample = before ? SamplesIn(before->file) : 0;
    const auto fault_made = Clock::now();
    Clock::time_point fault_ended;
    Recorded* after = before;
    const int graph = c.fault == Fault::kGraphStalled ? server.DaemonPid("pipewire") : -1;
    switch (c.fault) {
        case Fault::kSinkSuspended:
            ASSERT_TRUE(server.Pactl("suspend-sink siren_null 1"));
            std::this_thread::sleep_for(kFaultFor);
            ASSERT_TRUE(server.Pactl("suspend-sink siren_null 0"));
            fault_ended = Clock::now();
            break;
        case Fault::kDaemonStopped:
            server.StopDaemons();
            std::this_thread::sleep_for(kFaultFor);
            server.ContinueDaemons();
            fault_ended = Clock::now();
            break;
        case Fault::kGraphStalled:
            ASSERT_GT(graph, 0);
            kill(graph, SIGSTOP);
            std::this_thread::sleep_for(kFaultFor);
            kill(graph, SIGCONT);
            fault_ended = Clock::now();
            break;
        case Fault::kRestarted:
            server.Kill();
            std::this_thread::sleep_for(kFaultFor);
            [[fallthrough]];
        case Fault::kNoServerAtStart:
            fault_ended = Clock::now();
            ASSERT_TRUE(server.Start()) << server.Error();
            after = watched.Record();
            ASSERT_TRUE(after) << server.Error();
            break;
        case Fault::kStreamKilled:
            ASSERT_TRUE(server.KillSinkInputs());
            fault_ended = Clock::now();
            break;
    }

    // Lost, and said so, in time.
    const auto lost = watched.Errors().AwaitLines(1, 3s);
    ASSERT_GE(lost.size(), 1u) << "the loss was not said";
    if (!later) {
        EXPECT_EQ(lost[0].second.rfind("siren: sound lost: ", 0), 0u) << lost[0].second;
        EXPECT_LT(SecondsBetween(fault_made, lost[0].first), c.lost_within_s) << lost[0].second;
        if (c.clock_may_stand) {
            origin_latest = origin + (lost[0].first - fault_made);
        }
    }

    // Back, heard in time, and said so.
    const size_t from = after == before ? fault_sample : 0;
    const auto back = AwaitSustainedSound(*after->watch, from, fault_ended - 50ms,
                                          fault_ended + Duration(c.back_within_s + 2));
    ASSERT_TRUE(back) << "the sound did not come back; " << run.Errors();
    EXPECT_LT(SecondsBetween(fault_ended, *back), c.back_within_s)
        << "the sound came back " << SecondsBetween(fault_ended, *back)
        << " s after the fault ended";
    const auto lines = watched.Errors().AwaitLines(2, 3s);
    ASSERT_EQ(lines.size(), 2u) << run.Errors();
    EXPECT_EQ(lines[1].second.rfind("siren: sound ", 0), 0u) << lines[1].second;
    EXPECT_NE(lines[1].second.find("back"), std::string::npos) << lines[1].second;

    std::this_thread::sleep_until(origin + Duration(kKeyAt));
    EXPECT_TRUE(run.Key());
    ASSERT_EQ(run.Finish(20s), 0) << run.Errors();
    ASSERT_TRUE(AwaitMore(after->file, SamplesIn(after->file), 0.3));
    server.Stop();
    EXPECT_EQ(watched.Errors().Lines().size(), 2u) << run.Errors();

    constexpr double kPlacement = 0.03;
    if (before) {
        // Before the fault, on time from the first tone. PipeWire's recorder
        // of a monitor loses the pieces it had not handed on when its graph
        // stalls, and repeats others: the 2 s before the stall are not
        // recorded as they were played.
        const double blurred = c.fault == Fault::kGraphStalled ? 2.5 : 0;
        const auto pieces =
            PiecesIn(*before, 0, double(fault_sample) / kRecordingRate - blurred, origin);
        ASSERT_FALSE(pieces.empty());
        EXPECT_NEAR(SecondsBetween(origin, pieces[0].origin), 0, kPlacement)
            << Describe(pieces, origin);
        EXPECT_LT(pieces[0].piece.worst_error_ms, kToneToleranceMs) << Describe(pieces, origin);
    }
    // After the rejoin, one piece to the end of the run, every tone where
    // the program's clock puts it.
    std::vector<HeardPiece> pieces =
        PiecesIn(*after, double(from) / kRecordingRate, kToTheEnd, origin);
    // A server stopped with sound in hand plays some of it when it goes on,
    // before it finds that the program has closed that stream (the program
    // has by then: PulseAudio's null sink catches up on the time it missed,
    // a few of its pieces taken from the closed stream, tenths of a second of
    // it seen): the sound from where it broke off at the stop, heard right at
    // the continue, and no more than the server holds. That is the server's;
    // all the program plays after the rejoin is the piece that follows.
    auto held_by_server = [&](const HeardPiece& p) {
        const auto broke_off = origin + (fault_ended - fault_made);
        // Too short a piece to be placed by its tones, PipeWire's last quantum.
        constexpr double kUnplaced = 0.05;
        const double length = p.piece.to_s - p.piece.from_s;
        return p.began < fault_ended + 100ms && length < 2.1 &&
               (length < kUnplaced ||
                std::abs(SecondsBetween(broke_off, p.origin)) < kPlacement + 0.05);
    };
    double held = 0;
    std::erase_if(pieces, [&](const HeardPiece& p) {
        if (p.began < fault_made + 200ms) {
            return true;
        }
        if (!held_by_server(p)) {
            return false;
        }
        held += p.piece.to_s - p.piece.from_s;
        return true;
    });
    ASSERT_EQ(pieces.size(), 1u) << Describe(pieces, origin);
    const HeardPiece& rejoined = pieces[0];
    EXPECT_LT(rejoined.piece.worst_error_ms, kToneToleranceMs) << Describe(pieces, origin);
    EXPECT_GT(rejoined.origin, origin - Duration(kPlacement)) << Describe(pieces, origin);
    EXPECT_LT(rejoined.origin, origin_latest + Duration(kPlacement)) << Describe(pieces, origin);
    ASSERT_FALSE(rejoined.piece.tones.empty());
    EXPECT_EQ(rejoined.piece.tones.back().hz, 419);
    EXPECT_NEAR(rejoined.piece.tones.back().scheduled_s, KeyCheck(2) - kLastToneBeforeGap, 1e-6)
        << Describe(pieces, origin);
    // The run ends at that key check, heard.
    const double ended = SecondsBetween(rejoined.origin, run.Ended());
    std::cout << "lost said " << SecondsBetween(fault_made, lost[0].first)
              << " s after the fault was made; sound back " << SecondsBetween(fault_ended, *back)
              << " s after it ended; the program's clock "
              << SecondsBetween(origin, rejoined.origin) * 1000
              << " ms behind the first tone's; the server played " << held * 1000
              << " ms it held at the fault\n";
    EXPECT_GT(ended, KeyCheck(2) - 0.05);
    EXPECT_LT(ended, KeyCheck(2) + 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Rejoin,
    testing::Values(
        RejoinCase{"PulseAudioSinkSuspended", "pulse", Fault::kSinkSuspended, 1.5, true, 2.0},
        RejoinCase{"PulseAudioDaemonStopped", "pulse", Fault::kDaemonStopped, 1.5, false, 2.0},
        RejoinCase{"PulseAudioRestarted", "pulse", Fault::kRestarted, 2.5, false, 1.5},
        RejoinCase{"PipeWireRestarted", "pipewire", Fault::kRestarted, 2.5, false, 1.5},
        RejoinCase{"PulseAudioStreamKilled", "pulse", Fault::kStreamKilled, 1.0, false, 1.5},
        RejoinCase{"PipeWireGraphStalled", "pipewire", Fault::kGraphStalled, 1.5, true, 2.0},
        RejoinCase{"PulseAudioNoServerAtTheStart", "pulse", Fault::kNoServerAtStart, 4.5, false, 0},
        RejoinCase{"PipeWireNoServerAtTheStart", "pipewire", Fault::kNoServerAtStart, 4.5, false,
                   0}),
    CaseName);

// Where the first sound at or after sample from is, in seconds in the
// recording, or -1.
double FirstSoundIn(const fs::path& file, size_t from) {
    const std::vector<int16_t> samples = ReadSamples(file);
    for (size_t k = from; k < samples.size(); ++k) {
        if (samples[k] != 0) {
            return double(k) / kRecordingRate;
        }
    }
    return -1;
}

// The index of the sink named, or -1.
int SinkIndex(const SoundServer& server, const std::string& name) {
    std::istringstream lines(server.PactlOutput("list short sinks"));
    for (std::string index, sink, rest; lines >> index >> sink && std::getline(lines, rest);) {
        if (sink == name) {
            return std::stoi(index);
        }
    }
    return -1;
}

// Waits until the one stream plays into the sink named.
bool AwaitStreamOn(const SoundServer& server, const std::string& sink, Clock::time_point limit) {
    const std::string index = std::to_string(SinkIndex(server, sink));
    do {
        std::istringstream lines(server.PactlOutput("list short sink-inputs"));
        std::string input, on;
        if (lines >> input >> on && on == index) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    } while (Clock::now() < limit);
    return false;
}

struct MoveCase : NamedCase {
    const char* server;
};

class Move : public testing::TestWithParam<MoveCase> {};

// The stream follows the default sink: another null sink made the default
// mid-run, and the stream moved to it. The sound goes on there at once,
// every tone on the schedule from its first tone on the old sink once the
// move's own splice has passed, nothing more on the old sink; nothing is
// said, no stall judged, and the run ends at the key check as it would have.
TEST_P(Move, TheSoundGoesOnOnTheNewSinkOnTheSchedule) {
    const MoveCase& c = GetParam();
    WatchedRun watched(c.server, SoundServer::When::kNow);
    SoundServer& server = watched.Server();
    ASSERT_TRUE(server.Started()) << server.Error();
    ASSERT_TRUE(server.AddSink("siren_other"));
    Recorded* old_sink = watched.Record();
    Recorded* new_sink = watched.Record("siren_other");
    ASSERT_TRUE(old_sink && new_sink) << server.Error();
    SirenRun& run = watched.Start(true);
    const auto first = WaitForFirstTone(old_sink->file, 10s);
    ASSERT_TRUE(first) << "no tone heard; " << run.Errors();
    const Clock::time_point origin = first->heard;

    std::this_thread::sleep_until(origin + kFaultAt);
    const size_t moved_in_old = SamplesIn(old_sink->file);
    const auto moved = Clock::now();
    ASSERT_TRUE(server.Pactl("set-default-sink siren_other"));
    // Following the default, the stream is on the new sink by itself.
    const auto followed = AwaitStreamOn(server, "siren_other", moved + 2s);
    EXPECT_TRUE(followed) << "the stream did not follow the default sink";
    const std::vector<int> streams = server.SinkInputs();
    ASSERT_EQ(streams.size(), 1u);
    ASSERT_TRUE(server.Pactl("move-sink-input " + std::to_string(streams[0]) + " siren_other"));
    const auto there = AwaitSustainedSound(*new_sink->watch, 0, moved, moved + 2s);
    ASSERT_TRUE(there) << "no sound on the new sink";
    EXPECT_LT(SecondsBetween(moved, *there), 0.5);

    std::this_thread::sleep_until(origin + 12s);
    EXPECT_TRUE(run.Key());
    ASSERT_EQ(run.Finish(20s), 0) << run.Errors();
    ASSERT_TRUE(AwaitMore(new_sink->file, SamplesIn(new_sink->file), 0.3));
    ASSERT_TRUE(AwaitMore(old_sink->file, SamplesIn(old_sink->file), 0.3));
    server.Stop();
    EXPECT_EQ(run.Errors(), "");
    const double ended = SecondsBetween(origin, run.Ended());
    EXPECT_GT(ended, KeyCheck(1) - 0.05);
    EXPECT_LT(ended, KeyCheck(1) + 0.5);

    // The old sink heard the sound up to the move and its splice, no more.
    constexpr double kSplice = 0.2;
    const std::vector<int16_t> old_heard = ReadSamples(old_sink->file);
    EXPECT_LT(LastSound(old_heard), double(moved_in_old) / kRecordingRate + kSplice);
    const auto before = PiecesIn(*old_sink, 0, double(moved_in_old) / kRecordingRate, origin);
    ASSERT_FALSE(before.empty());
    EXPECT_LT(before[0].piece.worst_error_ms, kToneToleranceMs) << Describe(before, origin);

    // On the new one, past the splice, one piece to the run's end, on time.
    const double arrived = FirstSoundIn(new_sink->file, 0);
    ASSERT_GE(arrived, 0);
    const auto pieces = PiecesIn(*new_sink, arrived + kSplice, kToTheEnd, origin);
    ASSERT_EQ(pieces.size(), 1u) << Describe(pieces, origin);
    EXPECT_LT(pieces[0].piece.worst_error_ms, kToneToleranceMs) << Describe(pieces, origin);
    EXPECT_NEAR(SecondsBetween(origin, pieces[0].origin), 0, 0.03) << Describe(pieces, origin);
    ASSERT_FALSE(pieces[0].piece.tones.empty());
    EXPECT_NEAR(pieces[0].piece.tones.back().scheduled_s, KeyCheck(1) - kLastToneBeforeGap, 1e-6)
        << Describe(pieces, origin);
}

INSTANTIATE_TEST_SUITE_P(Sinks, Move,
                         testing::Values(MoveCase{"PulseAudio", "pulse"},
                                         MoveCase{"PipeWire", "pipewire"}),
                         CaseName);

}  // namespace
