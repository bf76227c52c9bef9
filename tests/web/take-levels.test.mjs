// The audiobook check's levels put together from the blocks' stored levels
// agree with the levels of the rendered take, through the edits that change
// them, and a take whose blocks keep no levels is left to rendering.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { audiobookCheck, LevelProfile, quietest, rmsOf } from '../../web/sorvel-voiceover/js/audio/audiobook-check.js';
import { PCM16 } from '../../web/sorvel-voiceover/js/audio/wav.js';
import { deletePieces, fadePieces, gainPieces, pastePieces, silencePieces, splicePieces, totalFrames, silencePiece } from '../../web/sorvel-voiceover/js/model/pieces.js';
import { MemoryStore } from '../../web/sorvel-voiceover/js/model/store.js';
import { storedLevelProfile } from '../../web/sorvel-voiceover/js/model/take-levels.js';
import { blockCache, blockIdsOfPieces, loadBlocks, renderPieces } from '../../web/sorvel-voiceover/js/model/take-reader.js';
import { TakeWriter } from '../../web/sorvel-voiceover/js/model/take-writer.js';
import { rng, speechLike } from './support/audio-fixtures.mjs';

const RATE = 44100;

async function stream(store, channels) {
  const writer = new TakeWriter(store, { sampleRate: RATE, channelCount: channels.length, format: PCM16 });
  const n = channels[0].length;
  const pcm = new Int16Array(n * channels.length);
  for (let i = 0; i < n; i++) for (let c = 0; c < channels.length; c++) pcm[i * channels.length + c] = Math.round(channels[c][i] * 32767);
  await writer.append(new Uint8Array(pcm.buffer));
  return (await writer.finish({ name: 'T' })).pieces;
}

// Speech over a quiet room, so the quietest 500 ms is not digital silence.
function inRoom(channels, seed) {
  const random = rng(seed);
  return channels.map((ch) => ch.map((x) => x + 0.0004 * (random() * 2 - 1)));
}

// The level profile of the rendered take, as the check measured it before.
async function renderedProfile(store, pieces, shape) {
  const levels = new LevelProfile(shape.sampleRate, shape.channelCount);
  levels.push(await renderPieces(store, pieces, { ...shape, spliceFade: 0 }, 0, totalFrames(pieces)));
  return levels.finish();
}

test('stored levels give the rendered take\'s profile and check through edits', async () => {
  const store = new MemoryStore();
  const shape = { sampleRate: RATE, channelCount: 2 };
  // 70 s: pieces cross block ends, and the profile is worked out a minute at a time.
  const a = await stream(store, inRoom(speechLike({ seconds: 70, rate: RATE, channels: 2, seed: 4, level: 0.2 }), 1));
  const b = await stream(store, inRoom(speechLike({ seconds: 6, rate: RATE, channels: 2, seed: 9, level: 0.05 }), 2));
  const edits = [
    ['as recorded', a],
    ['gain on a stretch', gainPieces(a, 0.25, 3 * RATE + 17, 30 * RATE).pieces],
    ['deleted', deletePieces(a, 5 * RATE + 101, 21 * RATE + 3).pieces],
    ['silence in it', silencePieces(a, 2 * RATE, 2 * RATE + 30000).pieces],
    ['room at the head', splicePieces(a, 0, 0, [silencePiece(RATE / 2)])],
    ['faded out', fadePieces(a, 58 * RATE, totalFrames(a), 'out').pieces],
    ['pasted from another take', pastePieces(a, RATE, { pieces: b, sampleRate: RATE, channelCount: 2 }, 10 * RATE + 7).pieces],
  ];
  for (const [label, pieces] of edits) {
    await loadBlocks(store, blockIdsOfPieces(pieces, RATE));
    const blocks = blockCache(store);
    const rendered = await renderedProfile(store, pieces, shape);
    const stored = await storedLevelProfile(pieces, shape, (id) => blocks.get(id), rendered.samplePeak);
    assert.ok(stored, label);
    assert.equal(stored.frames, rendered.frames, label);
    assert.equal(stored.meanSquares.length, rendered.meanSquares.length, label);
    // Where a piece does not start on its stream's 10 ms grid, a stored
    // segment's energy is shared out by overlap, so single segments may
    // differ; the whole take and any 500 ms do not.
    assert.ok(Math.abs(rmsOf(stored) - rmsOf(rendered)) < 0.01, label);
    const q = quietest(stored);
    const r = quietest(rendered);
    // (Digital silence: the rendered sliding sum leaves a rounding residue.)
    const level = (db) => (db < -150 ? 'silent' : db);
    assert.ok(level(q.db) === level(r.db) || Math.abs(q.db - r.db) < 0.5, `${label}: ${q.db} against ${r.db}`);
    const lines = (p) => audiobookCheck(p, -6).map((l) => `${l.id}:${l.pass}:${level(l.value) === 'silent' ? 'silent' : l.value.toFixed(1)}`);
    assert.deepEqual(lines(stored), lines(rendered), label);
  }
});

test('a take whose blocks keep no levels has no stored profile', async () => {
  const store = new MemoryStore();
  const pieces = await stream(store, speechLike({ seconds: 25, rate: RATE, channels: 1, seed: 2 }));
  await loadBlocks(store, blockIdsOfPieces(pieces, RATE));
  const blocks = blockCache(store);
  const shape = { sampleRate: RATE, channelCount: 1 };
  assert.ok(await storedLevelProfile(pieces, shape, (id) => blocks.get(id), -3));
  // The second block as written before blocks kept levels.
  const old = (id) => (id.endsWith(':1') ? { ...blocks.get(id), levels: undefined } : blocks.get(id));
  assert.equal(await storedLevelProfile(pieces, shape, old, -3), null);
  // A piece list that reads only the first block does not need the second.
  assert.ok(await storedLevelProfile(deletePieces(pieces, 19 * RATE, totalFrames(pieces)).pieces, shape, old, -3));
});
