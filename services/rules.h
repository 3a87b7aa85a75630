// Rules of the services that are the same on every platform. Plain,
// freestanding C++: no library, no heap, no exceptions.
#pragma once

#include <stdint.h>

namespace rules {

constexpr uint8_t kBlink = 0x80;
constexpr uint8_t kBackground = 0x70;

// The attribute the console starts with: the one found under the cursor,
// never blinking.
constexpr uint8_t StartupAttribute(uint8_t under_cursor) {
    return under_cursor & ~kBlink;
}

constexpr uint8_t WithForeground(uint8_t attribute, uint8_t colour) {
    const uint8_t foreground = colour >= 16 ? kBlink | colour % 16 : colour;
    return uint8_t((attribute & kBackground) | foreground);
}

// The PIT's input clock in hertz.
constexpr int32_t kTimerClock = 1193181;
// Returned for frequencies the 16-bit counter cannot hold.
constexpr uint16_t kNoDivisor = 0;

constexpr uint16_t TimerDivisor(int16_t hertz) {
    if (hertz <= 18) {
        return kNoDivisor;
    }
    return uint16_t(kTimerClock / hertz);
}

// An extended key arrives as one keystroke but is read as two characters:
// 0, then its scan code.
class KeyReader {
  public:
    bool Waiting(bool queued) const { return owed_ || queued; }
    bool ScanCodeOwed() const { return owed_; }

    uint8_t TakeOwedScanCode() {
        owed_ = false;
        return owed_scan_;
    }

    uint8_t Read(uint8_t character, uint8_t scan) {
        if (character != 0) {
            return character;
        }
        if (scan == 0) {
            return kCtrlBreakCharacter;
        }
        owed_ = true;
        owed_scan_ = scan;
        return 0;
    }

  private:
    static constexpr uint8_t kCtrlBreakCharacter = 3;
    bool owed_ = false;
    uint8_t owed_scan_ = 0;
};

// Set from an interrupt or signal handler, taken by the break check.
class BreakFlag {
  public:
    void Raise() { __atomic_store_n(&raised_, true, __ATOMIC_RELAXED); }
    bool Take() { return __atomic_exchange_n(&raised_, false, __ATOMIC_RELAXED); }

  private:
    bool raised_ = false;
};

}  // namespace rules
