// Records about 5 s from the sine source of a private PulseAudio daemon (the input whose
// name says so), then checks the take against the ideal tone.
await waitForStudio();
const frequency = globalThis.sorvelPulseFrequency;
const { startLevelCheck } = await import(new URL('js/ui/recording.js', location.href).href);
await startLevelCheck({ ask: true });
if (!(await until(() => document.body.dataset.input === 'open', 20000))) throw new Error(`input: ${toastTexts().join(' | ')}`);
const options = [...$('input-device').options].map((o) => ({ id: o.value, label: o.textContent }));
const tone = options.find((o) => /sine|sinus|tone/i.test(o.label));
if (!tone) throw new Error(`no sine source among ${JSON.stringify(options)}`);
// The daemon's default source is the sine; another input first open is switched over.
if (document.body.dataset.captureDevice !== tone.id) {
  $('input-device').value = tone.id;
  $('input-device').dispatchEvent(new Event('change'));
}
if (!(await until(() => document.body.dataset.input === 'open' && document.body.dataset.captureDevice === tone.id, 20000))) {
  throw new Error(`sine source not opened: ${document.body.dataset.captureDevice} ${toastTexts().join(' | ')}`);
}
// The level check shows when the device really delivers (it may take seconds to start).
if (!(await until(() => $('input-peak').textContent !== '−∞ dBFS', 30000))) throw new Error('the sine source delivers nothing');
await recordFor(5);
const { channels, sampleRate } = await currentTakeSamples();
const samples = channels[0];
// The device's own start and the stop are left out: half a second at either
// end (the tone starts abruptly there, and a rate conversion rings at that
// edge up to about a tenth above the tone).
const edge = Math.round(sampleRate / 2);
let peak = 0;
for (let i = edge; i < samples.length - edge; i++) peak = Math.max(peak, Math.abs(samples[i]));
const { breaks, worst } = toneBreaks(samples, sampleRate, frequency, 0.02 * peak, Math.round(sampleRate / 2));
// The tone's frequency from its rising zero crossings where it sounds (each
// counted once the signal has been below -0.01 since the last one).
let rising = 0;
let below = false;
let firstRise = -1;
let lastRise = -1;
samples.forEach((v, i) => {
  if (v < -0.01) below = true;
  else if (below && v >= 0) {
    rising++;
    below = false;
    if (firstRise < 0) firstRise = i;
    lastRise = i;
  }
});
// How much of the take holds sound at all, and where the sound starts.
let loud = 0;
let firstSound = -1;
for (let i = 0; i < samples.length; i++) {
  if (Math.abs(samples[i]) > 0.01) {
    loud++;
    if (firstSound < 0) firstSound = i;
  }
}
const measuredFrequency = rising > 1 ? (rising - 1) / ((lastRise - firstRise) / sampleRate) : 0;
// Breaks within 10 ms of each other are one glitch. Each says where it lies
// (s into the take) and how far the tone's phase jumps across it, in frames
// (positive: frames missing, negative: frames added).
const step = (2 * Math.PI * frequency) / sampleRate;
const phaseOver = (from, to) => {
  let re = 0;
  let im = 0;
  for (let i = Math.max(0, from); i < Math.min(samples.length, to); i++) {
    re += samples[i] * Math.cos(step * i);
    im += samples[i] * Math.sin(step * i);
  }
  return Math.atan2(im, re);
};
const glitches = [];
breaks.forEach((at, i) => {
  if (i > 0 && at - breaks[i - 1] <= sampleRate / 100) {
    glitches[glitches.length - 1].last = at;
    return;
  }
  glitches.push({ first: at, last: at });
});
const reach = Math.round(sampleRate / 50);
const glitchList = glitches.map(({ first, last }) => {
  let jump = phaseOver(first - 2 * reach, first - 8) - phaseOver(last + 8, last + 8 + 2 * reach);
  while (jump > Math.PI) jump -= 2 * Math.PI;
  while (jump < -Math.PI) jump += 2 * Math.PI;
  return { at: first / sampleRate, span: last - first, frames: Math.round((jump / step) * 10) / 10 };
});
const clusters = glitches.length;
const { state } = await import(new URL('js/ui/studio-state.js', location.href).href);
const recorder = state.input || {};
return {
  repaired: Number(document.body.dataset.captureRepaired), glitches: glitchList, graphRate: recorder.graphRate, device: recorder.device, gaps: Number(document.body.dataset.captureGaps), soundShare: loud / samples.length, firstSound: firstSound / sampleRate, measuredFrequency, clusters, options, label: tone.label, seconds: samples.length / sampleRate, sampleRate, peak, breakCount: breaks.length, breaks: breaks.slice(0, 10), worst };
