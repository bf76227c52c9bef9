import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createQuantizer, createRng, needsDither, quantizeChannels } from '../../web/sorvel-voiceover/js/audio/dither.js';

test('dither only where bits are lost', () => {
  // [source bits, source is float, target bits, target is float, dither]
  for (const [sb, sf, tb, tf, expected] of [
    [32, true, 16, false, true], [32, true, 24, false, true],
    [24, false, 16, false, true], [32, false, 24, false, true], [32, false, 16, false, true],
    [16, false, 16, false, false], [16, false, 24, false, false], [24, false, 24, false, false],
    [16, false, 32, true, false], [24, false, 32, true, false], [32, true, 32, true, false],
    [8, false, 16, false, false],
  ]) {
    assert.equal(needsDither(sb, sf, tb, tf), expected, `${sb}${sf ? ' float' : ''} → ${tb}${tf ? ' float' : ''}`);
  }
});

test('integer samples pass through exactly when no bits are lost', () => {
  for (const bits of [16, 24]) {
    const scale = 2 ** (bits - 1);
    const ints = [-scale, -scale + 1, -12345, -1, 0, 1, 2, 4097, scale - 1];
    const q = createQuantizer(bits, { dither: needsDither(bits, false, bits, false) });
    const src = Float32Array.from(ints, (v) => v / scale);
    assert.deepEqual(Array.from(q.into(src, 0, src.length, new Int32Array(src.length))), ints, `${bits} bit`);
  }
});

test('output stays in range, NaN becomes silence', () => {
  for (const bits of [16, 24]) {
    for (const dither of [false, true]) {
      const q = createQuantizer(bits, { dither, seed: 3 });
      // Full scale itself may land one LSB inside when dithered.
      const slack = dither ? 1 : 0;
      const cases = [[1, q.max - slack, q.max], [1.5, q.max, q.max], [Infinity, q.max, q.max],
        [-1, q.min, q.min + slack], [-7, q.min, q.min], [-Infinity, q.min, q.min], [NaN, 0, 0]];
      for (const [x, lo, hi] of cases) {
        for (let k = 0; k < 50; k++) {
          const v = q.sample(x);
          assert.ok(v >= lo && v <= hi, `${bits} bit, dither ${dither}, ${x} → ${v}`);
        }
      }
      for (let k = 0; k < 20000; k++) {
        const v = q.sample((k / 10000) - 1);
        assert.ok(v >= q.min && v <= q.max && Number.isInteger(v));
      }
    }
  }
  assert.throws(() => createQuantizer(8), RangeError);
});

test('dither error is zero-mean, a quarter LSB² in power, and independent of the signal', () => {
  const n = 200000;
  const q = createQuantizer(16, { dither: true, seed: 9 });
  const src = new Float64Array(n);
  for (let i = 0; i < n; i++) src[i] = 0.3 * Math.sin(i * 0.0123) + 0.01 * Math.sin(i * 0.77);
  let mean = 0;
  let power = 0;
  let cross = 0;
  let sig = 0;
  for (let i = 0; i < n; i++) {
    const e = q.sample(src[i]) - src[i] * 32768;
    mean += e;
    power += e * e;
    cross += e * src[i];
    sig += src[i] * src[i];
  }
  mean /= n;
  power /= n;
  const correlation = cross / Math.sqrt(power * n * sig);
  assert.ok(Math.abs(mean) < 0.01, `mean ${mean}`);
  // Rounding (1/12) plus triangular dither (1/6).
  assert.ok(Math.abs(power - 0.25) < 0.01, `power ${power}`);
  assert.ok(Math.abs(correlation) < 0.01, `correlation ${correlation}`);
});

// Amplitude of the `freq` component (cycles per sample) of x, by correlation.
function toneAmplitude(x, freq) {
  let re = 0;
  let im = 0;
  for (let i = 0; i < x.length; i++) {
    re += x[i] * Math.cos(2 * Math.PI * freq * i);
    im += x[i] * Math.sin(2 * Math.PI * freq * i);
  }
  return (2 * Math.hypot(re, im)) / x.length;
}

test('a tone below one LSB survives dithering and vanishes without it', () => {
  const n = 480000;
  const freq = 1000 / 48000;
  const amplitude = 10 ** (-100 / 20); // 0.33 LSB at 16 bit
  const src = new Float32Array(n);
  for (let i = 0; i < n; i++) src[i] = amplitude * Math.sin(2 * Math.PI * freq * i);
  const [plain] = quantizeChannels([src], 16, { dither: false });
  const [dithered] = quantizeChannels([src], 16, { dither: true, seed: 5 });
  assert.ok(plain.every((v) => v === 0), 'undithered output is not silent');
  const level = toneAmplitude(dithered, freq) / 32768;
  assert.ok(Math.abs(20 * Math.log10(level / amplitude)) < 0.5, `tone at ${20 * Math.log10(level)} dBFS`);
});

test('dither turns distortion of a quiet tone into noise', () => {
  // A -90 dBFS tone (1 LSB) quantized plainly has strong odd harmonics; dithered, the
  // third harmonic sits at the noise floor.
  const n = 480000;
  const freq = 1000 / 48000;
  const src = new Float32Array(n);
  for (let i = 0; i < n; i++) src[i] = (1.1 / 32768) * Math.sin(2 * Math.PI * freq * i);
  const [plain] = quantizeChannels([src], 16, { dither: false });
  const [dithered] = quantizeChannels([src], 16, { dither: true, seed: 8 });
  const h3Plain = toneAmplitude(plain, 3 * freq);
  const h3Dithered = toneAmplitude(dithered, 3 * freq);
  const floor = 2 * Math.sqrt(0.25 / n); // expected amplitude of noise in one bin, in LSB
  assert.ok(h3Plain > 0.05, `plain third harmonic ${h3Plain} LSB`);
  assert.ok(h3Dithered < 4 * floor, `dithered third harmonic ${h3Dithered} LSB, floor ${floor}`);
  assert.ok(Math.abs(toneAmplitude(dithered, freq) - 1.1) < 0.05);
});

test('the generator is repeatable per seed, uniform, and spreads channels apart', () => {
  const a = createRng(42);
  const b = createRng(42);
  const c = createRng(43);
  const xs = Array.from({ length: 1000 }, a);
  assert.deepEqual(Array.from({ length: 1000 }, b), xs);
  assert.notDeepEqual(Array.from({ length: 1000 }, c), xs);
  const r = createRng(7);
  const bins = new Array(10).fill(0);
  for (let i = 0; i < 100000; i++) {
    const v = r();
    assert.ok(v >= 0 && v < 1);
    bins[Math.floor(v * 10)]++;
  }
  for (const count of bins) assert.ok(Math.abs(count - 10000) < 500, `bin ${count}`);
  const silence = new Float32Array(1000);
  const [left, right] = quantizeChannels([silence, silence], 24, { seed: 1 });
  assert.ok(left instanceof Int32Array);
  assert.notDeepEqual(Array.from(left), Array.from(right));
  assert.deepEqual(Array.from(quantizeChannels([silence], 24, { seed: 1 })[0]), Array.from(left));
});

test('quantizing planar channels gives the integers and the noise of quantizing them interleaved', () => {
  const frames = 1001;
  const extremes = [NaN, 1.5, -1.5, 1, -1, 0.5 / 32768, -0, Infinity, -Infinity];
  const channels = [0, 1, 2].map((c) => Float32Array.from({ length: frames }, (_, i) => (i < extremes.length && c === 1 ? extremes[i] : Math.sin(i * (0.01 + c * 0.003)) * 0.9)));
  for (const n of [1, 2, 3]) {
    for (const dither of [true, false]) {
      const planar = createQuantizer(16, { dither, seed: 9, position: 12345 });
      const interleaved = createQuantizer(16, { dither, seed: 9, position: 12345 });
      // Two calls in a row: the noise goes on where the first call left it.
      for (const [a, b] of [[0, 333], [333, frames]]) {
        const mix = new Float32Array((b - a) * n);
        for (let i = a; i < b; i++) for (let c = 0; c < n; c++) mix[(i - a) * n + c] = channels[c][i];
        const want = interleaved.into(mix, 0, mix.length, new Int16Array(mix.length));
        const got = planar.intoPlanar(channels.slice(0, n), a, b, new Int16Array(mix.length));
        assert.deepEqual(got, want, `${n} channels, dither ${dither}, frames ${a}-${b}`);
      }
    }
  }
});
