import assert from 'node:assert/strict';
import { test } from 'node:test';

import { concat } from './support/audio-fixtures.mjs';

// The worklet's globals, enough to run the capture processor under node.
const Q = 128;
globalThis.sampleRate = 44100;
globalThis.currentTime = 0;
let Processor = null;
globalThis.AudioWorkletProcessor = class {
  constructor() {
    this.port = { postMessage() {}, onmessage: null };
  }
};
globalThis.registerProcessor = (name, cls) => (Processor = cls);
await import('../../web/sorvel-voiceover/js/platform/capture-processor.js');

// A microphone's signal, never two quanta alike.
function voice(quanta) {
  const out = new Float32Array(quanta * Q);
  for (let i = 0; i < out.length; i++) out[i] = 0.5 * Math.sin((2 * Math.PI * 441 * i) / 44100) + ((i * 7919) % 101) * 1e-5;
  return out;
}

// A processor with its sink: what each take got, and whether it ended.
function capture() {
  const node = new Processor();
  const takes = new Map();
  const sink = {
    postMessage(message) {
      const of = (take) => takes.get(take) || takes.set(take, { parts: [], ended: false }).get(take);
      if (message.samples && message.take) of(message.take).parts.push(Float32Array.from(message.samples));
      else if (message.end) of(message.end).ended = true;
    },
  };
  node.command({ sink });
  const quantum = (q) => {
    node.process([[q]]);
    globalThis.currentTime += Q / sampleRate;
  };
  const samples = (take) => concat(takes.get(take)?.parts || []);
  return { node, quantum, samples, ended: (take) => Boolean(takes.get(take)?.ended) };
}

// The engine hands the graph `lag` stand-ins (the quantum before again) while
// the device's audio waits in it; after the stop it hands on what it held.
test('a take stopped while the engine holds audio from before the stop runs on until that audio has come', () => {
  for (const lag of [0, 1, 5, 40]) {
    const signal = voice(400);
    const { node, quantum, samples, ended } = capture();
    node.command({ take: 1 });
    let q = 0;
    const next = () => signal.subarray(q * Q, ++q * Q);
    for (let i = 0; i < 100; i++) quantum(next());
    const last = signal.subarray((q - 1) * Q, q * Q);
    for (let i = 0; i < lag; i++) quantum(last); // the engine falls behind
    for (let i = 0; i < 100 - lag; i++) quantum(next());
    // Graph time: 200 quanta; the device's audio up to then is 200 quanta too.
    node.command({ stop: 1 });
    assert.equal(ended(1), lag === 0, `lag ${lag}: ended at once only when nothing is owed`);
    for (let i = 0; i < 60; i++) quantum(next());
    assert.ok(ended(1), `lag ${lag}: ends`);
    assert.deepEqual(samples(1), signal.subarray(0, 200 * Q), `lag ${lag}: the device's first 200 quanta, no more, no less`);
  }
});

test('a take stopped on quanta that stay the same ends once they prove real, with as many as it was owed', () => {
  const signal = voice(200);
  const { node, quantum, samples, ended } = capture();
  node.command({ take: 1 });
  for (let q = 0; q < 100; q++) quantum(signal.subarray(q * Q, (q + 1) * Q));
  const last = signal.subarray(99 * Q, 100 * Q);
  for (let i = 0; i < 10; i++) quantum(last);
  node.command({ stop: 1 });
  // Nothing but the same quantum from here on: a signal that really repeats.
  let quanta = 0;
  while (!ended(1) && quanta < 1000) {
    quantum(last);
    quanta++;
  }
  assert.ok(ended(1));
  assert.ok(quanta <= 64, `ended after ${quanta} quanta`);
  const got = samples(1);
  assert.equal(got.length, 110 * Q);
  assert.deepEqual(got.subarray(0, 100 * Q), signal.subarray(0, 100 * Q));
  for (let i = 100; i < 110; i++) assert.deepEqual(got.subarray(i * Q, (i + 1) * Q), last);
});

test('a new take started while the last one collects its owed audio ends that one first', () => {
  const signal = voice(300);
  const { node, quantum, samples, ended } = capture();
  node.command({ take: 1 });
  for (let q = 0; q < 50; q++) quantum(signal.subarray(q * Q, (q + 1) * Q));
  for (let i = 0; i < 3; i++) quantum(signal.subarray(49 * Q, 50 * Q));
  node.command({ stop: 1 });
  quantum(signal.subarray(50 * Q, 51 * Q));
  node.command({ take: 2 });
  assert.ok(ended(1));
  for (let q = 51; q < 60; q++) quantum(signal.subarray(q * Q, (q + 1) * Q));
  node.command({ stop: 2 });
  assert.ok(ended(2), 'nothing owed: ends at once');
  assert.deepEqual(samples(1), signal.subarray(0, 51 * Q));
  assert.deepEqual(samples(2), signal.subarray(51 * Q, 60 * Q));
});
