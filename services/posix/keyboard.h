// The keyboard on standard input: raw mode on a terminal, and keystrokes
// read one at a time and never a byte further, so what is typed after a
// keystroke stays for whatever reads the input next.
//
// The end of input (end of file, input closed, the terminal gone) counts as
// a keystroke that is always waiting.
#pragma once

#include "platform.h"

namespace keyboard {

// On a terminal: keeps the user's modes and turns off echo, line editing,
// the keys that send signals and flow control, so every key reaches the
// program. Again after a stop, it takes the user's modes as they are now.
// Until they are restored, a signal that ends the program restores them
// (signals.h).
void EnterRawMode();
// The user's modes back, without flushing what is typed ahead.
void RestoreModes();

// Never blocks.
bool KeystrokeWaiting();

// Reads one keystroke; blocks only when none is waiting.
platform::Keystroke ReadKeystroke();

// Throws away what is typed ahead, as the PC's Ctrl-Break does.
void DiscardTypedAhead();

}  // namespace keyboard
