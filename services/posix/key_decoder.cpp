#include "key_decoder.h"

namespace keys {
namespace {

constexpr uint8_t kEsc = 0x1B;
// What the PC gives for a character it cannot show, or bytes that are no
// character at all.
constexpr uint8_t kUnknownCharacter = '?';

constexpr platform::Keystroke Extended(uint8_t scan) {
    return {0, scan};
}

constexpr Decoded Complete(platform::Keystroke key) {
    return {true, key};
}
constexpr Decoded kIncomplete{false, {0, 0}};

// The upper half of the PC's character set (code page 437), by Unicode code
// point.
constexpr uint16_t kCodePage437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

uint8_t CodePage437(uint32_t code_point) {
    for (int i = 0; i < 128; ++i) {
        if (kCodePage437High[i] == code_point) {
            return uint8_t(0x80 + i);
        }
    }
    return kUnknownCharacter;
}

// Scan codes the PC gives with Alt and a letter (a to z) or a digit (0 to 9).
constexpr uint8_t kAltLetterScan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};
constexpr uint8_t kAltDigitScan[10] = {0x81, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80};

// Terminals send Alt with a key as Esc before it. The PC has Alt forms of the
// letters and digits; with any other key Alt changes nothing.
platform::Keystroke WithAlt(platform::Keystroke key) {
    const uint8_t c = key.character;
    if (c >= 'a' && c <= 'z') {
        return Extended(kAltLetterScan[c - 'a']);
    }
    if (c >= 'A' && c <= 'Z') {
        return Extended(kAltLetterScan[c - 'A']);
    }
    if (c >= '0' && c <= '9') {
        return Extended(kAltDigitScan[c - '0']);
    }
    return key;
}

platform::Keystroke Ordinary(uint8_t byte) {
    // Ctrl-@ sends a zero byte; the PC gives it as an extended key (Ctrl-2).
    if (byte == 0) {
        return Extended(0x03);
    }
    return {byte, 0};
}

// The length of a UTF-8 character from its first byte, 0 if it starts none.
size_t Utf8Length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

bool IsContinuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

platform::Keystroke Utf8Character(const uint8_t* bytes, size_t length) {
    constexpr uint32_t kLowest[5] = {0, 0, 0x80, 0x800, 0x10000};
    uint32_t code_point = bytes[0] & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        code_point = (code_point << 6) | (bytes[i] & 0x3F);
    }
    const bool overlong = code_point < kLowest[length];
    const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    if (overlong || surrogate || code_point > 0x10FFFF) {
        return {kUnknownCharacter, 0};
    }
    return {CodePage437(code_point), 0};
}

Decoded DecodeUtf8(const uint8_t* bytes, size_t count) {
    const size_t length = Utf8Length(bytes[0]);
    if (length == 0) {
        return Complete({kUnknownCharacter, 0});
    }
    for (size_t i = 1; i < count; ++i) {
        // The byte that breaks the character ends it; it is taken with it.
        if (!IsContinuation(bytes[i])) {
            return Complete({kUnknownCharacter, 0});
        }
    }
    if (count < length) {
        return kIncomplete;
    }
    return Complete(Utf8Character(bytes, length));
}

// The first number of a sequence's parameters, 0 when there is none.
int FirstParameter(const uint8_t* parameters, size_t count) {
    int value = 0;
    for (size_t i = 0; i < count && parameters[i] >= '0' && parameters[i] <= '9'; ++i) {
        if (value < 1000) {
            value = value * 10 + (parameters[i] - '0');
        }
    }
    return value;
}

// Keys sent as Esc [ number ~ (the VT220's editing and function keys).
platform::Keystroke NumberedKey(int number) {
    switch (number) {
        case 1:
        case 7:
            return Extended(0x47);  // Home
        case 2:
            return Extended(0x52);  // Ins
        case 3:
            return Extended(0x53);  // Del
        case 4:
        case 8:
            return Extended(0x4F);  // End
        case 5:
            return Extended(0x49);  // PgUp
        case 6:
            return Extended(0x51);  // PgDn
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return Extended(uint8_t(0x3B + number - 11));  // F1 to F5
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return Extended(uint8_t(0x40 + number - 17));  // F6 to F10
        case 23:
            return Extended(0x85);  // F11
        case 24:
            return Extended(0x86);  // F12
        default:
            return kEscape;
    }
}

// Keys sent as Esc [ letter or Esc O letter; modifiers in the parameters are
// not told apart. rxvt sends the arrows with Shift or Ctrl as small letters,
// always without parameters.
platform::Keystroke LetteredKey(uint8_t final, bool has_parameters) {
    if (!has_parameters && final >= 'a' && final <= 'd') {
        final = uint8_t(final - 'a' + 'A');
    }
    switch (final) {
        case 'A':
            return Extended(0x48);  // Up
        case 'B':
            return Extended(0x50);  // Down
        case 'C':
            return Extended(0x4D);  // Right
        case 'D':
            return Extended(0x4B);  // Left
        case 'H':
            return Extended(0x47);  // Home
        case 'F':
            return Extended(0x4F);  // End
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return Extended(uint8_t(0x3B + final - 'P'));  // F1 to F4
        case 'Z':
            return Extended(0x0F);  // Shift-Tab
        default:
            return kEscape;
    }
}

// rxvt ends the numbered form in ^ with Ctrl, in $ with Shift and in @ with
// both, where xterm puts the modifier into a second parameter.
bool EndsNumberedKey(uint8_t byte) {
    return byte == '~' || byte == '^' || byte == '$' || byte == '@';
}
// ECMA-48 has $ among the intermediates, but no key sends one, and rxvt's
// numbered keys end in it.
bool IsParameterOrIntermediate(uint8_t byte) {
    return byte >= 0x20 && byte <= 0x3F && byte != '$';
}
bool IsFinal(uint8_t byte) {
    return (byte >= 0x40 && byte <= 0x7E) || byte == '$';
}

// The bytes after Esc [ or Esc O: parameters and intermediates up to a final
// byte, as in ECMA-48.
Decoded DecodeSequence(const uint8_t* body, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = body[i];
        if (IsParameterOrIntermediate(byte)) {
            continue;
        }
        if (!IsFinal(byte)) {
            return Complete(kEscape);
        }
        if (i > 0 && EndsNumberedKey(byte)) {
            return Complete(NumberedKey(FirstParameter(body, i)));
        }
        return Complete(LetteredKey(byte, i > 0));
    }
    return kIncomplete;
}

// The Linux console sends F1 to F5 as Esc [ [ A to Esc [ [ E.
Decoded DecodeConsoleFunctionKey(const uint8_t* body, size_t count) {
    if (count < 2) {
        return kIncomplete;
    }
    if (body[1] >= 'A' && body[1] <= 'E') {
        return Complete(Extended(uint8_t(0x3B + body[1] - 'A')));
    }
    return Complete(kEscape);
}

// In application keypad mode the keypad sends Esc O and a letter: Enter is
// M, and j to y are * + , - . / and the digits, the PC keypad's characters.
Decoded DecodeSs3(const uint8_t* body, size_t count) {
    constexpr char kKeypadCharacters[] = "*+,-./0123456789";
    if (count > 0 && body[0] >= 'j' && body[0] <= 'y') {
        return Complete({uint8_t(kKeypadCharacters[body[0] - 'j']), 0});
    }
    if (count > 0 && body[0] == 'M') {
        return Complete({'\r', 0});
    }
    return DecodeSequence(body, count);
}

Decoded DecodeAny(const uint8_t* bytes, size_t count);

Decoded DecodeAfterEscape(const uint8_t* rest, size_t count) {
    if (count == 0) {
        return kIncomplete;
    }
    if (rest[0] == '[' && count >= 2 && rest[1] == '[') {
        return DecodeConsoleFunctionKey(rest + 1, count - 1);
    }
    if (rest[0] == '[') {
        return DecodeSequence(rest + 1, count - 1);
    }
    if (rest[0] == 'O') {
        return DecodeSs3(rest + 1, count - 1);
    }
    const Decoded key = DecodeAny(rest, count);
    if (!key.complete) {
        return kIncomplete;
    }
    return Complete(WithAlt(key.key));
}

Decoded DecodeAny(const uint8_t* bytes, size_t count) {
    if (bytes[0] == kEsc) {
        return DecodeAfterEscape(bytes + 1, count - 1);
    }
    if (bytes[0] < 0x80) {
        return Complete(Ordinary(bytes[0]));
    }
    return DecodeUtf8(bytes, count);
}

}  // namespace

Decoded Decode(const uint8_t* bytes, size_t count) {
    const Decoded decoded = DecodeAny(bytes, count);
    if (!decoded.complete && count >= kMaxKeystrokeBytes) {
        return Complete(DecodeCutShort(bytes, count));
    }
    return decoded;
}

platform::Keystroke DecodeCutShort(const uint8_t* bytes, size_t count) {
    if (bytes[0] != kEsc) {
        return {kUnknownCharacter, 0};
    }
    if (count == 1) {
        return kEscape;
    }
    if (bytes[1] == '[' || bytes[1] == 'O') {
        // Alone, the byte that would have opened a sequence is Alt with its key.
        return count == 2 ? WithAlt(Ordinary(bytes[1])) : kEscape;
    }
    return WithAlt(DecodeCutShort(bytes + 1, count - 1));
}

}  // namespace keys
