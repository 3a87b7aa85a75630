// What a browser test does with the siren's page: open it, read its screen
// as the user sees it (text, each cell's colours from the PC palette, the
// cursor), press keys, wait for the end, and take the sound the worklet
// played.
import {readFileSync} from 'node:fs';
import {KnownDevices} from 'puppeteer-core';

export const PALETTE = [
    '#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500', '#aaaaaa',
    '#555555', '#5555ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff', '#ffff55', '#ffffff'
];

// The message as every form of the program shows it, from the tests' one copy.
export const [EXCLAMATION, COMPLAINT] =
    [...readFileSync(new URL('../message.h', import.meta.url), 'utf8').matchAll(/= "(.*)";/g)].map(
        (match) => match[1]);

export const FIRST_KEY_CHECK_S = 15.629;
export const CYCLE_S = 7.869;

// url: the page's address, the test's own server's unless given; setUp(page)
// is run before the page is loaded; device: one of puppeteer's KnownDevices
// to emulate (a phone's screen, touch and user agent), else a desktop's
// window.
export async function openPage(world, {tap = true, url = world.url, setUp, device = null} = {}) {
    const page = await world.browser.newPage();
    page.errors = [];
    page.on('pageerror', (error) => page.errors.push(error.message));
    if (device) {
        await page.emulate(KnownDevices[device]);
    } else {
        await page.setViewport({width: 1280, height: 800});
    }
    await setUp?.(page);
    await page.goto(url + (tap ? '?tap' : ''));
    await page.waitForFunction(() => document.querySelector('#status .message').textContent !== '');
    return page;
}

export function statusText(page) {
    return page.$eval('#status', (status) => status.innerText.trim());
}

// Resolves once the status says the program has ended, with the seconds
// waited.
export async function waitForEnd(page, timeoutS = 40) {
    const since = Date.now();
    await page.waitForFunction(
        () => document.querySelector('#status .message').textContent.startsWith('Program ended'),
        {timeout: timeoutS * 1000, polling: 50});
    return (Date.now() - since) / 1000;
}

export function sleep(seconds) {
    return new Promise((resolve) => setTimeout(resolve, seconds * 1000));
}

export async function pressWith(page, modifier, key) {
    await page.keyboard.down(modifier);
    await page.keyboard.press(key);
    await page.keyboard.up(modifier);
}

// The screen as shown: its rows of text, each cell's attribute recovered
// from the colours it is drawn in (and its blink class), two hex digits a
// cell ('??' for a colour not in the palette), and the cursor's cell and
// shape.
export async function readScreen(page) {
    return page.evaluate((palette) => {
        const hex = (colour) => {
            const [r, g, b] = colour.match(/\d+/g).map(Number);
            return '#' + [r, g, b].map((value) => value.toString(16).padStart(2, '0')).join('');
        };
        const screen = document.querySelector('#screen');
        // Read in the blink's visible phase, when every cell shows its colour.
        const hidden = screen.classList.contains('blink-off');
        screen.classList.remove('blink-off');
        const rows = [...screen.children].filter((child) => child.id !== 'cursor');
        const result = {
            text: rows.map((row) => row.textContent),
            attributes: rows.map(
                (row) => [...row.children]
                             .map((cell) => {
                                 const style = getComputedStyle(cell);
                                 const foreground = palette.indexOf(hex(style.color));
                                 const background = palette.indexOf(hex(style.backgroundColor));
                                 if (foreground < 0 || background < 0) {
                                     return '??';
                                 }
                                 const blink = cell.classList.contains('k') ? 0x80 : 0;
                                 return (foreground | (background << 4) | blink)
                                     .toString(16)
                                     .padStart(2, '0');
                             })
                             .join(' ')),
        };
        const cursor = screen.querySelector('#cursor').getBoundingClientRect();
        rows.forEach((row, r) => [...row.children].forEach((cell, c) => {
            const box = cell.getBoundingClientRect();
            const middle = cursor.left + cursor.width / 2;
            if (middle > box.left && middle < box.right && cursor.bottom > box.top &&
                cursor.bottom <= box.bottom + 0.5) {
                result.cursor = {
                    row: r + 1,
                    column: c + 1,
                    // An underline: as wide as the cell, a few lines at its foot.
                    underline: Math.abs(cursor.width - box.width) < 0.5 &&
                        cursor.height < box.height / 4 &&
                        box.bottom - cursor.bottom < box.height / 8,
                    colour: palette.indexOf(
                        hex(getComputedStyle(screen.querySelector('#cursor')).backgroundColor)),
                };
            }
        }));
        screen.classList.toggle('blink-off', hidden);
        return result;
    }, PALETTE);
}

// The screen the program leaves after its message: rows 1-2 blank, the
// message on row 3 (blinking light red, then light red), the rest blank in
// light grey; then the lines given, in light red from row 4.
export function messageScreen(laterLines = []) {
    const blankRow = () => ({text: ' '.repeat(80), attributes: Array(80).fill(0x07)});
    const rows = Array.from({length: 25}, blankRow);
    rows[2].text = (EXCLAMATION + COMPLAINT).padEnd(80);
    rows[2].attributes = [
        ...Array(EXCLAMATION.length).fill(0x8c), ...Array(COMPLAINT.length).fill(0x0c),
        ...Array(80 - EXCLAMATION.length - COMPLAINT.length).fill(0x07)
    ];
    laterLines.forEach((line, i) => {
        rows[3 + i].text = line.padEnd(80);
        rows[3 + i].attributes.fill(0x0c, 0, line.length);
    });
    const hex = (attribute) => attribute.toString(16).padStart(2, '0');
    return {
        text: rows.map((row) => row.text),
        attributes: rows.map((row) => row.attributes.map(hex).join(' ')),
    };
}

// What the worklet played in the last run, sample for sample, as raw
// signed 16-bit little-endian bytes.
export async function tappedSound(page) {
    await page.waitForFunction(() => window.sirenTap instanceof Int16Array);
    const base64 = await page.evaluate(() => {
        const bytes = new Uint8Array(window.sirenTap.buffer);
        let text = '';
        for (let i = 0; i < bytes.length; i += 8192) {
            text += String.fromCharCode(...bytes.subarray(i, i + 8192));
        }
        return btoa(text);
    });
    return Buffer.from(base64, 'base64');
}

export function keysLeft(page) {
    return page.$eval('#status', (status) => Number(status.dataset.keysLeft));
}
