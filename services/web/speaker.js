// The PC speaker as the program drives it: its calls go to the audio
// worklet (speaker-worklet.js), each stamped with the instant of the
// program's clock it belongs to, and the clock is the audio output's own:
// frames the worklet has played since the run began.
//
// A pause only moves the program's clock on, so the program runs ahead of
// what is heard and the worklet renders each call at its exact sample. The
// program waits only at the key check, until the sound before it has been
// heard, less a margin: the time the next calls take to reach the worklet.

export const SAMPLE_RATE = 48000;
const SAMPLES_PER_MS = SAMPLE_RATE / 1000;
// What the next calls after a key check have to reach the worklet in: 100 ms.
// A key pressed that long before the gap's end waits for the next check.
const MARGIN = 4800;
// Silence before the first tone, so that it starts, as every later one,
// out of silence: 21 ms.
const LEAD_IN = 1024;
// What an output may still hold past the latency it reports, before it is
// suspended at the end: WebKitGTK reports none, while its GStreamer sink
// buffers up to 200 ms.
const UNREPORTED_LATENCY_S = 0.25;

export class Speaker {
    // Builds the audio graph, suspended until the first run begins: built
    // ahead, the start of a run has only to resume it. The worklet plays the
    // synth of speakerModule (bytes); with tap, it keeps a copy of what it
    // plays for the page to read.
    static async open(speakerModule, {tap = false} = {}) {
        // The output's larger buffer rides out a busy machine without a gap; the
        // program keeps time by the worklet, so it only delays what is heard
        // (about 85 ms, against 43 ms for 'interactive').
        const context = new AudioContext({sampleRate: SAMPLE_RATE, latencyHint: 'playback'});
        context.suspend();
        await context.audioWorklet.addModule('speaker-worklet.js');
        const node = new AudioWorkletNode(context, 'pc-speaker', {
            numberOfInputs: 0,
            outputChannelCount: [1],
            processorOptions: {module: speakerModule, tap},
        });
        node.connect(context.destination);
        return new Speaker(context, node);
    }

    constructor(context, node) {
        this.context = context;
        this.port = node.port;
        this.port.onmessage = (event) => this.#receive(event.data);
        this.calls = [];
        this.clock = 0;
        this.waiting = null;
        this.ending = null;
        this.lastTap = null;
    }

    // A new run: silence, and the program's clock at zero. The worklet starts
    // its clock with the first calls it is given, so they are never late. The
    // output resumes only after a user's gesture on the page.
    async begin() {
        await this.ending;
        await this.context.resume();
        this.calls = [];
        this.clock = LEAD_IN;
        this.beginning = true;
    }

    startTone(divisor) { this.calls.push(['start', this.clock, divisor]); }

    retuneTone(divisor) { this.calls.push(['retune', this.clock, divisor]); }

    stopTone() { this.calls.push(['stop', this.clock, 0]); }

    pause(milliseconds) { this.clock += milliseconds * SAMPLES_PER_MS; }

    // Resolves once the sound up to the program's clock has been played, less
    // the margin.
    heard() {
        this.#send();
        return new Promise((resolve) => {
            this.waiting = resolve;
            this.port.postMessage({type: 'wake', at: this.clock - MARGIN});
        });
    }

    // Hands the worklet what the program has asked for so far; the program is
    // about to wait.
    flush() { this.#send(); }

    // The run is over at the program's clock: resolves once the sound has
    // been played up to there and has faded. The output is then suspended, so
    // an idle page costs nothing.
    end() {
        this.#send();
        this.waiting = null;
        this.ending = new Promise((resolve) => {
            this.ended = resolve;
            // The output is suspended only once the device has let out all it was
            // given: the latency it reports after the worklet, and what it may
            // hold without saying so.
            const latency =
                this.context.baseLatency + (this.context.outputLatency || 0) + UNREPORTED_LATENCY_S;
            const tail = Math.ceil(latency * SAMPLE_RATE);
            this.port.postMessage({type: 'end', at: this.clock + tail});
        });
        return this.ending;
    }

    // Stops the sound at once, for leaving the page.
    close() { this.context.close(); }

    #send() {
        if (this.calls.length > 0 || this.beginning) {
            this.port.postMessage({type: 'calls', calls: this.calls, begin: this.beginning});
            this.calls = [];
            this.beginning = false;
        }
    }

    #receive(message) {
        if (message.type === 'reached' && this.waiting) {
            const resolve = this.waiting;
            this.waiting = null;
            resolve();
        } else if (message.type === 'idle') {
            this.lastTap = message.tap;
            this.context.suspend().then(this.ended);
        }
    }
}
