// A private sound server for one test, through tools/sound-server: started
// in a fresh folder, its null sink recorded, stopped with everything it
// started when the object goes (or when the test process dies).
#pragma once

#include <stdint.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

constexpr int kRecordingRate = 48000;

class SoundServer {
  public:
    // Later: its folder and what a client needs to reach it are made, but
    // the server is started only by Start(), as one that appears once its
    // clients are running.
    enum class When { kNow, kLater };

    // kind: "pulse" (PulseAudio) or "pipewire" (PipeWire's PulseAudio server).
    explicit SoundServer(const std::string& kind, When when = When::kNow);
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // Whether it started; if not, the script's one line saying why.
    bool Started() const { return error_.empty(); }
    const std::string& Error() const { return error_; }

    const std::filesystem::path& Dir() const { return dir_; }

    // What a client needs to reach this server, as NAME=VALUE pairs, and as
    // shell assignments to put before a command.
    const std::vector<std::pair<std::string, std::string>>& Variables() const { return variables_; }
    std::string Assignments() const;

    // Starts recording the null sink (or the sink named) into Dir()/name
    // (raw s16le, 48000 Hz, mono); returns its path once the recording
    // runs, or an empty path.
    std::filesystem::path Record(const std::string& name = "recording.raw",
                                 const std::string& sink = "");

    // The pids of everything the server runs (daemons, recorders).
    std::vector<int> Pids() const;
    // The pid of one of its daemons ("pulseaudio"; "pipewire", "wireplumber",
    // "pipewire-pulse"), or -1.
    int DaemonPid(const std::string& name) const;
    // Runs pactl with its arguments on this server; whether it succeeded.
    bool Pactl(const std::string& arguments) const;
    // What pactl prints, or nothing if it failed.
    std::string PactlOutput(const std::string& arguments) const;
    // The indexes of the streams playing into it.
    std::vector<int> SinkInputs() const;
    // Ends every stream with pacmd's kill-sink-input (PulseAudio only);
    // whether there was one and all were ended.
    bool KillSinkInputs() const;
    // One more null sink as the first (48000 Hz mono), not the default.
    bool AddSink(const std::string& name) const;

    // The daemons killed, as when the server crashes (its recorders end
    // too), and a fresh server of the same kind started on the same socket
    // (Started() and Error() then say how that went; the variables do not
    // change). Start is also the first start of a server made for later.
    void Kill();
    bool Start();

    // Stops the recorders and the server; safe to call again.
    void Stop();

    // The daemons stopped with SIGSTOP (a server that has hung: it keeps
    // its connections and answers nothing) and continued; or sent any other
    // signal.
    void StopDaemons();
    void ContinueDaemons();
    void SignalDaemons(int number);

  private:
    std::string kind_;
    std::filesystem::path dir_;
    std::string error_;
    std::vector<std::pair<std::string, std::string>> variables_;
};

// The first sound in a recording as it is being written. Any sample k of
// the recording was heard at began + k / kRecordingRate seconds.
struct FirstTone {
    double seconds;                               // from the start of the recording
    std::chrono::steady_clock::time_point heard;  // when the sink played it
    std::chrono::steady_clock::time_point began;  // when it played the recording's first sample
};

// Watches a recording while it grows until a sample's magnitude exceeds
// threshold. The instant it was heard comes from the recording's own pace:
// the recording's start is taken as the earliest that any poll allows (its
// length so far back from the poll), and the sample as its place after that.
// A sink takes its sound a piece ahead of playing it (10 ms while recorded
// the fixture's way, up to 21 ms on PipeWire), so the instant is good to
// about that much; two sounds on the same server compare more closely.
std::optional<FirstTone> WaitForFirstTone(const std::filesystem::path& recording,
                                          std::chrono::milliseconds limit, int threshold = 0);

// The samples of a raw recording.
std::vector<int16_t> ReadSamples(const std::filesystem::path& recording);
