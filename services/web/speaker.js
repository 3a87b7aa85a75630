// The PC speaker as the program drives it: its calls go to the audio
// worklet (speaker-worklet.js), each stamped with the instant of the
// program's clock it belongs to, and the clock is the audio output's own:
// frames the worklet has played since the run began.
//
// A pause only moves the program's clock on, so the program runs ahead of
// what is heard and the worklet renders each call at its exact sample. The
// program waits only at the key check, until the sound before it has been
// heard, less a margin: the time the next calls take to reach the worklet.
//
// The sound can fail a run: a page that is not a secure context has no
// AudioWorklet, the worklet may not load, and a context that played can be
// suspended or interrupted by the browser or the system at any time. The
// program's clock then goes on from the page's own, performance.now(), at the
// pace the sound had, with a line under the screen saying why. The page
// resumes a suspended output itself, at once and every second after (a page
// that has had the user's gesture may), and any key or click resumes it too;
// where the browser still refuses, the line offers a control for the user's
// gesture. When the audio clock moves again the sound rejoins the program
// where its clock stands.

export const SAMPLE_RATE = 48000;
const SAMPLES_PER_MS = SAMPLE_RATE / 1000;
// What the next calls after a key check have to reach the worklet in: 100 ms.
// A key pressed that long before the gap's end waits for the next check.
const MARGIN = 4800;
// Silence before the first tone, so that it starts, as every later one,
// out of silence: 5 ms, more than the synth's own latency.
const LEAD_IN = 240;
// What an output may still hold past the latency it reports, before it is
// suspended at the end: WebKitGTK reports none, while its GStreamer sink
// buffers up to 200 ms.
const UNREPORTED_LATENCY_S = 0.25;
// During a run the audio clock is looked at this often; standing still for
// STALL_MS, or not started START_MS after the run began (opening a stream
// to the sound server can take a while on a busy machine), it is given up
// for the page's clock.
const WATCH_MS = 250;
const STALL_MS = 500;
const START_MS = 2000;
// A suspended output is resumed at each change of its state and this often
// while it stays so; the user is offered a control to bring it back once it
// has refused this long.
const RESUME_MS = 1000;
const OFFER_MS = 1000;
// How far the context's reports of what it played stray from the pace of
// the page's clock while it plays, and how much of a report the page's
// clock follows.
const BURSTS_MS = 50;
const FOLLOW = 0.25;
// The furthest after now an output can report a frame heard at, its latency
// and more (Chromium's reports come a little after now just after resuming).
const AHEAD_MS = 500;
// Looks in a row at the audio clock keeping that pace before a sound held
// rejoins by the frame rendered, where the output reports no frame heard.
const PACED_LOOKS = 2;
// The longest the worklet and the synth may take to load.
const OPEN_DEADLINE_MS = 5000;

// Why there is no sound, and what the user can do about it.
const INSECURE = 'this page is not a secure context, and browsers give such a page no ' +
    'AudioWorklet. Serve it over https, or from localhost (tools/web does)';
const NO_WORKLET = 'this browser has no AudioWorklet';

// A promise that rejects with what did not load, and why, once the given
// one rejects or has not settled within the opening's deadline.
function loading(promise, what) {
    let timer;
    const late = new Promise((resolve, reject) => {
        timer = setTimeout(() => reject(new Error('no answer')), OPEN_DEADLINE_MS);
    });
    return Promise.race([promise, late])
        .catch((error) => {
            throw new Error(
                `${what} did not load (${error.message}); ` +
                'reload the page, or see that its server has all its files');
        })
        .finally(() => clearTimeout(timer));
}

export class Speaker {
    // speakerModule: a promise of the synth's bytes (speaker.wasm). With tap,
    // the worklet keeps a copy of what it plays for the page to read.
    constructor(speakerModule, {tap = false} = {}) {
        this.speakerModule = loading(speakerModule, 'the speaker (speaker.wasm)');
        this.tapping = tap;
        // Called whenever silence() may have changed.
        this.onchange = () => {};
        this.runs = 0;
        this.waits = 0;
        this.run = null;
        this.lastTap = null;
        this.#open();
    }

    // The output's life, this.output:
    //   'opening'  the context made, suspended, and the worklet loading;
    //   'ready'    the worklet's node connected: a run only resumes the context;
    //   'failed'   no sound to be had (this.failure says why);
    //   'closed'   the page was left.
    // Made when the page loads, so that the gesture that starts a run only
    // resumes it; made again by that gesture when it has failed or was closed.
    #open() {
        this.output = 'opening';
        this.failure = null;
        this.port = null;
        this.settled = this.#prepare();
    }

    // Resolves once the output is ready or has failed.
    async #prepare() {
        if (!window.isSecureContext) {
            this.#fail(INSECURE);
            return;
        }
        try {
            // The output's larger buffer rides out a busy machine without a gap;
            // the program keeps time by the worklet, so it only delays what is
            // heard (about 85 ms, against 43 ms for 'interactive').
            this.context = new AudioContext({sampleRate: SAMPLE_RATE, latencyHint: 'playback'});
        } catch (error) {
            this.#fail(`the browser could not open an audio output (${error.message})`);
            return;
        }
        const context = this.context;
        this.reportsHeard = 'getOutputTimestamp' in context;
        context.suspend();
        context.onstatechange = () => this.#stateChanged(context);
        if (!context.audioWorklet) {
            this.#fail(NO_WORKLET);
            return;
        }
        let module;
        try {
            [module] = await Promise.all([
                this.speakerModule,
                loading(
                    context.audioWorklet.addModule('speaker-worklet.js'),
                    'the speaker\'s worklet (speaker-worklet.js)'),
            ]);
        } catch (error) {
            if (this.context === context) {
                this.#fail(error.message);
            }
            return;
        }
        if (this.context === context && this.output === 'opening') {
            this.#connect(module);
        }
    }

    #connect(speakerModule) {
        const node = new AudioWorkletNode(this.context, 'pc-speaker', {
            numberOfInputs: 0,
            outputChannelCount: [1],
            processorOptions: {module: speakerModule, tap: this.tapping},
        });
        node.connect(this.context.destination);
        const context = this.context;
        node.onprocessorerror = () => {
            if (this.context === context) {
                this.#fail('the speaker\'s worklet failed');
            }
        };
        this.port = node.port;
        this.port.onmessage = (event) => this.#receive(event.data);
        this.output = 'ready';
        // A run begun while the output was opening: its calls so far, held
        // if the run has gone on by the page's clock meanwhile.
        if (this.run) {
            this.#send();
            if (this.mode === 'page') {
                this.port.postMessage({type: 'hold'});
            }
        }
        this.onchange();
    }

    // No sound from here on: a run goes on by the page's clock.
    #fail(reason) {
        this.output = 'failed';
        this.failure = reason;
        this.port = null;
        this.context?.close().catch(() => {});
        this.context = null;
        if (this.run && this.mode === 'audio') {
            this.#goSilent();
        }
        this.onchange();
    }

    // Called within every user's gesture on the page, where browsers let a
    // context start: resumes the output, for a run starting or one whose sound
    // has stopped.
    wake() { this.context?.resume().catch(() => {}); }

    // A new run: silence, and the program's clock at zero. The output is made
    // anew if it had failed or was closed. The worklet starts its clock with
    // the first calls it is given, so they are never late.
    begin() {
        if (this.output === 'failed' || this.output === 'closed') {
            this.#open();
        }
        const now = performance.now();
        this.run = ++this.runs;
        this.calls = [];
        this.clock = LEAD_IN;
        this.beginning = true;
        this.waiter = null;
        this.lastTap = null;
        this.began = now;
        // The program's frame last heard and the instant it was heard at, for
        // the page's clock to go on from should the sound stop; the frame of
        // the context at the run's frame 0, once the worklet has said.
        this.anchor = {frame: 0, at: now, heard: false};
        this.offset = null;
        if (this.context) {
            this.mode = 'audio';
            this.seen = {frame: this.#contextFrame(), at: now};
            this.look = this.seen;
            this.pacedLooks = 0;
            this.watch = setInterval(() => this.#watch(), WATCH_MS);
        } else {
            this.mode = 'page';
        }
        this.onchange();
    }

    startTone(divisor) { this.calls.push(['start', this.clock, divisor]); }

    retuneTone(divisor) { this.calls.push(['retune', this.clock, divisor]); }

    stopTone() { this.calls.push(['stop', this.clock, 0]); }

    pause(milliseconds) { this.clock += milliseconds * SAMPLES_PER_MS; }

    // Resolves once the sound up to the program's clock has been played, less
    // the margin.
    heard() {
        this.#send();
        return this.#until(this.clock - MARGIN, 'wake');
    }

    // Hands the worklet what the program has asked for so far; the program is
    // about to wait.
    flush() { this.#send(); }

    // The run is over at the program's clock: resolves once the sound has
    // been played up to there and has faded. The output is then suspended, so
    // an idle page costs nothing.
    end() {
        this.#send();
        // The worklet is done once the device has let out all it was given:
        // the latency it reports after the worklet, and what it may hold
        // without saying so.
        const latency = this.context ?
            this.context.baseLatency + (this.context.outputLatency || 0) + UNREPORTED_LATENCY_S :
            0;
        const tail = Math.ceil(latency * SAMPLE_RATE);
        return this.#until(this.clock, 'end', tail).then(() => this.#finish());
    }

    // Why the sound is off, in a line for the user; null while it is on, or
    // ready to be.
    silence() {
        if (this.output === 'failed') {
            return `No sound: ${this.failure}.`;
        }
        if (this.run && this.mode === 'page') {
            const state = this.context?.state === 'running' ? 'stopped' : this.context?.state;
            return `The audio output is ${state}: the siren goes on silent.`;
        }
        return null;
    }

    // Whether the user is to be offered to bring the sound back: the output
    // has been suspended for a while, refusing to resume without a gesture.
    offersBringBack() {
        return this.run !== null && this.mode === 'page' && this.#suspended() &&
            performance.now() - this.silentSince >= OFFER_MS;
    }

    // Stops the sound at once, for leaving the page: a run on is dropped, its
    // wait never to end.
    close() {
        this.#stopRun();
        this.output = 'closed';
        this.port = null;
        this.context?.close().catch(() => {});
        this.context = null;
    }

    // A page restored from the back/forward cache: the output is made again,
    // suspended, as when the page was loaded.
    reopen() {
        if (this.output === 'closed') {
            this.#open();
        }
    }

    // Resolves once the program's clock is at frame: told by the worklet
    // (asked by a message of the given type, the tail after frame) while the
    // sound keeps it, by a timer while the page's clock does.
    #until(frame, type, tail = 0) {
        return new Promise((resolve) => {
            const id = ++this.waits;
            this.waiter = {id, frame, resolve};
            this.port?.postMessage({type, at: frame + tail, id});
            if (this.mode === 'page') {
                this.#armTimer();
            }
        });
    }

    #settle(id) {
        if (this.waiter?.id === id) {
            const {resolve} = this.waiter;
            this.waiter = null;
            clearTimeout(this.timer);
            resolve();
        }
    }

    #finish() {
        this.#stopRun();
        this.context?.suspend().catch(() => {});
        this.onchange();
    }

    #stopRun() {
        clearInterval(this.watch);
        clearTimeout(this.timer);
        this.run = null;
        this.waiter = null;
        this.mode = null;
    }

    #contextFrame() { return Math.round(this.context.currentTime * SAMPLE_RATE); }

    #suspended() { return this.port !== null && this.context?.state !== 'running'; }

    // The output suspended or interrupted during a run: the run goes silent at
    // once, from the frame the context stood at, rather than when the watch
    // sees the clock stand, so that the program's clock never stands with it;
    // and the output is resumed.
    #stateChanged(context) {
        if (context === this.context && this.run && this.#suspended()) {
            if (this.mode === 'audio' && this.offset !== null) {
                this.seen = {frame: this.#contextFrame(), at: performance.now()};
                this.#goSilent();
            }
            this.#resume();
        }
        this.onchange();
    }

    #resume() {
        this.resumed = performance.now();
        this.context.resume().catch(() => {});
    }

    // A frame of the context and the page's instant it was heard at, as the
    // output reports it; where the browser does not say (Chromium, until
    // the output has played since it was resumed), the frame being
    // rendered, now. An output that reports a frame heard well after now
    // (WebKitGTK's instants run ahead by the context's time) is taken as
    // one that does not report.
    #heard() {
        const now = performance.now();
        const {contextTime, performanceTime} = this.context.getOutputTimestamp?.() ?? {};
        if (performanceTime > now + AHEAD_MS) {
            this.reportsHeard = false;
        }
        if (this.reportsHeard && performanceTime > 0) {
            return {frame: contextTime * SAMPLE_RATE, at: performanceTime, reported: true};
        }
        return {frame: this.#contextFrame(), at: now, reported: false};
    }

    // Moves the anchor towards the frame last heard: a quarter of the way,
    // as the frame the context has rendered, which its reports follow,
    // strays by its bursts from the frame heard. A report further behind than
    // that is of an output that had stopped by then, and is not taken:
    // Firefox, once its context is suspended, goes on reporting the last
    // frame played as played now.
    #hear() {
        const heard = this.#heard();
        const frame = heard.frame - this.offset;
        const behind = this.#pageFrame(heard.at) - frame;
        if (!this.anchor.heard) {
            this.anchor = {frame, at: heard.at, heard: true};
        } else if (behind < BURSTS_MS * SAMPLES_PER_MS) {
            this.anchor = {frame: frame + behind * (1 - FOLLOW), at: heard.at, heard: true};
        }
    }

    #pageFrame(now) { return this.anchor.frame + (now - this.anchor.at) * SAMPLES_PER_MS; }

    #armTimer() {
        clearTimeout(this.timer);
        const waiter = this.waiter;
        if (!waiter) {
            return;
        }
        const ms = (waiter.frame - this.#pageFrame(performance.now())) / SAMPLES_PER_MS;
        this.timer = setTimeout(() => {
            if (this.#pageFrame(performance.now()) >= waiter.frame) {
                this.#settle(waiter.id);
            } else {
                this.#armTimer();
            }
        }, Math.max(0, ms));
    }

    // The watchdog of the audio clock, during a run with an output: the
    // run's clock goes over to the page's when the audio clock stands still
    // (or the worklet has not begun), and back when it moves.
    #watch() {
        if (!this.context) {
            return;
        }
        const now = performance.now();
        const frame = this.#contextFrame();
        const moved = frame !== this.seen.frame;
        if (moved) {
            this.seen = {frame, at: now};
        }
        const paced = Math.abs(frame - this.look.frame - (now - this.look.at) * SAMPLES_PER_MS) <
            BURSTS_MS * SAMPLES_PER_MS;
        this.pacedLooks = paced ? this.pacedLooks + 1 : 0;
        this.look = {frame, at: now};
        if (this.mode === 'audio') {
            const stalled = this.offset === null ? now - this.began >= START_MS :
                                                   now - this.seen.at >= STALL_MS;
            if (stalled) {
                this.#goSilent();
            } else if (moved && this.offset !== null) {
                this.#hear();
            }
        } else if (this.#suspended()) {
            // The watch's next look would be later than a second.
            if (now - this.resumed > RESUME_MS - WATCH_MS) {
                this.#resume();
            }
            if (this.offersBringBack() !== this.offered) {
                this.offered = !this.offered;
                this.onchange();
            }
        } else if (moved && this.port) {
            const heard = this.#heard();
            // Placed by what the output reports having played since, where it
            // reports; elsewhere by the frame rendered, once the audio clock
            // keeps the page's pace again. WebKitGTK's, after a stall, catches
            // up with the time it stood in a burst of frames never heard.
            if ((heard.reported && heard.frame > this.stood) ||
                (!this.reportsHeard && this.pacedLooks >= PACED_LOOKS)) {
                this.#rejoin(frame, heard);
            }
        }
    }

    // The audio clock has stopped: the worklet holds its sound, and the
    // program's clock goes on by the page's from where the audio's was last
    // seen moving.
    #goSilent() {
        console.assert(this.mode === 'audio', 'silent only from the audio clock');
        this.mode = 'page';
        this.stood = this.seen.frame;
        this.silentSince = performance.now();
        this.offered = false;
        this.resumed = -Infinity;
        this.port?.postMessage({type: 'hold'});
        this.#armTimer();
        this.onchange();
    }

    // The audio clock moves again, at the context's frame: the worklet goes
    // on from where the program's clock stands, so that each sound is heard
    // when it would have been had the sound not stopped.
    #rejoin(frame, heard) {
        console.assert(this.mode === 'page', 'rejoined only from the page clock');
        const at = Math.round(this.#pageFrame(heard.at) + frame - heard.frame);
        this.#send();
        this.port.postMessage({type: 'rejoin', at, frame});
        this.offset = frame - at;
        this.mode = 'audio';
        clearTimeout(this.timer);
        this.onchange();
    }

    // The calls wait for an output that is opening, and are dropped where
    // there is none.
    #send() {
        if (this.port && (this.calls.length > 0 || this.beginning)) {
            this.port.postMessage(
                {type: 'calls', calls: this.calls, begin: this.beginning, run: this.run});
            this.calls = [];
            this.beginning = false;
        } else if (!this.context) {
            this.calls = [];
        }
    }

    #receive(message) {
        switch (message.type) {
            case 'began':
                // Once rejoined, the run's clock is where the page's was.
                if (message.run === this.run && this.mode === 'audio' && this.offset === null) {
                    this.offset = message.frame;
                }
                break;
            case 'reached':
                this.#settle(message.id);
                break;
            case 'idle':
                if (this.waiter?.id === message.id) {
                    this.lastTap = message.tap;
                    this.#settle(message.id);
                }
                break;
        }
    }
}
