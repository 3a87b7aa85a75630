// The page's key presses as BIOS keystrokes, without a browser: each case a
// keydown event as browsers send it and the character and scan code the
// PC's BIOS gives for that key.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {isBrowserShortcut, isCtrlBreak, keystrokeOf} from '../../services/web/keyboard.js';

const key = (code, key, modifiers = {}) => ({
    code,
    key,
    ctrlKey: false,
    shiftKey: false,
    altKey: false,
    metaKey: false,
    ...modifiers,
});
const ctrl = {
    ctrlKey: true
};

test('keys give the BIOS character and scan code', () => {
    const cases = [
        [key('KeyA', 'a'), 0x61, 0x1e],
        [key('KeyA', 'A', {shiftKey: true}), 0x41, 0x1e],
        [key('Digit1', '!', {shiftKey: true}), 0x21, 0x02],
        [key('Space', ' '), 0x20, 0x39],
        [key('Slash', '/'), 0x2f, 0x35],
        [key('Enter', 'Enter'), 0x0d, 0x1c],
        [key('NumpadEnter', 'Enter'), 0x0d, 0x1c],
        [key('Escape', 'Escape'), 0x1b, 0x01],
        [key('Backspace', 'Backspace'), 0x08, 0x0e],
        [key('Tab', 'Tab'), 0x09, 0x0f],
        // Ctrl+C is a key like any other: 03h, not Ctrl-Break.
        [key('KeyC', 'c', ctrl), 0x03, 0x2e],
        [key('KeyZ', 'z', ctrl), 0x1a, 0x2c],
        [key('BracketLeft', '[', ctrl), 0x1b, 0x1a],
        [key('Enter', 'Enter', ctrl), 0x0a, 0x1c],
        [key('Backspace', 'Backspace', ctrl), 0x7f, 0x0e],
        // Extended keys: character 0 and the scan code owed to the next read.
        [key('F1', 'F1'), 0x00, 0x3b],
        [key('F10', 'F10'), 0x00, 0x44],
        [key('F1', 'F1', {shiftKey: true}), 0x00, 0x54],
        [key('F2', 'F2', ctrl), 0x00, 0x5f],
        [key('F3', 'F3', {altKey: true}), 0x00, 0x6a],
        [key('ArrowUp', 'ArrowUp'), 0x00, 0x48],
        [key('ArrowLeft', 'ArrowLeft', ctrl), 0x00, 0x73],
        [key('Delete', 'Delete'), 0x00, 0x53],
        [key('PageDown', 'PageDown'), 0x00, 0x51],
        [key('KeyX', 'x', {altKey: true}), 0x00, 0x2d],
        [key('Tab', 'Tab', {shiftKey: true}), 0x00, 0x0f],
    ];
    for (const [event, character, scan] of cases) {
        assert.deepEqual(keystrokeOf(event), {character, scan}, `${event.code} ${event.key}`);
    }
});

test('modifiers, lock keys and characters the PC has not give no keystroke', () => {
    const cases = [
        key('ShiftLeft', 'Shift', {shiftKey: true}),
        key('ControlLeft', 'Control', ctrl),
        key('AltLeft', 'Alt', {altKey: true}),
        key('CapsLock', 'CapsLock'),
        key('Digit1', '1', ctrl),
        key('KeyE', 'é'),
        key('Pause', 'Pause'),
    ];
    for (const event of cases) {
        assert.equal(keystrokeOf(event), null, `${event.code} ${event.key}`);
    }
});

test('Ctrl with Pause or Scroll Lock is Ctrl-Break; either alone, or Ctrl+C, is not', () => {
    assert.ok(isCtrlBreak(key('Pause', 'Cancel', ctrl)));
    assert.ok(isCtrlBreak(key('ScrollLock', 'ScrollLock', ctrl)));
    assert.ok(!isCtrlBreak(key('Pause', 'Pause')));
    assert.ok(!isCtrlBreak(key('ScrollLock', 'ScrollLock')));
    assert.ok(!isCtrlBreak(key('KeyC', 'c', ctrl)));
});

test('the browser keeps its reload, close, full screen and developer keys', () => {
    const theBrowsers = [
        key('F5', 'F5'), key('F11', 'F11'), key('F12', 'F12'), key('KeyR', 'r', ctrl),
        key('KeyW', 'w', ctrl), key('KeyR', 'R', {ctrlKey: true, shiftKey: true}),
        key('KeyQ', 'q', {metaKey: true})
    ];
    for (const event of theBrowsers) {
        assert.ok(isBrowserShortcut(event), `${event.code} with modifiers`);
    }
    for (const event of [key('KeyR', 'r'), key('F1', 'F1'), key('KeyC', 'c', ctrl)]) {
        assert.ok(!isBrowserShortcut(event), event.code);
    }
});
