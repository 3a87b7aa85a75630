// Whole runs of the terminal program in a real terminal: each test has its
// own tmux server with one 80 by 25 pane, in which a small shell script notes
// the terminal's modes, writes START for the program to clear, runs it, notes
// its exit status and the modes again, prints END where the cursor was left
// and, for some tests, reads what was typed ahead. The sound goes to SDL's
// disk driver, so no device is needed and the capture shows what was played;
// the tests of an output that is stuck play through a private sound server.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "command.h"
#include "message.h"
#include "sound_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kSamplesPerSecond = 48000;
// From the first tone to the end of the first gap, where the first key check
// comes: 15.629 s.
constexpr int kFirstCycleSamples = 750192;

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// One character cell as tmux shows it; colours are terminal colour numbers,
// -1 for the terminal's default.
struct Cell {
    char character = ' ';
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool blink = false;
};
using Line = std::vector<Cell>;

void ApplySgr(const std::string& parameters, Cell& pen) {
    std::vector<int> codes;
    std::istringstream fields(parameters);
    for (std::string field; std::getline(fields, field, ';');) {
        codes.push_back(field.empty() ? 0 : std::stoi(field));
    }
    if (codes.empty()) {
        codes.push_back(0);
    }
    for (size_t k = 0; k < codes.size(); ++k) {
        const int code = codes[k];
        if (code == 0) {
            pen = Cell{};
        } else if (code == 1) {
            pen.bold = true;
        } else if (code == 22) {
            pen.bold = false;
        } else if (code == 5) {
            pen.blink = true;
        } else if (code == 25) {
            pen.blink = false;
        } else if (code >= 30 && code <= 37) {
            pen.foreground = code - 30;
        } else if (code >= 90 && code <= 97) {
            pen.foreground = code - 90 + 8;
        } else if (code == 39) {
            pen.foreground = -1;
        } else if (code >= 40 && code <= 47) {
            pen.background = code - 40;
        } else if (code >= 100 && code <= 107) {
            pen.background = code - 100 + 8;
        } else if (code == 49) {
            pen.background = -1;
        } else if ((code == 38 || code == 48) && k + 2 < codes.size() && codes[k + 1] == 5) {
            (code == 38 ? pen.foreground : pen.background) = codes[k + 2];
            k += 2;
        }
    }
}

// The lines of `capture-pane -e -p`: text with the SGR sequences that set
// each cell's colours.
std::vector<Line> ParseCapture(const std::string& captured) {
    std::vector<Line> lines(1);
    Cell pen;
    for (size_t k = 0; k < captured.size(); ++k) {
        const char c = captured[k];
        if (c == '\x1b' && k + 1 < captured.size() && captured[k + 1] == '[') {
            const size_t end = captured.find('m', k);
            ApplySgr(captured.substr(k + 2, end - k - 2), pen);
            k = end;
        } else if (c == '\n') {
            lines.emplace_back();
        } else {
            Cell cell = pen;
            cell.character = c;
            lines.back().push_back(cell);
        }
    }
    return lines;
}

std::string Text(const Line& line) {
    std::string text;
    for (const Cell& cell : line) {
        text += cell.character;
    }
    return text;
}

// How the terminal draws the PC's light red: bright red where it has 16
// colours, bold red where it has 8.
struct LightRed {
    int foreground;
    bool bold;
};
constexpr LightRed kBrightRed{9, false};
constexpr LightRed kBoldRed{1, true};

// The ways a test sets up the run.
struct RunSetup {
    std::string term = "tmux-256color";  // empty: TERM unset
    std::string redirection;             // of the program's standard streams
    std::string environment;             // more shell assignments
    // Shell commands that give the program its audio output.
    std::string audio = "export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=audio.raw";
    std::string before;  // shell commands just before the program
    // Notes in the file death whether the program died of a signal, which
    // a shell's status does not tell from an exit with 128 + n.
    bool note_death = false;
    std::string after;  // shell commands after END
    bool job_control = false;
};

// Runs its arguments and writes "signal N" or "exit N" to the file death,
// passing the status on as a shell would.
const std::string kNoteDeath =
    "my $pid = fork; if ($pid == 0) { exec @ARGV; exit 127; } waitpid $pid, 0; my $s = $?;"
    "open my $f, '>', 'death'; print $f ($s & 127 ? \"signal \" . ($s & 127) : \"exit \" . ($s >> "
    "8)),"
    "\"\\n\"; close $f; exit($s & 127 ? 128 + ($s & 127) : $s >> 8);";

// One run of the program in its own tmux server.
class TerminalRun {
  public:
    explicit TerminalRun(const RunSetup& setup) {
        std::string pattern = (fs::temp_directory_path() / "siren-terminal-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        server_ = fs::path(dir_).filename().string();
        std::ofstream(dir_ / "run.sh") << Script(setup);
        Tmux("new-session -d -s run -x 80 -y 25 " + Quoted("sh " + Quoted(dir_ / "run.sh")));
        Tmux("pipe-pane -t run -o " + Quoted("cat > " + Quoted(dir_ / "pane.log")));
        std::ofstream(dir_ / "go");
    }

    ~TerminalRun() {
        Tmux("kill-server");
        fs::remove_all(dir_);
    }

    void Keys(const std::string& keys) { Tmux("send-keys -t run " + keys); }

    // Once the message is on the screen, the program's handlers are in place
    // and the pid in its file.
    void Signal(int number) {
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while (Tmux("capture-pane -t run -p").find(kComplaint) == std::string::npos &&
               std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(50ms);
        }
        kill(std::stoi(ReadFile(dir_ / "pid")), number);
    }

    bool WaitForFile(const std::string& name, std::chrono::seconds limit) {
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (!fs::exists(dir_ / name)) {
            if (std::chrono::steady_clock::now() > give_up) {
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    void Touch(const std::string& name) { std::ofstream(dir_ / name); }

    // The pane's modes now, as stty -g gives them, read from outside while
    // the program runs.
    std::string PaneModes() {
        const std::string tty = Tmux("display-message -p -t run '#{pane_tty}'");
        return Output("stty -g -F " + tty.substr(0, tty.find('\n')));
    }

    // A key a second from now, then the run's status once it ends.
    int FinishWithAKeyInASecond() {
        std::this_thread::sleep_for(1s);
        Keys("x");
        return Finish();
    }

    // Waits for the script to finish; the run's status, or -1 if it never did.
    int Finish() {
        if (!WaitForFile("done", 90s)) {
            return -1;
        }
        return std::stoi(ReadFile(dir_ / "status"));
    }

    fs::path Path(const std::string& name) const { return dir_ / name; }

    // The pane's output reaches pane.log through a pipe, a moment after the
    // script has ended: the file once it ends with the text expected, or as
    // it is when that takes too long.
    std::string FileOnceItEndsWith(const std::string& name, const std::string& ending) const {
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        std::string text = File(name);
        while (!text.ends_with(ending) && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(50ms);
            text = File(name);
        }
        return text;
    }
    std::string File(const std::string& name) const { return ReadFile(Path(name)); }
    std::vector<Line> Screen() { return ParseCapture(Tmux("capture-pane -t run -e -p")); }

    std::vector<int16_t> Sound() const {
        const std::string bytes = File("audio.raw");
        std::vector<int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }

  private:
    std::string Script(const RunSetup& setup) const {
        std::ostringstream script;
        script << "cd " << Quoted(dir_) << "\n"
               << "while [ ! -e go ]; do sleep 0.05; done\n"
               << (setup.job_control ? "set -m\n" : "") << "stty -g > modes-before\n"
               << "printf 'START\\n'\n"
               << (setup.term.empty() ? "unset TERM" : "export TERM=" + setup.term) << "\n"
               << setup.audio << "\n"
               << (setup.environment.empty() ? "" : "export " + setup.environment) << "\n"
               << setup.before << "\n"
               << (setup.note_death ? "perl -e " + Quoted(kNoteDeath) + " " : "")
               << "sh -c 'echo $$ > pid; exec \"$0\"' " << Quoted(SIREN_PROGRAM) << " "
               << setup.redirection << "\n"
               << "status=$?\n";
        if (setup.job_control) {
            // Stopped: wait for the test's word to go on in the foreground.
            script << "if [ $status = " << 128 + SIGTSTP << " ]; then\n"
                   << "  stty -g > modes-stopped; : > stopped\n"
                   << "  while [ ! -e continue ]; do sleep 0.05; done\n"
                   << "  fg; status=$?\n"
                   << "fi\n";
        }
        script << "stty -g > modes-after\n"
               << "printf 'END\\n'\n"
               << setup.after << "\n"
               << "echo $status > status; : > done\n"
               // The pane stays for the test to read; should the test die,
               // its server still goes away on its own.
               << "exec sleep 120\n";
        return script.str();
    }

    std::string Tmux(const std::string& arguments) {
        return Output("env -u TMUX " TMUX_PROGRAM " -L " + server_ + " -f /dev/null " + arguments +
                      " 2>/dev/null");
    }

    fs::path dir_;
    std::string server_;
};

void ExpectModesPutBack(const TerminalRun& run) {
    EXPECT_FALSE(run.File("modes-before").empty());
    EXPECT_EQ(run.File("modes-after"), run.File("modes-before"));
}

void ExpectEmpty(const Line& line) {
    EXPECT_EQ(Text(line).find_first_not_of(' '), std::string::npos);
}

// Lines 1 and 2 blank, the message on line 3, blinking then steady.
void ExpectMessage(const std::vector<Line>& screen, LightRed red) {
    ASSERT_GE(screen.size(), 4u);
    ExpectEmpty(screen[0]);
    ExpectEmpty(screen[1]);
    const Line& line = screen[2];
    ASSERT_EQ(Text(line), kExclamation + kComplaint);
    for (size_t column = 0; column < line.size(); ++column) {
        SCOPED_TRACE("column " + std::to_string(column + 1));
        EXPECT_EQ(line[column].foreground, red.foreground);
        EXPECT_EQ(line[column].bold, red.bold);
        EXPECT_EQ(line[column].background, -1);
        EXPECT_EQ(line[column].blink, column < kExclamation.size());
    }
}

// Everything from the given line on is in the terminal's own colours: the
// program reset its attributes for the shell.
void ExpectOwnColoursFrom(const std::vector<Line>& screen, size_t line_number) {
    for (size_t row = line_number - 1; row < screen.size(); ++row) {
        for (const Cell& cell : screen[row]) {
            ASSERT_TRUE(cell.foreground == -1 && cell.background == -1 && !cell.bold && !cell.blink)
                << "line " << row + 1 << ": " << Text(screen[row]);
        }
    }
}

// The program left the cursor at column 1 of the given line, where the
// script wrote END.
void ExpectEndAt(const std::vector<Line>& screen, size_t line_number) {
    ASSERT_GE(screen.size(), line_number);
    const Line& line = screen[line_number - 1];
    EXPECT_EQ(Text(line).substr(0, 3), "END") << "line " << line_number << ": " << Text(line);
}

// The run took the first cycle, no more, and ended with the speaker silent.
void ExpectOneCycleEndingSilent(const std::vector<int16_t>& sound) {
    ASSERT_GE(sound.size(), size_t(kFirstCycleSamples));
    EXPECT_LT(sound.size(), size_t(kFirstCycleSamples + kSamplesPerSecond / 5));
    const size_t tail = kSamplesPerSecond / 50;
    for (size_t k = sound.size() - tail; k < sound.size(); ++k) {
        ASSERT_EQ(sound[k], 0) << "sample " << k;
    }
}

// A key ends the run after the first cycle; what is typed after it stays
// for the shell.
struct KeyCase : NamedCase {
    const char* term;
    const char* keys;  // tmux send-keys arguments
    LightRed red;
    // After a lone Esc, what follows at once is read as part of its key, as
    // with any program on a terminal: nothing is typed ahead there.
    const char* typed_ahead = "hello";
};

class KeyEndsTheRun : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyEndsTheRun, WithTheMessageOnScreenAndTypedAheadKeysLeftForTheShell) {
    const KeyCase& key = GetParam();
    RunSetup setup;
    setup.term = key.term;
    const std::string typed_ahead = key.typed_ahead;
    setup.after = "head -c " + std::to_string(typed_ahead.size()) + " > typed";
    TerminalRun run(setup);
    std::this_thread::sleep_for(1s);
    run.Keys(key.keys);
    std::this_thread::sleep_for(1s);
    if (!typed_ahead.empty()) {
        run.Keys("-l " + Quoted(typed_ahead));
    }
    ASSERT_EQ(run.Finish(), 0);
    const std::vector<Line> screen = run.Screen();
    ExpectMessage(screen, key.red);
    ExpectEndAt(screen, 4);
    ExpectOwnColoursFrom(screen, 4);
    EXPECT_EQ(run.File("typed"), typed_ahead);
    ExpectModesPutBack(run);
    ExpectOneCycleEndingSilent(run.Sound());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyEndsTheRun,
    testing::Values(KeyCase{"Letter", "tmux-256color", "x", kBrightRed},
                    KeyCase{"F1", "tmux-256color", "F1", kBrightRed},
                    KeyCase{"Up", "tmux-256color", "Up", kBrightRed},
                    KeyCase{"LoneEscape", "tmux-256color", "Escape", kBrightRed, ""},
                    KeyCase{"CtrlCIsAKey", "tmux-256color", "C-c", kBrightRed},
                    KeyCase{"Utf8Character", "tmux-256color", "-l \u00e9", kBrightRed},
                    KeyCase{"EightColourTerminal", "screen", "Enter", kBoldRed}),
    CaseName);

// Ctrl-Break empties the key queue, as on the PC: keys typed before it are
// gone.
TEST(Break, SigintDuringTheSirenEndsItWithCaretCAfterTheMessage) {
    RunSetup setup;
    setup.after = "timeout --foreground 1 head -c 1 > typed";
    TerminalRun run(setup);
    std::this_thread::sleep_for(1s);
    run.Keys("-l abc");
    std::this_thread::sleep_for(1s);
    run.Signal(SIGINT);
    ASSERT_EQ(run.Finish(), 255);
    const std::vector<Line> screen = run.Screen();
    ExpectMessage(screen, kBrightRed);
    const Line& line = screen[3];
    ASSERT_EQ(Text(line).substr(0, 2), "^C");
    for (const Cell& cell : {line[0], line[1]}) {
        EXPECT_EQ(cell.foreground, kBrightRed.foreground);
        EXPECT_FALSE(cell.blink);
    }
    ExpectEndAt(screen, 5);
    ExpectOwnColoursFrom(screen, 5);
    EXPECT_EQ(run.File("typed"), "");
    ExpectModesPutBack(run);
    ExpectOneCycleEndingSilent(run.Sound());
}

// Whether a core the program dumps lands in its folder as a file named
// core...: so where the kernel writes cores to files, in the working folder,
// and the run's limit on their size (which the script raises) allows them.
bool CoresLandIn(const TerminalRun& run) {
    const std::string pattern = ReadFile("/proc/sys/kernel/core_pattern");
    return pattern.starts_with("core") && run.File("core-limit") != "0\n";
}

bool CoreDumped(const TerminalRun& run) {
    for (const auto& entry : fs::directory_iterator(run.Path("."))) {
        if (entry.path().filename().string().starts_with("core.") ||
            entry.path().filename() == "core") {
            return true;
        }
    }
    return false;
}

// Every signal whose default action ends a process, but SIGINT (Ctrl-Break)
// and SIGKILL: sent mid-run, it ends the run at once, the terminal's modes
// and attributes are given back, and the process dies of that signal, with
// a core where its default action makes one.
struct SignalCase : NamedCase {
    int number;
    bool core;
};

class EndingSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(EndingSignal, GivesTheTerminalBackAndDiesOfThatSignal) {
    const SignalCase& ending = GetParam();
    RunSetup setup;
    setup.before = "ulimit -c unlimited 2>/dev/null; ulimit -c > core-limit";
    setup.note_death = true;
    TerminalRun run(setup);
    std::this_thread::sleep_for(2s);
    run.Signal(ending.number);
    ASSERT_EQ(run.Finish(), 128 + ending.number);
    EXPECT_EQ(run.File("death"), "signal " + std::to_string(ending.number) + "\n");
    ExpectModesPutBack(run);
    const std::vector<Line> screen = run.Screen();
    ExpectMessage(screen, kBrightRed);
    ExpectOwnColoursFrom(screen, 4);
    // The sound stopped with the signal, long before the first key check.
    EXPECT_LT(run.Sound().size(), size_t(5 * kSamplesPerSecond));
    if (CoresLandIn(run)) {
        EXPECT_EQ(CoreDumped(run), ending.core);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndingSignal,
    testing::Values(SignalCase{"Term", SIGTERM, false}, SignalCase{"Hup", SIGHUP, false},
                    SignalCase{"Quit", SIGQUIT, true}, SignalCase{"Usr1", SIGUSR1, false},
                    SignalCase{"Usr2", SIGUSR2, false}, SignalCase{"Alrm", SIGALRM, false},
                    SignalCase{"Pipe", SIGPIPE, false}, SignalCase{"Vtalrm", SIGVTALRM, false},
                    SignalCase{"Prof", SIGPROF, false}, SignalCase{"Xcpu", SIGXCPU, true},
                    SignalCase{"Xfsz", SIGXFSZ, true}, SignalCase{"Segv", SIGSEGV, true},
                    SignalCase{"Bus", SIGBUS, true}, SignalCase{"Fpe", SIGFPE, true},
                    SignalCase{"Ill", SIGILL, true}, SignalCase{"Abrt", SIGABRT, true},
                    SignalCase{"Sys", SIGSYS, true}, SignalCase{"Trap", SIGTRAP, true},
                    SignalCase{"Io", SIGIO, false}, SignalCase{"Pwr", SIGPWR, false},
                    SignalCase{"RealTime", SIGRTMIN, false}),
    CaseName);

// A signal that was ignored when the program started (as nohup asks) stays
// ignored: the run goes on to its key.
TEST(IgnoredSignal, StaysIgnored) {
    RunSetup setup;
    setup.before = "trap '' HUP USR1";
    TerminalRun run(setup);
    std::this_thread::sleep_for(2s);
    run.Signal(SIGHUP);
    run.Signal(SIGUSR1);
    ASSERT_EQ(run.FinishWithAKeyInASecond(), 0);
    ExpectModesPutBack(run);
    ExpectOneCycleEndingSilent(run.Sound());
}

// Output into a pipe whose reader has gone: the first write raises SIGPIPE,
// which ends the run as it would any program's, the keyboard's modes put
// back first. The pipe is a named one whose only reader is closed before
// the program starts.
TEST(ClosedPipe, TheFirstWriteEndsTheRunWithTheModesPutBack) {
    RunSetup setup;
    setup.before = "mkfifo fifo; exec 4<>fifo 3>fifo 4<&-";
    setup.redirection = ">&3";
    setup.note_death = true;
    TerminalRun run(setup);
    ASSERT_EQ(run.Finish(), 128 + SIGPIPE);
    EXPECT_EQ(run.File("death"), "signal " + std::to_string(SIGPIPE) + "\n");
    ExpectModesPutBack(run);
}

// SIGTERM and SIGHUP end the run at once however stuck its output is: the
// server's daemon stopped before the program starts (opening the output
// waits for an answer) or mid-run (every request does).
struct StuckCase : NamedCase {
    bool before_start;
    int number;
};

class StuckOutput : public testing::TestWithParam<StuckCase> {};

TEST_P(StuckOutput, AnEndingSignalEndsTheRunAtOnceWithTheTerminalGivenBack) {
    const StuckCase& stuck = GetParam();
    SoundServer server("pulse");
    ASSERT_TRUE(server.Started()) << server.Error();
    const fs::path recording = server.Record();
    ASSERT_FALSE(recording.empty()) << server.Error();
    RunSetup setup;
    setup.audio = "set -a; . " + Quoted(server.Dir() / "env") + "; set +a";
    if (stuck.before_start) {
        server.StopDaemons();
    }
    TerminalRun run(setup);
    if (!stuck.before_start) {
        ASSERT_TRUE(WaitForFirstTone(recording, 10s)) << "no tone heard";
        std::this_thread::sleep_for(3s);
        server.StopDaemons();
    }
    std::this_thread::sleep_for(500ms);
    run.Signal(stuck.number);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.WaitForFile("done", 90s));
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s) << "the signal took effect late";
    EXPECT_EQ(std::stoi(run.File("status")), 128 + stuck.number);
    ExpectModesPutBack(run);
    ExpectOwnColoursFrom(run.Screen(), 4);
    server.ContinueDaemons();
}

INSTANTIATE_TEST_SUITE_P(Faults, StuckOutput,
                         testing::Values(StuckCase{"TermWhileOpening", true, SIGTERM},
                                         StuckCase{"HupWhileOpening", true, SIGHUP},
                                         StuckCase{"TermMidRun", false, SIGTERM},
                                         StuckCase{"HupMidRun", false, SIGHUP}),
                         CaseName);

// A stop while the output is stuck: the program waits for the server to
// silence the sound before it stops, but gives the terminal back first.
TEST(StuckStop, GivesTheTerminalBackBeforeWaitingOnTheSound) {
    SoundServer server("pulse");
    ASSERT_TRUE(server.Started()) << server.Error();
    const fs::path recording = server.Record();
    ASSERT_FALSE(recording.empty()) << server.Error();
    RunSetup setup;
    setup.audio = "set -a; . " + Quoted(server.Dir() / "env") + "; set +a";
    setup.job_control = true;
    TerminalRun run(setup);
    ASSERT_TRUE(WaitForFirstTone(recording, 10s)) << "no tone heard";
    std::this_thread::sleep_for(3s);
    ASSERT_NE(run.PaneModes(), run.File("modes-before")) << "not raw";
    server.StopDaemons();
    run.Signal(SIGTSTP);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(run.PaneModes(), run.File("modes-before"));
    EXPECT_FALSE(fs::exists(run.Path("stopped"))) << "not waiting on the sound";
    server.ContinueDaemons();
    ASSERT_TRUE(run.WaitForFile("stopped", 10s));
    run.Touch("continue");
    ASSERT_EQ(run.FinishWithAKeyInASecond(), 0);
    ExpectModesPutBack(run);
}

TEST(Stop, StopsWithTheTerminalPutBackAndGoesOnWhenContinued) {
    RunSetup setup;
    setup.job_control = true;
    TerminalRun run(setup);
    std::this_thread::sleep_for(2s);
    run.Signal(SIGTSTP);
    ASSERT_TRUE(run.WaitForFile("stopped", 10s));
    EXPECT_EQ(run.File("modes-stopped"), run.File("modes-before"));
    const size_t heard_before_stop = run.Sound().size();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(run.Sound().size(), heard_before_stop) << "sound while stopped";
    run.Touch("continue");
    // Raw again: the key reaches the program without Enter.
    ASSERT_EQ(run.FinishWithAKeyInASecond(), 0);
    ExpectMessage(run.Screen(), kBrightRed);
    ExpectModesPutBack(run);
    ExpectOneCycleEndingSilent(run.Sound());
}

// Where there is no terminal to control, the same text with no control
// sequence at all.
struct PlainCase : NamedCase {
    std::string term;
    std::string redirection;
    const char* file;  // that holds what the program wrote
    std::string text;
};

class PlainText : public testing::TestWithParam<PlainCase> {};

TEST_P(PlainText, WithoutAnyControlSequence) {
    const PlainCase& plain = GetParam();
    RunSetup setup;
    setup.term = plain.term;
    setup.redirection = plain.redirection;
    TerminalRun run(setup);
    ASSERT_EQ(run.FinishWithAKeyInASecond(), 0);
    EXPECT_EQ(run.FileOnceItEndsWith(plain.file, plain.text), plain.text);
    ExpectModesPutBack(run);
}

const std::string kPaneText = "START\r\n\r\n\r\n" + kExclamation + kComplaint + "\r\nEND\r\n";

INSTANTIATE_TEST_SUITE_P(
    Outputs, PlainText,
    testing::Values(PlainCase{"Dumb", "dumb", "", "pane.log", kPaneText},
                    PlainCase{"Unset", "", "", "pane.log", kPaneText},
                    PlainCase{"Unknown", "no-such-terminal", "", "pane.log", kPaneText},
                    PlainCase{"NotATerminal", "tmux-256color", "> output", "output",
                              "\n\n" + kExclamation + kComplaint + "\n"}),
    CaseName);

// Input at its end, or closed, counts as a key waiting from the start.
struct InputCase : NamedCase {
    const char* redirection;
};

class EndOfInput : public testing::TestWithParam<InputCase> {};

TEST_P(EndOfInput, CountsAsAKeyAfterTheFirstCycle) {
    RunSetup setup;
    setup.redirection = GetParam().redirection;
    TerminalRun run(setup);
    ASSERT_EQ(run.Finish(), 0);
    ExpectMessage(run.Screen(), kBrightRed);
    ExpectModesPutBack(run);
    ExpectOneCycleEndingSilent(run.Sound());
}

INSTANTIATE_TEST_SUITE_P(Input, EndOfInput,
                         testing::Values(InputCase{"DevNull", "< /dev/null"},
                                         InputCase{"Closed", "<&-"}),
                         CaseName);

TEST(NoAudioDevice, RunsSilentAndSaysWhyAfterTheMessage) {
    RunSetup setup;
    setup.environment = "SDL_AUDIODRIVER=no-such-driver";
    TerminalRun run(setup);
    ASSERT_EQ(run.FinishWithAKeyInASecond(), 0);
    const std::vector<Line> screen = run.Screen();
    ExpectMessage(screen, kBrightRed);
    EXPECT_EQ(Text(screen[3]).rfind("siren: no sound", 0), 0u) << Text(screen[3]);
    ExpectOwnColoursFrom(screen, 4);
    ExpectModesPutBack(run);
}

// Two whole cycles, the key pressed between the first key check and the
// second, checked step by step against the schedule: every step within a
// sample of its time, every pitch within 0.25 Hz of the timer's.
TEST(Sound, TwoCyclesFollowTheScheduleToTheSample) {
    TerminalRun run(RunSetup{});
    std::this_thread::sleep_for(17s);
    run.Keys("x");
    ASSERT_EQ(run.Finish(), 0);
    const std::string analysis = Output(
        SIREN_ANALYSER " --raw --check --step-tolerance-ms 0.021 --pitch-tolerance-hz 0.25 " +
        Quoted(run.Path("audio.raw")) + " 2>&1; echo \"exit $?\"");
    EXPECT_NE(analysis.find("cycles 2\n"), std::string::npos) << analysis;
    EXPECT_NE(analysis.find("exit 0\n"), std::string::npos) << analysis;
}

}  // namespace
