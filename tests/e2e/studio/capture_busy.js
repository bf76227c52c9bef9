// Records a steady 441 Hz tone for about `seconds` while the page's main thread is kept
// busy (300 ms of busy loop every second), then checks the take against the ideal tone.
const seconds = globalThis.sorvelCaptureSeconds || 8;
await waitForStudio();
const restore = await toneAsMicrophone(441, 0.5);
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
const began = performance.now();
while (performance.now() - began < seconds * 1000) {
  spin(300);
  busyMs += 300;
  await sleep(700);
}
$('record').click();
if (!(await until(() => takeNames().length > before, 30000))) throw new Error(`no take: ${toastTexts().join(' | ')}`);
restore();
const { channels, sampleRate } = await currentTakeSamples();
const samples = channels[0];
let peak = 0;
for (const v of samples) peak = Math.max(peak, Math.abs(v));
// The converter settles within a few ms at the take's start and end.
const { breaks, worst } = toneBreaks(samples, sampleRate, 441, 0.002, Math.round(sampleRate * 0.02));
return { seconds: samples.length / sampleRate, sampleRate, peak, breaks: breaks.slice(0, 20), breakCount: breaks.length, worst, busyMs, toasts: toastTexts() };
