import assert from 'node:assert/strict';
import { test } from 'node:test';

import { FLOAT32 } from '../../web/sorvel-voiceover/js/audio/wav.js';
import { deletePieces, makePiece } from '../../web/sorvel-voiceover/js/model/pieces.js';
import { MemoryStore } from '../../web/sorvel-voiceover/js/model/store.js';
import { renderPieces } from '../../web/sorvel-voiceover/js/model/take-reader.js';
import { TakeWriter } from '../../web/sorvel-voiceover/js/model/take-writer.js';
import { nearestZeroCrossing, snapFrame, snapRange } from '../../web/sorvel-voiceover/js/model/zero-snap.js';

const RATE = 8000;

async function writeStream(store, channels, rate = RATE) {
  const n = channels[0].length;
  const inter = new Float32Array(n * channels.length);
  for (let i = 0; i < n; i++) for (let c = 0; c < channels.length; c++) inter[i * channels.length + c] = channels[c][i];
  const writer = new TakeWriter(store, { sampleRate: rate, channelCount: channels.length, format: FLOAT32 });
  await writer.append(new Uint8Array(inter.buffer));
  return writer.finish({ name: 'T' });
}

// +1 for 10 frames, -1 for 10 frames, ...: it crosses zero at 10, 20, 30, ...
const square = (n) => Float32Array.from({ length: n }, (_, i) => (Math.floor(i / 10) % 2 ? -1 : 1));

test('an edge moves to the nearest zero crossing of the channels summed', async () => {
  const store = new MemoryStore();
  const mono = await writeStream(store, [square(400)]);
  // The first channel alone never crosses zero; the sum does where the second does.
  const stereo = await writeStream(store, [new Float32Array(400).fill(0.1), square(400)]);
  const flat = await writeStream(store, [new Float32Array(400).fill(0.2)]);
  const mono1 = { sampleRate: RATE, channelCount: 1 };
  const cases = [
    ['just after a crossing', mono.pieces, mono1, 113, 110],
    ['just before a crossing', mono.pieces, mono1, 118, 120],
    ['on a crossing', mono.pieces, mono1, 150, 150],
    ['the sum of two channels', stereo.pieces, { sampleRate: RATE, channelCount: 2 }, 233, 230],
    ['no crossing within reach', flat.pieces, mono1, 200, 200],
    ['the take start stays', mono.pieces, mono1, 0, 0],
    ['the take end stays', mono.pieces, mono1, 400, 400],
    // Across a splice the audio as the take reads it counts (here hard: 1 ms = 8 frames).
    ['across a splice', [makePiece(mono.pieces[0].source, 0, 105), makePiece(flat.pieces[0].source, 0, 100)], mono1, 104, 100],
  ];
  for (const [label, pieces, shape, frame, want] of cases) {
    assert.equal(await snapFrame(store, pieces, { ...shape, spliceFade: 0 }, frame, 2), want, label);
  }
  assert.equal(nearestZeroCrossing(Float32Array.of(1, 0, 1), 2), 1, 'touching zero counts');
  assert.deepEqual(await snapRange(store, mono.pieces, mono1, 111, 114, 2), [111, 114], 'a range that would vanish stays');
});

test('deleting between snapped edges of a tone leaves no step even without a crossfade', async () => {
  const store = new MemoryStore();
  const rate = 48000;
  const tone = Float32Array.from({ length: rate }, (_, i) => 0.35 * Math.sin((2 * Math.PI * 440 * i) / rate));
  const take = await writeStream(store, [tone], rate);
  const shape = { sampleRate: rate, channelCount: 1, spliceFade: 0 };
  const step = async ([a, b]) => {
    const pieces = deletePieces(take.pieces, a, b).pieces;
    const [ch] = await renderPieces(store, pieces, shape, a - 5, a + 5);
    return Math.max(...ch.slice(1).map((v, i) => Math.abs(v - ch[i])));
  };
  const clean = 0.35 * 2 * Math.sin((Math.PI * 440) / rate);
  const raw = [20000, 20000 + 144]; // 3 ms
  assert.ok((await step(raw)) > 2 * clean, 'a hard splice steps');
  const snapped = await snapRange(store, take.pieces, shape, ...raw);
  assert.ok((await step(snapped)) <= 1.01 * clean, `snapped ${snapped}: steps by ${await step(snapped)}`);
});
