#include "console.h"

#include <curses.h>
#include <errno.h>
#include <fcntl.h>
#include <term.h>
#include <unistd.h>

#include <string>

#include "rules.h"
#include "signals.h"

namespace console {
namespace {

constexpr uint8_t kBright = 0x08;

// In a PC colour number bit 0 is blue and bit 2 red; in a terminal's, bit 0
// is red and bit 2 blue.
constexpr int kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// What the terminal can do; a null sequence is one it has not.
struct Capabilities {
    const char* clear;
    const char* reset;
    const char* foreground;
    const char* background;
    const char* bold;
    const char* blink;
    int colours;
};

// Output to one of the standard streams: gathered, then written all at once.
// On a terminal it is written through a description of the terminal's own,
// opened non-blocking (the standard stream's is the shell's too, and stays
// as it is).
struct Stream {
    int fd;
    std::string pending;
};
Stream out{STDOUT_FILENO, {}};
Stream err{STDERR_FILENO, {}};
AwaitWritable await_writable = nullptr;

void OpenStream(Stream& stream) {
    if (!isatty(stream.fd)) {
        return;
    }
    if (const char* name = ttyname(stream.fd); name != nullptr) {
        const int own = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (own >= 0) {
            stream.fd = own;
        }
    }
}

// What cannot be written (the terminal or pipe is gone) is dropped.
void Flush(Stream& stream) {
    size_t done = 0;
    while (done < stream.pending.size()) {
        const ssize_t count =
            write(stream.fd, stream.pending.data() + done, stream.pending.size() - done);
        if (count > 0) {
            done += size_t(count);
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            await_writable(stream.fd);
        } else if (count == 0 || errno != EINTR) {
            break;
        }
    }
    stream.pending.clear();
}

bool on_terminal = false;
Capabilities terminal;
// The attribute the terminal is drawing in, or kUnknown after a reset.
constexpr int kUnknown = -1;
int drawn_attribute = kUnknown;
// The reset as the terminal takes it, for a signal that ends the program
// to write with no help from terminfo.
std::string reset_bytes;

const char* Sequence(const char* name) {
    char* sequence = tigetstr(name);
    return sequence == reinterpret_cast<char*>(-1) ? nullptr : sequence;
}

bool FindTerminal() {
    int error = 0;
    if (!isatty(STDOUT_FILENO) || setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
        return false;
    }
    terminal = Capabilities{
        .clear = Sequence("clear"),
        .reset = Sequence("sgr0"),
        .foreground = Sequence("setaf"),
        .background = Sequence("setab"),
        .bold = Sequence("bold"),
        .blink = Sequence("blink"),
        .colours = tigetnum("colors"),
    };
    return terminal.clear != nullptr;
}

int PutByte(int byte) {
    out.pending += char(byte);
    return byte;
}

int KeepResetByte(int byte) {
    reset_bytes += char(byte);
    return byte;
}

void Put(const char* sequence) {
    if (sequence != nullptr) {
        tputs(sequence, 1, PutByte);
    }
}

void PutColour(const char* setter, int colour) {
    if (setter != nullptr) {
        Put(tiparm(setter, colour));
    }
}

void Draw(uint8_t attribute) {
    if (!on_terminal || attribute == drawn_attribute) {
        return;
    }
    signals::AttributesDrawn();
    Put(terminal.reset);
    const bool bright = (attribute & kBright) != 0;
    const bool bright_colours = terminal.colours >= 16;
    PutColour(terminal.foreground,
              kTerminalColour[attribute & 7] + (bright && bright_colours ? 8 : 0));
    const int background = (attribute & rules::kBackground) >> 4;
    if (background != 0) {
        PutColour(terminal.background, kTerminalColour[background]);
    }
    if (bright && !bright_colours) {
        Put(terminal.bold);
    }
    if ((attribute & rules::kBlink) != 0) {
        Put(terminal.blink);
    }
    drawn_attribute = attribute;
}

}  // namespace

void Open(AwaitWritable await) {
    await_writable = await;
    OpenStream(out);
    OpenStream(err);
    on_terminal = FindTerminal();
    if (on_terminal && terminal.reset != nullptr) {
        tputs(terminal.reset, 1, KeepResetByte);
        signals::KeepAttributeReset(reset_bytes);
    }
}

void Clear(uint8_t attribute) {
    if (on_terminal) {
        Draw(attribute);
        Put(terminal.clear);
    }
    Flush(out);
}

void Write(const char* text, uint8_t attribute) {
    Draw(attribute);
    out.pending += text;
    Flush(out);
}

void NewLine(uint8_t attribute) {
    Draw(attribute);
    out.pending += '\n';
    Flush(out);
}

void ResetAttributes() {
    if (on_terminal && drawn_attribute != kUnknown) {
        Put(terminal.reset);
        drawn_attribute = kUnknown;
    }
    Flush(out);
    signals::AttributesReset();
}

void Say(const char* what) {
    ResetAttributes();
    err.pending += "siren: ";
    err.pending += what;
    err.pending += '\n';
    Flush(err);
}

}  // namespace console
