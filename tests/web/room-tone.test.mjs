import assert from 'node:assert/strict';
import { test } from 'node:test';

import { FLOAT32 } from '../../web/sorvel-voiceover/js/audio/wav.js';
import { pieceLength, silencePieces, totalFrames } from '../../web/sorvel-voiceover/js/model/pieces.js';
import { quietestStretch, roomTonePieces } from '../../web/sorvel-voiceover/js/model/room-tone.js';
import { MemoryStore } from '../../web/sorvel-voiceover/js/model/store.js';
import { blockCache, blockIdsOfPieces, loadBlocks, renderPieces } from '../../web/sorvel-voiceover/js/model/take-reader.js';
import { TakeWriter } from '../../web/sorvel-voiceover/js/model/take-writer.js';
import { rng } from './support/audio-fixtures.mjs';

const RATE = 48000;
const S = RATE;

// Noise at `level` in stretches [[seconds, level], ...].
function noise(sections, seed = 3) {
  const random = rng(seed);
  const out = new Float32Array(sections.reduce((n, [s]) => n + Math.round(s * S), 0));
  let at = 0;
  for (const [seconds, level] of sections) {
    for (let i = 0; i < Math.round(seconds * S); i++) out[at++] = level * (random() * 2 - 1);
  }
  return out;
}

async function take(store, samples) {
  const writer = new TakeWriter(store, { sampleRate: RATE, channelCount: 1, format: FLOAT32 });
  await writer.append(new Uint8Array(samples.buffer));
  const t = await writer.finish({ name: 'T' });
  await loadBlocks(store, blockIdsOfPieces(t.pieces, RATE));
  return t;
}

const rms = (x) => Math.sqrt(x.reduce((s, v) => s + v * v, 0) / x.length);

test('"Stille" as room tone fills the range with the quietest real audio, exactly as long', async () => {
  const store = new MemoryStore();
  // Loud, a quiet room at 2.0-2.8 s, loud, a little less quiet at 4.8-5.6 s, loud.
  const t = await take(store, noise([[2, 0.3], [0.8, 0.002], [2, 0.3], [0.8, 0.01], [1, 0.3]]));
  const shape = { sampleRate: RATE, channelCount: 1 };
  const block = (id) => blockCache(store).get(id);
  // Digital zero is quieter still, but it is no room tone.
  const holed = silencePieces(t.pieces, 0.5 * S, 1.5 * S).pieces;
  const inside = ([a, b], lo, hi) => a >= lo * S - 0.02 * S && b <= hi * S + 0.02 * S && b - a >= 0.44 * S;
  const cases = [
    ['the quiet room', t.pieces, null, 2, 2.8],
    ['digital zero is passed over', holed, null, 2, 2.8],
    ['not from the range it fills', t.pieces, [1.9 * S, 3 * S], 4.8, 5.6],
  ];
  for (const [label, pieces, skip, lo, hi] of cases) {
    const stretch = quietestStretch(pieces, shape, block, skip);
    assert.ok(stretch && inside(stretch, lo, hi), `${label}: ${stretch}`);
  }
  for (const [a, b] of [[0.3 * S, 1.7 * S + 13], [6 * S, 6 * S + 7]]) {
    const { pieces, stretch } = roomTonePieces(t.pieces, shape, block, a, b);
    assert.equal(totalFrames(pieces), totalFrames(t.pieces), `${a}..${b}: length kept`);
    // Inside the crossfades with the words at either end.
    const [filled] = await renderPieces(store, pieces, shape, a + 0.01 * S, b - 0.01 * S);
    const level = rms(filled);
    if (b - a > S) assert.ok(level > 0.0005 && level < 0.003, `${a}..${b}: room tone at ${level}`);
    assert.ok(pieces.some((p) => p.from >= stretch[0] && p.to <= stretch[1] + 1), 'pieces of the quiet stretch');
  }
  const long = roomTonePieces(t.pieces, shape, block, 0.3 * S, 1.7 * S).pieces;
  assert.ok(long.filter((p) => pieceLength(p) <= 0.51 * S).length >= 3, 'the stretch repeats');

  // A take with no 500 ms of real audio outside the range has nothing to give.
  const short = await take(store, noise([[0.6, 0.01]]));
  assert.equal(roomTonePieces(short.pieces, shape, block, 0.05 * S, 0.3 * S), null);
});
