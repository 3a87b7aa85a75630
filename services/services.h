// The console, speaker and keyboard services the program runs on.
//
// This is the only header the program logic includes. Every target links the
// program logic with the shared core (services/core.cpp) and exactly one
// platform backend.
#pragma once

#include <stdint.h>

// Brings the services up: a text display, the current attribute taken from
// the cell under the cursor, the Ctrl-Break watch armed. Call it first.
void StartServices();

// Sets the current attribute's foreground to colour mod 16 and its blink bit
// when colour is 16 or more; the background is kept.
void SetForeground(uint8_t colour);

// Blanks the whole screen in the current attribute and homes the cursor.
void ClearScreen();

// Moves the cursor to the start of the next line, scrolling at the bottom.
void PutNewLine();

// Writes a zero-terminated text at the cursor in the current attribute.
void PutText(const char* text);

// Sounds, or retunes without a gap, a continuous tone. Values of 18 and
// below change nothing.
void ToneOn(int16_t hertz);

// Silences the speaker.
void ToneOff();

// Returns after the given number of milliseconds.
void Pause(uint16_t milliseconds);

// True when a keystroke is queued or an extended key's scan code is owed.
bool KeyWaiting();

// Takes one keystroke and returns its character code, waiting if needed. An
// extended key gives 0 and its scan code on the next call; Ctrl-Break gives 3.
uint8_t TakeKey();

// Ends the process with the given exit code; the screen is left as it is.
[[noreturn]] void EndProgram(uint8_t code);
