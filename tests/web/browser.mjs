// One browser test's own world: a private PulseAudio server recorded at its
// null sink, a static server for build/web on a free port, and a browser of
// one engine playing into that sound server, all in one folder and all
// stopped by their pids when the test ends.
//
// Chromium and Firefox are driven by puppeteer-core (CDP and WebDriver BiDi);
// WebKitGTK by its WebDriver (WebKitWebDriver and its MiniBrowser, under an
// Xvfb display of the test's own) through webdriverio, behind a page with
// the few methods of puppeteer's that the tests use.
import {execFile, spawn} from 'node:child_process';
import {accessSync, constants} from 'node:fs';
import {mkdtemp, readFile, rm, writeFile} from 'node:fs/promises';
import {createServer} from 'node:net';
import {tmpdir} from 'node:os';
import {delimiter, join} from 'node:path';
import {promisify} from 'node:util';

import {serve} from '../../tools/web-server.mjs';

const run = promisify(execFile);
const SOURCE = new URL('../..', import.meta.url).pathname;
const SOUND_SERVER = join(SOURCE, 'tools/sound-server');
const WEB_SERVER = join(SOURCE, 'tools/web-server.mjs');
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

// What a test lacks to run, said in one line with what installs it.
export class Missing extends Error {}

const INSTALL_DEPS = 'tools/install-deps';

// Each engine's programs, with the Debian package that has each.
const PROGRAMS = {
    chromium: [['/usr/bin/chromium', 'chromium']],
    firefox: [['/usr/bin/firefox-esr', 'firefox-esr']],
    webkit: [
        ['WebKitWebDriver', 'webkit2gtk-driver'], [MINIBROWSER, 'libwebkit2gtk-4.1-0'],
        ['Xvfb', 'xvfb']
    ],
};

function findProgram(name) {
    const candidates =
        name.startsWith('/') ? [name] : process.env.PATH.split(delimiter).map((d) => join(d, name));
    return candidates.find((path) => {
        try {
            accessSync(path, constants.X_OK);
            return true;
        } catch {
            return false;
        }
    });
}

function requirePrograms(engine) {
    for (const [name, debianPackage] of [['pulseaudio', 'pulseaudio'], ...PROGRAMS[engine]]) {
        if (!findProgram(name)) {
            throw new Missing(
                `${name} is not installed: run ${INSTALL_DEPS} ` +
                `(or apt-get install ${debianPackage})`);
        }
    }
}

// The npm packages of package.json, as package-lock.json pins them.
async function importPackage(name) {
    try {
        return await import(name);
    } catch (error) {
        if (error.code === 'ERR_MODULE_NOT_FOUND') {
            throw new Missing(`the npm package ${name} is not installed: run npm ci in ${
                SOURCE.replace(/\/$/, '')}`);
        }
        throw error;
    }
}

export const ENGINES = Object.keys(PROGRAMS);
// A name for the loopback that is not the loopback's: its origin is not
// a secure context.
const INSECURE_HOST = 'siren.test';

export class World {
    // build: the build folder holding web/ and siren-analyse; web: the
    // page's folder, build/web unless given. Without the browser, only the
    // sound server.
    static async open(build, {engine = 'chromium', browser = true, web = join(build, 'web')} = {}) {
        if (browser) {
            requirePrograms(engine);
        }
        const launch = browser ? await LAUNCHERS[engine]() : null;
        const folder = await mkdtemp(join(tmpdir(), `siren-web-${engine}-`));
        const world = new World(build, folder, engine, web);
        try {
            await world.#start(launch);
        } catch (error) {
            await world.close();
            throw error;
        }
        return world;
    }

    constructor(build, folder, engine, web) {
        this.build = build;
        this.web = web;
        this.folder = folder;
        this.engine = engine;
        this.sound = join(folder, 'sound');
        this.apart = [];
    }

    async #start(launch) {
        await run(SOUND_SERVER, ['start', 'pulse', this.sound, '--owner', String(process.pid)]);
        this.soundStarted = true;
        this.soundVariables = Object.fromEntries(
            (await readFile(join(this.sound, 'env'), 'utf8'))
                .split('\n')
                .filter(Boolean)
                .map(
                    (line) =>
                        [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]));
        if (!launch) {
            return;
        }
        ({server: this.server, url: this.url} = await serve(this.web));
        // The same server under a name that is not of the loopback: an origin
        // that is not a secure context.
        this.insecureUrl = this.url.replace('127.0.0.1', INSECURE_HOST);
        this.browser = await launch(this);
        this.browserPid = this.browser.pid;
    }

    // What a browser's own processes get: the sound server, and a home of the
    // test's own.
    browserEnvironment(more = {}) {
        return {PATH: process.env.PATH, HOME: this.folder, ...this.soundVariables, ...more};
    }

    // A new tab, with errors() resolving to the page's uncaught errors so far.
    newPage() { return this.browser.newPage(); }

    // Hides the page from the user as a tab in the background.
    sendToBackground(page) { return this.browser.sendToBackground(page); }

    // A folder served as tools/web serves the page, by tools/web-server.mjs in
    // a process of its own, for a case to stop by its pid; stopped with the
    // world at the latest. Resolves to its URL and a stop() that resolves
    // once the server has ended.
    async serveApart(folder) {
        const server = spawn(
            process.execPath, [WEB_SERVER, folder, '0'], {stdio: ['ignore', 'pipe', 'inherit']});
        const ended = new Promise((resolve) => server.once('exit', resolve));
        this.apart.push(server);
        const line = await readLine(server, 1, 'the static server');
        return {
            url: line.slice(line.indexOf('http://')),
            stop: async () => {
                stop(server);
                await ended;
            },
        };
    }

    // Sets the page's permission of the given name ('granted' or 'denied'),
    // as its user would have.
    setPermission(name, state) {
        return this.browser.setPermission(new URL(this.url).origin, name, state);
    }

    // Starts recording the sound server's sink into the test's folder.
    async record(name = 'recording.raw') {
        const path = join(this.folder, name);
        await run(SOUND_SERVER, ['record', this.sound, path]);
        return path;
    }

    // A second null sink on the test's sound server, to move the browser's
    // stream to.
    async addSink(name) { await run(SOUND_SERVER, ['add-sink', this.sound, name]); }

    // pactl on the test's sound server; resolves to what it printed.
    async pactl(...args) {
        const {stdout} = await run('pactl', args, {env: this.browserEnvironment()});
        return stdout;
    }

    async writeFile(name, data) {
        const path = join(this.folder, name);
        await writeFile(path, data);
        return path;
    }

    // Runs siren-analyse --check on a raw capture; resolves to its figures
    // and failures.
    async analyse(path, {stepToleranceMs, pitchToleranceHz}) {
        const {code = 0, stdout, stderr} =
            await run(join(this.build, 'siren-analyse'), [
                '--raw', '--check', '--step-tolerance-ms', String(stepToleranceMs),
                '--pitch-tolerance-hz', String(pitchToleranceHz), path
            ]).catch((failed) => failed);
        const figures = Object.fromEntries(stdout.split('\n')
                                               .filter(Boolean)
                                               .map((line) => line.split(' '))
                                               .map(([n, v]) => [n, Number(v)]));
        return {code, figures, failures: stderr.trim()};
    }

    // Stops the browser, the static server and the sound server.
    async close() {
        await this.browser?.close();
        this.server?.close();
        this.apart.forEach(stop);
        if (this.soundStarted) {
            await run(SOUND_SERVER, ['stop', this.sound]).catch(() => {});
        }
        if (!process.env.SIREN_KEEP_TEST_FOLDER) {
            await rm(this.folder, {recursive: true, force: true});
        }
    }
}

// Kills a process this test started, by its pid, only while it has not
// ended, so that no later process with the same pid is hit.
function stop(child) {
    if (child && child.exitCode === null && child.signalCode === null) {
        child.kill('SIGKILL');
    }
}

// Kills the process group a child of this test leads, whether or not the
// child itself is still there: its pid stays the group's while any of the
// group is left.
function stopGroup(child) {
    try {
        process.kill(-child.pid, 'SIGKILL');
    } catch (error) {
        if (error.code !== 'ESRCH') {
            throw error;
        }
    }
}

// WebDriver's key values for the names puppeteer gives keys: the main
// keyboard's Enter is WebDriver's Return, its Enter the keypad's (which
// puppeteer's own table for BiDi sends for Enter), and the Space bar a
// space.
const WEBDRIVER_KEYS = {
    Enter: '\uE006',
    NumpadEnter: '\uE007',
    Space: ' ',
    Shift: '\uE008',
    Control: '\uE009',
    Alt: '\uE00A',
    Pause: '\uE00B',
    ...Object.fromEntries(
        Array.from({length: 12}, (_, i) => [`F${i + 1}`, String.fromCharCode(0xe031 + i)])),
};

function webDriverKey(name) {
    const value = [...name].length === 1 ?
        name :
        WEBDRIVER_KEYS[name] ?? name.match(/^(?:Key|Digit)(.)$/)?.[1].toLowerCase();
    if (!value) {
        throw new Error(`WebDriver has no key ${name}`);
    }
    return value;
}

// A puppeteer browser, closed through the driver and then by its pid.
class PuppeteerBrowser {
    // keys: how its keyboard is given a key named as puppeteer names it.
    constructor(browser, {keys = (name) => name} = {}) {
        this.browser = browser;
        this.keys = keys;
        this.pid = browser.process().pid;
    }

    async newPage() {
        const page = await this.browser.newPage();
        const keyboard = page.keyboard;
        const keys = this.keys;
        Object.defineProperty(page, 'keyboard', {
            value: {
                down: (name) => keyboard.down(keys(name)),
                up: (name) => keyboard.up(keys(name)),
                press: (name) => keyboard.press(keys(name)),
            },
        });
        const errors = [];
        page.on('pageerror', (error) => errors.push(error.message));
        page.errors = async () => errors;
        return page;
    }

    // Another tab brought to the front.
    async sendToBackground() { await (await this.newPage()).bringToFront(); }

    setPermission(origin, name, state) {
        return this.browser.defaultBrowserContext().setPermission(
            origin, {permission: {name}, state});
    }

    // Given 10 s to close, and then killed.
    async close() {
        const child = this.browser.process();
        let timer;
        const late = new Promise((resolve) => (timer = setTimeout(resolve, 10000)));
        await Promise.race([this.browser.close().catch(() => {}), late]);
        clearTimeout(timer);
        stop(child);
    }
}

const LAUNCHERS = {
    async chromium() {
        const {default: puppeteer} = await importPackage('puppeteer-core');
        return async (world) => new PuppeteerBrowser(await puppeteer.launch({
                   executablePath: '/usr/bin/chromium',
                   headless: true,
                   // A command that never returns fails the case within its time.
                   protocolTimeout: 60000,
                   userDataDir: join(world.folder, 'profile'),
                   env: world.browserEnvironment(),
                   args: [
                       ...(process.getuid() === 0 ? ['--no-sandbox'] : []),
                       '--autoplay-policy=no-user-gesture-required',
                       '--disable-background-networking',
                       '--no-first-run',
                       '--no-default-browser-check',
                       '--disable-component-update',
                       '--disable-sync',
                       `--host-resolver-rules=MAP ${INSECURE_HOST} 127.0.0.1`,
                   ],
                   // Sound is what is tested, and a tab in the background is to be
                   // throttled as a user's would be.
                   ignoreDefaultArgs: [
                       '--mute-audio', '--disable-background-timer-throttling',
                       '--disable-renderer-backgrounding',
                       '--disable-backgrounding-occluded-windows'
                   ],
               }));
    },

    async firefox() {
        const {default: puppeteer} = await importPackage('puppeteer-core');
        return async (world) => new PuppeteerBrowser(
                   await puppeteer.launch({
                       browser: 'firefox',
                       executablePath: '/usr/bin/firefox-esr',
                       headless: true,
                       // A command that never returns fails the case within its time.
                       protocolTimeout: 60000,
                       userDataDir: join(world.folder, 'profile'),
                       env: world.browserEnvironment(),
                       extraPrefsFirefox: {
                           // The page sounds only after a gesture, as a user's would.
                           'media.autoplay.default': 0,
                           'media.autoplay.blocking_policy': 0,
                           // Firefox ignores the page's latencyHint and plays with
                           // about 30 ms of buffer, which its first launch on a busy
                           // machine can stall past (a browser stopped for 40 ms
                           // loses a block, 15 ms nothing): given here the
                           // 'playback' buffer the page asks for, as Chromium gives
                           // it (85 ms; 4096 frames is 109 ms).
                           'media.cubeb_latency_mtg_frames': 4096,
                           // Every name is the loopback's, the insecure one too.
                           'network.dns.forceResolve': '127.0.0.1',
                       },
                   }),
                   {keys: webDriverKey});
    },

    async webkit() {
        const {remote} = await importPackage('webdriverio');
        return async (world) => WebKitBrowser.launch(world, remote);
    },
};

// A free TCP port on the loopback interface, for a driver that must be told
// its port.
function freePort() {
    return new Promise((resolve, reject) => {
        const server = createServer();
        server.once('error', reject);
        server.listen(0, '127.0.0.1', () => {
            const {port} = server.address();
            server.close(() => resolve(port));
        });
    });
}

// Resolves to what a child writes on the pipe at fd until a newline, or
// rejects once it has ended or the deadline has passed.
function readLine(child, fd, what, timeoutMs = 20000) {
    return new Promise((resolve, reject) => {
        let text = '';
        const timer = setTimeout(() => reject(new Error(`${what} did not start`)), timeoutMs);
        child.stdio[fd].on('data', (data) => {
            text += data;
            if (text.includes('\n')) {
                clearTimeout(timer);
                resolve(text.trim());
            }
        });
        child.once('exit', () => reject(new Error(`${what} ended at its start`)));
    });
}

// WebKitGTK through its WebDriver: an X display of the test's own (Xvfb picks
// a free one and says which), the driver on a free port, started with the
// sound server's environment, and MiniBrowser started by the driver.
class WebKitBrowser {
    static async launch(world, remote) {
        const browser = new WebKitBrowser();
        try {
            await browser.#start(world, remote);
        } catch (error) {
            await browser.close();
            throw error;
        }
        return browser;
    }

    async #start(world, remote) {
        // -noreset: a display that resets as its last client leaves refuses,
        // on a busy machine, the client that comes during the reset.
        this.display = spawn(
            'Xvfb',
            ['-displayfd', '3', '-nolisten', 'tcp', '-noreset', '-screen', '0', '1280x1024x24'],
            {stdio: ['ignore', 'ignore', 'ignore', 'pipe']});
        const display = `:${await readLine(this.display, 3, 'Xvfb')}`;
        // A port found free may be taken before the driver listens on it:
        // then the driver ends, and another port is tried.
        for (let tries = 3; !this.session; --tries) {
            const port = await freePort();
            // Its own process group, so that MiniBrowser and its WebKit
            // processes end with it. Malloc=1: WebKit's processes allocate
            // from the system's malloc, not from WebKit's own allocator,
            // whose locks spin and yield: given fewer cores than the machine
            // has (taskset), its threads outnumber them, and the audio thread
            // then waits on those locks for about a second at a time, its
            // output running dry.
            this.driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
                detached: true,
                stdio: 'ignore',
                env: world.browserEnvironment({DISPLAY: display, Malloc: '1'}),
            });
            this.session = await this.#connect(remote, port).catch((error) => {
                stopGroup(this.driver);
                if (tries === 1) {
                    throw error;
                }
            });
        }
        this.pid = this.driver.pid;
        this.handle = await this.session.getWindowHandle();
        this.current = this.handle;
    }

    // The driver listens a moment after it starts: tried until it answers.
    async #connect(remote, port) {
        const deadline = Date.now() + 20000;
        for (;;) {
            try {
                return await remote({
                    protocol: 'http',
                    hostname: '127.0.0.1',
                    port,
                    path: '/',
                    logLevel: 'error',
                    connectionRetryCount: 0,
                    capabilities: {
                        browserName: 'MiniBrowser',
                        'wdio:enforceWebDriverClassic': true,
                        'webkitgtk:browserOptions': {binary: MINIBROWSER, args: ['--automation']},
                    },
                });
            } catch (error) {
                if (Date.now() > deadline || this.driver.exitCode !== null) {
                    throw new Error(`WebKitWebDriver did not start a session: ${error.message}`);
                }
                await new Promise((resolve) => setTimeout(resolve, 200));
            }
        }
    }

    // The first tab is the browser's own first window; later ones are new
    // tabs beside it.
    async newPage() {
        if (!this.firstTaken) {
            this.firstTaken = true;
            return new WebKitPage(this, this.handle);
        }
        const {handle} = await this.session.createWindow('tab');
        return new WebKitPage(this, handle);
    }

    // Its driver opens a new tab behind the current one, and cannot bring it
    // to the front: the page's window is minimized instead.
    async sendToBackground(page) { await (await this.on(page.handle)).minimizeWindow(); }

    // Commands go to the current window: switched to a page's own first.
    async on(handle) {
        if (this.current !== handle) {
            await this.session.switchToWindow(handle);
            this.current = handle;
        }
        return this.session;
    }

    async close() {
        await this.session?.deleteSession().catch(() => {});
        if (this.driver) {
            stopGroup(this.driver);
        }
        stop(this.display);
    }
}

// A tab of WebKitGTK with puppeteer's page methods that the tests use.
class WebKitPage {
    constructor(browser, handle) {
        this.browser = browser;
        this.handle = handle;
        this.keyboard = {
            down: (name) => this.#keys([{type: 'keyDown', value: webDriverKey(name)}]),
            up: (name) => this.#keys([{type: 'keyUp', value: webDriverKey(name)}]),
            press: (name) => this.#keys([
                {type: 'keyDown', value: webDriverKey(name)},
                {type: 'keyUp', value: webDriverKey(name)},
            ]),
        };
        // A click at a point of the viewport.
        this.mouse = {
            click: async (x, y) => (await this.#session()).performActions([{
                type: 'pointer',
                id: 'mouse',
                parameters: {pointerType: 'mouse'},
                actions: [
                    {type: 'pointerMove', origin: 'viewport', x, y},
                    {type: 'pointerDown', button: 0},
                    {type: 'pointerUp', button: 0},
                ],
            }]),
        };
    }

    #session() { return this.browser.on(this.handle); }

    async #keys(actions) {
        await (await this.#session()).performActions([{type: 'key', id: 'keyboard', actions}]);
    }

    // WebDriver gives no event for a page's errors: they are caught in the
    // page once it has loaded, so an error while it loads shows only as a
    // page that never gets ready.
    async #watchErrors() {
        await (await this.#session()).execute(() => {
            window.sirenErrors = [];
            addEventListener('error', (event) => window.sirenErrors.push(event.message));
            addEventListener(
                'unhandledrejection', (event) => window.sirenErrors.push(String(event.reason)));
        });
    }

    async errors() { return (await this.#session()).execute(() => window.sirenErrors ?? []); }

    async goto(url) {
        await (await this.#session()).url(url);
        await this.#watchErrors();
    }

    async reload() {
        await (await this.#session()).refresh();
        await this.#watchErrors();
    }

    async goBack() { await (await this.#session()).back(); }

    async setViewport({width, height}) {
        await (await this.#session()).setWindowSize(width, height);
    }

    async bringToFront() { await this.#session(); }

    // As puppeteer's: fn is run in the page with the arguments given, and
    // what it returns (a promise's value) comes back.
    async evaluate(fn, ...args) {
        return (await this.#session()).execute(`return (${fn}).apply(null, arguments)`, ...args);
    }

    async $eval(selector, fn, ...args) {
        return (await this.#session())
            .execute(
                `return (${fn})(document.querySelector(arguments[0]), ...[...arguments].slice(1))`,
                selector, ...args);
    }

    // Polled from here, every polling ms or, for puppeteer's other ways of
    // polling ('raf', 'mutation'), every 20 ms.
    async waitForFunction(fn, {timeout = 30000, polling = 100} = {}) {
        const deadline = Date.now() + timeout;
        while (!(await this.evaluate(fn))) {
            if (Date.now() > deadline) {
                throw new Error(`waiting for ${fn} timed out after ${timeout} ms`);
            }
            await new Promise(
                (resolve) => setTimeout(resolve, typeof polling === 'number' ? polling : 20));
        }
    }

    async click(selector) { await (await (await this.#session()).$(selector)).click(); }
}
