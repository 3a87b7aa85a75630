// The program's signal handlers.
//
// SIGINT is Ctrl-Break, SIGTSTP and SIGCONT stop and continue the program:
// their handlers only note the signal and write a byte to a pipe whose other
// end the program watches while it waits (the self-pipe); the program then
// deals with the signal in its own time. SIGINT's handler also raises the
// break flag at once.
//
// Every other signal whose default action ends the process (SIGTERM, SIGHUP,
// SIGQUIT, SIGPIPE, a fault such as SIGSEGV, ...) ends it at once, whatever
// the program is waiting on: its handler gives the terminal back, then the
// process dies of that same signal, as it would have without the handler
// (with a core where that makes one). The sound ends with the process: the
// sound server drops a dead client's stream, and the audio device closes.
// What the handler gives back is prepared beforehand, so that it needs only
// tcsetattr and write.
#pragma once

#include <termios.h>

#include <string_view>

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
bool TakeStop();
bool TakeContinue();

// What an ending signal gives back. The user's modes of the terminal on
// standard input, kept before the keyboard leaves them and forgotten once
// it has set them again:
void KeepUserModes(const termios& modes);
void ForgetUserModes();
// The bytes that reset the terminal's attributes, set once before any
// attribute is drawn; they are written from when the console draws one
// until it has reset them itself.
void KeepAttributeReset(std::string_view bytes);
void AttributesDrawn();
void AttributesReset();

}  // namespace signals
