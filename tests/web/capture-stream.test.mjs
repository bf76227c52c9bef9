import assert from 'node:assert/strict';
import { test } from 'node:test';

import { CaptureStream } from '../../web/sorvel-voiceover/js/model/capture-stream.js';
import { totalFrames } from '../../web/sorvel-voiceover/js/model/pieces.js';
import { MemoryStore } from '../../web/sorvel-voiceover/js/model/store.js';
import { renderPieces } from '../../web/sorvel-voiceover/js/model/take-reader.js';

const RATE = 44100;
// Distinct at every frame, so a lost, doubled or moved block shows.
const voice = (frames) => Float32Array.from({ length: frames }, (_, i) => Math.sin(i / 7) * 0.5 + (i % 13) / 100);

test('a take written as it comes reads back exactly, on every channel of the take it goes into', async () => {
  // Block sizes as the worklet and the resampler hand them on, across the
  // store's own block boundaries.
  const cases = [
    { channelCount: 1, sizes: [2048, 2048, 2048, 17, 1, 4000] },
    { channelCount: 2, sizes: [1, 2, 3, 2048, 30000, 30000, 777] },
  ];
  for (const { channelCount, sizes } of cases) {
    const store = new MemoryStore();
    const stream = new CaptureStream(Promise.resolve(store), { sampleRate: RATE, channelCount });
    const all = voice(sizes.reduce((a, b) => a + b, 0));
    let at = 0;
    for (const n of sizes) {
      stream.push(all.slice(at, at + n));
      at += n;
    }
    const pieces = await stream.finish();
    assert.equal(totalFrames(pieces), all.length, `${channelCount} channel(s)`);
    const read = await renderPieces(store, pieces, { sampleRate: RATE, channelCount, spliceFade: 0 }, 0, all.length);
    assert.equal(read.length, channelCount);
    for (const channel of read) assert.deepEqual(channel, all, `${channelCount} channel(s)`);
  }
});

test('a take with no audio, or one the store refuses, leaves no block behind', async () => {
  const empty = new MemoryStore();
  assert.deepEqual(await new CaptureStream(empty, { sampleRate: RATE }).finish(), []);
  assert.deepEqual(await empty.blockIds(), []);

  // The store takes the first blocks, then is full: while the take runs, or
  // only for its last block.
  for (const [seconds, taken] of [[90, 2], [30, 1]]) {
    const full = new MemoryStore();
    const put = full.putBlocks.bind(full);
    let puts = 0;
    full.putBlocks = async (records) => {
      if (++puts > taken) throw new Error('Der Speicher ist voll.');
      return put(records);
    };
    const stream = new CaptureStream(full, { sampleRate: RATE });
    for (let i = 0; i < seconds; i++) stream.push(voice(RATE));
    await assert.rejects(stream.finish(), /voll/, `${seconds} s`);
    assert.equal(puts, taken + 1, `${seconds} s`);
    assert.deepEqual(await full.blockIds(), [], `${seconds} s`);
  }

  // A store that never opens fails the take, plainly.
  const closed = new CaptureStream(Promise.reject(new Error('Der Speicher ließ sich nicht öffnen.')), { sampleRate: RATE });
  closed.push(voice(100));
  await assert.rejects(closed.finish(), /nicht öffnen/);
});

test('a new take written as it comes is stored under the name given at its end, or not at all', async () => {
  const store = new MemoryStore();
  const stream = new CaptureStream(store, { sampleRate: RATE });
  const all = voice(25 * RATE + 123); // past one stored block
  for (let at = 0; at < all.length; at += 2048) stream.push(all.slice(at, at + 2048));
  const record = await stream.finishTake({ name: 'Aufnahme 3' });
  assert.equal(record.name, 'Aufnahme 3');
  assert.equal(record.frames, all.length);
  assert.deepEqual((await store.list()).map((t) => t.name), ['Aufnahme 3']);
  const [read] = await renderPieces(store, record.pieces, { sampleRate: RATE, channelCount: 1, spliceFade: 0 }, 0, all.length);
  assert.deepEqual(read, all);
  // Its loudness comes with it, from the blocks' statistics.
  assert.ok(Number.isFinite(record.loudness.integrated) && record.loudness.samplePeak > -6 && record.loudness.samplePeak < 0);

  const silent = new MemoryStore();
  assert.equal(await new CaptureStream(silent, { sampleRate: RATE }).finishTake({ name: 'Aufnahme 4' }), null);
  assert.deepEqual([await silent.list(), await silent.blockIds()], [[], []]);
});
