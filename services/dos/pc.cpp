// The PC backend: the console through the video BIOS, the tone on PIT
// channel 2 and the speaker gate in port 61h, the pause on the BIOS's own
// timer (PIT channel 0, in pause.S), the keyboard through the BIOS, the
// Ctrl-Break vector, and the end of the process through DOS.
//
// The code runs in real mode with 32-bit operands, inside the one 64 KB
// segment of the .COM. Memory outside it (the interrupt table and the BIOS
// data area, both in segment 0) is reached through FS, which the start-up
// code sets to 0 and the compiled code never uses. The BIOS calls are
// written out in registers: the .COM is meant to stay small, and 32-bit
// arithmetic on 8-bit BIOS arguments is not.
#include <stdint.h>

#include "platform.h"
#include "rules.h"

// Interrupt entries, in interrupts.S.
extern "C" void CtrlBreakEntry();
extern "C" void DosBreakEntry();
// The pause, in pause.S. A leaf: it touches none of the program's own
// variables, so the compiler may keep what it knows of them across a call.
extern "C" [[gnu::leaf]] void DosPause(uint16_t milliseconds);

// What the Ctrl-Break entry calls. The program is compiled as a whole, in
// which only what is marked so stays visible to the assembly.
extern "C" [[gnu::externally_visible]] void DosRaiseBreak() {
    RaiseBreak();
}

namespace {

// Offsets in segment 0.
constexpr uint16_t kCtrlBreakVector = 0x1B * 4;
constexpr uint16_t kDosBreakVector = 0x23 * 4;
constexpr uint16_t kBiosLastRow = 0x484;

constexpr uint16_t kTimerMode = 0x43;
constexpr uint16_t kTimer2 = 0x42;
constexpr uint16_t kSpeakerGate = 0x61;
constexpr uint8_t kGateBits = 0x03;
// Channel 2, low byte then high byte, mode 3 (square wave), binary.
constexpr uint8_t kTimer2SquareWave = 0xB6;

// The cursor and the screen's last cell side by side, column then row, as
// the video BIOS takes them in DL and DH.
struct Console {
    uint8_t column;
    uint8_t row;
    uint8_t last_column;
    uint8_t last_row;
    uint8_t page;
};

Console console;
uint32_t dos_ctrl_break_vector;

uint8_t InByte(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void OutByte(uint16_t port, uint8_t value) {
    asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}

uint8_t LowMemoryByte(uint16_t offset) {
    uint8_t value;
    asm volatile("movb %%fs:%c1, %0" : "=q"(value) : "i"(offset));
    return value;
}

// One exchange with memory is atomic, so no interrupt ever finds half a
// vector.
uint32_t SwapVector(uint16_t offset, uint32_t vector) {
    asm volatile("xchgl %0, %%fs:%c1" : "+r"(vector) : "i"(offset));
    return vector;
}

// Our segment in the high word, the entry's offset in the low one.
uint32_t VectorTo(void (*entry)()) {
    uint32_t vector;
    asm("pushw %%cs\n\tpushw %1\n\tpopl %0" : "=r"(vector) : "i"(entry));
    return vector;
}

// Some video BIOSes destroy BP, so every call keeps it.
#define VIDEO_BIOS "push %%bp\n\tint $0x10\n\tpop %%bp\n\t"

void MoveCursor() {
    asm volatile("mov $2, %%ah\n\tmov %0, %%bh\n\tmov %1, %%dx\n\t" VIDEO_BIOS
                 :
                 : "m"(console.page), "m"(console.column)
                 : "ax", "bx");
}

// Scrolls the whole screen up by lines; 0 lines blanks it.
void ScrollUp(uint8_t lines, uint8_t attribute) {
    asm volatile("mov $6, %%ah\n\tmov %%bl, %%bh\n\txor %%cx, %%cx\n\tmov %2, %%dx\n\t" VIDEO_BIOS
                 : "+a"(lines), "+b"(attribute)
                 : "m"(console.last_column)
                 : "cx", "dx");
}

// Returns the mode and takes the width and the page.
uint8_t ReadVideoMode() {
    uint8_t mode;
    asm volatile("mov $0x0F, %%ah\n\t" VIDEO_BIOS
                 "dec %%ah\n\tmov %%ah, %1\n\tmov %%bh, %2\n\tand $0x7F, %%al"
                 : "=a"(mode), "=m"(console.last_column), "=m"(console.page)
                 :
                 : "bx", "cc");
    return mode;
}

void SetTextMode() {
    asm volatile("mov $0x0003, %%ax\n\t" VIDEO_BIOS : : : "ax", "bx", "cx", "dx");
}

// EGA and VGA BIOSes answer this call and keep the screen's last row in
// their data area; the adapters before them always show 25 rows.
uint8_t LastRow() {
    uint8_t answer;
    asm volatile("mov $0x12, %%ah\n\tmov $0x10, %%bl\n\t" VIDEO_BIOS
                 : "=b"(answer)
                 :
                 : "ax", "cx", "dx");
    return answer != 0x10 ? LowMemoryByte(kBiosLastRow) : 24;
}

// Takes the cursor's place and returns the attribute under it. The first
// call keeps BH, the page, for the second.
uint8_t ReadCursorAndAttribute() {
    uint8_t attribute;
    asm volatile(
        "mov $3, %%ah\n\tmov %2, %%bh\n\tpush %%bp\n\tint $0x10\n\t"
        "mov %%dx, %1\n\tmov $8, %%ah\n\tint $0x10\n\tpop %%bp\n\tmov %%ah, %%al"
        : "=a"(attribute), "=m"(console.column)
        : "m"(console.page)
        : "bx", "cx", "dx");
    return attribute;
}

void WriteCharacter(char character, uint8_t attribute) {
    asm volatile("mov $9, %%ah\n\tmov %2, %%bh\n\tmov $1, %%cx\n\t" VIDEO_BIOS
                 : "+a"(character), "+b"(attribute)
                 : "m"(console.page)
                 : "cx");
}

}  // namespace

namespace platform {

// Out of line: GCC weighs code by its 32-bit encodings, in which 32-bit
// operations carry no prefix, so it counts a copy inlined into the 16-bit
// program shorter than it comes out.
[[gnu::noinline]] uint8_t Start() {
    SwapVector(kDosBreakVector, VectorTo(DosBreakEntry));
    const uint8_t mode = ReadVideoMode();
    if (mode > 3 && mode != 7) {
        SetTextMode();
        ReadVideoMode();
    }
    console.last_row = LastRow();
    const uint8_t attribute = ReadCursorAndAttribute();
    dos_ctrl_break_vector = SwapVector(kCtrlBreakVector, VectorTo(CtrlBreakEntry));
    return attribute;
}

void ClearScreen(uint8_t attribute) {
    ScrollUp(0, attribute);
    console.column = 0;
    console.row = 0;
    MoveCursor();
}

void PutText(const char* text, uint8_t attribute) {
    for (; *text != '\0'; ++text) {
        WriteCharacter(*text, attribute);
        if (console.column == console.last_column) {
            NewLine(attribute);
        } else {
            ++console.column;
            MoveCursor();
        }
    }
}

void NewLine(uint8_t attribute) {
    console.column = 0;
    if (console.row == console.last_row) {
        ScrollUp(1, attribute);
    } else {
        ++console.row;
    }
    MoveCursor();
}

// Writing the mode byte restarts the counter, so only a tone from silence
// gets one; a retune writes the count alone.
void StartTone(uint16_t divisor) {
    OutByte(kTimerMode, kTimer2SquareWave);
    RetuneTone(divisor);
    OutByte(kSpeakerGate, InByte(kSpeakerGate) | kGateBits);
}

void RetuneTone(uint16_t divisor) {
    asm volatile("outb %%al, %w1\n\tmov %%ah, %%al\n\toutb %%al, %w1"
                 : "+a"(divisor)
                 : "Nd"(kTimer2));
}

void StopTone() {
    OutByte(kSpeakerGate, InByte(kSpeakerGate) & ~kGateBits);
}

void Pause(uint16_t milliseconds) {
    DosPause(milliseconds);
}

bool KeyQueued() {
    bool empty;
    asm volatile("mov $1, %%ah\n\tint $0x16" : "=@ccz"(empty) : : "ax");
    return !empty;
}

Keystroke ReadKey() {
    uint16_t key;
    asm volatile("mov $0, %%ah\n\tint $0x16" : "=a"(key) : : "cc");
    return {uint8_t(key), uint8_t(key >> 8)};
}

void EmptyKeyQueue() {
    while (KeyQueued()) {
        ReadKey();
    }
}

// DOS does not put int 1Bh back when a program ends, and the next Ctrl-Break
// would jump into freed memory. Int 23h DOS restores itself.
void Exit(uint8_t code) {
    StopTone();
    SwapVector(kCtrlBreakVector, dos_ctrl_break_vector);
    asm volatile("mov $0x4C, %%ah\n\tint $0x21" : : "a"(code));
    __builtin_unreachable();
}

}  // namespace platform
