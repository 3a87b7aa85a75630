// What each platform backend provides to the shared core.
//
// A backend lives in its own folder under services/ and implements exactly
// these functions; the core never knows which backend it is linked with.
#pragma once

#include <stdint.h>

namespace platform {

struct Keystroke {
    uint8_t character;
    uint8_t scan;
};

// Puts the display in a text mode and arms the Ctrl-Break watch. Returns the
// attribute of the cell under the cursor.
uint8_t Start();

void ClearScreen(uint8_t attribute);
// Writes text at the cursor, wrapping and scrolling; on screen on return.
void PutText(const char* text, uint8_t attribute);
// Cursor to column 1 of the next line; a scrolled-in line is blank in attribute.
void NewLine(uint8_t attribute);

// Starts a tone from silence with the given timer divisor.
void StartTone(uint16_t divisor);
// Changes the divisor of the tone already sounding, without a gap.
void RetuneTone(uint16_t divisor);
void StopTone();

void Pause(uint16_t milliseconds);

bool KeyQueued();
// Takes the next keystroke from the queue, waiting for one if it is empty.
Keystroke ReadKey();
void EmptyKeyQueue();

// Speaker off, everything the backend changed put back, then the process ends.
[[noreturn]] void Exit(uint8_t code);

}  // namespace platform

// Called by a backend's Ctrl-Break watch, from an interrupt or signal
// handler: only sets a flag, which the core examines later.
void RaiseBreak();
