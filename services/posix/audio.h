// The PC speaker on an audio output, and the clock the siren keeps time by.
//
// The output is the clock: a pause renders its length of sound ahead and is
// over at once, while what is rendered and not yet heard stays within a wail
// cycle; the program waits only where it looks at the world, until what it
// has rendered has been heard. So the key check comes when its gap is heard,
// and what is heard never drifts from what the program does.
//
// The output is the desktop's sound server, through libpulse, unless
// SDL_AUDIODRIVER is set or there is no server; then SDL's audio device. A
// server that is there but does not answer within about a second, or whose
// clock stands still while it has sound to play, is given up: SDL is not
// tried on it (its own PulseAudio driver and ALSA's pulse plugin would reach
// the same server). Without an output, or once the output is lost, the same
// waits run on the monotonic clock from where the sound was, and nothing
// sounds; the sound server is tried again meanwhile, and once it plays
// again the sound goes on where the clock is.
//
// Waiting can be cut short by a byte arriving on a file descriptor (a signal
// handler's self-pipe); the caller deals with what woke it and waits again.
#pragma once

#include <stdint.h>

namespace audio {

// Opens the output. On failure returns the reason, for one line to the user,
// and runs silent on the monotonic clock; on success returns nullptr. While
// it waits for a server, a byte on wake_fd calls on_wake at once (which may
// end or stop the process), and the wait goes on; -1 and null watch nothing.
// The timeline starts at position first: 0 for the program, far on for a
// test of a long run's positions.
const char* Open(int wake_fd, void (*on_wake)(), int64_t first = 0);

void StartTone(uint16_t divisor);
void RetuneTone(uint16_t divisor);
void StopTone();

// Adds milliseconds of the current tone (or silence) to what is to be
// rendered: 48 samples a millisecond.
void Queue(uint16_t milliseconds);

enum class Wait { kDone, kWoken };
// Renders all that is queued, waiting only while that would put more than a
// wail cycle ahead of what is heard, or until wake_fd is readable; the byte
// is left there for the caller.
Wait RenderQueued(int wake_fd);
// Waits until all that is rendered has been heard (less the output's lead,
// a few tens of milliseconds), or until wake_fd is readable. When what is
// heard has run on past the end (the program was stopped while the output
// played), what is rendered next starts where it is heard.
Wait WaitForHeard(int wake_fd);

// Waits until fd is ready for events (POLLIN, POLLOUT), keeping the output
// fed meanwhile, or until wake_fd is readable, or the output has news.
Wait AwaitReady(int fd, short events, int wake_fd);

// What the user is to be told of the output since it was last asked, once:
// that it was lost, or that the sound is back; nullptr if nothing. Each wait
// above ends with kWoken when there is news.
const char* TakeNews();

// While the program is stopped: the output falls silent and the clock stands
// still; on resuming both go on where they were.
void Suspend();
void Resume();

// Plays out what is still to be heard, for half a second at most, then
// closes the output.
void Close();

// Silences the output at once, for leaving on a fatal signal: no waiting,
// and what is buffered is dropped.
void Abandon();

}  // namespace audio
