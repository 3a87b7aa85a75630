// The web backend: the platform functions are the page's own, imported from
// its script (siren.js), which draws the screen as text, keeps the BIOS's
// keyboard queue and feeds the speaker's worklet.
//
// The imports that wait (a key check waits until the sound before it has been
// heard, reading a key until one is typed) suspend the whole WebAssembly
// stack: the module is rewritten by binaryen's asyncify, and the script
// unwinds it on such a call and rewinds it when the wait is over, so the
// browser's event loop runs meanwhile.
#include "platform.h"

#define SIREN_IMPORT(name) [[clang::import_module("siren"), clang::import_name(#name)]]

extern "C" {
SIREN_IMPORT(start) uint8_t siren_start();
SIREN_IMPORT(clear_screen) void siren_clear_screen(uint8_t attribute);
SIREN_IMPORT(put_text) void siren_put_text(const char* text, uint8_t attribute);
SIREN_IMPORT(new_line) void siren_new_line(uint8_t attribute);
SIREN_IMPORT(start_tone) void siren_start_tone(uint16_t divisor);
SIREN_IMPORT(retune_tone) void siren_retune_tone(uint16_t divisor);
SIREN_IMPORT(stop_tone) void siren_stop_tone();
SIREN_IMPORT(pause) void siren_pause(uint16_t milliseconds);
SIREN_IMPORT(key_queued) bool siren_key_queued();
// The keystroke as the BIOS gives it: scan code in the high byte.
SIREN_IMPORT(read_key) uint16_t siren_read_key();
SIREN_IMPORT(empty_key_queue) void siren_empty_key_queue();
[[noreturn]] SIREN_IMPORT(exit) void siren_exit(uint8_t code);
}

namespace {

// Where asyncify keeps the suspended stack: where it writes next and where
// the room ends, then the room itself. The program's calls are a few frames
// deep.
struct SuspendedStack {
    uint8_t* next;
    uint8_t* end;
    alignas(8) uint8_t frames[4096];
};

SuspendedStack suspended_stack = {
    suspended_stack.frames, suspended_stack.frames + sizeof suspended_stack.frames, {}};

}  // namespace

extern "C" {

[[clang::export_name("suspended_stack")]] SuspendedStack* SuspendedStackArea() {
    return &suspended_stack;
}

// Ctrl-Break, from the page's key handler while the program is suspended.
[[clang::export_name("ctrl_break")]] void CtrlBreak() {
    RaiseBreak();
}
}

namespace platform {

uint8_t Start() {
    return siren_start();
}

void ClearScreen(uint8_t attribute) {
    siren_clear_screen(attribute);
}

void PutText(const char* text, uint8_t attribute) {
    siren_put_text(text, attribute);
}

void NewLine(uint8_t attribute) {
    siren_new_line(attribute);
}

void StartTone(uint16_t divisor) {
    siren_start_tone(divisor);
}

void RetuneTone(uint16_t divisor) {
    siren_retune_tone(divisor);
}

void StopTone() {
    siren_stop_tone();
}

void Pause(uint16_t milliseconds) {
    siren_pause(milliseconds);
}

bool KeyQueued() {
    return siren_key_queued();
}

Keystroke ReadKey() {
    const uint16_t key = siren_read_key();
    return Keystroke{uint8_t(key & 0xFF), uint8_t(key >> 8)};
}

void EmptyKeyQueue() {
    siren_empty_key_queue();
}

void Exit(uint8_t code) {
    siren_exit(code);
}

}  // namespace platform
