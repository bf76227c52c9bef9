import assert from 'node:assert/strict';
import { test } from 'node:test';

import { resample, Resampler } from '../../web/sorvel-voiceover/js/audio/resample.js';

function tone(freq, rate, seconds, amplitude = 0.5) {
  const n = Math.round(seconds * rate);
  const out = new Float32Array(n);
  for (let i = 0; i < n; i++) out[i] = amplitude * Math.sin((2 * Math.PI * freq * i) / rate);
  return out;
}

// Least-squares fit of a sinusoid at `freq` to x[from, to): amplitude and residual RMS.
function fit(x, freq, rate, from, to) {
  let cc = 0; let ss = 0; let cs = 0; let xc = 0; let xs = 0;
  for (let i = from; i < to; i++) {
    const c = Math.cos((2 * Math.PI * freq * i) / rate);
    const s = Math.sin((2 * Math.PI * freq * i) / rate);
    cc += c * c; ss += s * s; cs += c * s; xc += x[i] * c; xs += x[i] * s;
  }
  const det = cc * ss - cs * cs;
  const a = (xc * ss - xs * cs) / det;
  const b = (xs * cc - xc * cs) / det;
  let residual = 0;
  for (let i = from; i < to; i++) {
    const e = x[i] - a * Math.cos((2 * Math.PI * freq * i) / rate) - b * Math.sin((2 * Math.PI * freq * i) / rate);
    residual += e * e;
  }
  return { amplitude: Math.hypot(a, b), residual: Math.sqrt(residual / (to - from)) };
}

const rms = (x, from, to) => {
  let s = 0;
  for (let i = from; i < to; i++) s += x[i] * x[i];
  return Math.sqrt(s / (to - from));
};
const db = (v) => 20 * Math.log10(v);

const PAIRS = [[44100, 48000], [48000, 44100], [22050, 48000], [96000, 48000], [48000, 96000], [8000, 48000], [44100, 47999]];

test('a tone keeps its frequency and level within 0.1 dB, with nothing else added', () => {
  for (const [from, to] of PAIRS) {
    const low = Math.min(from, to);
    for (const freq of [100, 1000, 0.2 * low, 0.45 * low]) {
      const [y] = resample([tone(freq, from, 0.5)], from, to);
      const edge = Math.round(0.05 * to);
      const { amplitude, residual } = fit(y, freq, to, edge, y.length - edge);
      assert.ok(Math.abs(db(amplitude / 0.5)) < 0.1, `${from}→${to}, ${freq} Hz: ${db(amplitude / 0.5)} dB`);
      // The fit at the expected frequency leaves only images and aliases, which must be far down.
      assert.ok(db(residual / 0.5) < -85, `${from}→${to}, ${freq} Hz: residual ${db(residual / 0.5)} dB`);
    }
  }
});

test('tones above the new Nyquist frequency are removed, not folded back', () => {
  for (const [from, to, freq] of [[96000, 48000, 25000], [96000, 48000, 40000], [48000, 44100, 23000],
    [48000, 22050, 12000], [44100, 22050, 20000], [48000, 44100, 24000 - 1]]) {
    const x = tone(freq, from, 0.5);
    const [y] = resample([x], from, to);
    const edge = Math.round(0.05 * to);
    const attenuation = db(rms(y, edge, y.length - edge) / rms(x, 0, x.length));
    assert.ok(attenuation < -80, `${from}→${to}, ${freq} Hz: ${attenuation} dB`);
  }
});

test('output length is round(n · out / in), and the same rate is an identity', () => {
  for (const [from, to] of PAIRS) {
    for (const n of [0, 1, 2, 147, 1000, 44101]) {
      const [y] = resample([new Float32Array(n).fill(0.1)], from, to);
      assert.equal(y.length, Math.round((n * to) / from), `${from}→${to}, ${n} frames`);
    }
  }
  const x = [tone(1000, 48000, 0.1), tone(300, 48000, 0.1)];
  const same = resample(x, 48000, 48000);
  assert.deepEqual(same.map((c) => Array.from(c)), x.map((c) => Array.from(c)));
  assert.notEqual(same[0], x[0]);
});

test('streaming in blocks gives the same samples as one pass', () => {
  for (const [from, to] of [[44100, 48000], [96000, 48000], [44100, 47999]]) {
    const x = [tone(440, from, 1), tone(3000, from, 1, 0.2)];
    const whole = resample(x, from, to);
    const r = new Resampler(from, to, 2);
    const parts = [];
    let at = 0;
    let step = 1;
    while (at < x[0].length) {
      const end = Math.min(x[0].length, at + step);
      parts.push(r.push(x, at, end));
      at = end;
      step = (step * 7 + 3) % 5000; // ragged block sizes, including tiny ones
    }
    parts.push(r.finish());
    for (let c = 0; c < 2; c++) {
      const streamed = parts.flatMap((p) => Array.from(p[c]));
      assert.equal(streamed.length, whole[c].length, `${from}→${to} length`);
      assert.deepEqual(streamed, Array.from(whole[c]), `${from}→${to} channel ${c}`);
    }
    assert.throws(() => r.push(x), /finished/);
  }
  assert.throws(() => new Resampler(44100.5, 48000, 1), RangeError);
});
