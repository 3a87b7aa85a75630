#include "signals.h"

#include <signal.h>
#include <unistd.h>

#include "platform.h"
#include "self_pipe.h"

namespace signals {
namespace {

int wake_pipe[2] = {-1, -1};

volatile sig_atomic_t break_arrived = 0;
volatile sig_atomic_t ending_signal = 0;
volatile sig_atomic_t stop_arrived = 0;
volatile sig_atomic_t continue_arrived = 0;

void Wake() {
    self_pipe::Wake(wake_pipe[1]);
}

void OnBreak(int) {
    RaiseBreak();
    break_arrived = 1;
    Wake();
}

void OnEnding(int number) {
    ending_signal = number;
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

void Catch(int number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
}

void CatchUnlessIgnored(int number, void (*handler)(int)) {
    struct sigaction found {};
    sigaction(number, nullptr, &found);
    if (found.sa_handler != SIG_IGN) {
        Catch(number, handler);
    }
}

bool Take(volatile sig_atomic_t& flag) {
    return __atomic_exchange_n(&flag, 0, __ATOMIC_RELAXED) != 0;
}

}  // namespace

int Install() {
    self_pipe::Open(wake_pipe);
    CatchUnlessIgnored(SIGINT, OnBreak);
    CatchUnlessIgnored(SIGTERM, OnEnding);
    CatchUnlessIgnored(SIGHUP, OnEnding);
    CatchUnlessIgnored(SIGTSTP, OnStop);
    Catch(SIGCONT, OnContinue);
    // Output that nobody reads any more must not kill the program before it
    // has put the terminal back.
    signal(SIGPIPE, SIG_IGN);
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
int TakeEnding() {
    return __atomic_exchange_n(&ending_signal, 0, __ATOMIC_RELAXED);
}
bool TakeStop() {
    return Take(stop_arrived);
}
bool TakeContinue() {
    return Take(continue_arrived);
}

}  // namespace signals
