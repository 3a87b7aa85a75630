// Feeds arbitrary terminal input through the key decoder the way the terminal
// reader does, one byte more at a time, and checks every keystroke it yields.
//
// Each attempt sees a copy of exactly the bytes read so far, so the address
// sanitizer catches any look at a byte the reader has not read yet.
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "key_decoder.h"

namespace {

// The scan codes a PC gives with character 0 for the keys a terminal can
// send: Ctrl-@, Shift-Tab, Alt with a letter or digit, the function, cursor
// and editing keys.
bool IsExtendedScanCode(uint8_t scan) {
    const auto in = [scan](int first, int last) { return scan >= first && scan <= last; };
    return scan == 0x03 || scan == 0x0F || in(0x10, 0x19) || in(0x1E, 0x26) || in(0x2C, 0x32) ||
           in(0x3B, 0x44) || in(0x47, 0x49) || scan == 0x4B || scan == 0x4D || in(0x4F, 0x53) ||
           in(0x78, 0x81) || scan == 0x85 || scan == 0x86;
}

// An ordinary character carries no scan code, Esc its own; an extended key
// has a real scan code, so nothing ever looks like Ctrl-Break's 0/0.
void CheckWellFormed(platform::Keystroke key) {
    const bool escape = key.character == keys::kEscape.character && key.scan == keys::kEscape.scan;
    const bool ordinary = key.character != 0 && key.scan == 0;
    const bool extended = key.character == 0 && IsExtendedScanCode(key.scan);
    if (!escape && !ordinary && !extended) {
        abort();
    }
}

// A copy of exactly the bytes read so far, on the heap, where the address
// sanitizer guards the byte after the last.
std::unique_ptr<uint8_t[]> ExactCopy(const uint8_t* bytes, size_t count) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[count]);
    memcpy(copy.get(), bytes, count);
    return copy;
}

// Decodes the keystroke at the start of input; returns how many bytes it took.
size_t DecodeOne(const uint8_t* input, size_t size) {
    size_t count = 1;
    for (; count <= keys::kMaxKeystrokeBytes && count <= size; ++count) {
        const keys::Decoded decoded = keys::Decode(ExactCopy(input, count).get(), count);
        if (decoded.complete) {
            CheckWellFormed(decoded.key);
            return count;
        }
    }
    // Only the end of the input may leave a keystroke open, never the limit.
    if (count > keys::kMaxKeystrokeBytes) {
        abort();
    }
    CheckWellFormed(keys::DecodeCutShort(ExactCopy(input, size).get(), size));
    return size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (size_t start = 0; start < size;) {
        start += DecodeOne(data + start, size - start);
    }
    return 0;
}
