import assert from 'node:assert/strict';
import { test } from 'node:test';

import { interpolatorPhases, rangePeak, TruePeakStream } from '../../web/sorvel-voiceover/js/audio/true-peak.js';
import { rng, speechLike } from './support/audio-fixtures.mjs';

const signals = (() => {
  const n = 30000;
  const random = rng(9);
  const make = (f) => [Float32Array.from({ length: n }, (_, i) => f(i, 0)), Float32Array.from({ length: n }, (_, i) => f(i, 1))];
  const clicks = make(() => 0);
  for (const at of [0, 5, 11, 12, 13, 4799, 4800, 4801, 17000, n - 12, n - 1]) clicks[at % 2][at] = at % 3 ? 0.9 : -0.95;
  const speech = speechLike({ seconds: n / 48000, rate: 48000, channels: 2, seed: 2, level: 0.5, clicks: 30 });
  return [
    // Samples at ±0.7, the wave between them near full scale.
    ['quarter-rate sine between its samples', make((i, c) => 0.999 * Math.sin((Math.PI / 2) * i + Math.PI / 4 + c))],
    ['clipped square runs', make((i, c) => (Math.floor((i + 3 * c) / 3) % 2 ? 1 : -1))],
    ['speech-like noise', speech],
    ['quiet noise with one loud click', make((i) => (i === 20000 ? 0.98 : 0.01 * (random() * 2 - 1)))],
    ['silence and lone clicks at piece edges', clicks],
  ];
})();

// Each piece's own peak (the running peak starting afresh, as the blocks'
// statistics take it per 100 ms step) against the plain oversampled scan of
// the frames that piece completes: the interpolator reaches HALF frames
// ahead, so each piece's last HALF frames count with the next one.
test('a stream of pieces gets the exact oversampled peak of the frames each piece completes', () => {
  const { phases, half } = interpolatorPhases();
  for (const [label, channels] of signals) {
    const length = channels[0].length;
    for (const sizes of [[4800], [7, 1, 300, 64, 65, 4096], [length]]) {
      const stream = new TruePeakStream(channels.length);
      const got = [];
      const want = [];
      let done = 0;
      for (let a = 0, k = 0; a < length; k++) {
        const b = Math.min(length, a + sizes[k % sizes.length]);
        stream.peak = 0;
        stream.push(channels, a, b);
        const last = b === length;
        if (last) stream.finish();
        got.push(stream.peak);
        const hi = last ? length : Math.max(done, b - half);
        want.push(hi > done ? rangePeak(channels, done, hi, phases) : 0);
        done = hi;
        a = b;
      }
      assert.deepEqual(got, want, `${label}, pieces of ${sizes}`);
    }
  }
});
