// The PC speaker in the audio thread: the speaker's synthesis (speaker.wasm,
// the same as the terminal program's) rendering the program's calls, each at
// the sample of the program's clock it was made at.
//
// Messages from the page: calls (a list of [what, at, divisor], the first of
// a run with begin: a fresh synth, the clock at zero), wake (say 'reached' once
// the clock is at a given frame), end (the run ends at a given frame: say
// 'idle' once the sound up to there has been played and has faded).

// How long a stop takes to be heard out: the synth's latency and its ramp.
const FADE_OUT = 256;

class PcSpeaker extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const {module, tap} = options.processorOptions;
        this.synth = new WebAssembly.Instance(new WebAssembly.Module(module)).exports;
        this.synth.__wasm_call_ctors();
        this.tapping = tap;
        this.running = false;
        this.port.onmessage = (event) => this.receive(event.data);
    }

    begin() {
        this.synth.reset();
        this.running = true;
        this.clock = 0;
        this.calls = [];
        this.next = 0;
        this.wakeAt = Infinity;
        this.fadeUntil = Infinity;
        this.tap = [];
    }

    receive(message) {
        switch (message.type) {
            case 'calls':
                if (message.begin) {
                    this.begin();
                }
                this.calls.push(...message.calls);
                break;
            case 'wake':
                this.wakeAt = message.at;
                break;
            case 'end':
                this.fadeUntil = Math.max(this.clock, message.at) + FADE_OUT;
                break;
        }
    }

    apply([what, , divisor]) { this.synth[what](divisor); }

    process(inputs, outputs) {
        const output = outputs[0][0];
        if (!this.running) {
            return true;
        }
        for (let done = 0; done < output.length;) {
            while (this.next < this.calls.length && this.calls[this.next][1] <= this.clock) {
                this.apply(this.calls[this.next++]);
            }
            const upTo = this.next < this.calls.length ? this.calls[this.next][1] : Infinity;
            const count = Math.min(output.length - done, upTo - this.clock);
            this.render(output, done, count);
            done += count;
            this.clock += count;
        }
        if (this.next === this.calls.length) {
            this.calls = [];
            this.next = 0;
        }
        if (this.clock >= this.wakeAt) {
            this.wakeAt = Infinity;
            this.port.postMessage({type: 'reached'});
        }
        if (this.clock >= this.fadeUntil) {
            this.running = false;
            const tap = this.tapping ? joined(this.tap) : null;
            this.port.postMessage({type: 'idle', tap}, tap ? [tap.buffer] : []);
        }
        return true;
    }

    render(output, offset, count) {
        const samples = new Int16Array(this.synth.memory.buffer, this.synth.render(count), count);
        for (let i = 0; i < count; ++i) {
            output[offset + i] = samples[i] / 32768;
        }
        if (this.tapping) {
            this.tap.push(samples.slice());
        }
    }
}

function joined(chunks) {
    const all = new Int16Array(chunks.reduce((sum, chunk) => sum + chunk.length, 0));
    let at = 0;
    for (const chunk of chunks) {
        all.set(chunk, at);
        at += chunk.length;
    }
    return all;
}

registerProcessor('pc-speaker', PcSpeaker);
