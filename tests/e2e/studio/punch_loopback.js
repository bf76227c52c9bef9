// One punch-and-roll over an audio loop: the studio's input is the monitor
// of the sink it plays to, so the recording holds the pre-roll as it came out
// of the output. The take is a 1 kHz tone up to the cursor (3 s) and silence
// after, the pre-roll 1 s. Returns, in frames at 48 kHz: where the pre-roll's
// end lies in the recording (read from the rescue journal while it runs),
// where the new audio was taken from (pre-roll plus the latency the studio
// left out), and how long the old tone still sounds after the cursor in the
// finished take; and the key press to the capture's first frame on the
// audio context's clock.
await waitForStudio();
const [{ state }, journal, recovery, { audioContext }] = await Promise.all(
  ['ui/studio-state.js', 'model/journal-store.js', 'model/recovery.js', 'platform/audio.js'].map((m) => import(`./js/${m}`)));
const rate = 48000;
const cursor = 3 * rate;
const name = `Schleife ${globalThis.sorvelLoopRun || 1}`;
const tone = Float32Array.from({ length: 6 * rate }, (_, i) => (i < cursor ? 0.3 * Math.sin((2 * Math.PI * 1000 * i) / rate) : 0));
const take = await importPcm16(name, tone, rate);
setOption('pre-roll', 1);
setOption('monitor-input', false);
if (!(await until(() => document.body.dataset.input === 'open', 20000))) throw new Error(`no input: ${toastTexts().join(' | ')}`);
state.waveform.setCursor(cursor);
const pieces = take.pieces;
const context = await audioContext();
const pressed = context.currentTime;
document.dispatchEvent(new KeyboardEvent('keydown', { key: 'p', bubbles: true, cancelable: true }));
if (!(await until(() => document.body.dataset.recorder === 'recording', 20000))) throw new Error(`no punch: ${toastTexts().join(' | ')}`);
const recorder = state.recorder;
const seconds = (text) => { const [m, s] = text.split(':'); return Number(m) * 60 + Number(s); };
if (!(await until(() => seconds($('rec-time').textContent) >= 2.6, 20000))) throw new Error('the clock stands still');
// The recording so far, as the journal keeps it (whole seconds).
const store = await journal.openJournal();
const records = (await store.all()).filter((r) => r.take === recorder.journalId).map((r) => new Uint8Array(r.bytes));
const [recorded] = recovery.recoverTakes(records).takes;
if (!recorded) throw new Error('nothing journalled');
const samples = recorded.channels[0];
let first = -1;
let end = -1;
for (let i = 0; i < samples.length; i++) {
  if (Math.abs(samples[i]) > 0.05) {
    if (first < 0) first = i;
    end = i + 1;
  }
}
const captureStart = recorder.captureStart;
document.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', bubbles: true, cancelable: true }));
if (!(await until(() => document.body.dataset.recorder === '' && take.pieces !== pieces && !state.busy, 30000))) {
  throw new Error(`not replaced: ${toastTexts().join(' | ')}`);
}
const [after] = await takeSamples(take);
let echo = 0;
for (let i = cursor; i < Math.min(after.length, cursor + rate / 2); i++) if (Math.abs(after[i]) > 0.05) echo = i - cursor + 1;
return {
  preRoll: rate, firstSound: first, preRollEnd: end, latency: Number(document.body.dataset.punchLatency), echo,
  inputLatency: state.input.inputLatency, outputLatency: state.input.outputLatency,
  baseLatency: context.baseLatency ?? null, contextOutputLatency: context.outputLatency ?? null,
  keyToCaptureMs: captureStart == null ? null : (captureStart - pressed) * 1000,
};
