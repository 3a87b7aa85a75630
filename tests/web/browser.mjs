// One browser test's own world: a private PulseAudio server recorded at its
// null sink, a static server for build/web on a free port, and a headless
// Chromium playing into that sound server, all in one folder and all stopped
// by their pids when the test ends.
import {execFile} from 'node:child_process';
import {mkdtemp, readFile, rm, writeFile} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {promisify} from 'node:util';
import puppeteer from 'puppeteer-core';

import {serve} from '../../tools/web-server.mjs';

const run = promisify(execFile);
const SOURCE = new URL('../..', import.meta.url).pathname;
const SOUND_SERVER = join(SOURCE, 'tools/sound-server');
const INSECURE_HOST = 'siren.test';

export class World {
    // build: the build folder holding web/ and siren-analyse. Without the
    // browser, only the sound server.
    static async open(build, {browser = true} = {}) {
        const folder = await mkdtemp(join(tmpdir(), 'siren-web-'));
        const world = new World(build, folder);
        try {
            await world.#start(browser);
        } catch (error) {
            await world.close();
            throw error;
        }
        return world;
    }

    constructor(build, folder) {
        this.build = build;
        this.folder = folder;
        this.sound = join(folder, 'sound');
    }

    async #start(withBrowser) {
        await run(SOUND_SERVER, ['start', 'pulse', this.sound, '--owner', String(process.pid)]);
        this.soundStarted = true;
        this.soundVariables = Object.fromEntries(
            (await readFile(join(this.sound, 'env'), 'utf8'))
                .split('\n')
                .filter(Boolean)
                .map(
                    (line) =>
                        [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]));
        if (!withBrowser) {
            return;
        }
        ({server: this.server, url: this.url} = await serve(join(this.build, 'web')));
        // The same server under a name that is not of the loopback: an origin
        // that is not a secure context.
        this.insecureUrl = this.url.replace('127.0.0.1', INSECURE_HOST);
        this.browser = await puppeteer.launch({
            executablePath: '/usr/bin/chromium',
            headless: true,
            userDataDir: join(this.folder, 'profile'),
            env: {PATH: process.env.PATH, HOME: this.folder, ...this.soundVariables},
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
                '--disable-renderer-backgrounding', '--disable-backgrounding-occluded-windows'
            ],
        });
        this.browserPid = this.browser.process().pid;
    }

    // Starts recording the sound server's sink into the test's folder.
    async record(name = 'recording.raw') {
        const path = join(this.folder, name);
        await run(SOUND_SERVER, ['record', this.sound, path]);
        return path;
    }

    async writeFile(name, data) {
        const path = join(this.folder, name);
        await writeFile(path, data);
        return path;
    }

    // Runs siren-analyse --check on a raw capture; resolves to its figures
    // and failures.
    async analyse(path, {stepToleranceMs, pitchToleranceHz}) {
        const {code = 0, stdout, stderr} = await run(join(this.build, 'siren-analyse'), [
            '--raw', '--check', '--step-tolerance-ms', String(stepToleranceMs),
            '--pitch-tolerance-hz', String(pitchToleranceHz), path
        ]).catch((failed) => failed);
        const figures = Object.fromEntries(stdout.split('\n')
                                               .filter(Boolean)
                                               .map((line) => line.split(' '))
                                               .map(([n, v]) => [n, Number(v)]));
        return {code, figures, failures: stderr.trim()};
    }

    // Stops the browser, the static server and the sound server; the
    // browser is killed by its pid only while it has not ended, so that no
    // later process with the same pid is hit.
    async close() {
        const browserProcess = this.browser?.process();
        await this.browser?.close().catch(() => {});
        if (browserProcess && browserProcess.exitCode === null &&
            browserProcess.signalCode === null) {
            browserProcess.kill('SIGKILL');
        }
        this.server?.close();
        if (this.soundStarted) {
            await run(SOUND_SERVER, ['stop', this.sound]).catch(() => {});
        }
        if (!process.env.SIREN_KEEP_TEST_FOLDER) {
            await rm(this.folder, {recursive: true, force: true});
        }
    }
}
