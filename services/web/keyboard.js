// Key presses as the PC's BIOS gives them: a character code and a scan code
// (US layout, scan code set 1). Extended keys, function and cursor keys and
// Alt with a key, give character 0 and their scan code.

// clang-format off
const SCAN_CODES = {
    Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06,
    Digit6: 0x07, Digit7: 0x08, Digit8: 0x09, Digit9: 0x0a, Digit0: 0x0b, Minus: 0x0c,
    Equal: 0x0d, Backspace: 0x0e, Tab: 0x0f, KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13,
    KeyT: 0x14, KeyY: 0x15, KeyU: 0x16, KeyI: 0x17, KeyO: 0x18, KeyP: 0x19, BracketLeft: 0x1a,
    BracketRight: 0x1b, Enter: 0x1c, NumpadEnter: 0x1c, KeyA: 0x1e, KeyS: 0x1f, KeyD: 0x20,
    KeyF: 0x21, KeyG: 0x22, KeyH: 0x23, KeyJ: 0x24, KeyK: 0x25, KeyL: 0x26, Semicolon: 0x27,
    Quote: 0x28, Backquote: 0x29, Backslash: 0x2b, KeyZ: 0x2c, KeyX: 0x2d, KeyC: 0x2e,
    KeyV: 0x2f, KeyB: 0x30, KeyN: 0x31, KeyM: 0x32, Comma: 0x33, Period: 0x34, Slash: 0x35,
    NumpadDivide: 0x35, NumpadMultiply: 0x37, Space: 0x39, NumpadSubtract: 0x4a,
    NumpadAdd: 0x4e, Numpad7: 0x47, Numpad8: 0x48, Numpad9: 0x49, Numpad4: 0x4b, Numpad5: 0x4c,
    Numpad6: 0x4d, Numpad1: 0x4f, Numpad2: 0x50, Numpad3: 0x51, Numpad0: 0x52,
    NumpadDecimal: 0x53, IntlBackslash: 0x56,
};
// clang-format on

// Keys with no character: their scan code alone, and with Shift, Ctrl or Alt
// the BIOS's codes for those combinations where it has them.
const EXTENDED = {
    Home: 0x47,
    ArrowUp: 0x48,
    PageUp: 0x49,
    ArrowLeft: 0x4b,
    ArrowRight: 0x4d,
    End: 0x4f,
    ArrowDown: 0x50,
    PageDown: 0x51,
    Insert: 0x52,
    Delete: 0x53,
};
const CTRL_EXTENDED = {
    ArrowLeft: 0x73,
    ArrowRight: 0x74,
    End: 0x75,
    PageDown: 0x76,
    Home: 0x77,
    PageUp: 0x84,
};
// F1-F10: 3Bh on, 54h on with Shift, 5Eh with Ctrl, 68h with Alt.
const FUNCTION_KEY = /^F([1-9]|10)$/;

// Characters of keys whatever the layout gives them.
const CONTROL_CHARACTERS = {
    Enter: 0x0d,
    NumpadEnter: 0x0d,
    Escape: 0x1b,
    Backspace: 0x08,
    Tab: 0x09
};

// The browser's own shortcuts that a user relies on: reload, close, full
// screen, developer tools, and the Command key's on a Mac.
export function isBrowserShortcut(event) {
    if (event.metaKey || ['F5', 'F11', 'F12'].includes(event.code)) {
        return true;
    }
    return event.ctrlKey && (event.code === 'KeyR' || event.code === 'KeyW');
}

// On a touch screen, a tap on the screen is the Space bar's keystroke.
export const TAP_KEYSTROKE = {
    character: 0x20,
    scan: 0x39
};

// Whether the device is worked chiefly by a finger, with no key for
// Ctrl-Break at hand.
export function touchFirst() { return matchMedia('(pointer: coarse)').matches; }

// Ctrl-Break: Ctrl with Pause (Break) or with Scroll Lock.
export function isCtrlBreak(event) {
    return event.ctrlKey && (event.code === 'Pause' || event.code === 'ScrollLock');
}

// The BIOS keystroke of a key press, or null for a key that gives none
// (Shift, Ctrl or Alt alone, the lock keys, a character the PC has not).
export function keystrokeOf(event) {
    const functionKey = FUNCTION_KEY.exec(event.code);
    if (functionKey) {
        const number = Number(functionKey[1]) - 1;
        const base = event.altKey ? 0x68 : event.ctrlKey ? 0x5e : event.shiftKey ? 0x54 : 0x3b;
        return {character: 0, scan: base + number};
    }
    if (event.code in EXTENDED) {
        const scan = (event.ctrlKey && CTRL_EXTENDED[event.code]) || EXTENDED[event.code];
        return {character: 0, scan};
    }
    const scan = SCAN_CODES[event.code];
    if (scan === undefined) {
        return null;
    }
    if (event.altKey) {
        return {character: 0, scan};
    }
    if (event.code === 'Tab' && event.shiftKey) {
        return {character: 0, scan};
    }
    if (event.code in CONTROL_CHARACTERS) {
        const character = CONTROL_CHARACTERS[event.code];
        // Ctrl+Enter is line feed, Ctrl+Backspace delete.
        if (event.ctrlKey && character === 0x0d) {
            return {character: 0x0a, scan};
        }
        return {character: event.ctrlKey && character === 0x08 ? 0x7f : character, scan};
    }
    if (event.ctrlKey) {
        return controlKeystroke(event.code, scan);
    }
    if (event.key.length !== 1 || event.key.charCodeAt(0) > 0x7e) {
        return null;
    }
    return {character: event.key.charCodeAt(0), scan};
}

// Ctrl with a letter gives its control character (Ctrl+C is 03h), and Ctrl
// with a few punctuation keys theirs; the BIOS ignores the rest.
function controlKeystroke(code, scan) {
    const letter = /^Key([A-Z])$/.exec(code);
    if (letter) {
        return {character: letter[1].charCodeAt(0) - 0x40, scan};
    }
    const character = {
        BracketLeft: 0x1b,
        Backslash: 0x1c,
        BracketRight: 0x1d,
        Digit6: 0x1e,
        Minus: 0x1f,
        Digit2: 0x00,
        Space: 0x20
    }[code];
    return character === undefined ? null : {character, scan: character === 0 ? 0x03 : scan};
}
