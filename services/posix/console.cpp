#include "console.h"

#include <curses.h>
#include <stdio.h>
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
    return putchar(byte);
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

void Open() {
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
    fflush(stdout);
}

void Write(const char* text, uint8_t attribute) {
    Draw(attribute);
    fputs(text, stdout);
    fflush(stdout);
}

void NewLine(uint8_t attribute) {
    Draw(attribute);
    putchar('\n');
    fflush(stdout);
}

void ResetAttributes() {
    if (on_terminal && drawn_attribute != kUnknown) {
        Put(terminal.reset);
        drawn_attribute = kUnknown;
    }
    fflush(stdout);
    signals::AttributesReset();
}

}  // namespace console
