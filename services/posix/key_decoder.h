// Turns the bytes a terminal sends for one key into the keystroke a PC
// keyboard would have queued. Pure: no state, no input of its own.
//
// The reader hands over the bytes of one keystroke read so far, one more at a
// time, and stops at the first answer that is complete, so it never reads a
// byte of the next keystroke.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform.h"

namespace keys {

// No keystroke is longer than this; a longer escape sequence is cut here.
constexpr size_t kMaxKeystrokeBytes = 16;

// The keystroke a terminal gives for Esc alone, and for keys the PC has not.
constexpr platform::Keystroke kEscape{0x1B, 0x01};

struct Decoded {
    bool complete;
    platform::Keystroke key;  // meaningful only when complete
};

// Decodes the first count bytes (1 to kMaxKeystrokeBytes) of one keystroke:
// complete with its keystroke, or not yet complete, when the next byte
// decides. At kMaxKeystrokeBytes it is always complete.
Decoded Decode(const uint8_t* bytes, size_t count);

// The keystroke of bytes that stay incomplete because nothing more arrived in
// time: a lone Esc, or the start of a sequence or character cut short.
platform::Keystroke DecodeCutShort(const uint8_t* bytes, size_t count);

}  // namespace keys
