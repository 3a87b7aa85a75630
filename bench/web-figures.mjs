// The web page's figures, each run on its own private PulseAudio server:
// the time from the start click to the first tone as the sink heard it, the
// CPU of all Chromium's processes per second of siren against build/siren's
// on the same kind of server and, process by process in Chromium and in
// Firefox, against bare AudioWorklet pages' (bench/bare-page) over the same
// stretch of sound, and the sizes of the .wasm files and the page. Given
// the folder of another build of the page, it is measured beside this one
// in each round, pair by pair.
// Usage: node bench/web-figures.mjs BUILD_DIR RUNS KEY_AFTER_S WINDOW_S [BEFORE_WEB_DIR]
import {execFile, spawn} from 'node:child_process';
import {existsSync, readdirSync, readFileSync, statSync} from 'node:fs';
import {join} from 'node:path';
import {promisify} from 'node:util';

import {World} from '../tests/web/browser.mjs';
import {openPage, sleep, waitForEnd} from '../tests/web/page.mjs';
import {serve} from '../tools/web-server.mjs';

const run = promisify(execFile);
const [build, runs, keyAfter, windowS] =
    process.argv.slice(2, 6).map((value, i) => (i ? Number(value) : value));
const beforeWeb = process.argv[6];
// The browsers measured, by engine: what tests/web/browser.mjs runs.
const MEASURED = {
    chromium: 'Chromium',
    firefox: 'Firefox'
};
const TICKS_PER_SECOND = 100;
// The CPU of the two pages is compared from this long after the click, when
// both play steadily.
const WINDOW_START_S = 1;
const GOALS = {
    ratio: 1.1,
    gpu: 0.005
};

// CPU seconds so far of a process and all its descendants, by pid.
function cpuOfTree(root) {
    const parents = new Map();
    const cpu = new Map();
    for (const entry of readdirSync('/proc')) {
        if (!/^\d+$/.test(entry))
            continue;
        try {
            const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
            const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
            parents.set(Number(entry), Number(fields[1]));
            cpu.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND);
        } catch {
        }
    }
    const inTree = (pid) =>
        pid === root || (parents.has(pid) && pid > 1 && inTree(parents.get(pid)));
    return new Map([...cpu].filter(([pid]) => inTree(pid)));
}

// CPU seconds used by the tree between two snapshots, counting processes
// that started in between from nothing.
function cpuBetween(before, after) {
    let total = 0;
    for (const [pid, seconds] of after)
        total += seconds - (before.get(pid) ?? 0);
    return total;
}

// What each of a browser's processes is, from its command line: Chromium
// says by --type, a child of Firefox's by its last word ('tab' for the
// pages' processes, 'gpu', 'rdd', 'socket', 'utility'; its fork server
// gives each one line of words); Firefox's audio output is in its main
// process, the browser's.
function processKind(pid, root, engine) {
    if (pid === root) {
        return 'browser';
    }
    const line = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    if (engine === 'firefox') {
        const kind = line.replaceAll('\0', ' ').trim().split(' ').at(-1);
        return kind === 'tab' ? 'renderer' : kind === 'gpu' ? 'gpu' : 'other';
    }
    if (line.includes('--type=renderer')) {
        return 'renderer';
    }
    if (line.includes('--type=gpu-process')) {
        return 'gpu';
    }
    if (line.includes('audio.mojom.AudioService')) {
        return 'audio';
    }
    return 'other';
}

// Nanoseconds on a CPU so far of every thread of the tree, by process kind
// and thread: the scheduler's own count, finer than /proc's 10 ms ticks,
// which over a window of seconds are too coarse for a process that mostly
// sleeps. A thread that ends within the window is not counted.
function threadTimes(root, engine) {
    const times = new Map();
    for (const pid of cpuOfTree(root).keys()) {
        try {
            const kind = processKind(pid, root, engine);
            for (const tid of readdirSync(`/proc/${pid}/task`)) {
                const stat = readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8');
                times.set(`${kind} ${tid}`, Number(stat.split(' ')[0]));
            }
        } catch {
        }
    }
    return times;
}

// CPU seconds per second of each kind of process, and of all, over windowS
// seconds from WINDOW_START_S after now.
async function cpuOverWindow(root, engine) {
    await sleep(WINDOW_START_S);
    const before = threadTimes(root, engine);
    const started = now();
    await sleep(windowS);
    const after = threadTimes(root, engine);
    const seconds = now() - started;
    const kinds = {all: 0, renderer: 0, gpu: 0, audio: 0, browser: 0, other: 0};
    for (const [thread, ns] of after) {
        const used = (ns - (before.get(thread) ?? 0)) / 1e9 / seconds;
        kinds[thread.split(' ')[0]] += used;
        kinds.all += used;
    }
    return kinds;
}

// The monotonic clock, in seconds.
function now() { return Number(process.hrtime.bigint()) / 1e9; }

// When the first tone of a recording was heard and when the recording's
// first sample was, on the monotonic clock, in seconds (build/first-tone).
function watchFirstTone(recording) {
    const firstTone = spawn(join(build, 'first-tone'), [recording, '20']);
    let printed = '';
    firstTone.stdout.on('data', (data) => (printed += data));
    return new Promise(
        (resolve) => firstTone.on(
            'close', () => resolve({
                         heard: Number(/first_tone_heard_monotonic_s (\S+)/.exec(printed)?.[1]),
                         began: Number(/recording_began_monotonic_s (\S+)/.exec(printed)?.[1])
                     })));
}

// The figures of a run's recording, once it holds the run's end (an instant
// on the monotonic clock) and a fifth of a second past it, in its own time:
// the recorder writes what the sink played late.
async function recordedFigures(world, recording, began, end) {
    await run(join(build, 'await-recorded'), [recording, String(end - began + 0.2), '5']);
    const {figures} = await world.analyse(recording, {stepToleranceMs: 0.5, pitchToleranceHz: 0.5});
    return figures;
}

function sirenSeconds(figures) {
    return figures.first_gap_s +
        (Number.isNaN(figures.second_cycle_s) ? 0 : figures.second_cycle_s);
}

// A run of the page in the given folder.
async function pageRun(engine, web = join(build, 'web')) {
    const world = await World.open(build, {engine, web});
    try {
        const recording = await world.record();
        const page = await openPage(world, {tap: false});
        const firstTone = watchFirstTone(recording);
        const before = cpuOfTree(world.browserPid);
        const clicked = now();
        await page.click('#screen');
        const window = cpuOverWindow(world.browserPid, engine);
        const {heard, began} = await firstTone;
        await sleep(keyAfter - (now() - clicked));
        await page.keyboard.press('Space');
        await waitForEnd(page);
        const ended = now();
        const cpu = cpuBetween(before, cpuOfTree(world.browserPid));
        const figures = await recordedFigures(world, recording, began, ended);
        return {
            firstToneMs: 1000 * (heard - clicked),
            cpuPerSecond: cpu / sirenSeconds(figures),
            window: await window,
            figures
        };
    } finally {
        await world.close();
    }
}

// One of the bench's bare pages (bench/bare-page) in a browser and on a
// sound server of its own, as the page is run; its sound is checked to have
// been heard.
async function barePageRun(engine, file) {
    const world = await World.open(build, {engine});
    const {server, url} = await serve(new URL('bare-page', import.meta.url).pathname);
    try {
        const recording = await world.record();
        const page = await world.browser.newPage();
        await page.setViewport({width: 1280, height: 800});
        await page.goto(url + file);
        await page.click('body');
        const window = await cpuOverWindow(world.browserPid, engine);
        const samples = new Int16Array(readFileSync(recording).buffer.slice(0));
        const loudest = samples.reduce((m, x) => Math.max(m, Math.abs(x)), 0);
        if (loudest < 4000) {
            throw new Error('the bare page was not heard');
        }
        return window;
    } finally {
        server.close();
        await world.close();
    }
}

// build/siren on a private server of the same kind, playing through it
// itself; end of input after keyAfter seconds is its key.
async function terminalRun() {
    const world = await World.open(build, {browser: false});
    try {
        const recording = await world.record();
        const firstTone = watchFirstTone(recording);
        const measured = join(world.folder, 'process');
        const child = spawn(join(build, 'bench/measure'), [measured, '--', join(build, 'siren')], {
            env: {
                ...process.env,
                ...world.soundVariables,
                TERM: 'dumb',
            },
            stdio: ['pipe', 'ignore', 'inherit'],
        });
        setTimeout(() => child.stdin.end(), keyAfter * 1000);
        const code = await new Promise((resolve) => child.on('close', resolve));
        const ended = now();
        if (!existsSync(measured)) {
            throw new Error(`build/siren under bench/measure ended (${code}) with no figures`);
        }
        const figures = await recordedFigures(world, recording, (await firstTone).began, ended);
        const cpu = Number(/cpu_seconds (\S+)/.exec(readFileSync(measured, 'utf8'))[1]);
        return {cpuPerSecond: cpu / sirenSeconds(figures), figures};
    } finally {
        await world.close();
    }
}

function median(values) {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = sorted.length % 2 ?
        sorted[(sorted.length - 1) / 2] :
        (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
    const spread =
        sorted.length > 1 ? ` (${sorted[0].toPrecision(4)}..${sorted.at(-1).toPrecision(4)})` : '';
    return middle.toPrecision(4) + spread;
}

// Each round: in each browser the page (and the page before, if given),
// the bare page and the blinking one, one after another; then build/siren.
const rounds = [];
const terminals = [];
for (let n = 0; n < runs; ++n) {
    const round = {};
    for (const engine of Object.keys(MEASURED)) {
        round[engine] = {
            page: await pageRun(engine),
            before: beforeWeb ? await pageRun(engine, beforeWeb) : null,
            bare: await barePageRun(engine, 'index.html'),
            blinking: await barePageRun(engine, 'blinking.html'),
        };
    }
    rounds.push(round);
    terminals.push(await terminalRun());
}
const pages = rounds.map((round) => round.chromium.page);

const web = join(build, 'web');
const pageBytes = readdirSync(web).reduce((sum, file) => sum + statSync(join(web, file)).size, 0);
const gzipped = async (file) =>
    Number((await run('sh', ['-c', `gzip -9c "${file}" | wc -c`])).stdout);
const row = (...cells) => console.log(`| ${cells.join(' | ')} |`);

console.log(
    `Runs: ${runs} each of the page (headless Chromium; Firefox where said) and build/siren,`);
console.log(
    'each on its own private PulseAudio server; medians, spread (min..max) where more than one run.');
console.log();
row('figure', 'web page', 'build/siren');
row('---', '---', '---');
row('start click to first tone heard (ms)', median(pages.map((r) => r.firstToneMs)), '');
row('start click to first tone heard (ms), Firefox',
    median(rounds.map((round) => round.firefox.page.firstToneMs)), '');
row('first tone to end of first gap (s), as recorded',
    median(pages.map((r) => r.figures.first_gap_s)),
    median(terminals.map((r) => r.figures.first_gap_s)));
row('step error, worst (ms), as recorded', median(pages.map((r) => r.figures.step_error_worst_ms)),
    median(terminals.map((r) => r.figures.step_error_worst_ms)));
row('CPU seconds per second of siren (page: all of Chromium)',
    median(pages.map((r) => r.cpuPerSecond)), median(terminals.map((r) => r.cpuPerSecond)));
row('CPU ratio page / build/siren, pair by pair',
    median(pages.map((r, i) => r.cpuPerSecond / terminals[i].cpuPerSecond)), '');
row('siren.wasm / speaker.wasm (bytes)',
    `${statSync(join(web, 'siren.wasm')).size} / ${statSync(join(web, 'speaker.wasm')).size}`, '');
row('page, all files (bytes; gzip -9 each)',
    `${pageBytes} (${
        (await Promise.all(readdirSync(web).map((f) => gzipped(join(web, f)))))
            .reduce((a, b) => a + b, 0)})`,
    '');

console.log();
console.log(
    `CPU seconds per second over ${windowS} s of sound, from ${WINDOW_START_S} s after the`);
console.log('click: the page, the bare AudioWorklet page, and the bare page with a cursor and');
console.log('a character blinking at the PC\'s pace, each run just after the one before; ratios');
console.log('pair by pair.');
const KINDS = {
    chromium: [
        ['all', 'all'], ['renderer (page and worklet)', 'renderer'], ['GPU process', 'gpu'],
        ['audio service', 'audio'], ['browser process', 'browser'], ['others', 'other']
    ],
    firefox: [
        ['all', 'all'], ['pages\' processes (page and worklet)', 'renderer'],
        ['main process (with the audio output)', 'browser'], ['GPU process', 'gpu'],
        ['others', 'other']
    ],
};
for (const [engine, name] of Object.entries(MEASURED)) {
    const of = (what) => rounds.map((round) => round[engine][what]);
    const [measured, bare, blinking] =
        [of('page').map((r) => r.window), of('bare'), of('blinking')];
    console.log();
    row(`${name}'s processes`, 'web page', 'bare page', 'bare page, blinking', 'page / bare',
        'page / bare, blinking', 'goal');
    row('---', '---', '---', '---', '---', '---', '---');
    for (const [label, kind] of KINDS[engine]) {
        const goal = kind === 'all' ? `page / bare, blinking ≤ ${GOALS.ratio}` :
            kind === 'gpu' && engine === 'chromium' ? `page ≤ ${GOALS.gpu} s/s` :
                                                      '';
        row(label, median(measured.map((r) => r[kind])), median(bare.map((r) => r[kind])),
            median(blinking.map((r) => r[kind])),
            median(measured.map((r, i) => r[kind] / bare[i][kind])),
            median(measured.map((r, i) => r[kind] / blinking[i][kind])), goal);
    }
}

if (beforeWeb) {
    console.log();
    console.log(`The page before (${beforeWeb}) and after (build/web), each round's pair run`);
    console.log('one just after the other, in the same browser; ratios pair by pair.');
    console.log();
    row('figure', 'browser', 'before', 'after', 'after / before');
    row('---', '---', '---', '---', '---');
    for (const [engine, name] of Object.entries(MEASURED)) {
        const of = (what, figure) =>
            rounds.map((round) => figure(round[engine][what], round[engine]));
        const pair = (label, figure) => {
            const [before, after] = [of('before', figure), of('page', figure)];
            row(label, name, median(before), median(after),
                median(after.map((value, i) => value / before[i])));
        };
        pair('start click to first tone heard (ms)', (r) => r.firstToneMs);
        pair(
            'CPU over the window / bare page, blinking',
            (r, round) => r.window.all / round.blinking.all);
    }
}
