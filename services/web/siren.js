// The page: the screen, the keyboard queue and the speaker under the
// program (siren.wasm), run after a click or a key press and again on Enter
// once it has ended.
//
// The program's imports that wait return a promise. Then the module, built
// with binaryen's asyncify, is unwound to here; once the promise settles it
// is rewound to the import, which returns the promise's value.
import {isBrowserShortcut, isCtrlBreak, keystrokeOf, TAP_KEYSTROKE, touchFirst} from './keyboard.js';
import {GREY_ON_BLACK, Screen} from './screen.js';
import {Speaker} from './speaker.js';

// The BIOS's keyboard queue: 16 words, of which one always stays free.
const KEY_QUEUE_SIZE = 15;
const PROMPT = touchFirst() ? 'Tap the screen to start' : 'Click or press a key to start';

const status = document.querySelector('#status');
const screen = new Screen(document.querySelector('#screen'));
const tapping = new URLSearchParams(location.search).has('tap');
const speaker = new Speaker(
    fetch('speaker.wasm').then((response) => {
        if (!response.ok) {
            throw new Error(`HTTP ${response.status}`);
        }
        return response.arrayBuffer();
    }),
    {tap: tapping});

// Raised by the exit import to unwind the program for good.
class Exit {
    constructor(code) { this.code = code; }
}

class Run {
    // program: the compiled module, small enough to instantiate at once.
    constructor(program) {
        this.keys = [];
        this.keyTyped = null;
        this.exports = new WebAssembly.Instance(program, {siren: this.#imports()}).exports;
    }

    // Runs the program to its first wait, its first sound handed to the
    // speaker, then lets the sound start, all within the user's gesture that
    // started the run, where the browser lets it sound: the worklet has the
    // first calls before the output asks it for its first block. Resolves to
    // the exit code.
    start() {
        speaker.begin();
        const ended = this.#run();
        speaker.wake();
        return ended;
    }

    #imports() {
        return {
            start: () => GREY_ON_BLACK,
            clear_screen: (attribute) => screen.clear(attribute),
            put_text: (text, attribute) => screen.putText(this.#string(text), attribute),
            new_line: (attribute) => screen.newLine(attribute),
            start_tone: (divisor) => speaker.startTone(divisor),
            retune_tone: (divisor) => speaker.retuneTone(divisor),
            stop_tone: () => speaker.stopTone(),
            pause: (milliseconds) => speaker.pause(milliseconds),
            key_queued: this.#waiting(() => speaker.heard().then(() => this.keys.length > 0)),
            read_key: this.#waiting(() => this.#nextKey()),
            empty_key_queue: () => this.keys.splice(0),
            exit: (code) => {
                throw new Exit(code);
            },
        };
    }

    // A key press for the program; whether it was one.
    type(event) {
        if (isCtrlBreak(event)) {
            this.ctrlBreak();
            return true;
        }
        const keystroke = keystrokeOf(event);
        if (keystroke) {
            this.press(keystroke);
        }
        return keystroke !== null;
    }

    // Ctrl-Break sets the break flag and, as on the PC, queues a keystroke of
    // two zeros.
    ctrlBreak() {
        this.exports.ctrl_break();
        this.press({character: 0, scan: 0});
    }

    press(keystroke) {
        if (this.keys.length < KEY_QUEUE_SIZE) {
            this.keys.push(keystroke);
        }
        this.keyTyped?.();
    }

    keysLeft() { return this.keys.length; }

    async #nextKey() {
        while (this.keys.length === 0) {
            await new Promise((resolve) => (this.keyTyped = resolve));
            this.keyTyped = null;
        }
        const {character, scan} = this.keys.shift();
        return character | (scan << 8);
    }

    #string(address) {
        const bytes = new Uint8Array(this.exports.memory.buffer, address);
        return String.fromCharCode(...bytes.subarray(0, bytes.indexOf(0)));
    }

    // An import that may wait: started as a call, it unwinds the program and
    // keeps the promise; rewound, it gives the promise's value.
    #waiting(wait) {
        return () => {
            if (this.rewinding) {
                this.exports.asyncify_stop_rewind();
                this.rewinding = false;
                return this.value;
            }
            const stack = this.exports.suspended_stack();
            // Asyncify saves the frames at the address in the area's first
            // word: the room after the area's two words of header (page.cpp).
            const view = new Uint32Array(this.exports.memory.buffer, stack, 2);
            view[0] = stack + 8;
            this.exports.asyncify_start_unwind(stack);
            this.pending = wait();
            return 0;
        };
    }

    // Runs the program until it ends; returns its exit code.
    async #run() {
        for (;;) {
            try {
                this.exports.__main_void();
            } catch (error) {
                if (error instanceof Exit) {
                    await speaker.end();
                    return error.code;
                }
                throw error;
            }
            this.exports.asyncify_stop_unwind();
            speaker.flush();
            this.value = Number(await this.pending);
            this.exports.asyncify_start_rewind(this.exports.suspended_stack());
            this.rewinding = true;
        }
    }
}

let program = null;
let run = null;
// 'loading' until the program is compiled, then 'idle', 'running',
// 'ended'; 'broken' when the program cannot be loaded.
let state = 'loading';
// The key that started the run, whose repeats while it is held are not the
// program's.
let startingKey = null;

// The screen's 720 by 400 dots shown at the 4:3 of a PC monitor, as large as
// the window allows. Where it allows one, the scale is a whole number of
// device pixels to the font's dot across, so the glyphs stay crisp; below
// one CSS pixel a dot (a phone), the screen fills the window instead.
const SCREEN_WIDTH = 720;
const SCREEN_HEIGHT = 400;

function fitScreen() {
    const element = document.querySelector('#screen');
    const frame = document.querySelector('#frame').getBoundingClientRect();
    const pixel = devicePixelRatio;
    const fit = Math.min(frame.width, (frame.height * 4) / 3) / SCREEN_WIDTH;
    const whole = Math.floor(fit * pixel) / pixel;
    const scale = whole >= 1 ? whole : fit;
    const width = SCREEN_WIDTH * scale;
    const height = (width * 3) / 4;
    const onPixel = (length) => Math.floor(length * pixel) / pixel;
    const left = onPixel((frame.width - width) / 2);
    const top = onPixel((frame.height - height) / 2);
    element.style.transform =
        `translate(${left}px, ${top}px) scale(${scale}, ${height / SCREEN_HEIGHT})`;
}

// The line under the screen: a message, "Run again" once the program has
// ended and, on a touch screen, a Ctrl-Break while it runs.
function showStatus(text) {
    status.querySelector('.message').textContent = text;
    status.querySelector('.again').hidden = state !== 'ended';
    status.querySelector('.break').hidden = state !== 'running' || !touchFirst();
}

// The line under the status that says why there is no sound, while there is
// none, and offers to bring it back where the output will not come back by
// itself: a tap there is a gesture, and not a key.
function showSilence() {
    const line = status.querySelector('.sound');
    const why = speaker.silence() ?? '';
    line.querySelector('.why').textContent = why;
    line.querySelector('.bring-back').hidden = !speaker.offersBringBack();
    line.hidden = why === '';
}

// The screen kept on while the siren runs: a phone that locks its screen
// may silence the page. The lock is asked for as the run starts and again
// whenever the page is shown (the browser lets it go when the page is
// hidden), and let go when the run ends; where the browser has none, or
// refuses it, the run goes on without.
const screenLock = {
    held: null,
    async take() {
        if (!navigator.wakeLock || (this.held && !this.held.released)) {
            return;
        }
        let lock;
        try {
            lock = await navigator.wakeLock.request('screen');
        } catch {
            return;
        }
        if (state === 'running' && !(this.held && !this.held.released)) {
            this.held = lock;
        } else {
            lock.release().catch(() => {});
        }
    },
    release() {
        this.held?.release().catch(() => {});
        this.held = null;
    },
};

function isEnter(event) { return event.code === 'Enter' || event.code === 'NumpadEnter'; }

async function start() {
    state = 'running';
    showStatus('');
    run = new Run(program);
    const ended = run.start();
    screenLock.take();
    const code = await ended;
    screenLock.release();
    status.dataset.keysLeft = run.keysLeft();
    window.sirenTap = speaker.lastTap;
    state = 'ended';
    showStatus(`Program ended with exit code ${code}`);
}

// Opened from the disk, the page says what to run instead (index.html).
function cannotRun(error) {
    state = 'broken';
    showStatus(
        status.dataset.fromDisk ?? `The program (siren.wasm) did not load: ${error.message}`);
}

document.addEventListener('keydown', (event) => {
    if (isBrowserShortcut(event) || state === 'loading' || state === 'broken') {
        return;
    }
    if (event.repeat && event.code === startingKey) {
        event.preventDefault();
        return;
    }
    startingKey = null;
    if (state === 'running') {
        // A user's gesture: it brings back a sound that has stopped.
        speaker.wake();
        if (run?.type(event)) {
            event.preventDefault();
        }
    } else if (state === 'idle' || (state === 'ended' && isEnter(event))) {
        event.preventDefault();
        startingKey = event.code;
        start();
    }
});

// The control each gesture began and ended on (pointerdown and pointerup),
// or null: a control takes a click only from a gesture made on it, so that a
// control that appears under a finger because of its tap (Ctrl-Break, where
// the prompt was) does not take the click the browser makes of that tap.
const gesture = {
    pressed: null,
    released: null
};
const controlOf = (event) => event.target.closest?.('#status button') ?? null;
document.addEventListener('pointerdown', (event) => {
    gesture.pressed = controlOf(event);
    gesture.released = null;
}, true);
document.addEventListener('pointerup', (event) => (gesture.released = controlOf(event)), true);

// The control the click is for: the one its gesture was made on, or the
// one a key worked (a click of no pointer's, detail 0).
function clickedControl(event) {
    const control = controlOf(event);
    const made =
        event.detail === 0 || (control === gesture.pressed && control === gesture.released);
    return made ? control : null;
}

document.addEventListener('click', (event) => {
    const control = clickedControl(event);
    if (state === 'running') {
        speaker.wake();
        if (control?.classList.contains('break')) {
            run?.ctrlBreak();
        }
    } else if (state === 'idle' || (state === 'ended' && control?.classList.contains('again'))) {
        start();
    }
});

// A finger's tap starts a run as a click does (a browser need not make a
// click of it; the end of a touch is what every engine counts as the user's
// gesture that lets a page sound), and on the screen during a run it is a
// key.
document.addEventListener('touchend', (event) => {
    if (state === 'idle') {
        start();
    } else if (state === 'running') {
        speaker.wake();
        if (event.target.closest('#frame')) {
            run?.press(TAP_KEYSTROKE);
        }
    }
});

// Nothing sounds on once the page is left. Restored from the back/forward
// cache, it is as when first loaded, a run it had left dropped.
addEventListener('pagehide', () => {
    speaker.close();
    screenLock.release();
});
addEventListener('pageshow', (event) => {
    if (event.persisted) {
        speaker.reopen();
        run = null;
        state = 'idle';
        startingKey = null;
        screen.clear(GREY_ON_BLACK);
        showStatus(PROMPT);
    }
});

document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible' && state === 'running') {
        screenLock.take();
    }
});

speaker.onchange = showSilence;
new ResizeObserver(fitScreen).observe(document.querySelector('#frame'));
showSilence();
// Ready once the program is compiled and the sound prepared.
Promise.all([WebAssembly.compileStreaming(fetch('siren.wasm')), speaker.settled])
    .then(([module]) => {
        program = module;
        state = 'idle';
        showStatus(PROMPT);
    }, cannotRun);
