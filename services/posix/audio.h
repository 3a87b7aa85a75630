// The PC speaker on the audio device, and the clock the siren keeps time by.
//
// With a device, the device is the clock: a pause renders its length of sound
// and is over when the device has played up to its end (less a small fixed
// latency), so what is heard never drifts from what the program does. With
// none, pauses run to absolute deadlines on the monotonic clock and nothing
// sounds.
//
// Waiting can be cut short by a byte arriving on a file descriptor (a signal
// handler's self-pipe); the caller deals with what woke it and waits again.
#pragma once

#include <stdint.h>

namespace audio {

// Opens the device. On failure returns the reason, for one line to the user,
// and runs silent on the monotonic clock; on success returns nullptr.
const char* Open();

void StartTone(uint16_t divisor);
void RetuneTone(uint16_t divisor);
void StopTone();

// Appends milliseconds of the current tone (or silence) to what is to be
// played: 48 samples a millisecond.
void Queue(uint16_t milliseconds);

enum class Wait { kDone, kWoken };
// Waits until all that is queued has played, less the latency (one buffer of
// the device, 21 ms), or until wake_fd is readable; the byte is left there for
// the caller.
Wait WaitForPlayed(int wake_fd);

// While the program is stopped: the device falls silent and the clock stands
// still; on resuming both go on where they were.
void Suspend();
void Resume();

// Plays out what is still queued, then closes the device.
void Close();

// Silences the device at once, for leaving on a fatal signal: no waiting.
void Abandon();

}  // namespace audio
