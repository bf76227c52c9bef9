import assert from 'node:assert/strict';
import { test } from 'node:test';

import { measureLoudness } from '../../web/sorvel-voiceover/js/audio/loudness.js';
import {
  copyPieces, cutPieces, deletePieces, envelopePieces, fadePieces, gainPieces, pastePieces, silencePieces, totalFrames, trimPieces,
} from '../../web/sorvel-voiceover/js/model/pieces.js';
import { MemoryStore } from '../../web/sorvel-voiceover/js/model/store.js';
import { loudnessOfPieces } from '../../web/sorvel-voiceover/js/model/take-loudness-stats.js';
import { renderPieces } from '../../web/sorvel-voiceover/js/model/take-reader.js';
import { TakeWriter } from '../../web/sorvel-voiceover/js/model/take-writer.js';
import { speechLike } from './support/audio-fixtures.mjs';

const RATE = 48000;
const S = RATE; // one second in frames

async function write(store, channels, format = { bits: 32, float: true }) {
  const n = channels[0].length;
  const inter = new Float32Array(n * channels.length);
  for (let i = 0; i < n; i++) for (let c = 0; c < channels.length; c++) inter[i * channels.length + c] = channels[c][i];
  let bytes = new Uint8Array(inter.buffer);
  if (!format.float) {
    const ints = Int16Array.from(inter, (v) => Math.max(-32768, Math.min(32767, Math.round(v * 32768))));
    bytes = new Uint8Array(ints.buffer);
  }
  const writer = new TakeWriter(store, { sampleRate: RATE, channelCount: channels.length, format });
  for (let a = 0; a < bytes.length; a += 1 << 20) await writer.append(bytes.subarray(a, Math.min(bytes.length, a + (1 << 20))));
  return writer.finish({ name: 'Kapitel' });
}

// EBU Tech 3341: integrated within ±0.1 LU, true peak within +0.2/−0.4 dB;
// Tech 3342: loudness range within ±1 LU.
function assertAgrees(got, full, label) {
  assert.ok(Math.abs(got.integrated - full.integrated) <= 0.1, `${label}: integrated ${got.integrated} vs ${full.integrated}`);
  assert.ok(Math.abs(got.range - full.range) <= 1, `${label}: range ${got.range} vs ${full.range}`);
  const tp = got.truePeak - full.truePeak;
  assert.ok(tp <= 0.2 && tp >= -0.4, `${label}: true peak ${got.truePeak} vs ${full.truePeak}`);
  assert.ok(Math.abs(got.samplePeak - full.samplePeak) <= 0.01, `${label}: sample peak ${got.samplePeak} vs ${full.samplePeak}`);
}

test('loudness after edits, put together from block statistics, agrees with a full measurement', async () => {
  const store = new MemoryStore();
  const speech = speechLike({ seconds: 70, rate: RATE, channels: 2, seed: 11, clicks: 3 });
  // A loud passage in the middle gives the range something to measure.
  for (const ch of speech) for (let i = 30 * S; i < 40 * S; i++) ch[i] *= 3;
  const take = await write(store, speech);
  const mono = await write(store, speechLike({ seconds: 8, rate: RATE, channels: 1, seed: 5, level: 0.6 }), { bits: 16, float: false });
  const shape = { sampleRate: RATE, channelCount: 2 };
  const all = await store.getBlocks(await store.blockIds());
  const blocks = new Map(all.map((r) => [r.id, r]));
  let renderedFrames = 0;
  const context = {
    ...shape,
    block: (id) => blocks.get(id),
    render: (window, a, b) => {
      renderedFrames += b - a;
      return renderPieces(store, window, shape, a, b);
    },
    cache: new Map(),
  };
  const full = async (pieces) => measureLoudness(await renderPieces(store, pieces, shape, 0, totalFrames(pieces)), RATE);
  const p0 = take.pieces;
  const clip = copyPieces(p0, 31 * S, 33 * S, shape);
  const monoClip = copyPieces(mono.pieces, S, 6 * S, { sampleRate: RATE, channelCount: 1 });
  let many = p0;
  for (let k = 0; k < 40; k++) many = deletePieces(many, k * 1.5 * S + 1234, k * 1.5 * S + 1234 + 4321).pieces;
  const cases = [
    ['as written', p0],
    ['delete in the middle', deletePieces(p0, 25 * S + 17, 26 * S + 9).pieces],
    ['delete at the start', deletePieces(p0, 0, 2 * S + 5).pieces],
    ['delete at the end', deletePieces(p0, 60 * S + 3, totalFrames(p0)).pieces],
    ['delete the loud passage', deletePieces(p0, 29 * S, 41 * S).pieces],
    ['cut and paste elsewhere', pastePieces(cutPieces(p0, 31 * S, 33 * S, shape).pieces, RATE, clip, 5 * S + 77).pieces],
    ['paste a 16-bit mono take inside a piece', pastePieces(p0, RATE, monoClip, 12 * S + 3).pieces],
    ['silence five seconds', silencePieces(p0, 10 * S, 15 * S).pieces],
    ['louder stretch', gainPieces(p0, 2.5, 50 * S, 55 * S + 333).pieces],
    ['fades at both ends', fadePieces(fadePieces(p0, 0, 3 * S, 'in').pieces, 67 * S, totalFrames(p0), 'out').pieces],
    ['trim', trimPieces(p0, 7 * S + 11, 64 * S).pieces],
    ['forty small deletes', many],
    ['whole take made quieter', gainPieces(p0, 0.1).pieces],
  ];
  for (const [label, pieces] of cases) assertAgrees(await loudnessOfPieces(pieces, context), await full(pieces), label);

  // After the take was measured once, an edit renders only around its splice.
  await loudnessOfPieces(p0, context);
  renderedFrames = 0;
  await loudnessOfPieces(deletePieces(p0, 44 * S + 5, 45 * S).pieces, context);
  assert.ok(renderedFrames > 0 && renderedFrames <= 0.5 * S, `${renderedFrames} frames rendered for one delete`);
});

test('a limited take, its ramps measured afresh in parts that follow its audio, agrees with a full measurement before and after an edit', async () => {
  const store = new MemoryStore();
  const take = await write(store, speechLike({ seconds: 70, rate: RATE, channels: 2, seed: 3, clicks: 4 }));
  const shape = { sampleRate: RATE, channelCount: 2 };
  // A limiter's gain curve: a ramp every few thousand frames, dips at irregular places.
  const at = [0];
  const value = [0.9];
  for (let t = 3000; t < totalFrames(take.pieces); t += 2000 + ((t * 7) % 5000)) {
    at.push(t);
    value.push(0.5 + ((t * 13) % 97) / 200);
  }
  at.push(totalFrames(take.pieces));
  value.push(0.9);
  const limited = envelopePieces(take.pieces, { at, value });
  const all = await store.getBlocks(await store.blockIds());
  const blocks = new Map(all.map((r) => [r.id, r]));
  let rendered = 0;
  let longest = 0;
  const context = {
    ...shape,
    block: (id) => blocks.get(id),
    render: (window, a, b) => {
      rendered += b - a;
      longest = Math.max(longest, b - a);
      return renderPieces(store, window, shape, a, b);
    },
    cache: new Map(),
  };
  const full = async (pieces) => measureLoudness(await renderPieces(store, pieces, shape, 0, totalFrames(pieces)), RATE);
  assertAgrees(await loudnessOfPieces(limited, context), await full(limited), 'limited');
  assert.ok(longest <= 21 * S, `a part of ${longest / S} s read at once`);
  const edited = deletePieces(limited, 35 * S + 17, 36 * S).pieces;
  rendered = 0;
  assertAgrees(await loudnessOfPieces(edited, context), await full(edited), 'limited, then a delete');
  // Only the part the delete lies in is read again.
  assert.ok(rendered <= 21 * S, `${rendered / S} s read again for one delete`);
});
