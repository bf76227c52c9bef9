import assert from 'node:assert/strict';
import { test } from 'node:test';

import { limitTruePeak, TruePeakLimiterStream } from '../../web/sorvel-voiceover/js/audio/true-peak-limiter.js';

// Stereo speech-like bursts with peaks far over the ceiling and quiet stretches between.
function take(frames, rate) {
  let seed = 7;
  const noise = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648) * 2 - 1;
  const channels = [new Float32Array(frames), new Float32Array(frames)];
  for (let i = 0; i < frames; i++) {
    const burst = Math.floor(i / (rate * 0.05)) % 3 === 0 ? 0.9 : 0.01;
    channels[0][i] = burst * Math.sin(i * 0.31) + 0.02 * noise();
    channels[1][i] = burst * Math.sin(i * 0.29 + 1) + 0.02 * noise();
  }
  // A peak in the very first frames and one right at the end.
  channels[0][3] = 0.99;
  channels[1][frames - 2] = -0.99;
  return channels;
}

function streamed(channels, rate, options, sizes) {
  const limiter = new TruePeakLimiterStream(channels.length, rate, options);
  const parts = [];
  let at = 0;
  for (let k = 0; at < channels[0].length; k++) {
    const n = Math.min(sizes[k % sizes.length], channels[0].length - at);
    parts.push(limiter.push(channels, at, at + n));
    at += n;
  }
  parts.push(limiter.finish());
  return channels.map((_, c) => {
    const out = new Float32Array(channels[0].length);
    let o = 0;
    for (const p of parts) {
      out.set(p[c], o);
      o += p[c].length;
    }
    assert.equal(o, channels[0].length, 'every frame comes out once');
    return out;
  });
}

test('the limiter fed in pieces gives what it gives on the whole take', () => {
  const rate = 8000;
  const options = { gain: 2, ceiling: 0.5 };
  const lookahead = Math.round(0.005 * rate);
  const channels = take(rate * 1.3, rate);
  const whole = limitTruePeak(channels, rate, options);
  assert.ok(Math.abs(whole[0][3]) < 0.99 * 2 * 0.6, 'the first frames are limited');
  assert.ok(whole[0].some((x, i) => x !== Math.fround(channels[0][i] * 2) && Math.abs(channels[0][i]) < 0.05), 'gain rides down around the bursts');
  const cases = [
    ['one frame at a time', [1]],
    ['17 frames', [17]],
    ['4096 frames', [4096]],
    ['a boundary inside the look-ahead', [lookahead - 3, 5, 64 * 3 + 1]],
    ['everything at once', [1 << 20]],
  ];
  for (const [name, sizes] of cases) {
    const out = streamed(channels, rate, options, sizes);
    for (let c = 0; c < 2; c++) {
      for (let i = 0; i < whole[c].length; i++) {
        if (Math.abs(out[c][i] - whole[c][i]) > 1e-7) assert.fail(`${name}: channel ${c} frame ${i}: ${out[c][i]} vs ${whole[c][i]}`);
      }
    }
  }
});

test('a limiter stream holds only a bounded window however long the take', () => {
  const rate = 8000;
  const limiter = new TruePeakLimiterStream(1, rate, { gain: 4, ceiling: 0.5 });
  const chunk = [Float32Array.from({ length: 4096 }, (_, i) => Math.sin(i * 0.2) * 0.8)];
  let out = 0;
  for (let k = 0; k < 200; k++) out += limiter.push(chunk)[0].length;
  out += limiter.finish()[0].length;
  assert.equal(out, 200 * 4096);
  assert.ok(limiter.buffer[0].length <= 1 << 14, `held ${limiter.buffer[0].length} frames`);
});
