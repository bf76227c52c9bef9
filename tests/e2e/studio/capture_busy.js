// Records a steady 441 Hz tone for about `seconds` while the page's main thread is kept
// busy (300 ms of busy loop every second), then checks the take against the ideal tone.
// Meanwhile a script processor on the main thread records the same tone, the way the
// studio used to capture: what a main-thread capture loses in the same run.
const seconds = globalThis.sorvelCaptureSeconds || 8;
await waitForStudio();
const { stream, context, restore } = await toneAsMicrophone(441, 0.5);
const reference = [];
let tap = null;
{
  const source = context.createMediaStreamSource(stream);
  tap = context.createScriptProcessor(2048, 1, 1);
  const mute = context.createGain();
  mute.gain.value = 0;
  tap.onaudioprocess = (e) => reference.push(new Float32Array(e.inputBuffer.getChannelData(0)));
  source.connect(tap);
  tap.connect(mute);
  mute.connect(context.destination);
}
const before = takeNames().length;
$('record').click();
if (!(await until(() => document.body.dataset.recorder === 'recording', 20000))) {
  throw new Error(`recording did not start: ${toastTexts().join(' | ')}`);
}
const spin = (ms) => {
  const end = performance.now() + ms;
  while (performance.now() < end) { /* the main thread is busy */ }
};
let busyMs = 0;
const busyLoops = globalThis.sorvelCaptureBusy !== false;
// A nominal second per round, counted in rounds: a loaded machine stretches
// the pauses, and a take measured by the clock then had fewer busy spells.
for (let round = 0; round < seconds; round++) {
  if (busyLoops) {
    const start = performance.now();
    spin(300);
    busyMs += performance.now() - start;
  }
  await sleep(busyLoops ? 700 : 1000);
}
$('record').click();
if (!(await until(() => takeNames().length > before, 30000))) throw new Error(`no take: ${toastTexts().join(' | ')}`);
if (tap) tap.onaudioprocess = null;
restore();
const { channels, sampleRate } = await currentTakeSamples();
const samples = channels[0];
let peak = 0;
for (const v of samples) peak = Math.max(peak, Math.abs(v));
// The converter settles within a few ms at the take's start and end.
const { breaks, worst } = toneBreaks(samples, sampleRate, 441, 0.002, Math.round(sampleRate * 0.02));
let referenceBreaks = null;
if (tap) {
  // The script processor's first and last blocks hold the tone's start and the stop.
  const joined = new Float32Array(reference.reduce((n, b) => n + b.length, 0));
  reference.reduce((at, b) => (joined.set(b, at), at + b.length), 0);
  referenceBreaks = toneBreaks(joined, context.sampleRate, 441, 0.002, 4096).breaks.length;
}
return { gaps: Number(document.body.dataset.captureGaps), seconds: samples.length / sampleRate, sampleRate, peak, breaks: breaks.slice(0, 20), breakCount: breaks.length, worst, busyMs, referenceBreaks, toasts: toastTexts() };
