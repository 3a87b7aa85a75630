#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "case_name.h"
#include "key_decoder.h"

namespace platform {
bool operator==(Keystroke a, Keystroke b) {
    return a.character == b.character && a.scan == b.scan;
}
std::ostream& operator<<(std::ostream& out, Keystroke key) {
    return out << "{character " << int(key.character) << ", scan " << int(key.scan) << "}";
}
}  // namespace platform

namespace {

using platform::Keystroke;

const uint8_t* Bytes(std::string_view text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

constexpr Keystroke Extended(uint8_t scan) {
    return {0, scan};
}

constexpr Keystroke kF1 = Extended(0x3B), kF2 = Extended(0x3C), kF3 = Extended(0x3D),
                    kF4 = Extended(0x3E), kF5 = Extended(0x3F), kF6 = Extended(0x40),
                    kF7 = Extended(0x41), kF8 = Extended(0x42), kF9 = Extended(0x43),
                    kF10 = Extended(0x44), kF11 = Extended(0x85), kF12 = Extended(0x86);
constexpr Keystroke kUp = Extended(0x48), kDown = Extended(0x50), kLeft = Extended(0x4B),
                    kRight = Extended(0x4D), kHome = Extended(0x47), kEnd = Extended(0x4F),
                    kPgUp = Extended(0x49), kPgDn = Extended(0x51), kIns = Extended(0x52),
                    kDel = Extended(0x53);
constexpr Keystroke kEsc{0x1B, 0x01};

struct Case : NamedCase {
    std::string_view bytes;
    Keystroke key;
};

// Feeds the keystroke one byte more at a time, as the terminal reader does:
// the answer must stay open up to the last byte and be complete exactly there.
class WholeKeystroke : public testing::TestWithParam<Case> {};

TEST_P(WholeKeystroke, CompletesExactlyAtItsLastByte) {
    const Case& c = GetParam();
    for (size_t count = 1; count < c.bytes.size(); ++count) {
        EXPECT_FALSE(keys::Decode(Bytes(c.bytes), count).complete)
            << "complete after " << count << " of " << c.bytes.size() << " bytes";
    }
    const keys::Decoded decoded = keys::Decode(Bytes(c.bytes), c.bytes.size());
    ASSERT_TRUE(decoded.complete);
    EXPECT_EQ(decoded.key, c.key);
}

INSTANTIATE_TEST_SUITE_P(
    FunctionKeys, WholeKeystroke,
    testing::Values(
        // xterm: F1-F4 as SS3, the rest in the VT220's numbered form.
        Case{"XtermF1", "\eOP", kF1}, Case{"XtermF2", "\eOQ", kF2}, Case{"XtermF3", "\eOR", kF3},
        Case{"XtermF4", "\eOS", kF4}, Case{"XtermF5", "\e[15~", kF5},
        Case{"XtermF6", "\e[17~", kF6}, Case{"XtermF7", "\e[18~", kF7},
        Case{"XtermF8", "\e[19~", kF8}, Case{"XtermF9", "\e[20~", kF9},
        Case{"XtermF10", "\e[21~", kF10}, Case{"XtermF11", "\e[23~", kF11},
        Case{"XtermF12", "\e[24~", kF12},
        // With a modifier xterm moves F1-F4 to CSI.
        Case{"XtermShiftF1", "\e[1;2P", kF1}, Case{"XtermCtrlF4", "\e[1;5S", kF4},
        Case{"XtermAltF5", "\e[15;3~", kF5}, Case{"XtermCtrlShiftF12", "\e[24;6~", kF12},
        // Older xterms put the modifier into SS3.
        Case{"OldXtermShiftF2", "\eO2Q", kF2},
        // rxvt and the VT220 numbered F1-F4.
        Case{"RxvtF1", "\e[11~", kF1}, Case{"RxvtF2", "\e[12~", kF2}, Case{"RxvtF3", "\e[13~", kF3},
        Case{"RxvtF4", "\e[14~", kF4},
        // rxvt ends the numbered form in ^ with Ctrl, $ with Shift,
        // @ with both.
        Case{"RxvtCtrlF1", "\e[11^", kF1}, Case{"RxvtShiftF10", "\e[21$", kF10},
        Case{"RxvtCtrlShiftF12", "\e[24@", kF12},
        // The Linux console: F1-F5 are its own.
        Case{"LinuxF1", "\e[[A", kF1}, Case{"LinuxF2", "\e[[B", kF2}, Case{"LinuxF3", "\e[[C", kF3},
        Case{"LinuxF4", "\e[[D", kF4}, Case{"LinuxF5", "\e[[E", kF5}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    CursorAndEditingKeys, WholeKeystroke,
    testing::Values(Case{"CsiUp", "\e[A", kUp}, Case{"CsiDown", "\e[B", kDown},
                    Case{"CsiRight", "\e[C", kRight}, Case{"CsiLeft", "\e[D", kLeft},
                    Case{"CsiHome", "\e[H", kHome}, Case{"CsiEnd", "\e[F", kEnd},
                    // Application cursor mode.
                    Case{"Ss3Up", "\eOA", kUp}, Case{"Ss3Down", "\eOB", kDown},
                    Case{"Ss3Right", "\eOC", kRight}, Case{"Ss3Left", "\eOD", kLeft},
                    Case{"Ss3Home", "\eOH", kHome}, Case{"Ss3End", "\eOF", kEnd},
                    // xterm's modifiers: 2 Shift, 3 Alt, 5 Ctrl, and their sums.
                    Case{"XtermCtrlUp", "\e[1;5A", kUp}, Case{"XtermShiftLeft", "\e[1;2D", kLeft},
                    Case{"XtermAltCtrlRight", "\e[1;7C", kRight},
                    Case{"XtermCtrlHome", "\e[1;5H", kHome}, Case{"XtermShiftEnd", "\e[1;2F", kEnd},
                    Case{"XtermCtrlDel", "\e[3;5~", kDel}, Case{"XtermShiftPgUp", "\e[5;2~", kPgUp},
                    // The numbered editing keys, the same on xterm, rxvt and the Linux console.
                    Case{"Ins", "\e[2~", kIns}, Case{"Del", "\e[3~", kDel},
                    Case{"PgUp", "\e[5~", kPgUp}, Case{"PgDn", "\e[6~", kPgDn},
                    // Home and End: 1 and 4 on the Linux console and the VT220, 7 and 8 on rxvt.
                    Case{"LinuxHome", "\e[1~", kHome}, Case{"LinuxEnd", "\e[4~", kEnd},
                    Case{"RxvtHome", "\e[7~", kHome}, Case{"RxvtEnd", "\e[8~", kEnd},
                    // rxvt: Shift with an arrow is CSI and a small letter, Ctrl is SS3 and one.
                    Case{"RxvtShiftUp", "\e[a", kUp}, Case{"RxvtShiftDown", "\e[b", kDown},
                    Case{"RxvtShiftRight", "\e[c", kRight}, Case{"RxvtShiftLeft", "\e[d", kLeft},
                    Case{"RxvtCtrlUp", "\eOa", kUp}, Case{"RxvtCtrlLeft", "\eOd", kLeft},
                    Case{"RxvtCtrlDel", "\e[3^", kDel}, Case{"RxvtShiftIns", "\e[2$", kIns},
                    Case{"RxvtCtrlHome", "\e[7^", kHome},
                    // Alt sent as an Esc before the key's own sequence.
                    Case{"EscThenUp", "\e\e[A", kUp}, Case{"EscThenF1", "\e\eOP", kF1},
                    Case{"ShiftTab", "\e[Z", Extended(0x0F)},
                    // The keypad in application mode gives the PC keypad's characters.
                    Case{"KeypadEnter", "\eOM", {'\r', 0}}, Case{"KeypadStar", "\eOj", {'*', 0}},
                    Case{"KeypadSlash", "\eOo", {'/', 0}}, Case{"KeypadZero", "\eOp", {'0', 0}},
                    Case{"KeypadNine", "\eOy", {'9', 0}}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Characters, WholeKeystroke,
    testing::Values(
        Case{"Letter", "a", {'a', 0}}, Case{"Digit", "7", {'7', 0}}, Case{"Space", " ", {' ', 0}},
        Case{"Enter", "\r", {'\r', 0}}, Case{"Backspace", "\x7f", {0x7F, 0}},
        // With the terminal's signals off Ctrl-C is an ordinary key.
        Case{"CtrlC", "\x03", {0x03, 0}},
        // A zero byte must never look like Ctrl-Break's 0/0.
        Case{"CtrlAt", std::string_view("\0", 1), Extended(0x03)},
        // UTF-8: one keystroke per character, in the PC's code page.
        Case{"TwoByteUtf8", "\u00e9", {0x82, 0}}, Case{"ThreeByteUtf8", "\u2592", {0xB1, 0}},
        Case{"FourByteUtf8", "\U0001F600", {'?', 0}}, Case{"NotInCodePage", "\u0416", {'?', 0}},
        // Alt and a key.
        Case{"AltA", "\ea", Extended(0x1E)}, Case{"AltShiftZ", "\eZ", Extended(0x2C)},
        Case{"Alt1", "\e1", Extended(0x78)}, Case{"Alt0", "\e0", Extended(0x81)},
        Case{"AltComma", "\e,", {',', 0}}, Case{"AltUtf8", "\e\u00e9", {0x82, 0}}),
    CaseName);

// Keys the PC has not, and sequences that are no key at all, still end where
// the terminal ends them, so none of their bytes is taken for a key of its own.
INSTANTIATE_TEST_SUITE_P(UnknownSequences, WholeKeystroke,
                         testing::Values(Case{"UnknownNumber", "\e[99~", kEsc},
                                         Case{"UnknownNumberWithModifier", "\e[42;5~", kEsc},
                                         Case{"XtermKeypadFive", "\e[E", kEsc},
                                         Case{"Ss3KeypadEquals", "\eOX", kEsc},
                                         Case{"ModifyOtherKeys", "\e[27;5;13~", kEsc},
                                         Case{"PrivateParameters", "\e[?1;2c", kEsc},
                                         Case{"UnknownLinuxKey", "\e[[Z", kEsc},
                                         // A control byte cannot be inside a sequence: it ends it.
                                         Case{"BrokenSequence", "\e[1\x03", kEsc},
                                         // Bytes that are no UTF-8 are one unknown character.
                                         Case{"StrayContinuation", "\x80", {'?', 0}},
                                         Case{"InvalidLead", "\xff", {'?', 0}},
                                         Case{"Overlong", "\xc0", {'?', 0}},
                                         Case{"OverlongThreeBytes", "\xe0\x80\xaf", {'?', 0}},
                                         Case{"Surrogate", "\xed\xa0\x80", {'?', 0}},
                                         Case{"AboveUnicode", "\xf4\x90\x80\x80", {'?', 0}},
                                         Case{"CharacterCutByAscii",
                                              "\xe2\x96"
                                              "A",
                                              {'?', 0}}),
                         CaseName);

TEST(KeyDecoder, AKeystrokeIsDecodedAloneWhateverFollowsIt) {
    const std::string_view input =
        "\e[A"
        "b"
        "\e[15~"
        "\u00e9"
        "\eOP"
        "\e[1;5C";
    const Keystroke expected[] = {kUp, {'b', 0}, kF5, {0x82, 0}, kF1, kRight};
    size_t start = 0;
    for (const Keystroke& key : expected) {
        size_t count = 1;
        keys::Decoded decoded = keys::Decode(Bytes(input.substr(start)), count);
        while (!decoded.complete) {
            decoded = keys::Decode(Bytes(input.substr(start)), ++count);
        }
        EXPECT_EQ(decoded.key, key) << "keystroke at byte " << start;
        start += count;
    }
    EXPECT_EQ(start, input.size());
}

// What arrives before the terminal goes quiet: a lone Esc, Alt with a key
// that starts a sequence, or a sequence or character cut short.
TEST(KeyDecoder, BytesCutShortAreOneKeystroke) {
    const Case cases[] = {
        {"LoneEsc", "\e", kEsc},
        {"TwoEscs", "\e\e", kEsc},
        {"AltOpenBracket", "\e[", {'[', 0}},
        {"AltShiftO", "\eO", Extended(0x18)},
        {"SequenceCutShort", "\e[1;5", kEsc},
        {"Ss3CutShort", "\eO2", kEsc},
        {"LinuxKeyCutShort", "\e[[", kEsc},
        {"AltSequenceCutShort", "\e\e[2", kEsc},
        {"CharacterCutShort", "\xe2\x96", {'?', 0}},
        {"AltCharacterCutShort", "\e\xc3", {'?', 0}},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(keys::Decode(Bytes(c.bytes), c.bytes.size()).complete) << c.name;
        EXPECT_EQ(keys::DecodeCutShort(Bytes(c.bytes), c.bytes.size()), c.key) << c.name;
    }
}

TEST(KeyDecoder, ASequenceTooLongIsCutAtTheLimit) {
    const std::string sequence = "\e[" + std::string(keys::kMaxKeystrokeBytes, '1') + "~";
    for (size_t count = 1; count < keys::kMaxKeystrokeBytes; ++count) {
        ASSERT_FALSE(keys::Decode(Bytes(sequence), count).complete) << count;
    }
    const keys::Decoded decoded = keys::Decode(Bytes(sequence), keys::kMaxKeystrokeBytes);
    ASSERT_TRUE(decoded.complete);
    EXPECT_EQ(decoded.key, kEsc);
}

}  // namespace
