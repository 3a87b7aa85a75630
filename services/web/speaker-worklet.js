// The PC speaker in the audio thread: the speaker's synthesis (speaker.wasm,
// the same as the terminal program's) rendering the program's calls, each at
// the sample of the program's clock it was made at.
//
// Messages from the page: calls (a list of [what, at, divisor], the first of
// a run with begin: a fresh synth, the clock at zero, and 'began' said with
// the context's frame it starts at), wake (say 'reached' once the clock is at
// a given frame), end (the run ends at a given frame: say 'idle' once the
// sound up to there has been played and has faded), hold (the page has lost
// the audio clock: play nothing, the clock standing, until rejoin), rejoin
// (go on from the page's clock: its frame at a frame of the context).
//
// A run's state, this.state: 'idle' (silence, no run), 'playing', 'held'.

// How long a stop takes to be heard out: the synth's latency and its ramp.
const FADE_OUT = 256;

class PcSpeaker extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const {module, tap} = options.processorOptions;
        this.synth = new WebAssembly.Instance(new WebAssembly.Module(module)).exports;
        this.synth.__wasm_call_ctors();
        this.tapping = tap;
        this.state = 'idle';
        this.port.onmessage = (event) => this.receive(event.data);
    }

    begin(run) {
        this.synth.reset();
        this.state = 'playing';
        this.clock = 0;
        this.calls = [];
        this.next = 0;
        this.tone = null;
        this.wake = null;
        this.ending = null;
        this.tap = [];
        this.port.postMessage({type: 'began', run, frame: currentFrame});
    }

    receive(message) {
        switch (message.type) {
            case 'calls':
                if (message.begin) {
                    this.begin(message.run);
                }
                this.calls.push(...message.calls);
                break;
            case 'wake':
                this.wake = message;
                break;
            case 'end':
                this.ending = {at: Math.max(this.clock, message.at) + FADE_OUT, id: message.id};
                break;
            case 'hold':
                if (this.state === 'playing') {
                    this.state = 'held';
                }
                break;
            case 'rejoin':
                if (this.state === 'held') {
                    this.rejoin(message.at + Math.max(0, currentFrame - message.frame));
                }
                break;
        }
    }

    apply([what, , divisor]) {
        this.synth[what](divisor);
        this.tone = what === 'stop' ? null : divisor;
    }

    // Goes on at clock, the calls before it taken as made: a fresh synth
    // sounding the tone the program has on there, started out of silence as
    // any tone.
    rejoin(clock) {
        while (this.next < this.calls.length && this.calls[this.next][1] <= clock) {
            const [what, , divisor] = this.calls[this.next++];
            this.tone = what === 'stop' ? null : divisor;
        }
        this.synth.reset();
        if (this.tone !== null) {
            this.synth.start(this.tone);
        }
        this.clock = Math.max(this.clock, clock);
        this.state = 'playing';
    }

    process(inputs, outputs) {
        const output = outputs[0][0];
        if (this.state !== 'playing') {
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
        if (this.wake && this.clock >= this.wake.at) {
            this.port.postMessage({type: 'reached', id: this.wake.id});
            this.wake = null;
        }
        if (this.ending && this.clock >= this.ending.at) {
            this.state = 'idle';
            const tap = this.tapping ? joined(this.tap) : null;
            this.port.postMessage({type: 'idle', id: this.ending.id, tap}, tap ? [tap.buffer] : []);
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
