import assert from 'node:assert/strict';
import { test } from 'node:test';

import { findSignal, NO_SIGNAL, RoundTripError, testSignal, UNCLEAR_SIGNAL } from '../../web/sorvel-voiceover/js/audio/round-trip.js';

// A seeded white noise, so every run sees the same recording.
function noise(length, level, seed = 7) {
  let s = seed >>> 0;
  const out = new Float32Array(length);
  for (let i = 0; i < length; i++) {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    out[i] = level * ((s / 2 ** 32) * 2 - 1) * Math.sqrt(3); // rms = level
  }
  return out;
}

// What an input would hold: `lead` frames before the signal, the signal
// changed by `shape`, room after it, and noise over all.
function recording(signal, { lead, gain = 1, noiseRms = 0, shape = (x) => x, tail = 4000 }) {
  const out = noiseRms ? noise(lead + signal.samples.length + tail, noiseRms) : new Float32Array(lead + signal.samples.length + tail);
  const played = shape(signal.samples.map((v) => v * gain));
  for (let i = 0; i < played.length && lead + i < out.length; i++) out[lead + i] += played[i];
  return out;
}

const clip = (limit) => (x) => x.map((v) => Math.max(-limit, Math.min(limit, v)));
// The engine's capture once lost a few frames mid-stream: the rest comes early.
const slip = (at, frames) => (x) => Float32Array.from([...x.subarray(0, at), ...x.subarray(at + frames)]);
// A first-order low-pass, as a small speaker and microphone would colour it.
const dull = (x) => {
  const out = new Float32Array(x.length);
  let y = 0;
  for (let i = 0; i < x.length; i++) out[i] = y += 0.3 * (x[i] - y);
  return out;
};

test('the signal is found where it begins, however the loop treated it', () => {
  const cases = [
    // name, rate, lead (frames), options, allowed error (frames)
    ['clean at 48 kHz', 48000, 7200, {}, 0],
    ['at the recording\'s very start', 48000, 0, {}, 0],
    ['odd offset at 44.1 kHz', 44100, 6143, {}, 0],
    ['quiet (-32 dB)', 48000, 5000, { gain: 0.025 }, 0],
    ['buried in noise as loud as the signal', 48000, 9000, { noiseRms: 0.2 }, 2],
    ['clipped hard (gain 20, limit 0.3)', 48000, 3000, { gain: 20, shape: clip(0.3) }, 2],
    ['coloured by a low-pass', 48000, 4800, { shape: dull }, 3],
    // Half the train comes 10 frames early: either half is a right answer.
    ['10 frames lost after the second sweep', 48000, 6000, { shape: slip(12000, 10) }, 10],
    ['a second late, at 44.1 kHz, with noise', 44100, 44100, { noiseRms: 0.05 }, 1],
    // 30 ms lost after the first sweep: the other three agree on where they
    // are, and that is the answer (the stream's place after the slip).
    ['three sweeps after a slip', 48000, 6000, { shape: slip(4000, 1440), shift: -1440 }, 0],
    // A stream just starting: the first sweep is lost in silence.
    ['the first sweep missing', 48000, 5000, { shape: (x) => x.map((v, i) => (i < 3000 ? 0 : v)) }, 0],
  ];
  for (const [name, rate, lead, options, tolerance] of cases) {
    const signal = testSignal(rate);
    const { frame, score } = findSignal(recording(signal, { lead, ...options }), signal);
    const expected = lead + (options.shift || 0);
    assert.ok(Math.abs(frame - expected) <= tolerance, `${name}: found at ${frame}, expected ${expected}`);
    assert.ok(score > 0.3 && score <= 1 + 1e-9, `${name}: score ${score}`);
  }
});

// The engine's capture standing in for late quanta in a loop's silence:
// `frames` of silence added at each place, the audio kept.
const added = (places, frames) => (x) => {
  const parts = [];
  let from = 0;
  for (const at of places) {
    parts.push(...x.subarray(from, at), ...new Float32Array(frames));
    from = at;
  }
  return Float32Array.from([...parts, ...x.subarray(from)]);
};

test('quanta the engine added between the sweeps are allowed for, and only whole ones', () => {
  const rate = 44100;
  const signal = testSignal(rate);
  const lead = 5000;
  // Between the second and third sweep, and once more before the fourth.
  const between = [signal.sweeps[2] - 2000, signal.sweeps[3] - 2000];
  const stood = recording(signal, { lead, shape: added(between, 128) });
  const twice = recording(signal, { lead, shape: added(between, 256) });
  // Two each time move the last two sweeps 5.8 and 11.6 ms: no three agree
  // unless whole quanta are allowed for.
  assert.throws(() => findSignal(twice, signal), (e) => e.message === UNCLEAR_SIGNAL);
  for (const [name, recorded] of [['one quantum each time', stood], ['two each time', twice]]) {
    const { frame } = findSignal(recorded, signal, { quantum: 128 });
    // The train's place: before the added quanta, or after them.
    assert.ok([0, 128, 256, 512].some((k) => Math.abs(frame - (lead + k)) <= 2), `${name}: found at ${frame}`);
  }
  // Slips that are no whole number of quanta still tear the train.
  const torn = recording(signal, { lead, shape: added(between, 200) });
  assert.throws(() => findSignal(torn, signal, { quantum: 128 }), (e) => e.message === UNCLEAR_SIGNAL);
});

test('a recording without the signal is refused, never answered with a guess', () => {
  const rate = 48000;
  const signal = testSignal(rate);
  const length = 2 * rate;
  const tone = (hz, level) => Float32Array.from({ length }, (_, i) => level * Math.sin((2 * Math.PI * hz * i) / rate));
  // Speech-like: tone bursts that come and go.
  const bursts = Float32Array.from({ length }, (_, i) => (Math.floor(i / 4000) % 2 ? 0.4 * Math.sin((2 * Math.PI * 220 * i) / rate) * Math.sin(i / 37) : 0));
  const cases = [
    ['digital silence', new Float32Array(length), NO_SIGNAL],
    ['noise only', noise(length, 0.1), NO_SIGNAL],
    ['a steady 1 kHz tone', tone(1000, 0.5), NO_SIGNAL],
    ['a loud tone in the sweep band', tone(3000, 0.9), NO_SIGNAL],
    ['speech-like bursts', bursts, NO_SIGNAL],
    ['shorter than the signal', new Float32Array(signal.samples.length - 1), NO_SIGNAL],
  ];
  for (const [name, recorded, message] of cases) {
    assert.throws(() => findSignal(recorded, signal), (e) => e instanceof RoundTripError && e.message === message, name);
  }
});

test('a signal heard twice as loud, or mangled between its sweeps, is not trusted', () => {
  const rate = 48000;
  const signal = testSignal(rate);
  const once = recording(signal, { lead: 3000, tail: 30000 });
  // The same signal again, as loud, 0.4 s later: which one is the answer?
  const twice = once.slice();
  for (let i = 0; i < signal.samples.length; i++) twice[3000 + 19200 + i] += signal.samples[i];
  // 30 ms lost after the first sweep and again after the third: no three
  // sweeps agree on where the train is.
  const torn = recording(signal, { lead: 3000, shape: (x) => slip(4000, 1440)(slip(30000, 1440)(x)) });
  for (const [name, recorded] of [['twice', twice], ['torn', torn]]) {
    assert.throws(() => findSignal(recorded, signal), (e) => e instanceof RoundTripError && e.message === UNCLEAR_SIGNAL, name);
    assert.throws(() => findSignal(recorded, signal, { quantum: 128 }), (e) => e instanceof RoundTripError && e.message === UNCLEAR_SIGNAL, `${name}, quanta allowed for`);
  }
  // The same recording with one copy is answered.
  assert.equal(findSignal(once, signal).frame, 3000);
});
