// The services as the program sees them, written once over the platform
// backend: the attribute, the tone's divisor, the keystroke rules and the
// Ctrl-Break check.
#include "platform.h"
#include "rules.h"
#include "services.h"

namespace {

uint8_t current_attribute;
bool tone_sounding;
rules::KeyReader key_reader;
rules::BreakFlag break_flag;

void CheckBreak() {
    if (!break_flag.Take()) {
        return;
    }
    platform::EmptyKeyQueue();
    platform::PutText("^C", current_attribute);
    platform::NewLine(current_attribute);
    EndProgram(255);
}

}  // namespace

void RaiseBreak() {
    break_flag.Raise();
}

void StartServices() {
    tone_sounding = false;
    key_reader = rules::KeyReader{};
    break_flag = rules::BreakFlag{};
    current_attribute = rules::StartupAttribute(platform::Start());
}

void SetForeground(uint8_t colour) {
    current_attribute = rules::WithForeground(current_attribute, colour);
}

void ClearScreen() {
    platform::ClearScreen(current_attribute);
}

void PutNewLine() {
    platform::NewLine(current_attribute);
    CheckBreak();
}

// Out of line, as ToneOff: in the 16-bit PC program a copy at each call
// comes out longer than GCC, reckoning in 32-bit encodings, counts it.
[[gnu::noinline]] void PutText(const char* text) {
    platform::PutText(text, current_attribute);
    CheckBreak();
}

void ToneOn(int16_t hertz) {
    const uint16_t divisor = rules::TimerDivisor(hertz);
    if (divisor == rules::kNoDivisor) {
        return;
    }
    if (tone_sounding) {
        platform::RetuneTone(divisor);
    } else {
        platform::StartTone(divisor);
        tone_sounding = true;
    }
}

[[gnu::noinline]] void ToneOff() {
    platform::StopTone();
    tone_sounding = false;
}

void Pause(uint16_t milliseconds) {
    platform::Pause(milliseconds);
}

bool KeyWaiting() {
    return key_reader.Waiting(platform::KeyQueued());
}

uint8_t TakeKey() {
    uint8_t character;
    if (key_reader.ScanCodeOwed()) {
        character = key_reader.TakeOwedScanCode();
    } else {
        const platform::Keystroke key = platform::ReadKey();
        character = key_reader.Read(key.character, key.scan);
    }
    CheckBreak();
    return character;
}

void EndProgram(uint8_t code) {
    platform::Exit(code);
}
