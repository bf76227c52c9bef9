import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  clampRange, defaultFadeFrames, fade, normalize, peak, peaksForColumns, trim,
} from '../../web/sorvel-voiceover/js/audio/dsp.js';

const f32 = (...v) => Float32Array.from(v);
const close = (actual, expected, message) =>
  assert.ok(Array.from(actual).every((x, i) => Math.abs(x - expected[i]) < 1e-6),
    `${message}: ${Array.from(actual)} != ${expected}`);

test('ranges are ordered and clamped to the take', () => {
  for (const [start, end, length, expected] of [[2, 5, 10, [2, 5]], [5, 2, 10, [2, 5]], [-4, 3, 10, [0, 3]],
    [8, 40, 10, [8, 10]], [1.6, 3.2, 10, [1, 4]], [12, 15, 10, [10, 10]]]) {
    assert.deepEqual(clampRange(start, end, length), expected, `${start}..${end}`);
  }
});

test('trim keeps the selected frames of every channel and leaves the input alone', () => {
  const left = f32(0, 1, 2, 3, 4, 5);
  const right = f32(10, 11, 12, 13, 14, 15);
  const out = trim([left, right], 4, 1);
  assert.deepEqual(out.map((c) => Array.from(c)), [[1, 2, 3], [11, 12, 13]]);
  assert.deepEqual(Array.from(left), [0, 1, 2, 3, 4, 5]);
});

test('normalize brings the loudest sample of all channels to the target', () => {
  const out = normalize([f32(0.1, -0.2), f32(0.4, 0)], 0.8);
  close(out[0], [0.2, -0.4], 'left');
  close(out[1], [0.8, 0], 'right');
  assert.ok(Math.abs(peak(out) - 0.8) < 1e-6);
});

test('normalize leaves silence as it is instead of amplifying noise', () => {
  for (const channels of [[f32(0, 0, 0)], [f32(0.00001, -0.00002)], [new Float32Array(0)]]) {
    const out = normalize(channels);
    assert.deepEqual(out.map((c) => Array.from(c)), channels.map((c) => Array.from(c)));
    assert.notEqual(out[0], channels[0]);
  }
});

test('fades ramp linearly inside the range only', () => {
  const ones = () => [f32(1, 1, 1, 1, 1, 1, 1)];
  close(fade(ones(), 0, 5, 'in')[0], [0, 0.25, 0.5, 0.75, 1, 1, 1], 'fade in at start');
  close(fade(ones(), 2, 7, 'out')[0], [1, 1, 1, 0.75, 0.5, 0.25, 0], 'fade out at end');
  close(fade(ones(), 2, 5, 'in')[0], [1, 1, 0, 0.5, 1, 1, 1], 'fade in inside');
  close(fade(ones(), 3, 3, 'out')[0], [1, 1, 1, 1, 1, 1, 1], 'empty range');
  close(fade([f32(-1, -1, -1)], 0, 3, 'in')[0], [0, -0.5, -1], 'negative samples');
});

test('default fade is one second but at most half the take', () => {
  for (const [length, rate, expected] of [[480000, 48000, 48000], [30000, 48000, 15000], [1, 44100, 0], [0, 44100, 0]]) {
    assert.equal(defaultFadeFrames(length, rate), expected);
  }
});

test('column peaks cover every sample and stay empty past the data', () => {
  const data = f32(0.1, -0.9, 0.3, 0.8, -0.2, 0.05);
  const { mins, maxs } = peaksForColumns(data, 3);
  close(maxs, [0.1, 0.8, 0.05], 'max');
  close(mins, [-0.9, 0, -0.2], 'min');
  const wide = peaksForColumns(f32(0.5, -0.5), 4);
  close(wide.maxs, [0.5, 0.5, 0, 0], 'wide max');
  close(wide.mins, [0, 0, -0.5, -0.5], 'wide min');
});
