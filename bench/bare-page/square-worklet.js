// A 440 Hz square wave at a quarter of full scale.
class Square extends AudioWorkletProcessor {
    constructor() {
        super();
        this.phase = 0;
    }

    process(inputs, outputs) {
        const output = outputs[0][0];
        for (let i = 0; i < output.length; ++i) {
            output[i] = this.phase < 0.5 ? 0.25 : -0.25;
            this.phase = (this.phase + 440 / sampleRate) % 1;
        }
        return true;
    }
}

registerProcessor('square', Square);
