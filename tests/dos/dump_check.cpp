// Checks the DUMP.BIN that RUNDUMP.COM wrote after a run of the PC program
// against what the run must leave: the message screen cell for cell, the
// cursor, the mode, the exit code, the keys still queued, the speaker off
// and the Ctrl-Break vector as it was.
//
//   dos_dump_check DUMP [--exit N] [--mode M] [--background B]
//                  [--keys WORD,WORD...] [--ctrl-break] [--not-the-siren]
//
// Numbers may be decimal or 0x-hex. The width and height are the dump's own;
// --background is the colour the screen had under the cursor at start-up,
// --keys the keystrokes left (scan code in the high byte, character in the
// low byte), --ctrl-break expects the "^C" line of a run ended by
// Ctrl-Break; --not-the-siren leaves the screen, the cursor and the speaker
// unchecked, for a program other than the siren: port 61h is then as the
// BIOS left it, and Bochs's leaves channel 2's gate (bit 0) on. Prints
// every difference; exits 1 if there is one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "message.h"

namespace {

// Offsets in the dump, as tests/dos/rundump.S writes it.
constexpr size_t kExitCode = 0;
constexpr size_t kTermination = 1;
constexpr size_t kExecError = 2;
constexpr size_t kMode = 3;
constexpr size_t kColumns = 4;
constexpr size_t kRows = 5;
constexpr size_t kCursorColumn = 6;
constexpr size_t kCursorRow = 7;
constexpr size_t kPort61 = 8;
constexpr size_t kKeyCount = 9;
constexpr size_t kVectorBefore = 12;
constexpr size_t kVectorAfter = 16;
constexpr size_t kKeys = 32;
constexpr size_t kScreen = 64;

constexpr uint8_t kLightGrey = 0x07;
constexpr uint8_t kLightRed = 0x0C;
constexpr uint8_t kBlink = 0x80;

struct Expected {
    int exit_code = 0;
    int mode = 3;
    int background = 0;
    std::vector<uint16_t> keys;
    bool ctrl_break = false;
    bool siren = true;
};

int failures = 0;

void Differs(const std::string& what, unsigned expected, unsigned got) {
    if (expected != got) {
        std::printf("%s: expected 0x%X, got 0x%X\n", what.c_str(), expected, got);
        ++failures;
    }
}

unsigned Number(const char* text) {
    return unsigned(std::strtoul(text, nullptr, 0));
}

// The screen the run must leave, and the cursor on it.
class Screen {
  public:
    Screen(int columns, int rows, uint8_t blank)
        : columns_(columns), rows_(rows), cells_(size_t(columns * rows) * 2) {
        for (size_t cell = 0; cell < cells_.size(); cell += 2) {
            cells_[cell] = ' ';
            cells_[cell + 1] = blank;
        }
    }

    void NewLine() {
        column_ = 0;
        ++row_;
    }

    void Put(std::string_view text, uint8_t attribute) {
        for (const char character : text) {
            if (row_ >= rows_) {
                return;
            }
            const size_t cell = size_t(row_ * columns_ + column_) * 2;
            cells_[cell] = uint8_t(character);
            cells_[cell + 1] = attribute;
            if (++column_ == columns_) {
                NewLine();
            }
        }
    }

    int column() const { return column_; }
    int row() const { return row_; }
    int columns() const { return columns_; }
    const std::vector<uint8_t>& cells() const { return cells_; }

  private:
    int columns_;
    int rows_;
    std::vector<uint8_t> cells_;
    int column_ = 0;
    int row_ = 0;
};

void CheckScreen(const std::vector<uint8_t>& dump, const Expected& expected) {
    const uint8_t background = uint8_t(expected.background << 4);
    Screen screen(dump[kColumns], dump[kRows], background | kLightGrey);
    screen.NewLine();
    screen.NewLine();
    screen.Put(kExclamation, kBlink | background | kLightRed);
    screen.Put(kComplaint, background | kLightRed);
    screen.NewLine();
    if (expected.ctrl_break) {
        screen.Put("^C", background | kLightRed);
        screen.NewLine();
    }
    Differs("cursor column", screen.column(), dump[kCursorColumn]);
    Differs("cursor row", screen.row(), dump[kCursorRow]);

    const std::vector<uint8_t>& cells = screen.cells();
    if (dump.size() < kScreen + cells.size()) {
        std::printf("the dump holds %zu bytes of screen, not %zu\n", dump.size() - kScreen,
                    cells.size());
        ++failures;
        return;
    }
    for (size_t cell = 0; cell < cells.size(); cell += 2) {
        const int row = int(cell / 2) / screen.columns() + 1;
        const int column = int(cell / 2) % screen.columns() + 1;
        std::ostringstream where;
        where << "line " << row << " column " << column;
        Differs(where.str() + " character", cells[cell], dump[kScreen + cell]);
        Differs(where.str() + " attribute", cells[cell + 1], dump[kScreen + cell + 1]);
    }
}

uint32_t Long(const std::vector<uint8_t>& dump, size_t offset) {
    return dump[offset] | dump[offset + 1] << 8 | dump[offset + 2] << 16 |
           uint32_t(dump[offset + 3]) << 24;
}

void CheckState(const std::vector<uint8_t>& dump, const Expected& expected) {
    Differs("EXEC error", 0, dump[kExecError]);
    Differs("termination type", 0, dump[kTermination]);
    Differs("exit code", expected.exit_code, dump[kExitCode]);
    Differs("video mode", expected.mode, dump[kMode]);
    if (expected.siren) {
        Differs("speaker gate bits of port 61h", 0, dump[kPort61] & 0x03);
    }
    Differs("int 1Bh vector after the run", Long(dump, kVectorBefore), Long(dump, kVectorAfter));
    Differs("keystrokes left", unsigned(expected.keys.size()), dump[kKeyCount]);
    for (size_t key = 0; key < expected.keys.size() && key < dump[kKeyCount]; ++key) {
        const size_t at = kKeys + 2 * key;
        Differs("keystroke left " + std::to_string(key + 1), expected.keys[key],
                dump[at] | dump[at + 1] << 8);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: dos_dump_check DUMP [options]\n");
        return 2;
    }
    Expected expected;
    for (int arg = 2; arg < argc; ++arg) {
        const std::string_view option = argv[arg];
        const bool has_value = arg + 1 < argc;
        if (option == "--ctrl-break") {
            expected.ctrl_break = true;
        } else if (option == "--not-the-siren") {
            expected.siren = false;
        } else if (option == "--exit" && has_value) {
            expected.exit_code = int(Number(argv[++arg]));
        } else if (option == "--mode" && has_value) {
            expected.mode = int(Number(argv[++arg]));
        } else if (option == "--background" && has_value) {
            expected.background = int(Number(argv[++arg]));
        } else if (option == "--keys" && has_value) {
            std::istringstream list(argv[++arg]);
            for (std::string key; std::getline(list, key, ',');) {
                expected.keys.push_back(uint16_t(Number(key.c_str())));
            }
        } else {
            std::fprintf(stderr, "dos_dump_check: unknown option %s\n", argv[arg]);
            return 2;
        }
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<uint8_t> dump{std::istreambuf_iterator<char>(file), {}};
    if (dump.size() < kScreen) {
        std::fprintf(stderr, "dos_dump_check: %s is no dump\n", argv[1]);
        return 2;
    }
    CheckState(dump, expected);
    if (expected.siren) {
        CheckScreen(dump, expected);
    }
    return failures == 0 ? 0 : 1;
}
