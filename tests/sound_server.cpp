/*
 * Controls a sound server by running an external script and pactl through the shell, and reads
 * back the files left in one temporary folder. The constructor makes that folder, and its path,
 * passed to each script command, is what ties the separate runs to the same server. The variables
 * read from the folder's env file go in front of every pactl and pacmd command, so those calls
 * need a successful Start or deferred setup first. Setup, Kill and Record report failure through
 * error_, the rest through return values. The functions at the end work from a recording file
 * alone.
 */
#include "sound_server.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "command.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The command's standard output and error together, and its exit status.
std::pair<std::string, int> Run(const std::string& command) {
    // Merging the streams lets FirstLine find a complaint on either; callers that parse output as
    // data use RunCommand directly.
    return RunCommand(command + " 2>&1");
}

std::string Script(const std::string& arguments) {
    return std::string(SOUND_SERVER_SCRIPT) + " " + arguments;
}

// The fallback text matters: Started() takes an empty error_ for success, so a silent failure
// still needs words.
std::string FirstLine(const std::string& text) {
    const std::string line = text.substr(0, text.find('\n'));
    return line.empty() ? "failed without a word" : line;
}

// Splits at the first equals sign only, so "A=b=c" gives A and "b=c". A file that cannot be opened
// gives an empty list.
std::vector<std::pair<std::string, std::string>> ReadVariables(const fs::path& file) {
    std::vector<std::pair<std::string, std::string>> variables;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            variables.emplace_back(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    return variables;
}

}  // namespace

SoundServer::SoundServer(const std::string& kind, When when) : kind_(kind) {
    // mkdtemp writes the final name over the X's in place. If it fails, dir_ stays empty, which
    // Stop and the destructor take as nothing to clean up.
    std::string pattern = (fs::temp_directory_path() / "siren-sound-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        error_ = "cannot make a folder for the server";
        return;
    }
    dir_ = pattern;
    if (when == When::kNow) {
        Start();
        return;
    }
    const auto [output, status] = Run(Script("env " + kind_ + " " + dir_.string()));
    if (status != 0) {
        error_ = FirstLine(output);
        return;
    }
    variables_ = ReadVariables(dir_ / "env");
}

bool SoundServer::Start() {
    // Should the test die before its destructor runs, the server goes too.
    const auto [output, status] = Run(
        Script("start " + kind_ + " " + dir_.string() + " --owner " + std::to_string(getpid())));
    // Clearing the error lets a good restart make Started() true again; a failed one keeps the
    // earlier variables.
    error_ = status == 0 ? "" : FirstLine(output);
    if (status == 0) {
        variables_ = ReadVariables(dir_ / "env");
    }
    return status == 0;
}

void SoundServer::Kill() {
    const auto [output, status] = Run(Script("kill " + dir_.string()));
    if (status != 0) {
        error_ = FirstLine(output);
    }
}

// Stop comes first because the script is given the folder, which must still exist. The error_code
// overload reports a failed removal without throwing from the destructor.
SoundServer::~SoundServer() {
    Stop();
    if (!dir_.empty()) {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
}

// The quotes keep spaces and dollar signs literal in the shell, so a value must hold no single
// quote itself. The trailing space separates the last pair from the command.
std::string SoundServer::Assignments() const {
    std::string assignments;
    for (const auto& [name, value] : variables_) {
        assignments += name + "='" + value + "' ";
    }
    return assignments;
}

// A failure here also turns Started() false, since both share error_.
fs::path SoundServer::Record(const std::string& name, const std::string& sink) {
    const fs::path file = dir_ / name;
    const auto [output, status] = Run(Script("record " + dir_.string() + " " + file.string() +
                                             (sink.empty() ? "" : " --sink " + sink)));
    if (status != 0) {
        error_ = FirstLine(output);
        return {};
    }
    return file;
}

std::vector<int> SoundServer::Pids() const {
    std::vector<int> pids;
    std::ifstream in(dir_ / "pids");
    for (std::string line; std::getline(in, line);) {
        // stoi stops at the first space, so only the leading pid of the line is taken.
        pids.push_back(std::stoi(line));
    }
    return pids;
}

// DIR/pids holds "PID SINCE NAME" lines; the recorders and the watch over
// the owner are no daemons.
void SoundServer::SignalDaemons(int number) {
    std::ifstream in(dir_ / "pids");
    for (std::string pid, since, name; in >> pid >> since >> name;) {
        if (name != "parec" && name != "owner-watch") {
            kill(std::stoi(pid), number);
        }
    }
}

void SoundServer::StopDaemons() {
    SignalDaemons(SIGSTOP);
}

void SoundServer::ContinueDaemons() {
    SignalDaemons(SIGCONT);
}

int SoundServer::DaemonPid(const std::string& name) const {
    const auto [output, status] = RunCommand(Script("pid " + dir_.string() + " " + name));
    return status == 0 ? std::stoi(output) : -1;
}

bool SoundServer::Pactl(const std::string& arguments) const {
    return Run("env " + Assignments() + " pactl " + arguments).second == 0;
}

std::string SoundServer::PactlOutput(const std::string& arguments) const {
    const auto [output, status] = RunCommand("env " + Assignments() + " pactl " + arguments);
    return status == 0 ? output : "";
}

std::vector<int> SoundServer::SinkInputs() const {
    std::vector<int> indexes;
    std::istringstream lines(PactlOutput("list short sink-inputs"));
    for (std::string line; std::getline(lines, line);) {
        indexes.push_back(std::stoi(line));
    }
    return indexes;
}

// No streams, or a failed listing, counts as false. The &= still runs the command for the
// remaining streams after one fails.
bool SoundServer::KillSinkInputs() const {
    const std::vector<int> indexes = SinkInputs();
    bool killed = !indexes.empty();
    for (int index : indexes) {
        killed &= Run("env " + Assignments() + " pacmd kill-sink-input " + std::to_string(index))
                      .second == 0;
    }
    return killed;
}

bool SoundServer::AddSink(const std::string& name) const {
    return Run(Script("add-sink " + dir_.string() + " " + name)).second == 0;
}

void SoundServer::Stop() {
    if (!dir_.empty()) {
        Run(Script("stop " + dir_.string()));
    }
}

std::optional<FirstTone> WaitForFirstTone(const fs::path& recording,
                                          std::chrono::milliseconds limit, int threshold) {
    using Clock = std::chrono::steady_clock;
    const auto give_up = Clock::now() + limit;
    std::ifstream in(recording, std::ios::binary);
    // The earliest instant any poll allows for the recording's start.
    std::optional<Clock::time_point> start;
    size_t samples = 0;
    char pair[2];
    do {
        struct stat status {};
        if (stat(recording.c_str(), &status) == 0) {
            // Halving drops an odd trailing byte, so a half-written sample waits for a later poll.
            const size_t written = size_t(status.st_size) / 2;
            const auto now = Clock::now();
            const auto bound =
                now - std::chrono::duration_cast<Clock::duration>(
                          std::chrono::duration<double>(double(written) / kRecordingRate));
            // 4800 samples seen at 1.000 s put the start at 0.900 s or earlier. Data that reaches
            // the file late gives a later bound, so the minimum is the closest estimate.
            start = start ? std::min(*start, bound) : bound;
            // An earlier read may have hit the end of the file, and its flags would make every
            // further read fail.
            in.clear();
            for (; samples < written && in.read(pair, 2); ++samples) {
                // The unsigned casts stop a low byte of 0x80 or more from spreading its sign over
                // the high byte: 0x80 0x01 must give 384, not -128.
                const int sample = int16_t(uint8_t(pair[0]) | uint8_t(pair[1]) << 8);
                if (std::abs(sample) > threshold) {
                    const double seconds = double(samples) / kRecordingRate;
                    return FirstTone{seconds,
                                     *start + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(seconds)),
                                     *start};
                }
            }
        }
        std::this_thread::sleep_for(2ms);
    } while (Clock::now() < give_up);
    return std::nullopt;
}

std::vector<int16_t> ReadSamples(const fs::path& recording) {
    std::ifstream in(recording, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // An odd last byte is dropped, and the copy relies on the host being little-endian like the
    // recording.
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}
