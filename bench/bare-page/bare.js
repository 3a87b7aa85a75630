// The bench's bare pages: an AudioWorklet playing a 440 Hz square wave, on an
// output opened as the siren's page opens its own, started by a click.
const context = new AudioContext({sampleRate: 48000, latencyHint: 'playback'});
context.suspend();
const ready = context.audioWorklet.addModule('square-worklet.js').then(() => {
    new AudioWorkletNode(context, 'square', {numberOfInputs: 0, outputChannelCount: [1]})
        .connect(context.destination);
});
document.addEventListener('click', async () => {
    context.resume();
    await ready;
    document.body.dataset.playing = '';
});
