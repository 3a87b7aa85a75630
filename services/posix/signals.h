// The program's signal handlers. Each only notes its signal and writes a
// byte to a pipe whose other end the program watches while it waits (the
// self-pipe); the program then deals with the signal in its own time.
//
// SIGINT is Ctrl-Break: its handler also raises the break flag at once.
#pragma once

namespace signals {

// Installs the handlers, leaving alone any signal that was ignored when the
// program started (as nohup and background jobs ask). Returns the pipe's
// end that becomes readable when a signal has come.
int Install();

// Puts back the handler for SIGTSTP after the program stopped itself.
void CatchStop();

// Empties the pipe; then each of these answers once per arrival.
void Drain();
// The keystroke Ctrl-Break queues: whether one is queued, and taking it.
bool BreakQueued();
bool TakeBreak();
// The number of SIGTERM or SIGHUP, or 0.
int TakeEnding();
bool TakeStop();
bool TakeContinue();

}  // namespace signals
