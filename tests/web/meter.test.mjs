import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  ClipLight, fittingLabels, meterPosition, PeakHold, scaleMarks, toDbfs,
} from '../../web/sorvel-voiceover/js/audio/meter.js';

const near = (a, b, message) => assert.ok(Math.abs(a - b) < 1e-9, `${message}: ${a} != ${b}`);

test('levels map onto the scale', () => {
  for (const [linear, db] of [[1, 0], [-1, 0], [0.5, -6.0206], [0.001, -60], [0, -Infinity]]) {
    assert.ok(db === -Infinity ? toDbfs(linear) === -Infinity : Math.abs(toDbfs(linear) - db) < 1e-4, `${linear}`);
  }
  for (const [db, position] of [[0, 1], [3, 1], [-30, 0.5], [-60, 0], [-90, 0], [-Infinity, 0], [NaN, 0], [-15, 0.75]]) {
    near(meterPosition(db), position, `${db} dB`);
  }
  near(meterPosition(-20, { min: -40, max: 0 }), 0.5, 'custom range');
});

test('scale marks run from 0 dBFS down with labels', () => {
  const marks = scaleMarks();
  assert.deepEqual(marks.map((m) => m.label), ['0', '−3', '−6', '−9', '−12', '−18', '−24', '−30', '−40', '−50', '−60']);
  assert.deepEqual(marks.map((m) => m.db), [0, -3, -6, -9, -12, -18, -24, -30, -40, -50, -60]);
  for (const m of marks) near(m.position, meterPosition(m.db), m.label);
  assert.deepEqual(scaleMarks({ min: -24 }).map((m) => m.db), [0, -3, -6, -9, -12, -18, -24]);
});

test('scale labels that would overlap are left out, the ends always stay', () => {
  const spans = (...lefts) => lefts.map((left) => ({ left, right: left + 10 }));
  // [label lefts (10 px wide each), gap, kept]
  const cases = [
    [[0, 50, 100], 4, [true, true, true]],
    // −6 and −3 crowd the 0 label: −3 touches it, −6 then fits.
    [[0, 60, 80, 92, 100], 4, [true, true, true, false, true]],
    // Nothing between the ends fits; neither end is dropped.
    [[0, 8, 12], 4, [true, false, true]],
    // A label overlapping the floor label is dropped too.
    [[0, 12, 50], 4, [true, false, true]],
    [[0, 12, 50], 1, [true, true, true]],
    [[0], 4, [true]],
    [[], 4, []],
  ];
  for (const [lefts, gap, kept] of cases) assert.deepEqual(fittingLabels(spans(...lefts), gap), kept, `${lefts} gap ${gap}`);
});

test('peak hold holds, then falls, and follows new peaks', () => {
  // [time s, incoming peak dBFS, expected held value] with hold 1 s and fall 20 dB/s.
  const steps = [
    [0.0, -12, -12],
    [0.5, -30, -12], // inside the hold time
    [1.0, -30, -12], // hold ends
    [1.25, -30, -17], // 0.25 s of fall
    [1.5, -6, -6], // a higher peak takes over at once
    [2.4, -40, -6],
    [3.0, -40, -16], // 0.5 s after the hold of the -6 peak ended
    [3.1, -17, -17], // the falling marker meets a new peak and holds it
    [5.0, -80, -35],
    [7.0, -80, -Infinity], // fallen below the floor
  ];
  const hold = new PeakHold({ holdSeconds: 1, fallDbPerSecond: 20, floorDb: -60 });
  for (const [t, peak, expected] of steps) {
    const v = hold.update(peak, t);
    if (expected === -Infinity) assert.equal(v, -Infinity, `t=${t}`);
    else near(v, expected, `t=${t}`);
    assert.equal(hold.value, v);
  }
  hold.reset();
  assert.equal(hold.update(-Infinity, 8), -Infinity);
  assert.equal(hold.update(NaN, 8.1), -Infinity);
});

test('the clip light latches at -0.1 dBFS or on a run of overloads until reset', () => {
  const at = (db) => 10 ** (db / 20);
  // [options, blocks of mono samples, lit after each block]
  const cases = [
    [{}, [[0.5, -0.9], [at(-0.11)], [-at(-0.1)], [0]], [false, false, true, true]],
    [{}, [[1.2]], [true]],
    [{}, [[NaN]], [true]],
    [{ consecutive: 3 }, [[1, 1, 0.5, 1, 1], [0.2]], [false, false]],
    [{ consecutive: 3 }, [[0.2, 1, 1], [-1, 0]], [false, true]], // a run across two blocks
    [{ thresholdDb: 0, consecutive: 2 }, [[at(-0.05), at(-0.05)], [1, -1]], [false, true]],
  ];
  for (const [options, blocks, expected] of cases) {
    const light = new ClipLight(options);
    blocks.forEach((block, i) => {
      assert.equal(light.feed([Float32Array.from(block)]), expected[i], `${JSON.stringify(options)} block ${i}`);
    });
    light.reset();
    assert.equal(light.lit, false);
  }
  // Runs are counted per channel: overloads alternating between channels are no run.
  const light = new ClipLight({ consecutive: 2 });
  light.feed([Float32Array.from([1, 0, 1, 0]), Float32Array.from([0, 1, 0, 1])]);
  assert.equal(light.lit, false);
  light.feed([Float32Array.from([0, 0, 0, 0, 1, 1]), Float32Array.from([0, 0, 0, 0, 0, 0])], 3, 6);
  assert.equal(light.lit, true);
});
