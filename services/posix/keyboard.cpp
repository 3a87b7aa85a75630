#include "keyboard.h"

#include <errno.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include "key_decoder.h"
#include "signals.h"

namespace keyboard {
namespace {

// How long the rest of a key's sequence may take to follow its first byte:
// terminals send a sequence in one piece, but a remote link may split it.
constexpr int kSequenceTimeoutMs = 100;
constexpr int kForever = -1;

// What the end of input reads as: Ctrl-D, the key that ends input on a
// terminal.
constexpr platform::Keystroke kEndOfInput{0x04, 0x20};

bool raw = false;
termios user_modes;
bool input_ended = false;

termios RawModes(termios modes) {
    modes.c_lflag &= ~(ECHO | ICANON | ISIG | IEXTEN);
    // Enter gives carriage return as on the PC, and Ctrl-S and Ctrl-Q are
    // keys rather than flow control.
    modes.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    return modes;
}

void SetModes(const termios& modes) {
    while (tcsetattr(STDIN_FILENO, TCSANOW, &modes) != 0 && errno == EINTR) {
    }
}

// Whether input is readable within timeout_ms (kForever: whenever it is),
// the end of input and a closed input included, which read then reports.
// Through select, not poll, which cannot watch a terminal on every system.
bool InputReadable(int timeout_ms) {
    for (;;) {
        fd_set watched;
        FD_ZERO(&watched);
        FD_SET(STDIN_FILENO, &watched);
        timeval timeout{.tv_sec = timeout_ms / 1000, .tv_usec = timeout_ms % 1000 * 1000};
        const int ready = select(STDIN_FILENO + 1, &watched, nullptr, nullptr,
                                 timeout_ms == kForever ? nullptr : &timeout);
        if (ready >= 0) {
            return FD_ISSET(STDIN_FILENO, &watched) != 0;
        }
        if (errno != EINTR) {
            return true;
        }
    }
}

enum class Got { kByte, kNothing, kEnd };

Got ReadByte(uint8_t& byte, int timeout_ms) {
    if (!InputReadable(timeout_ms)) {
        return Got::kNothing;
    }
    for (;;) {
        const ssize_t count = read(STDIN_FILENO, &byte, 1);
        if (count == 1) {
            return Got::kByte;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        return count < 0 && errno == EAGAIN ? Got::kNothing : Got::kEnd;
    }
}

}  // namespace

// A signal that ends the program sets the user's modes again from the
// moment they are left until they are back.
void EnterRawMode() {
    if (!raw) {
        if (tcgetattr(STDIN_FILENO, &user_modes) != 0) {
            return;
        }
        signals::KeepUserModes(user_modes);
    }
    SetModes(RawModes(user_modes));
    raw = true;
}

void RestoreModes() {
    if (raw) {
        SetModes(user_modes);
        signals::ForgetUserModes();
        raw = false;
    }
}

bool KeystrokeWaiting() {
    return input_ended || InputReadable(0);
}

platform::Keystroke ReadKeystroke() {
    uint8_t bytes[keys::kMaxKeystrokeBytes];
    if (input_ended || ReadByte(bytes[0], kForever) != Got::kByte) {
        input_ended = true;
        return kEndOfInput;
    }
    size_t count = 1;
    for (;;) {
        const keys::Decoded decoded = keys::Decode(bytes, count);
        if (decoded.complete) {
            return decoded.key;
        }
        const Got got = ReadByte(bytes[count], kSequenceTimeoutMs);
        if (got != Got::kByte) {
            input_ended = got == Got::kEnd;
            return keys::DecodeCutShort(bytes, count);
        }
        ++count;
    }
}

void DiscardTypedAhead() {
    if (raw) {
        tcflush(STDIN_FILENO, TCIFLUSH);
    }
}

}  // namespace keyboard
