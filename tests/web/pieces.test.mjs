import assert from 'node:assert/strict';
import { test } from 'node:test';

import { fade, trim } from '../../web/sorvel-voiceover/js/audio/dsp.js';
import { cutRange, deleteRange, EditError, paste, silenceRange, splitAt } from '../../web/sorvel-voiceover/js/audio/edits.js';
import { freeBlocks, unusedBlocks } from '../../web/sorvel-voiceover/js/model/block-gc.js';
import { PieceHistories } from '../../web/sorvel-voiceover/js/model/piece-history.js';
import {
  copyPieces, cutPieces, deletePieces, fadePieces, gainPieces, makePiece, pastePieces, piecesFromStored, piecesToStored,
  silencePieces, splitPieces, totalFrames, trimPieces,
} from '../../web/sorvel-voiceover/js/model/pieces.js';
import { MemoryStore } from '../../web/sorvel-voiceover/js/model/store.js';
import { renderPieces } from '../../web/sorvel-voiceover/js/model/take-reader.js';
import { TakeWriter } from '../../web/sorvel-voiceover/js/model/take-writer.js';

// 8 kHz keeps multi-block streams small: a block holds 20 s = 160000 frames.
const RATE = 8000;
const BLOCK = 20 * RATE;
const shape = { sampleRate: RATE, channelCount: 2 };

function interleave(channels) {
  const n = channels[0].length;
  const out = new Float32Array(n * channels.length);
  for (let i = 0; i < n; i++) for (let c = 0; c < channels.length; c++) out[i * channels.length + c] = channels[c][i];
  return new Uint8Array(out.buffer);
}

async function writeTake(store, channels, name = 'T') {
  const writer = new TakeWriter(store, { sampleRate: RATE, channelCount: channels.length, format: { bits: 32, float: true } });
  const bytes = interleave(channels);
  // Odd-sized appends: blocks fill across them.
  const step = 12345 * 4 * channels.length;
  for (let a = 0; a < bytes.length; a += step) await writer.append(bytes.subarray(a, Math.min(bytes.length, a + step)));
  return writer.finish({ name });
}

const wave = (frames, k, c = 0) => Float32Array.from({ length: frames }, (_, i) => Math.sin(i * k + c) * 0.5 + (i % 7) * 0.01);
// Hard splices, as the sample edits make them (crossfades: splice-fades.test.mjs).
const render = (store, pieces) => renderPieces(store, pieces, { ...shape, spliceFade: 0 }, 0, totalFrames(pieces));

function assertClose(actual, expected, label) {
  assert.equal(actual.length, expected.length, `${label}: channels`);
  for (let c = 0; c < expected.length; c++) {
    assert.equal(actual[c].length, expected[c].length, `${label}: length`);
    let worst = 0;
    for (let i = 0; i < expected[c].length; i++) worst = Math.max(worst, Math.abs(actual[c][i] - expected[c][i]));
    assert.ok(worst <= 1e-6, `${label}: channel ${c} differs by ${worst}`);
  }
}

test('edits of the piece list sound exactly like the same edits of the samples', async () => {
  const store = new MemoryStore();
  const original = [wave(3.5 * BLOCK, 0.01), wave(3.5 * BLOCK, 0.013, 1)];
  const take = await writeTake(store, original);
  const clipSource = [wave(5000, 0.2)];
  const mono = await writeTake(store, clipSource, 'Mono');
  const mid = Math.floor(1.5 * BLOCK);
  const end = original[0].length;
  // Each step: [label, edit of the pieces, the same edit of the samples].
  // They run in order, so later steps splice across pieces the earlier made.
  let clip = null;
  let clipChannels = null;
  const steps = [
    ['delete at the start', (p) => deletePieces(p, 0, 1000).pieces, (ch) => deleteRange(ch, 0, 1000).channels],
    ['delete in the middle across a block edge', (p) => deletePieces(p, BLOCK - 500, BLOCK + 700).pieces, (ch) => deleteRange(ch, BLOCK - 500, BLOCK + 700).channels],
    ['delete at the end', (p) => deletePieces(p, totalFrames(p) - 999, totalFrames(p)).pieces, (ch) => deleteRange(ch, ch[0].length - 999, ch[0].length).channels],
    ['cut across the earlier splice', (p) => {
      const r = cutPieces(p, BLOCK - 2000, BLOCK + 3000, shape);
      clip = r.clip;
      return r.pieces;
    }, (ch) => {
      const r = cutRange(ch, BLOCK - 2000, BLOCK + 3000, RATE);
      clipChannels = r.clip;
      return r.channels;
    }],
    ['paste inside a piece', (p) => pastePieces(p, RATE, clip, mid, mid).pieces, (ch) => paste(ch, RATE, clipChannels, mid, mid).channels],
    ['paste over a selection at the start', (p) => pastePieces(p, RATE, clip, 10, 20).pieces, (ch) => paste(ch, RATE, clipChannels, 10, 20).channels],
    ['paste of a mono take into stereo', (p) => pastePieces(p, RATE, copyPieces(mono.pieces, 100, 4100, { sampleRate: RATE, channelCount: 1 }), 5000).pieces,
      (ch) => paste(ch, RATE, { channels: [clipSource[0].slice(100, 4100)], sampleRate: RATE }, 5000).channels],
    ['silence across pieces', (p) => silencePieces(p, mid - 3000, mid + 9000).pieces, (ch) => silenceRange(ch, mid - 3000, mid + 9000).channels],
    ['fade in over pieces', (p) => fadePieces(p, 0, mid + 20000, 'in').pieces, (ch) => fade(ch, 0, mid + 20000, 'in')],
    ['fade out over the fade in', (p) => fadePieces(p, mid - 40000, totalFrames(p), 'out').pieces, (ch) => fade(ch, mid - 40000, ch[0].length, 'out')],
    ['gain', (p) => gainPieces(p, 1.75).pieces, (ch) => ch.map((x) => x.map((v) => v * 1.75))],
    ['trim', (p) => trimPieces(p, 777, totalFrames(p) - 5555).pieces, (ch) => trim(ch, 777, ch[0].length - 5555)],
  ];
  let pieces = take.pieces;
  let channels = original;
  assert.equal(end, totalFrames(pieces));
  for (const [label, onPieces, onChannels] of steps) {
    pieces = onPieces(pieces);
    channels = onChannels(channels);
    assertClose(await render(store, pieces), channels, label);
  }
  // Splitting gives the same parts either way.
  const parts = splitPieces(pieces, [BLOCK, 2 * BLOCK + 3]);
  const reference = splitAt(channels, [BLOCK, 2 * BLOCK + 3]);
  assert.equal(parts.length, 3);
  for (let i = 0; i < 3; i++) assertClose(await render(store, parts[i]), reference[i], `part ${i + 1}`);
  // The list stays as short as its splices, and survives being stored.
  assert.ok(pieces.length <= 16, `${pieces.length} pieces`);
  assert.deepEqual(piecesFromStored(JSON.parse(JSON.stringify(piecesToStored(pieces)))), pieces);
});

test('cutting and pasting back in place joins the pieces again', async () => {
  const store = new MemoryStore();
  const take = await writeTake(store, [wave(BLOCK + 10, 0.02), wave(BLOCK + 10, 0.03)]);
  let pieces = take.pieces;
  for (const at of [0, 5, 1000, BLOCK - 1, BLOCK + 3]) {
    const { pieces: rest, clip } = cutPieces(pieces, at, at + 7, shape);
    pieces = pastePieces(rest, RATE, clip, at).pieces;
    assert.deepEqual(pieces, take.pieces, `at ${at}`);
  }
  // Two silences side by side are one.
  const silent = silencePieces(silencePieces(pieces, 10, 20).pieces, 20, 30).pieces;
  assert.equal(silent.filter((p) => p.source === null).length, 1);
});

test('edits refuse what would make no sense, in German', () => {
  const pieces = [makePiece('s', 0, 100)];
  const cases = [
    ['empty selection', () => deletePieces(pieces, 5, 5), /Auswahl ist leer/],
    ['everything deleted', () => deletePieces(pieces, 0, 100), /nichts übrig/],
    ['empty clipboard', () => pastePieces(pieces, RATE, null, 0), /Zwischenablage/],
    ['other rate', () => pastePieces(pieces, RATE, { pieces, sampleRate: 44100 }, 0), /44,1 kHz/],
    ['split at an end', () => splitPieces(pieces, [0, 100]), /nicht teilen/],
  ];
  for (const [label, run, message] of cases) {
    assert.throws(run, (e) => e instanceof EditError && message.test(e.message), label);
  }
  for (const bad of [null, [['s', 5, 2]], [['s', -1, 2]], [['s', 0, 2, NaN]], [['s', 0.5, 2]]]) {
    assert.throws(() => piecesFromStored(bad), /Stückliste/, JSON.stringify(bad));
  }
});

test('a long run of edits undoes back to the start and redoes to the end', async () => {
  const store = new MemoryStore();
  const take = await writeTake(store, [wave(2 * BLOCK, 0.02), wave(2 * BLOCK, 0.05)]);
  const histories = new PieceHistories();
  const history = histories.of(take.id);
  let pieces = take.pieces;
  let seed = 7;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const states = [pieces];
  let clip = copyPieces(pieces, 100, 900, shape);
  for (let i = 0; i < 300; i++) {
    const length = totalFrames(pieces);
    const a = random(length - 10);
    const b = a + 1 + random(Math.min(5000, length - a - 1));
    const kind = i % 5;
    let after;
    if (kind === 0) after = deletePieces(pieces, a, b).pieces;
    else if (kind === 1) after = pastePieces(pieces, RATE, clip, a).pieces;
    else if (kind === 2) after = silencePieces(pieces, a, b).pieces;
    else if (kind === 3) {
      const r = cutPieces(pieces, a, b, shape);
      clip = r.clip;
      after = r.pieces;
    } else after = fadePieces(pieces, a, b, 'out').pieces;
    history.push({ label: `Schritt ${i}`, before: pieces, after });
    pieces = after;
    states.push(pieces);
  }
  const final = await render(store, pieces);
  for (let i = states.length - 2; i >= 0; i--) {
    pieces = history.undo().before;
    assert.equal(pieces, states[i]);
  }
  assert.equal(history.undo(), null);
  assertClose(await render(store, pieces), await render(store, take.pieces), 'all undone');
  while (history.canRedo) pieces = history.redo().after;
  assertClose(await render(store, pieces), final, 'all redone');
  // A new edit after some undos drops the redos.
  history.undo();
  history.undo();
  history.push({ label: 'neu', before: states[states.length - 3], after: take.pieces });
  assert.equal(history.canRedo, false);
  assert.equal(history.undoLabel, 'neu');
});

test('blocks are freed once no take, undo step or clipboard reads them', async () => {
  const store = new MemoryStore();
  const take = await writeTake(store, [wave(4 * BLOCK + 5, 0.02)]);
  const other = await writeTake(store, [wave(BLOCK / 2, 0.03)]);
  const ids = (stream, ks) => ks.map((k) => `${stream}:${k}`);
  const all = await store.blockIds();
  assert.equal(all.length, 6);
  const known = new Set([take.pieces[0].source, other.pieces[0].source]);
  const trimmed = trimPieces(take.pieces, BLOCK + 1000, 2 * BLOCK + 10).pieces; // blocks 1 and 2
  // A crossfade may read up to 25 ms (200 frames) before a piece: block 0 stays.
  const nearEdge = trimPieces(take.pieces, BLOCK + 10, 2 * BLOCK + 10).pieces;
  const clip = copyPieces(take.pieces, 4 * BLOCK, 4 * BLOCK + 5, { sampleRate: RATE, channelCount: 1 }); // block 4
  const use = (pieces) => ({ pieces, sampleRate: RATE });
  const s = take.pieces[0].source;
  const cases = [
    ['the take as written', [use(take.pieces), use(other.pieces)], []],
    ['trimmed, its undo step alive', [use(trimmed), use(take.pieces), use(other.pieces)], []],
    ['trimmed, history gone', [use(trimmed), use(other.pieces)], ids(s, [0, 3, 4])],
    ['trimmed just after a block edge, history gone', [use(nearEdge), use(other.pieces)], ids(s, [3, 4])],
    // The clip's handle before it reaches into block 3.
    ['trimmed, the clipboard holds the end', [use(trimmed), use(clip.pieces), use(other.pieces)], ids(s, [0])],
    ['the other take deleted', [use(take.pieces)], [`${other.pieces[0].source}:0`]],
  ];
  for (const [label, uses, freed] of cases) {
    assert.deepEqual(unusedBlocks(all, uses, known).sort(), freed.sort(), label);
  }
  // A stream being written (not known yet) is never touched while the page runs.
  assert.deepEqual(unusedBlocks(all, [], new Set([s])).length, 5);
  const freed = await freeBlocks(store, [use(trimmed)], known);
  assert.equal(freed.length, 4);
  assertClose(await renderPieces(store, trimmed, { sampleRate: RATE, channelCount: 1 }, 0, BLOCK - 990), [wave(4 * BLOCK + 5, 0.02).slice(BLOCK + 1000, 2 * BLOCK + 10)], 'kept audio');
  await assert.rejects(renderPieces(store, take.pieces, { sampleRate: RATE, channelCount: 1 }, 0, 10), /fehlen/);
});
