// One whole run of the siren's page in a browser of one engine, with its own
// sound server, static server and browser (tests/web/browser.mjs), checked as
// a user sees and hears it. Each case is its own process, so ctest runs them
// side by side.
// Usage: node run-case.mjs BUILD_DIR ENGINE CASE
import assert from 'node:assert/strict';
import {execFile} from 'node:child_process';
import {createHash} from 'node:crypto';
import {cpSync, readdirSync, readFileSync, statSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';
import {pathToFileURL} from 'node:url';
import {promisify} from 'node:util';

import {CP437} from '../../services/web/cp437.js';

import {ENGINES, Missing, World} from './browser.mjs';
import {CYCLE_S, FIRST_KEY_CHECK_S, keysLeft, messageScreen, openPage, pressWith, readScreen, sleep, statusText, tappedSound, waitForEnd,} from './page.mjs';

const runCommand = promisify(execFile);

// Every step within one sample (1/48 ms) of its time and 0.25 Hz of its
// pitch: the tap is what the worklet rendered, and the sound server's
// recording, at 48000 Hz from end to end, has measured the same.
const EXACT = {
    stepToleranceMs: 0.0209,
    pitchToleranceHz: 0.25
};

async function checkSound(world, name, samples, cycles) {
    const path = typeof samples === 'string' ? samples : await world.writeFile(name, samples);
    const {code, figures, failures} = await world.analyse(path, EXACT);
    assert.equal(failures, '', `${name}: siren-analyse found faults`);
    assert.equal(code, 0);
    assert.equal(figures.cycles, cycles, `${name}: cycles heard`);
}

// Resolves once the program's message is on the screen.
function messageShown(page) {
    return page.waitForFunction(
        () => document.querySelector('#screen').innerText.includes('Oh, God'));
}

// Starts the program by a click, or by a key that the program must not get.
async function start(page, by = 'click') {
    if (by === 'click') {
        await page.click('#screen');
    } else {
        await page.keyboard.press(by);
    }
    await messageShown(page);
}

// The screen as the program leaves it after its message, with the lines
// given below it; returns what was read, for its cursor.
async function checkMessageScreen(page, lines = []) {
    const screen = await readScreen(page);
    const expected = messageScreen(lines);
    assert.deepEqual(screen.text, expected.text);
    assert.deepEqual(screen.attributes, expected.attributes);
    return screen;
}

// The blink as shown: the blinking cells' characters go and come back about
// every 0.27 s, the steady ones stay, and the cursor blinks twice as fast.
async function checkBlink(page) {
    const changes = await page.evaluate(async () => {
        const [row] = [...document.querySelectorAll('#screen > div')].slice(2, 3);
        const blinking = row.children[3];
        const steady = row.children[30];
        const cursor = document.querySelector('#cursor');
        const seen = {blinking: [], steady: [], cursor: []};
        const note = (list, value) => {
            if (list.length === 0 || list[list.length - 1].value !== value) {
                list.push({value, at: performance.now()});
            }
        };
        const until = performance.now() + 1800;
        while (performance.now() < until) {
            note(seen.blinking, getComputedStyle(blinking).color);
            note(seen.steady, getComputedStyle(steady).color);
            note(seen.cursor, getComputedStyle(cursor).opacity);
            await new Promise(requestAnimationFrame);
        }
        return seen;
    });
    const intervals = (list) => list.slice(2).map((change, i) => change.at - list[i + 1].at);
    assert.deepEqual(
        new Set(changes.blinking.map((change) => change.value)),
        new Set(['rgb(255, 85, 85)', 'rgba(0, 0, 0, 0)']), 'the blinking cell');
    assert.equal(changes.steady.length, 1, 'the steady cell never changes');
    for (const interval of intervals(changes.blinking)) {
        assert.ok(interval > 200 && interval < 340, `blink phase ${interval} ms, 267 ms expected`);
    }
    for (const interval of intervals(changes.cursor)) {
        assert.ok(interval > 90 && interval < 180, `cursor phase ${interval} ms, 133 ms expected`);
    }
    assert.ok(changes.blinking.length >= 5 && changes.cursor.length >= 10, 'blinks seen');
}

// The screen is drawn in the VGA's font and in nothing else: the face is
// loaded, each cell is its advance wide (900 of 1600 units at 16 px: 9 px,
// where a fallback monospace font is wider), every glyph of every row and of
// all code page 437 comes from it (as Chromium reports the fonts it drew
// them with), and the 720 by 400 dots are shown at 4:3, at a whole scale
// across in a window that allows one.
async function checkFont(page, {platformFonts}) {
    const shown = await page.evaluate(async (cp437) => {
        await document.fonts.ready;
        const screen = document.querySelector('#screen');
        const probe = document.createElement('div');
        probe.id = 'probe';
        probe.textContent = cp437;
        screen.append(probe);
        const box = screen.getBoundingClientRect();
        return {
            loaded: document.fonts.check('16px "Px IBM VGA9"', cp437) &&
                [...document.fonts].some(
                    (face) => face.family.replaceAll('"', '') === 'Px IBM VGA9' &&
                        face.status === 'loaded'),
            cellWidths: [...new Set([...screen.querySelectorAll('span')].map(
                (cell) =>
                    Math.round(1000 * cell.getBoundingClientRect().width / (box.width / 720)) /
                    1000))],
            width: box.width * devicePixelRatio,
            ratio: box.width / box.height,
        };
    }, CP437);
    assert.ok(shown.loaded, 'the VGA font is loaded');
    assert.deepEqual(shown.cellWidths, [9], 'cells as wide as the font\'s advance');
    assert.equal(shown.width % 720, 0, 'a whole scale across');
    assert.ok(Math.abs(shown.ratio - 4 / 3) < 0.001, `4:3, not ${shown.ratio}`);
    // The fonts each row was drawn in: told only by Chromium's CDP.
    if (!platformFonts) {
        await page.$eval('#probe', (probe) => probe.remove());
        return;
    }
    const session = await page.createCDPSession();
    await session.send('DOM.enable');
    await session.send('CSS.enable');
    const {root} = await session.send('DOM.getDocument');
    const {nodeIds} = await session.send(
        'DOM.querySelectorAll', {nodeId: root.nodeId, selector: '#screen > div:not(#cursor)'});
    assert.equal(nodeIds.length, 26, 'the rows and the probe');
    for (const nodeId of nodeIds) {
        const {fonts} = await session.send('CSS.getPlatformFontsForNode', {nodeId});
        assert.deepEqual(fonts.map((font) => font.familyName), ['Px IBM VGA9']);
    }
    await session.detach();
    await page.$eval('#probe', (probe) => probe.remove());
}

async function checkEnd(page, code, lines) {
    assert.equal(
        await page.$eval('#status .message', (message) => message.textContent),
        `Program ended with exit code ${code}`);
    assert.match(await statusText(page), /Run again/);
    const screen = await checkMessageScreen(page, lines);
    assert.deepEqual(screen.cursor?.row, 4 + lines.length, 'the cursor row');
}

const SAMPLE_RATE = 48000;

function recordedLength(path) { return statSync(path).size / 2; }

// The recording so far, which must hold at least the given samples: its
// length in samples, and the loudest sample between two of them, which it
// must hold.
function recorded(path, holds = 0) {
    const samples = new Int16Array(readFileSync(path).buffer.slice(0));
    assert.ok(
        samples.length >= holds,
        `the recording holds ${seconds(samples.length)}, not ${seconds(holds)}`);
    return {
        length: samples.length,
        loudest: (from, to = samples.length) => {
            assert.ok(
                from <= to && to <= samples.length,
                `the recording holds ${seconds(samples.length)}, judged from ${seconds(from)} to ${
                    seconds(to)}`);
            return samples.subarray(from, to).reduce((m, x) => Math.max(m, Math.abs(x)), 0);
        },
        samples,
    };
}

function seconds(frames) { return `${(frames / SAMPLE_RATE).toFixed(3)} s`; }

// The sound server hands on what was played some time after it was played,
// by a lag a test cannot assume (PipeWire reports none for a monitor's
// recording): before the recording is judged up to a frame, it is waited
// for, this long at most.
const RECORDING_DEADLINE_S = 10;

// The recording once it holds frames samples; what: what is awaited there,
// for the failure.
async function recordedUpTo(path, frames, what) {
    const deadline = Date.now() + RECORDING_DEADLINE_S * 1000;
    while (recordedLength(path) < frames) {
        if (Date.now() > deadline) {
            assert.fail(
                `the recording holds ${seconds(recordedLength(path))} after ` +
                `${RECORDING_DEADLINE_S} s more, not ${what} at ${seconds(frames)}`);
        }
        await sleep(0.05);
    }
    return recorded(path, frames);
}

// Heard past the end: the fade and the output's own latency, with room.
const END_MARGIN_S = 0.3;

// The recording once it holds the program's end, and the margin after it:
// the run ends at the key check after checks cycles of the program's clock,
// counted from the first tone, and the recording keeps that clock whatever
// the sound met on the way (a sound held rejoins where the clock stands).
// A silent run is counted from startedAt, the recording's length as it
// began.
async function recordedToTheEnd(path, checks, startedAt = null) {
    const start = startedAt ?? recorded(path).samples.findIndex((sample) => sample !== 0);
    assert.ok(start >= 0, 'a tone heard');
    const end = start + (FIRST_KEY_CHECK_S + (checks - 1) * CYCLE_S + END_MARGIN_S) * SAMPLE_RATE;
    return recordedUpTo(path, Math.ceil(end), 'the program\'s end');
}

// The sound server heard what the worklet played, sample for sample, from
// the first tone to the end of what it played (its tap, which runs on past
// the program's end by the output's latency): nothing lost, added or cut on
// the way (every engine hands on the worklet's 16-bit samples unchanged at
// 48000 Hz). The tap and the recording are raw 16-bit samples.
async function checkHeardAsPlayed(tapBytes, recordingPath) {
    const tap = new Int16Array(tapBytes.buffer, tapBytes.byteOffset, tapBytes.length / 2);
    const firstTone = (sound) => sound.findIndex((sample) => sample !== 0);
    const start = firstTone(tap);
    const offset = firstTone(recorded(recordingPath).samples) - start;
    assert.ok(start >= 0 && offset >= 0, 'a tone played and heard');
    const {samples: recording} =
        await recordedUpTo(recordingPath, offset + tap.length, 'the end of what was played');
    const departs = tap.findIndex((sample, i) => i >= start && recording[offset + i] !== sample);
    assert.equal(
        departs, -1,
        `the recording departs from what was played ${((departs - start) / 48000).toFixed(4)} s ` +
            'after the first tone');
}

// The line under the screen that says why there is no sound ('' when none).
function soundLine(page) {
    return page.$eval('#status .sound', (line) => (line.hidden ? '' : line.innerText));
}

// Each AudioContext the page makes, kept where the test can reach it, as
// window.testContexts. With refuse, a context resumes only within the
// handler of a user's gesture, as where the browser or the system refuses a
// page without one (resume() then never settles), until the test sets
// window.testRefusing false.
function keepContexts({refuse = false} = {}) {
    return (page) => page.evaluateOnNewDocument((refuse) => {
        window.testRefusing = refuse;
        const GESTURES = ['keydown', 'click', 'touchend', 'pointerup', 'mousedown'];
        const Made = AudioContext;
        window.AudioContext = class extends Made {
            constructor(...options) {
                super(...options);
                (window.testContexts ??= []).push(this);
            }

            resume() {
                const gesture = window.event?.isTrusted && GESTURES.includes(window.event.type);
                return window.testRefusing && !gesture ? new Promise(() => {}) : super.resume();
            }
        };
    }, refuse);
}

// Sleeps until the given seconds after started (Date.now()).
function sleepUntil(started, seconds) { return sleep(seconds - (Date.now() - started) / 1000); }

// A key ends the run at the key check after it: the first comes 15.63 s into
// the siren, each later one 7.87 s after the one before.
function assertEndedAfterChecks(seconds, checks) {
    const expected = FIRST_KEY_CHECK_S + (checks - 1) * CYCLE_S;
    assert.ok(
        seconds > expected - 0.3 && seconds < expected + 1.5,
        `ended ${seconds.toFixed(2)} s after the start, ${expected.toFixed(2)} s expected`);
}

// Why an engine's driver cannot play a case, by engine: the case is listed,
// and not run, with the reason.
const NO_SCRIPT_BEFORE_PAGE = {
    webkit: 'WebKit\'s driver cannot run a script before the page\'s own, to reach its audio output or its wake lock'
};
const PHONE_IS_CHROMIUM = {
    firefox: 'the phone\'s emulation (touch, its screen) is Chromium\'s',
    webkit: 'the phone\'s emulation (touch, its screen) is Chromium\'s',
};

// The page as a user meets it, the screen and its blink, a key after 2 s,
// and the sound, tapped in the page and recorded through the server.
async function playWholeRun(world, page, recording) {
    assert.equal(await statusText(page), 'Click or press a key to start');
    const before = await readScreen(page);
    assert.deepEqual(before.text, Array(25).fill(' '.repeat(80)));
    const started = Date.now();
    await start(page);
    const screen = await checkMessageScreen(page);
    assert.deepEqual(screen.cursor, {row: 4, column: 1, underline: true, colour: 7});
    await checkFont(page, {platformFonts: world.engine === 'chromium'});
    await checkBlink(page);
    assert.equal(
        await page.$eval('#status .break', (control) => control.hidden), true,
        'no Ctrl-Break control where there are keys');
    assert.doesNotMatch(await statusText(page), /ended/);
    await sleepUntil(started, 2);
    await page.keyboard.press('Space');
    await waitForEnd(page);
    assertEndedAfterChecks((Date.now() - started) / 1000, 1);
    await checkEnd(page, 0, []);
    assert.equal(await keysLeft(page), 0);
    const tap = await tappedSound(page);
    await checkSound(world, 'tap.raw', tap, 1);
    await recordedToTheEnd(recording, 1);
    await checkSound(world, 'recording.raw', recording, 1);
    await checkHeardAsPlayed(tap, recording);
    assert.deepEqual(await page.errors(), []);
}

// The cases, by name: run(world) plays one, cannot[engine] says why an
// engine cannot.
const CASES = {
    // The page as a user meets it.
    whole_run: {
        async run(world) {
            const recording = await world.record();
            const page = await openPage(world);
            await playWholeRun(world, page, recording);
        },
    },

    // Enter after the end runs the program again from a cleared screen and is
    // not a key for it, nor are Shift, Ctrl or Alt alone; the second run
    // sounds as the first, and Ctrl-Break in a later cycle ends it with ^C.
    // Then the button runs it a third time.
    run_again: {
        async run(world) {
            const page = await openPage(world);
            await start(page);
            await page.keyboard.press('KeyQ');
            await waitForEnd(page);
            await checkSound(world, 'first.raw', await tappedSound(page), 1);
            // A mark on the screen that only a clear takes away.
            await page.$eval(
                '#screen', (screen) => (screen.children[10].children[0].textContent = '#'));
            const started = Date.now();
            await page.keyboard.press('Enter');
            await page.waitForFunction(
                () => !document.querySelector('#status').innerText.includes('ended'));
            await checkMessageScreen(page);
            for (const key of ['Shift', 'Control', 'Alt']) {
                await page.keyboard.press(key);
            }
            await sleepUntil(started, FIRST_KEY_CHECK_S + 1);
            assert.doesNotMatch(
                await statusText(page), /ended/, 'the second run goes on past its first key check');
            await pressWith(page, 'Control', 'Pause');
            await waitForEnd(page);
            assertEndedAfterChecks((Date.now() - started) / 1000, 2);
            await checkEnd(page, 255, ['^C']);
            await checkSound(world, 'second.raw', await tappedSound(page), 2);
            // The button runs it again too.
            await page.click('#status button');
            await page.waitForFunction(
                () => document.querySelector('#screen').innerText.split('\n')[3].trim() === '');
            await messageShown(page);
            assert.doesNotMatch(await statusText(page), /ended/);
        },
    },

    // Opened from the disk, the page says in its line what to run instead.
    file_page: {
        cannot: {
            firefox:
                'Firefox loads the page\'s files from the disk, so the page opened as a file does not fail',
        },
        async run(world) {
            const index = pathToFileURL(join(world.build, 'web', 'index.html')).href;
            const page = await openPage(world, {url: index, tap: false});
            assert.match(await statusText(page), /tools\/web, or any static file server/);
            await page.mouse.click(400, 300);
            assert.match(await statusText(page), /tools\/web/);
        },
    },

    // Chromium finds the page installable, from a manifest as written: a
    // standalone app named siren that starts at the page, in the screen's
    // colours, with icons of 192 and 512 pixels that are the size they say.
    installable: {
        cannot: {
            firefox: 'only Chromium says whether a page can be installed (CDP)',
            webkit: 'only Chromium says whether a page can be installed (CDP)',
        },
        run: checkInstallable,
    },
};

// Each row of a table of cases made a case by the function that plays it.
function addCases(table, play) {
    for (const [name, row] of Object.entries(table)) {
        assert.ok(!CASES[name], `one case named ${name}`);
        CASES[name] = {cannot: row.cannot, run: (world) => play(world, row)};
    }
}

// Faults a run meets: each row starts a run with the sound recorded, takes
// its steps at their seconds into the run, each step given the run ({page,
// world, recording, marks}, where a step notes the recording's length when
// it matters), and with checks, sees the run end at the key check after that
// many cycles with exit 0. Then judge(run) judges what followed.
const FAULTS = {
    // Reloading starts over, and the siren stops at once: the recording is
    // silent from a moment after the reload (what the output still had
    // buffered) on.
    reload: {steps: [[2, leave(reloadPage)]], judge: startedOver},

    // Left for another page and back: restored from the back/forward cache,
    // the page is as when first loaded, silent since it was left, and Enter
    // runs the program again with sound, exact.
    back_forward_cache: {
        cannot: {
            firefox: 'puppeteer\'s goBack over BiDi does not return when Firefox restores the ' +
                'page from its cache',
        },
        steps: [[2, leave(visitElsewhere)]],
        judge: async (run) => {
            await startedOver(run);
            await runsAgainWithSound(run, 'Enter');
        },
    },

    // In a background tab, where timers are slowed, the siren keeps to its
    // schedule: the audio output is its clock.
    background_tab: {
        steps: [[0, toBackground], [FIRST_KEY_CHECK_S + 1, press('Space')]],
        checks: 2,
        judge: async ({world, page, recording}) => {
            const tap = await tappedSound(page);
            await checkSound(world, 'tap.raw', tap, 2);
            await recordedToTheEnd(recording, 2);
            await checkSound(world, 'recording.raw', recording, 2);
            await checkHeardAsPlayed(tap, recording);
        },
    },

    // The audio clock stops mid-run (every context suspended, as a browser or
    // the system does) and the browser refuses to resume it without a
    // gesture: the run goes on silent by the page's clock and ends at its key
    // check, the key typed before; the line under the screen says why
    // meanwhile, and offers a control to bring the sound back, never a key.
    // Then the keypad's Enter, as Enter, runs it again, with sound.
    audio_suspended: {
        cannot: NO_SCRIPT_BEFORE_PAGE,
        setUp: keepContexts({refuse: true}),
        steps: [[2, press('Space')], [4, suspendAudio], [4, offersBringBack]],
        checks: 1,
        judge: async (run) => {
            assert.equal(await soundLine(run.page), '');
            const {loudest, length} = await recordedToTheEnd(run.recording, 1);
            assert.equal(
                loudest(run.marks.suspended + 0.2 * SAMPLE_RATE, length), 0,
                'silent once suspended');
            await runsAgainWithSound(run, 'NumpadEnter');
        },
    },

    // The audio clock stops, the browser refuses to resume it without a
    // gesture, and a click brings it back: the sound rejoins the program
    // where its clock stands, so the first gap still ends on time in the
    // recording, and a key after it ends the run at the next key check.
    audio_rejoined: {
        cannot: NO_SCRIPT_BEFORE_PAGE,
        setUp: keepContexts({refuse: true}),
        steps: [
            [3, suspendAudio], [3, offersBringBack],
            [6, bringBackBy(({page}) => page.click('#screen'))],
            [FIRST_KEY_CHECK_S + 1, press('Space')]
        ],
        checks: 2,
        judge: ({recording, marks}) => checkRejoined(recording, marks.broughtBack),
    },

    // On a phone, the same brought back by a tap of the line's control: the
    // sound rejoins as by a click, and that tap is not a key, so a tap on
    // the screen after the first key check ends the run at the second.
    audio_brought_back: {
        cannot: {...PHONE_IS_CHROMIUM, ...NO_SCRIPT_BEFORE_PAGE},
        device: 'Pixel 5',
        setUp: keepContexts({refuse: true}),
        steps: [
            [3, suspendAudio], [3, offersBringBack],
            [6, bringBackBy(({page}) => tap(page, '#status .bring-back'))],
            [FIRST_KEY_CHECK_S + 1, ({page}) => tap(page, '#screen')]
        ],
        checks: 2,
        judge: ({recording, marks}) => checkRejoined(recording, marks.broughtBack),
    },

    // Every context suspended, where the browser lets the page resume it
    // without a gesture, and no gesture: the page brings the sound back by
    // itself within about 2 s, where the program's clock stands.
    audio_resumed: {
        cannot: NO_SCRIPT_BEFORE_PAGE,
        setUp: keepContexts(),
        steps: [[4, suspendAudio], [FIRST_KEY_CHECK_S + 1, press('Space')]],
        checks: 2,
        judge: ({recording, marks}) => checkResumed(recording, marks.suspended, 2),
    },

    // The same where the browser refuses at first and lets the page resume
    // 3 s later without a gesture (a call has ended): the page, trying at
    // least once a second, brings the sound back within about a second (a
    // try, the watch's next look at the audio clock a quarter of a second
    // later, and the output's latency).
    audio_resumed_later: {
        cannot: NO_SCRIPT_BEFORE_PAGE,
        setUp: keepContexts({refuse: true}),
        steps: [
            [3, suspendAudio], [3, offersBringBack], [6, allowResume],
            [FIRST_KEY_CHECK_S + 1, press('Space')]
        ],
        checks: 2,
        judge: ({recording, marks}) => checkResumed(recording, marks.allowed, 1.5),
    },

    // The browser's stream stalls on the sound server for 2 s (moved to a
    // suspended sink: a device that takes no more sound), then goes on: the
    // run goes on silent by the page's clock meanwhile, and the sound
    // rejoins where that clock stands, so the first gap still ends on time,
    // give or take what the stream held when it stalled (Chromium's latency
    // is 64 ms).
    output_stalled: {
        cannot: {
            webkit: 'WebKitGTK reports no frame as heard: its sound rejoins by the frames ' +
                'rendered, which come in bursts after a stall, and a silence of its own ' +
                'followed in one run of six, which the siren\'s gaps cannot be told from',
        },
        steps: [
            [0, prepareStall], [4, stallOutput], [6, unstallOutput],
            [FIRST_KEY_CHECK_S + 1, press('Space')]
        ],
        checks: 2,
        judge: async ({recording, marks}) => {
            const {samples} = await recordedToTheEnd(recording, 2);
            const silence = silenceAfter(samples, marks.stalled, 1.5 * SAMPLE_RATE);
            assert.ok(silence && silence.start <= marks.stalled + 0.5 * SAMPLE_RATE, 'stalled');
            await checkRejoined(recording, marks.unstalled + 0.5 * SAMPLE_RATE, 50);
        },
    },
};

async function meetFaults(world, {setUp, device, steps, checks, judge}) {
    const recording = await world.record();
    const page = await openPage(world, {setUp, device});
    const run = {world, page, recording, marks: {}};
    const started = Date.now();
    await start(page);
    for (const [at, step] of steps) {
        await sleepUntil(started, at);
        await step(run);
    }
    if (checks) {
        await waitForEnd(page);
        assertEndedAfterChecks((Date.now() - started) / 1000, checks);
        await checkEnd(page, 0, []);
    }
    await judge(run);
    assert.deepEqual(await page.errors(), []);
}

addCases(FAULTS, meetFaults);

function press(key) { return ({page}) => page.keyboard.press(key); }

function lineSays(pattern) {
    return async ({page}) => assert.match(await soundLine(page), pattern);
}

async function toBackground({world, page}) {
    await world.sendToBackground(page);
    assert.equal(await page.evaluate(() => document.visibilityState), 'hidden');
}

// The page left by the given step, the recording's length noted as it is.
function leave(step) {
    return async (run) => {
        run.marks.left = recordedLength(run.recording);
        await step(run);
    };
}

async function reloadPage({page}) {
    await page.reload();
    // The status is written once the page's script has run, which WebKit's
    // driver does not wait for.
    await page.waitForFunction(
        () => (document.querySelector('#status .message')?.textContent ?? '') !== '');
}

async function visitElsewhere({page}) {
    await page.evaluate(() => (window.notReloaded = true));
    await page.goto('data:text/html,<p>elsewhere');
    await sleep(0.5);
    await page.goBack();
    assert.equal(await page.evaluate(() => window.notReloaded), true, 'restored from the cache');
}

// Back where it was first loaded: the prompt, a blank screen, and the
// recording silent from 0.2 s after the page was left.
async function startedOver({page, recording, marks}) {
    assert.equal(await statusText(page), 'Click or press a key to start');
    assert.deepEqual((await readScreen(page)).text, Array(25).fill(' '.repeat(80)));
    const silentFrom = marks.left + 0.2 * SAMPLE_RATE;
    const {loudest, length} =
        await recordedUpTo(recording, silentFrom + 0.3 * SAMPLE_RATE, '0.3 s after the leaving');
    assert.ok(loudest(0, marks.left) > 4000, 'the siren sounded before the page was left');
    assert.equal(loudest(silentFrom, length), 0, 'silent from 0.2 s after the page was left');
}

// The given key runs the program again, with sound from its start, and a key
// after 2 s ends it at its first key check, exact.
async function runsAgainWithSound({page, world, recording}, key) {
    const restartedAt = recordedLength(recording);
    const started = Date.now();
    await page.keyboard.press(key);
    await page.waitForFunction(
        () => !document.querySelector('#status').innerText.includes('ended'));
    await messageShown(page);
    await checkMessageScreen(page);
    const {loudest} =
        await recordedUpTo(recording, restartedAt + SAMPLE_RATE, '1 s of the run again');
    assert.ok(loudest(restartedAt, restartedAt + SAMPLE_RATE) > 4000, 'the run again sounds');
    await sleepUntil(started, 2);
    await page.keyboard.press('Space');
    await waitForEnd(page);
    assertEndedAfterChecks((Date.now() - started) / 1000, 1);
    await checkEnd(page, 0, []);
    await checkSound(world, 'again.raw', await tappedSound(page), 1);
}

// Every AudioContext the page has made suspended, as the system does.
async function suspendAudio({page, recording, marks}) {
    marks.suspended = recordedLength(recording);
    await page.evaluate(() => Promise.all(window.testContexts.map((context) => context.suspend())));
}

// The sink the browser's stream is moved to, to stall it: one that plays
// nothing.
const STALLED_SINK = 'stalled';

async function prepareStall({world}) {
    await world.addSink(STALLED_SINK);
    await world.pactl('suspend-sink', STALLED_SINK, '1');
}

// The browser's one stream on the sound server.
async function browserStream(world) {
    const streams = (await world.pactl('list', 'short', 'sink-inputs')).trim().split('\n');
    assert.equal(streams.length, 1, `one stream: ${streams}`);
    return streams[0].split('\t')[0];
}

async function stallOutput({world, recording, marks}) {
    marks.stalled = recordedLength(recording);
    await world.pactl('move-sink-input', await browserStream(world), STALLED_SINK);
}

async function unstallOutput({world, recording, marks}) {
    marks.unstalled = recordedLength(recording);
    await world.pactl('move-sink-input', await browserStream(world), 'siren_null');
}

// The line under the screen says that the run goes on silent, asks for no
// key, and offers a control to bring the sound back, big enough for a
// finger on a phone.
async function offersBringBack({page}) {
    await page.waitForFunction(
        () => !document.querySelector('#status .sound').hidden, {timeout: 2000, polling: 50});
    const line = await soundLine(page);
    assert.match(line, /audio output is suspended: the siren goes on silent/);
    assert.doesNotMatch(line, /key/);
    await page.waitForFunction(
        () => !document.querySelector('#status .bring-back').hidden, {timeout: 3000, polling: 50});
    assert.match(await soundLine(page), /Bring the sound back/);
    if (await page.evaluate(() => matchMedia('(pointer: coarse)').matches)) {
        await fingerSized(page, '#status .bring-back', 48);
    }
}

// The sound brought back by the given step: the line under the screen says
// no more.
function bringBackBy(step) {
    return async (run) => {
        run.marks.broughtBack = recordedLength(run.recording);
        await step(run);
        await run.page.waitForFunction(
            () => document.querySelector('#status .sound').hidden, {timeout: 2000, polling: 50});
    };
}

// The sound came back after broughtBack, on the program's clock: the first
// gap after it ends on its time from the first tone.
async function checkRejoined(recording, broughtBack, toleranceMs = 25) {
    const {samples, loudest} = await recordedToTheEnd(recording, 2);
    assert.ok(loudest(broughtBack + 0.3 * SAMPLE_RATE) > 4000, 'the sound is back');
    const soundFrom = (from) => samples.findIndex((x, i) => i >= from && Math.abs(x) > 1000);
    const firstTone = soundFrom(0);
    const gapEnd = endOfFirstGap(samples, soundFrom(broughtBack));
    const offMs = ((gapEnd - firstTone) / SAMPLE_RATE - FIRST_KEY_CHECK_S) * 1000;
    assert.ok(
        Math.abs(offMs) < toleranceMs, `the first gap ends ${offMs.toFixed(1)} ms off its time`);
}

// The browser lets the page resume its output without a gesture from here
// on.
async function allowResume({page, recording, marks}) {
    marks.allowed = recordedLength(recording);
    await page.evaluate(() => (window.testRefusing = false));
}

// The sound, stopped before since (a frame of the recording), came back by
// itself within the given seconds of it, on the program's clock.
async function checkResumed(recording, since, withinS) {
    const {samples} = await recordedToTheEnd(recording, 2);
    const silence = silenceAfter(samples, since, 0.05 * SAMPLE_RATE);
    assert.ok(silence && silence.start <= since + 0.5 * SAMPLE_RATE, 'the sound stopped');
    const backS = (silence.end - since) / SAMPLE_RATE;
    assert.ok(
        backS < withinS, `the sound back ${backS.toFixed(2)} s, within ${withinS} s expected`);
    await checkRejoined(recording, silence.end);
}

// The first stretch of silence from from on at least frames long: its first
// sample and the first after it.
function silenceAfter(samples, from, frames) {
    let start = null;
    for (let i = from; i < samples.length; ++i) {
        if (samples[i] !== 0) {
            if (start !== null && i - start >= frames) {
                return {start, end: i};
            }
            start = null;
        } else {
            start ??= i;
        }
    }
    return null;
}

// The sample at which the first gap after from ends: the first stretch of
// 10 ms or more of silence, the siren's gap.
function endOfFirstGap(samples, from) {
    let silentFrom = null;
    for (let i = from; i < samples.length; ++i) {
        if (samples[i] === 0) {
            silentFrom ??= i;
        } else {
            if (silentFrom !== null && i - silentFrom >= 0.01 * SAMPLE_RATE) {
                return i;
            }
            silentFrom = null;
        }
    }
    return NaN;
}

// Runs ended by keys: started by a click or by a key (never the program's),
// then the keys pressed at once; each ends at the first key check with its
// exit code, the screen with the lines after the message, and the keys left
// in the BIOS's queue. A key is a name, or [modifier, name].
const KEY_ENDINGS = {
    // More than the queue's fifteen: one is taken, fourteen are left.
    typed_ahead: {
        startBy: 'KeyX',
        keys: [...'abcdefghijklmnopqrst'].map((c) => `Key${c.toUpperCase()}`),
        code: 0,
        keysLeft: 14
    },
    // One keystroke, 0 and the scan code owed, taken whole.
    function_key: {startBy: 'KeyX', keys: ['F1'], code: 0, keysLeft: 0},
    // The key 03h, not Ctrl-Break; the browser's own keys (reload, close, full
    // screen, developer tools) neither queued nor kept from it.
    ctrl_c: {
        keys: ['F5', 'F11', 'F12', ['Control', 'KeyR'], ['Control', 'KeyW'], ['Control', 'KeyC']],
        code: 0,
        keysLeft: 0
    },
    ctrl_pause: {keys: [['Control', 'Pause']], code: 255, lines: ['^C'], keysLeft: 0},
    ctrl_scroll_lock: {
        cannot: {
            firefox: 'WebDriver\'s keys, which Firefox\'s BiDi takes, have no Scroll Lock',
            webkit: 'WebDriver\'s keys have no Scroll Lock',
        },
        keys: [['Control', 'ScrollLock']],
        code: 255,
        lines: ['^C'],
        keysLeft: 0
    },
};

const BROWSER_KEYS = ['F5', 'F11', 'F12', 'Control+KeyR', 'Control+KeyW'];

async function endByKeys(world, {startBy = 'click', keys, code, lines = [], keysLeft: left}) {
    const page = await openPage(world);
    await start(page, startBy);
    await page.evaluate(
        () => addEventListener('keydown', (event) => {
            const name = (event.ctrlKey && event.key !== 'Control' ? 'Control+' : '') + event.code;
            (window.pressed ??= []).push([name, event.defaultPrevented]);
        }));
    for (const key of keys) {
        await (Array.isArray(key) ? pressWith(page, ...key) : page.keyboard.press(key));
    }
    for (const [name, kept] of await page.evaluate(() => window.pressed)) {
        const modifier = name.startsWith('Control') && !name.includes('+');
        if (!modifier) {
            assert.equal(kept, !BROWSER_KEYS.includes(name), `${name} kept from the browser`);
        }
    }
    await waitForEnd(page);
    await checkEnd(page, code, lines);
    assert.equal(await keysLeft(page), left, 'keys left in the queue');
}

addCases(KEY_ENDINGS, endByKeys);

// Pages on which the speaker cannot open: each says why under the screen,
// from the start, and runs silent at the program's own pace, ending at its
// key check.
const SILENT_PAGES = {
    // Served under a name that is not of the loopback: no secure context,
    // no AudioWorklet.
    insecure_page: {
        cannot: {
            webkit: 'WebKit cannot be told that a name other than the loopback\'s is the loopback'
        },
        url: (world) => world.insecureUrl,
        line: /No sound: this page is not a secure context.*https.*localhost/,
    },
    worklet_missing: {
        cannot: {webkit: 'WebKit\'s driver cannot answer the page\'s requests itself'},
        setUp: (page) => answerMissing(page, 'speaker-worklet.js'),
        line: /No sound: the speaker's worklet \(speaker-worklet.js\) did not load.*reload/,
    },
};

// The server's answer to the named file replaced by a 404.
async function answerMissing(page, name) {
    await page.setRequestInterception(true);
    page.on('request', (request) => {
        if (new URL(request.url()).pathname.endsWith('/' + name)) {
            request.respond({status: 404, body: ''});
        } else {
            request.continue();
        }
    });
}

async function runSilent(world, {url = (world) => world.url, setUp, line}) {
    const recording = await world.record();
    const page = await openPage(world, {url: url(world), setUp});
    assert.match(await soundLine(page), line);
    const startedAt = recordedLength(recording);
    const started = Date.now();
    await start(page);
    await checkMessageScreen(page);
    await sleepUntil(started, 2);
    await page.keyboard.press('Space');
    await waitForEnd(page);
    assertEndedAfterChecks((Date.now() - started) / 1000, 1);
    await checkEnd(page, 0, []);
    assert.match(await soundLine(page), line);
    assert.equal((await recordedToTheEnd(recording, 1, startedAt)).loudest(0), 0, 'silent');
    assert.deepEqual(await page.errors(), []);
}

addCases(SILENT_PAGES, runSilent);

// On a phone, in Chromium's emulation of one (touch, a coarse pointer, its
// screen and user agent): the screen and the line under it fit the window,
// 4:3 and filling it across or down, with nothing to scroll or zoom; a tap
// where the row says (on the screen unless startOn) starts the run, and a
// tap of the given control ends it at the first key check. The line under
// the screen offers Ctrl-Break while the run goes on and "Run again" after
// it, both big enough for a finger.
const TOUCH_ENDINGS = {
    // A tap on the screen is the Space bar.
    touch_space:
        {cannot: PHONE_IS_CHROMIUM, device: 'Pixel 5', control: '#screen', code: 0, lines: []},
    touch_ctrl_break: {
        cannot: PHONE_IS_CHROMIUM,
        device: 'Pixel 5 landscape',
        control: '#status .break',
        code: 255,
        lines: ['^C']
    },
    // The prompt tapped in the line under the screen, where the Ctrl-Break
    // control then appears, under the finger: the click a browser makes of
    // that tap is not Ctrl-Break, as no control takes a gesture that did not
    // begin on it.
    touch_prompt_line: {
        cannot: PHONE_IS_CHROMIUM,
        device: 'Pixel 5',
        startOn: '#status',
        control: '#screen',
        code: 0,
        lines: []
    },
    touch_prompt_line_landscape: {
        cannot: PHONE_IS_CHROMIUM,
        device: 'Pixel 5 landscape',
        startOn: '#status',
        control: '#screen',
        code: 0,
        lines: []
    },
};

async function checkFitsPhone(page) {
    const shown = await page.evaluate(() => {
        const box = (selector) => document.querySelector(selector).getBoundingClientRect().toJSON();
        const [screen, frame, status] = [box('#screen'), box('#frame'), box('#status')];
        return {
            screen,
            frame,
            status,
            scrolls: document.scrollingElement.scrollHeight > innerHeight ||
                document.scrollingElement.scrollWidth > innerWidth,
            zoom: visualViewport.scale,
            window: {width: innerWidth, height: innerHeight},
        };
    });
    const within = (box) => box.left >= 0 && box.top >= 0 &&
        box.right <= shown.window.width + 0.01 && box.bottom <= shown.window.height + 0.01;
    assert.ok(within(shown.screen) && within(shown.status), 'the screen and its line in view');
    assert.ok(shown.screen.bottom <= shown.status.top + 0.01, 'the line under the screen');
    assert.ok(!shown.scrolls && shown.zoom === 1, 'nothing to scroll or zoom');
    assert.ok(Math.abs(shown.screen.width / shown.screen.height - 4 / 3) < 0.001, 'the screen 4:3');
    assert.ok(
        Math.abs(shown.screen.width - shown.frame.width) < 1 ||
            Math.abs(shown.screen.height - shown.frame.height) < 1,
        'the screen as large as the window allows');
}

async function fingerSized(page, selector, least = 44) {
    const box = await (await page.$(selector)).boundingBox();
    assert.ok(
        box && box.width >= least && box.height >= least,
        `${selector} big enough for a finger: ${box?.width} by ${box?.height} px`);
}

async function tap(page, selector) {
    const box = await (await page.$(selector)).boundingBox();
    await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
}

async function endByTouch(world, {device, startOn = '#screen', control, code, lines}) {
    const page = await openPage(world, {device});
    assert.equal(await statusText(page), 'Tap the screen to start');
    await checkFitsPhone(page);
    // The touch itself starts the run and is the key, not the click a
    // browser may make of it: none reaches the page from the screen.
    await page.evaluate(() => addEventListener('click', (event) => {
                            if (event.target.closest('#frame')) {
                                event.stopPropagation();
                            }
                        }, true));
    const started = Date.now();
    await tap(page, startOn);
    await messageShown(page);
    await fingerSized(page, '#status .break');
    await checkFitsPhone(page);
    await sleepUntil(started, 2);
    await tap(page, control);
    await waitForEnd(page);
    assertEndedAfterChecks((Date.now() - started) / 1000, 1);
    await checkEnd(page, code, lines);
    assert.equal(await keysLeft(page), 0);
    assert.equal(await page.$eval('#status .break', (control) => control.hidden), true);
    await fingerSized(page, '#status .again');
    assert.equal(await page.$eval('#status .again', (again) => again.innerText), 'Run again');
    await checkFitsPhone(page);
    assert.deepEqual(await page.errors(), []);
}

addCases(TOUCH_ENDINGS, endByTouch);

async function checkInstallable(world) {
    const page = await openPage(world, {tap: false});
    const session = await page.createCDPSession();
    const {installabilityErrors} = await session.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, [], 'installable');
    const {errors, manifest} = await session.send('Page.getAppManifest');
    assert.deepEqual(errors, [], 'the manifest as Chromium parsed it');
    const rgb = (colour) => colour.match(/\d+/g).slice(0, 3).map(Number);
    const screen =
        rgb(await page.$eval('#screen', (element) => getComputedStyle(element).backgroundColor));
    assert.deepEqual(
        {
            name: manifest.name,
            display: manifest.display,
            startUrl: manifest.startUrl,
            themeColor: rgb(manifest.themeColor),
            backgroundColor: rgb(manifest.backgroundColor),
        },
        {
            name: 'siren',
            display: 'kStandalone',
            startUrl: world.url,
            themeColor: screen,
            backgroundColor: screen
        });
    const icons = await page.evaluate(
        (icons) => Promise.all(icons.map(async ({url, sizes, type}) => {
            const image = new Image();
            image.src = url;
            await image.decode();
            return {sizes, type, drawn: `${image.naturalWidth}x${image.naturalHeight}`};
        })),
        manifest.icons);
    for (const size of ['192x192', '512x512']) {
        assert.ok(
            icons.some((icon) => icon.sizes === size && icon.type === 'image/png'),
            `an icon of ${size}`);
    }
    for (const icon of icons) {
        assert.equal(icon.drawn, icon.sizes, 'an icon of the size it says');
    }
    await session.detach();
}

// The page with no network: each row loads the page once from its folder,
// served by tools/web-server.mjs in a process of its own, and waits for its
// service worker to have kept the build's files; takes its step before the
// server goes, if any (given {world, page, folder}); then stops the server
// by its pid, reloads the page, judges it, and finds every file of the
// folder kept.
const OFFLINE = {
    // Loaded once, the page loads and sounds with its server stopped: a
    // whole run from the kept files is as from the server.
    offline_reload: {
        judge: async ({world, page}) => {
            const recording = await world.record();
            await playWholeRun(world, page, recording);
        },
    },

    // A new build replaces the kept files at the page's next load: a copy of
    // the folder rebuilt while the page is open (a file changed, the worker
    // written again as the build writes it), the page loaded again from its
    // server, and then with the server stopped it is the new build, the old
    // build's files dropped.
    rebuilt_offline: {
        copy: true,
        before: async ({page, folder}) => {
            await rebuild(
                folder, 'index.html', '<title>siren</title>', '<title>siren, rebuilt</title>');
            await reloadPage({page});
            assert.equal(await page.evaluate(() => document.title), 'siren, rebuilt', 'served');
            await newWorkerActivated(page);
            assert.equal((await page.evaluate(() => caches.keys())).length, 1, 'one build kept');
        },
        judge: async ({page}) => {
            assert.equal(await page.evaluate(() => document.title), 'siren, rebuilt', 'kept');
            assert.equal(await statusText(page), 'Click or press a key to start');
            assert.deepEqual(await page.errors(), []);
        },
    },
};

async function loadOffline(world, {copy = false, before, judge}) {
    let folder = join(world.build, 'web');
    if (copy) {
        cpSync(folder, join(world.folder, 'web'), {recursive: true});
        folder = join(world.folder, 'web');
    }
    const server = await world.serveApart(folder);
    const page = await openPage(world, {url: server.url});
    const loaded = {world, page, folder};
    await workerActive(page);
    await before?.(loaded);
    await server.stop();
    await assert.rejects(fetch(server.url), 'the static server stopped');
    await reloadPage({page});
    await judge(loaded);
    await checkKept(page, folder);
}

addCases(OFFLINE, loadOffline);

// Resolves once the page has an active service worker: it has kept every
// file of the build.
async function workerActive(page) {
    const active = await page.evaluate(() => Promise.race([
        navigator.serviceWorker.ready.then(() => true),
        new Promise((resolve) => setTimeout(() => resolve(false), 20000)),
    ]));
    assert.ok(active, 'a service worker active within 20 s of the load');
}

// Resolves once the worker of the build the server now has is activated,
// the one before it gone. The browser looks for a new worker as the page
// loads; asked again here, so that it is the new one that is waited for.
async function newWorkerActivated(page) {
    const state = await page.evaluate(async () => {
        const registration = await navigator.serviceWorker.ready;
        await registration.update();
        const worker = registration.installing ?? registration.waiting ?? registration.active;
        const deadline = Date.now() + 10000;
        while (worker.state !== 'activated' && Date.now() < deadline) {
            await new Promise((resolve) => setTimeout(resolve, 50));
        }
        return worker.state;
    });
    assert.equal(state, 'activated', 'the new build\'s worker');
}

const SERVICE_WORKER_SCRIPT =
    new URL('../../services/web/service-worker.cmake', import.meta.url).pathname;

// A new build in folder: a file changed, and the worker written again as
// the build writes it.
async function rebuild(folder, file, text, replacement) {
    const path = join(folder, file);
    writeFileSync(path, readFileSync(path, 'utf8').replace(text, replacement));
    await runCommand('cmake', [`-DWEB_DIR=${folder}`, '-P', SERVICE_WORKER_SCRIPT]);
}

// Each file of the folder but the worker, fetched by the page, is the
// folder's, byte for byte.
async function checkKept(page, folder) {
    const names = readdirSync(folder).filter((name) => name !== 'service-worker.js');
    const digests = await page.evaluate(
        (names) => Promise.all(names.map(async (name) => {
            const response = await fetch(name).catch(() => null);
            if (!response?.ok) {
                return 'not kept';
            }
            const digest = await crypto.subtle.digest('SHA-256', await response.arrayBuffer());
            return [...new Uint8Array(digest)]
                .map((byte) => byte.toString(16).padStart(2, '0'))
                .join('');
        })),
        names);
    names.forEach((name, i) => {
        const digest = createHash('sha256').update(readFileSync(join(folder, name))).digest('hex');
        assert.equal(digests[i], digest, `${name} as kept`);
    });
}

// The screen kept awake while the siren runs, as seen through a wrapper of
// navigator.wakeLock.request put in before the page's script, with the
// permission as the row gives it: the lock asked for as the run starts, let
// go by the browser while the page is in the background, asked for again
// when it is back in front, and let go when the run ends; where it is
// refused, the run goes on without a word. Each row says what the wrapper
// sees in each turn: running, hidden, shown again, and once the run has
// ended.
const WAKE_LOCKS = {
    wake_lock: {
        cannot: NO_SCRIPT_BEFORE_PAGE,
        permission: 'granted',
        turns: [['asked', 'held'], ['released'], ['asked', 'held'], ['released']],
    },
    wake_lock_refused: {
        cannot: {
            ...NO_SCRIPT_BEFORE_PAGE,
            firefox: 'Firefox gives the screen\'s wake lock to any page in view: a permission ' +
                'set through its driver does not refuse it',
        },
        permission: 'denied',
        turns: [['asked', 'refused'], [], ['asked', 'refused'], []],
    },
};

function watchWakeLock(page) {
    return page.evaluateOnNewDocument(() => {
        const request = navigator.wakeLock.request.bind(navigator.wakeLock);
        window.testLocks = [];
        navigator.wakeLock.request = async (type) => {
            window.testLocks.push(type === 'screen' ? 'asked' : `asked for ${type}`);
            try {
                const lock = await request(type);
                window.testLocks.push('held');
                lock.addEventListener('release', () => window.testLocks.push('released'));
                return lock;
            } catch (error) {
                window.testLocks.push('refused');
                throw error;
            }
        };
    });
}

async function keepScreenOn(world, {permission, turns}) {
    await world.setPermission('screen-wake-lock', permission);
    const page = await openPage(world, {setUp: watchWakeLock});
    const expected = [];
    // What the wrapper has seen once the turn's own have come.
    const turnSeen = async (turn) => {
        expected.push(...turn);
        await page.waitForFunction(
            (count) => window.testLocks.length >= count, {timeout: 5000, polling: 50},
            expected.length);
        assert.deepEqual(await page.evaluate(() => window.testLocks), expected);
    };
    const started = Date.now();
    await start(page);
    await turnSeen(turns[0]);
    await toBackground({world, page});
    await turnSeen(turns[1]);
    await page.bringToFront();
    await page.waitForFunction(() => document.visibilityState === 'visible');
    await turnSeen(turns[2]);
    await sleepUntil(started, 2);
    await page.keyboard.press('Space');
    await waitForEnd(page);
    assertEndedAfterChecks((Date.now() - started) / 1000, 1);
    await checkEnd(page, 0, []);
    await turnSeen(turns[3]);
    assert.deepEqual(await page.errors(), []);
}

addCases(WAKE_LOCKS, keepScreenOn);

// With --list, the cases for the build's test list (tests/web/CMakeLists.txt):
// a line for each engine's case, its engine, name and, for a case the
// engine's driver cannot play, why, apart by tabs.
if (process.argv[2] === '--list') {
    for (const engine of ENGINES) {
        for (const [name, {cannot = {}}] of Object.entries(CASES)) {
            const reason = cannot[engine] ?? '';
            assert.ok(!/[;\t\n]/.test(reason), `a reason CMake can list: ${reason}`);
            console.log([engine, name, reason].join('\t'));
        }
    }
    process.exit(0);
}

const [build, engine, name] = process.argv.slice(2);
if (!ENGINES.includes(engine) || !CASES[name]) {
    console.error(`usage: run-case.mjs --list | BUILD_DIR ${ENGINES.join('|')} ${
        Object.keys(CASES).join('|')}`);
    process.exit(2);
}
let world;
try {
    world = await World.open(build, {engine});
} catch (error) {
    if (!(error instanceof Missing)) {
        throw error;
    }
    console.error(`${name} in ${engine}: ${error.message}`);
    process.exit(1);
}
try {
    await CASES[name].run(world);
    console.log(`${name} in ${engine}: passed`);
} finally {
    await world.close();
}
