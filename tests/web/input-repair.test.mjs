import assert from 'node:assert/strict';
import { test } from 'node:test';

import { InputRepair } from '../../web/sorvel-voiceover/js/platform/input-repair.js';

const Q = 128;

// A microphone's signal: a tone with a little noise, never two quanta alike.
function voice(quanta, seed = 1) {
  let s = seed;
  const out = new Float32Array(quanta * Q);
  for (let i = 0; i < out.length; i++) {
    s = (s * 1103515245 + 12345) % 2147483648;
    out[i] = 0.5 * Math.sin((2 * Math.PI * 441 * i) / 44100) + (s / 2147483648 - 0.5) * 1e-3;
  }
  return out;
}

// What the engine's media stream source hands the graph: the device's quanta,
// and at each index in `repeats` the quantum before once more, at each in
// `empties` silence, before that index's own quantum (nothing is lost).
function engine(signal, { repeats = [], empties = [] }) {
  const out = [];
  for (let q = 0; q * Q < signal.length; q++) {
    for (const at of repeats) if (at === q) out.push(out[out.length - 1]);
    for (const at of empties) if (at === q) out.push(new Float32Array(Q));
    out.push(signal.subarray(q * Q, (q + 1) * Q));
  }
  return out;
}

// Everything the repair hands on, the held quanta released at the end (a take stops).
function run(quanta, repair = new InputRepair()) {
  const out = [];
  for (const q of quanta) for (const h of repair.push(q)) out.push(...h);
  for (const h of repair.release()) out.push(...h);
  return { samples: Float32Array.from(out), dropped: repair.dropped };
}

test("the engine's stand-in quanta are taken out and the device's stream comes back sample for sample", () => {
  const signal = voice(200);
  const cases = [
    { name: 'one repeat', repeats: [40], dropped: 1 },
    { name: 'repeats here and there', repeats: [3, 77, 150, 199], dropped: 4 },
    { name: 'two repeats in a row', repeats: [60, 60], dropped: 2 },
    { name: 'silence while the engine held nothing', empties: [90], dropped: 1 },
    { name: 'both, back to back', repeats: [120], empties: [121, 121, 121], dropped: 4 },
    { name: 'the engine without audio for 74 ms', empties: Array(26).fill(170), dropped: 26 },
  ];
  for (const { name, dropped, ...stand } of cases) {
    const result = run(engine(signal, stand));
    assert.deepEqual(result.samples, signal, name);
    assert.equal(result.dropped, dropped, name);
  }
});

test('a signal that really repeats or really stops is handed on whole, in order', () => {
  const sound = voice(30, 7);
  const period = Float32Array.from({ length: Q }, (_, i) => 0.3 * Math.sin((2 * Math.PI * i) / 32));
  const join = (...parts) => {
    const out = new Float32Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of parts) { out.set(p, at); at += p.length; }
    return out;
  };
  const repeated = (q, n) => join(...Array.from({ length: n }, () => q));
  const cases = [
    { name: 'digital silence amid sound (a muted input)', signal: join(sound.subarray(0, 10 * Q), new Float32Array(100 * Q), sound.subarray(10 * Q)) },
    { name: 'silence from the start', signal: join(new Float32Array(20 * Q), sound) },
    { name: "a loop's short gaps of exact silence, inside quanta", signal: join(sound.subarray(0, 10 * Q + 37), new Float32Array(5 * Q + 50), sound.subarray(10 * Q + 37, 20 * Q), new Float32Array(3 * Q), sound.subarray(20 * Q)) },
    { name: 'a tone repeating every quantum', signal: join(sound.subarray(0, 5 * Q), repeated(period, 80), sound.subarray(5 * Q)) },
    { name: 'that tone until the take stops', signal: join(sound.subarray(0, 5 * Q), repeated(period, 3)) },
  ];
  for (const { name, signal } of cases) {
    const quanta = [];
    for (let i = 0; i < signal.length; i += Q) quanta.push(signal.subarray(i, i + Q));
    const result = run(quanta);
    assert.deepEqual(result.samples, signal, name);
    assert.equal(result.dropped, 0, name);
  }
});

test('a quantum is held only while it may be a stand-in, never longer than the hold', () => {
  const repair = new InputRepair({ hold: 4 });
  const [a, b] = [voice(1, 3), voice(1, 4)];
  assert.equal(repair.push(a).length, 1);
  // The same again: held, then handed on with the three after it once four came.
  assert.equal(repair.push(a).length, 0);
  assert.equal(repair.push(a).length, 0);
  assert.equal(repair.push(a).length, 0);
  assert.equal(repair.push(a).length, 4);
  // From then on it is the signal itself, handed on at once.
  assert.equal(repair.push(a).length, 1);
  assert.equal(repair.push(b).length, 1);
  assert.equal(repair.dropped, 0);
  // Whole quanta of silence with sound right up to them and on from them are
  // taken for the engine's: the price of a repair that never waits long.
  assert.equal(repair.push(new Float32Array(Q)).length, 0);
  assert.deepEqual(repair.push(a), [a]);
  assert.equal(repair.dropped, 1);
});
