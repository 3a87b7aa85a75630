// The terminal backend: the console through terminfo, the keyboard in raw
// mode on standard input, the PC speaker emulated on an audio output (which
// is also the clock of every pause), Ctrl-Break as SIGINT, and the signals
// that end, stop and continue a program in a terminal.
//
// A pause renders its sound ahead and returns; the program waits only where
// it looks at the keyboard or the signals, until the sound rendered so far
// has been heard, so that it looks at them when the user hears it do so.
//
// Whatever way the program leaves, the speaker falls silent, the terminal's
// modes are put back and its attributes reset: the terminal first, before
// anything that may wait on the sound, and on a signal that ends the program
// by the signal's handler, at once (signals.h).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "audio.h"
#include "console.h"
#include "keyboard.h"
#include "platform.h"
#include "signals.h"

namespace {

int wake_fd = -1;
bool audio_open = false;
bool suspended = false;

// A standard stream that was closed is given /dev/null, so that no pipe or
// device the program opens later takes its number: closed input then reads
// as the end of input.
void KeepStandardStreamsOpen() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) {
            open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        }
    }
}

void LeaveTerminal() {
    keyboard::RestoreModes();
    console::ResetAttributes();
}

void StopUntilContinued() {
    LeaveTerminal();
    audio::Suspend();
    suspended = true;
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    signals::CatchStop();
}

void GoOn() {
    keyboard::EnterRawMode();
    if (suspended) {
        audio::Resume();
        suspended = false;
    }
}

void HandleSignals() {
    signals::Drain();
    if (signals::TakeStop()) {
        StopUntilContinued();
        GoOn();
    }
    if (signals::TakeContinue()) {
        GoOn();
    }
}

// The sound plays on while the terminal takes no more output.
void AwaitWritable(int fd) {
    audio::AwaitReady(fd, POLLOUT, -1);
}

// The output is sought with the first sound, once the message is on the
// screen: the message never waits for it, and why there is none comes after.
void OpenAudio() {
    if (audio_open) {
        return;
    }
    audio_open = true;
    if (const char* reason = audio::Open(wake_fd, HandleSignals); reason != nullptr) {
        console::Say(reason);
    }
}

// Says what became of the sound, if anything did.
void SayNews() {
    if (const char* news = audio::TakeNews(); news != nullptr) {
        console::Say(news);
    }
}

// Runs a wait of the audio clock to its end, dealing with the signals that
// cut it short, and saying what became of the sound meanwhile.
void AwaitAudio(audio::Wait (*wait)(int)) {
    while (wait(wake_fd) == audio::Wait::kWoken) {
        SayNews();
        HandleSignals();
    }
    SayNews();
}

// Until what is rendered has been heard.
void WaitForHeard() {
    OpenAudio();
    AwaitAudio(audio::WaitForHeard);
}

}  // namespace

namespace platform {

uint8_t Start() {
    KeepStandardStreamsOpen();
    wake_fd = signals::Install();
    console::Open(AwaitWritable);
    keyboard::EnterRawMode();
    return console::kStartupAttribute;
}

void ClearScreen(uint8_t attribute) {
    console::Clear(attribute);
}
void PutText(const char* text, uint8_t attribute) {
    console::Write(text, attribute);
}
void NewLine(uint8_t attribute) {
    console::NewLine(attribute);
}

void StartTone(uint16_t divisor) {
    OpenAudio();
    audio::StartTone(divisor);
}

void RetuneTone(uint16_t divisor) {
    OpenAudio();
    audio::RetuneTone(divisor);
}

void StopTone() {
    OpenAudio();
    audio::StopTone();
}

void Pause(uint16_t milliseconds) {
    OpenAudio();
    audio::Queue(milliseconds);
    AwaitAudio(audio::RenderQueued);
}

bool KeyQueued() {
    WaitForHeard();
    return signals::BreakQueued() || keyboard::KeystrokeWaiting();
}

Keystroke ReadKey() {
    WaitForHeard();
    for (;;) {
        if (signals::TakeBreak()) {
            return Keystroke{0, 0};
        }
        // The sound plays on while the program waits for the key.
        if (keyboard::KeystrokeWaiting() ||
            audio::AwaitReady(STDIN_FILENO, POLLIN, wake_fd) == audio::Wait::kDone) {
            return keyboard::ReadKeystroke();
        }
        SayNews();
        HandleSignals();
    }
}

void EmptyKeyQueue() {
    signals::TakeBreak();
    keyboard::DiscardTypedAhead();
}

void Exit(uint8_t code) {
    LeaveTerminal();
    audio::Close();
    _exit(code);
}

}  // namespace platform
