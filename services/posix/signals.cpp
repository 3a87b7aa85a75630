#include "signals.h"

#include <assert.h>
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform.h"
#include "self_pipe.h"

namespace signals {
namespace {

int wake_pipe[2] = {-1, -1};

volatile sig_atomic_t break_arrived = 0;
volatile sig_atomic_t stop_arrived = 0;
volatile sig_atomic_t continue_arrived = 0;

// The signals whose default action ends the process, but for SIGINT (which
// is Ctrl-Break) and SIGKILL (which cannot be caught).
//
// SIGPIPE is among them: a write to a pipe whose reader has gone ends the
// process as it would any program's, but its handler runs before the write
// returns, so the terminal is given back first. The sound libraries send to
// their sockets without raising it.
constexpr int kEnding[] = {
    SIGHUP,    SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU,
    SIGXFSZ,   SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT, SIGSYS,  SIGTRAP,   SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// What an ending signal's handler gives back to the terminal. The program's
// thread writes each part, the handler may read it on any thread: a part's
// data changes only in the state in which no handler reads it.
enum class Modes { kUsers, kKept };            // kKept: user_modes is to be set
enum class Attributes { kTerminals, kDrawn };  // kDrawn: reset_bytes are to be written
std::atomic<Modes> modes{Modes::kUsers};
std::atomic<Attributes> attributes{Attributes::kTerminals};
static_assert(std::atomic<Modes>::is_always_lock_free &&
              std::atomic<Attributes>::is_always_lock_free);
termios user_modes;
char reset_bytes[64];
size_t reset_size = 0;

// A stack for the handlers where the program's own has run out.
alignas(16) char handler_stack[64 * 1024];

void Wake() {
    self_pipe::Wake(wake_pipe[1]);
}

void OnBreak(int) {
    RaiseBreak();
    break_arrived = 1;
    Wake();
}

void OnStop(int) {
    stop_arrived = 1;
    Wake();
}

void OnContinue(int) {
    continue_arrived = 1;
    Wake();
}

// Only async-signal-safe calls. The modes are set at once, not after the
// output drains: a terminal that takes no output must not hold the end.
void GiveBackTerminal() {
    if (modes.load(std::memory_order_acquire) == Modes::kKept) {
        tcsetattr(STDIN_FILENO, TCSANOW, &user_modes);
    }
    if (attributes.load(std::memory_order_acquire) == Attributes::kDrawn) {
        for (size_t done = 0; done < reset_size;) {
            const ssize_t written = write(STDOUT_FILENO, reset_bytes + done, reset_size - done);
            if (written <= 0 && errno != EINTR) {
                break;
            }
            done += written > 0 ? size_t(written) : 0;
        }
    }
}

// Dies of the signal by its default action, within the handler: a fault is
// then reported where it happened, with its core.
[[noreturn]] void DieOf(int number) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
    raise(number);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, number);
    sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    // Reached only where the default action is not taken, as for the first
    // process of a container.
    _exit(128 + number);
}

void OnEnding(int number) {
    GiveBackTerminal();
    DieOf(number);
}

enum class Handler { kFlag, kEnding };

// An ending signal's handler has every other signal wait while it gives the
// terminal back (SIGTTOU too, so that a program in the background may set
// the modes), and runs even on a stack overflow of the program's thread.
void Catch(int number, void (*handler)(int), Handler kind = Handler::kFlag) {
    struct sigaction action {};
    action.sa_handler = handler;
    if (kind == Handler::kEnding) {
        sigfillset(&action.sa_mask);
        action.sa_flags = SA_ONSTACK;
    } else {
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
    }
    sigaction(number, &action, nullptr);
}

bool Ignored(int number) {
    struct sigaction found {};
    sigaction(number, nullptr, &found);
    return found.sa_handler == SIG_IGN;
}

void CatchUnlessIgnored(int number, void (*handler)(int), Handler kind = Handler::kFlag) {
    if (!Ignored(number)) {
        Catch(number, handler, kind);
    }
}

void UseHandlerStack() {
    stack_t stack{};
    stack.ss_sp = handler_stack;
    stack.ss_size = sizeof handler_stack;
    sigaltstack(&stack, nullptr);
}

bool Take(volatile sig_atomic_t& flag) {
    return __atomic_exchange_n(&flag, 0, __ATOMIC_RELAXED) != 0;
}

}  // namespace

int Install() {
    self_pipe::Open(wake_pipe);
    UseHandlerStack();
    for (const int number : kEnding) {
        CatchUnlessIgnored(number, OnEnding, Handler::kEnding);
    }
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
        CatchUnlessIgnored(number, OnEnding, Handler::kEnding);
    }
    CatchUnlessIgnored(SIGINT, OnBreak);
    CatchUnlessIgnored(SIGTSTP, OnStop);
    Catch(SIGCONT, OnContinue);
    return wake_pipe[0];
}

void CatchStop() {
    Catch(SIGTSTP, OnStop);
}

void Drain() {
    self_pipe::Empty(wake_pipe[0]);
}

bool BreakQueued() {
    return break_arrived != 0;
}
bool TakeBreak() {
    return Take(break_arrived);
}
bool TakeStop() {
    return Take(stop_arrived);
}
bool TakeContinue() {
    return Take(continue_arrived);
}

void KeepUserModes(const termios& modes_now) {
    assert(modes.load() == Modes::kUsers);
    user_modes = modes_now;
    modes.store(Modes::kKept, std::memory_order_release);
}

void ForgetUserModes() {
    modes.store(Modes::kUsers, std::memory_order_release);
}

void KeepAttributeReset(std::string_view bytes) {
    assert(attributes.load() == Attributes::kTerminals && bytes.size() <= sizeof reset_bytes);
    // Part of a control sequence would be worse than none.
    reset_size = bytes.size() <= sizeof reset_bytes ? bytes.size() : 0;
    std::memcpy(reset_bytes, bytes.data(), reset_size);
}

void AttributesDrawn() {
    attributes.store(Attributes::kDrawn, std::memory_order_release);
}

void AttributesReset() {
    attributes.store(Attributes::kTerminals, std::memory_order_release);
}

}  // namespace signals
