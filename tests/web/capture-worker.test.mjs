import assert from 'node:assert/strict';
import { test } from 'node:test';

import { sine } from './support/audio-fixtures.mjs';

// The capture worker run in this process: what it posts is collected, the
// worklet's port is a stand-in that takes the blocks handed back.
const posted = [];
globalThis.postMessage = (message) => posted.push(message);
globalThis.onmessage = null;
await import('../../web/sorvel-voiceover/js/workers/capture-worker.js');
const toWorker = (data) => globalThis.onmessage({ data });
const port = { postMessage() {}, onmessage: null };
toWorker({ type: 'open', port, graphRate: 44100, sampleRate: 48000 });

const BLOCK = 2048;
let frame = 0;
function blocks(signal, take) {
  for (let i = 0; i < signal.length; i += BLOCK) {
    const samples = signal.slice(i, i + BLOCK);
    port.onmessage({ data: { samples, take, frame } });
    frame += samples.length;
  }
}

async function ended(take) {
  port.onmessage({ data: { end: take } });
  for (let i = 0; i < 100; i++) {
    const done = posted.find((m) => m.take === take && (m.type === 'take' || m.type === 'failed'));
    if (done) return done;
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  throw new Error(`take ${take} never ended`);
}

// The page describes a take just after telling the worklet to start it, so
// the first blocks may come before the description: none of them is lost,
// and all are kept at the rate the description asks for.
test('a take keeps every block, at the rate asked for, whether its description comes before or after its first blocks', async () => {
  const tone = sine(-6, 0.5, 44100, 997);
  const cases = [
    { take: 1, sampleRate: 22050, describeAfter: 0 },
    { take: 2, sampleRate: 22050, describeAfter: 3 },
    { take: 3, sampleRate: 0, describeAfter: 5 }, // the input's own rate
    { take: 4, sampleRate: 44100, describeAfter: Infinity }, // described only as it ends
  ];
  for (const { take, sampleRate, describeAfter } of cases) {
    const describe = () => toWorker({ type: 'take', take, meta: null, samples: true, sampleRate });
    if (describeAfter === 0) describe();
    const split = Math.min(tone.length, describeAfter * BLOCK);
    blocks(tone.subarray(0, split), take);
    if (describeAfter > 0 && describeAfter !== Infinity) describe();
    blocks(tone.subarray(split), take);
    const done = ended(take);
    if (describeAfter === Infinity) describe();
    const result = await done;
    const rate = sampleRate || 48000;
    assert.equal(result.type, 'take', `take ${take}: ${result.message}`);
    assert.equal(result.sampleRate, rate, `take ${take}`);
    assert.equal(result.frames, Math.round((tone.length * rate) / 44100), `take ${take}`);
    if (rate === 44100) assert.deepEqual(result.channels[0], tone, `take ${take}`);
    // Away from the ends, the ideal tone at the take's rate.
    const got = result.channels[0];
    let worst = 0;
    for (let i = 200; i < got.length - 200; i++) worst = Math.max(worst, Math.abs(got[i] - 0.5012 * Math.sin((2 * Math.PI * 997 * i) / rate)));
    assert.ok(worst < 1e-3, `take ${take}: ${worst}`);
    // Blocks between takes belong to none.
    blocks(tone.subarray(0, BLOCK), 0);
  }
  assert.equal(posted.filter((m) => m.type === 'level').at(-1).gaps, 0);
});

// The page shows "recording" only once the worker says the first block is
// here, and a take stopped before any block ends quietly with nothing.
test('a take says when its first block is here, and one stopped before any ends empty, not failed', async () => {
  const take = 20;
  port.onmessage({ data: { start: take, time: 12.5 } });
  toWorker({ type: 'take', take, meta: null, samples: true, sampleRate: 44100 });
  assert.equal(posted.filter((m) => m.type === 'started' && m.take === take).length, 0, 'no block yet');
  blocks(sine(-6, 0.1, 44100, 440), take);
  const started = posted.filter((m) => m.type === 'started' && m.take === take);
  assert.deepEqual(started, [{ type: 'started', take, startTime: 12.5 }]);
  assert.equal((await ended(take)).frames, 4410);

  const never = 21;
  toWorker({ type: 'take', take: never, meta: null, samples: true, sampleRate: 44100 });
  const result = await ended(never);
  assert.equal(result.type, 'take');
  assert.equal(result.frames, 0);
  assert.equal(posted.some((m) => m.type === 'started' && m.take === never), false);
});

test('a take says how many of the engine\'s stand-in quanta the worklet took out while it ran', async () => {
  const tone = sine(-6, 0.5, 44100, 997);
  const send = (take, repaired) => {
    port.onmessage({ data: { samples: tone.slice(0, BLOCK), take, frame, repaired } });
    frame += BLOCK;
  };
  send(0, 3); // before the take: not its own
  toWorker({ type: 'take', take: 90, meta: null, samples: true });
  send(90, 4); // one in the take's first block
  send(90, 5);
  send(90, 7);
  const result = await ended(90);
  assert.equal(result.type, 'take', result.message);
  assert.equal(result.repaired, 4);
});
