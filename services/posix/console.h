// The console on a terminal: PC attributes drawn with the terminal's own
// control sequences, found through terminfo. Where standard output is not a
// terminal, or terminfo knows none that can clear its screen (TERM unset,
// dumb or unknown), the same text goes out with no control sequence at all.
#pragma once

#include <stdint.h>

namespace console {

// A terminal cannot say what its background is, so the PC's black
// background stands for the terminal's own: the attribute the screen starts
// with is light grey on it.
constexpr uint8_t kStartupAttribute = 0x07;

// What the console calls while a terminal takes no more of its output (held
// by XOFF, or a slow link): it returns once fd may take more, or has failed.
using AwaitWritable = void (*)(int fd);

// Chooses between the terminal and plain text, once, before any output. A
// write never blocks the program: while a terminal takes nothing, the
// console waits through await_writable, and the rest of the program (the
// sound above all) goes on meanwhile.
void Open(AwaitWritable await_writable);

void Clear(uint8_t attribute);
void Write(const char* text, uint8_t attribute);
void NewLine(uint8_t attribute);

// Back to the terminal's own attributes, as the shell expects to find them;
// the next text sets its attribute again.
void ResetAttributes();

// One line of the program's own to the user, on standard error:
// "siren: what".
void Say(const char* what);

}  // namespace console
