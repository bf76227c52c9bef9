import assert from 'node:assert/strict';
import { test } from 'node:test';

import { COARSE_STEP, FINE_STEP } from '../../web/sorvel-voiceover/js/audio/block-stats.js';
import { decodeFrames, encodeWav, readWavInfo } from '../../web/sorvel-voiceover/js/audio/wav.js';
import { copyPieces, deletePieces, fadePieces, gainPieces, pastePieces, pieceStarts, silencePieces, totalFrames } from '../../web/sorvel-voiceover/js/model/pieces.js';
import { MemoryStore } from '../../web/sorvel-voiceover/js/model/store.js';
import { piecePeaks } from '../../web/sorvel-voiceover/js/model/take-peaks.js';
import { blockCache, loadBlocks, renderPieces, renderTake } from '../../web/sorvel-voiceover/js/model/take-reader.js';
import { TakeWriter } from '../../web/sorvel-voiceover/js/model/take-writer.js';

const RATE = 8000;
const BLOCK = 20 * RATE;
const wave = (frames, k) => Float32Array.from({ length: frames }, (_, i) => Math.sin(i * k) * 0.8 * ((i % 1000) / 1000));

// The data bytes of a WAV of `channels` in `format`, as an import hands them over.
async function pcmOf(channels, format) {
  const wav = new Blob([encodeWav(channels, RATE, { format })]);
  const info = await readWavInfo(wav);
  return { bytes: new Uint8Array(await wav.slice(info.dataOffset, info.dataOffset + info.dataBytes).arrayBuffer()), info };
}

test('a take written in any format reads back sample for sample, over any chunking', async () => {
  const frames = 2 * BLOCK + 777;
  const channels = [wave(frames, 0.01), wave(frames, 0.017)];
  const cases = [
    [{ bits: 16, float: false }, 4 * 997],
    [{ bits: 24, float: false }, 6 * 1001],
    [{ bits: 32, float: false }, 8 * 99991],
    [{ bits: 32, float: true }, 8 * BLOCK],
  ];
  for (const [format, chunk] of cases) {
    const label = `${format.bits} bit${format.float ? ' float' : ''}`;
    const store = new MemoryStore();
    const { bytes, info } = await pcmOf(channels, format);
    const expected = channels.map((ch) => new Float32Array(ch.length));
    decodeFrames(bytes, info, expected, 0);
    const writer = new TakeWriter(store, { sampleRate: RATE, channelCount: 2, format });
    for (let a = 0; a < bytes.length; a += chunk) await writer.append(bytes.subarray(a, Math.min(bytes.length, a + chunk)));
    const take = await writer.finish({ name: 'Kapitel 1' });
    assert.equal(take.name, 'Kapitel 1');
    assert.equal(take.frames, frames, label);
    assert.deepEqual(take.format, format, label);
    assert.equal((await store.list()).length, 1, label);
    assert.equal((await store.blockIds()).length, 3, label);
    // The stored record lists the take too.
    assert.deepEqual((await store.list())[0].pieces, [[take.pieces[0].source, 0, frames, 1]]);
    const got = expected.map((ch) => new Float32Array(ch.length));
    let at = 5;
    for await (const { channels: part, frames: n } of renderTake({ ...take, store }, { start: at, chunkFrames: 65536 })) {
      part.forEach((ch, c) => got[c].set(ch, at));
      at += n;
    }
    assert.equal(at, frames, label);
    for (let c = 0; c < 2; c++) assert.deepEqual(got[c].subarray(5), expected[c].subarray(5), `${label} channel ${c}`);
  }
});

test('a writer refuses broken input, and abort leaves nothing behind', async () => {
  const store = new MemoryStore();
  assert.throws(() => new TakeWriter(store, { sampleRate: RATE, channelCount: 2, format: { bits: 8, float: false } }), /Sample-Format/);
  assert.throws(() => new TakeWriter(store, { sampleRate: 0, channelCount: 2, format: { bits: 16, float: false } }), /ungültig/);
  const writer = new TakeWriter(store, { sampleRate: RATE, channelCount: 2, format: { bits: 16, float: false } });
  await assert.rejects(writer.append(new Uint8Array(3)), /mitten in einem Frame/);
  await assert.rejects(new TakeWriter(store, { sampleRate: RATE, channelCount: 1, format: { bits: 16, float: false } }).finish({ name: 'leer' }), /keinen Ton/);
  await writer.append(new Uint8Array(4 * (2 * BLOCK + 10)));
  assert.equal((await store.blockIds()).length, 2);
  await writer.abort();
  assert.deepEqual(await store.blockIds(), []);
  assert.deepEqual(await store.list(), []);
  await assert.rejects(writer.append(new Uint8Array(4)), /abgeschlossen/);
});

test('the waveform of an edited take comes from block peaks and brackets the audio', async () => {
  const store = new MemoryStore();
  const frames = 3 * BLOCK;
  const writer = new TakeWriter(store, { sampleRate: RATE, channelCount: 2, format: { bits: 32, float: true } });
  const { bytes } = await pcmOf([wave(frames, 0.003), wave(frames, 0.02)], { bits: 32, float: true });
  await writer.append(bytes);
  const take = await writer.finish({ name: 'W' });
  const shape = { sampleRate: RATE, channelCount: 2 };
  let pieces = deletePieces(take.pieces, BLOCK - 3000, BLOCK + 4000).pieces;
  pieces = silencePieces(pieces, 2000, 9000).pieces;
  pieces = pastePieces(pieces, RATE, copyPieces(pieces, 50000, 70000, shape), 100000).pieces;
  pieces = gainPieces(pieces, -0.5, 120000, 200000).pieces;
  pieces = fadePieces(pieces, 300000, 400000, 'in').pieces;
  const length = totalFrames(pieces);
  await loadBlocks(store, (await store.blockIds()));
  const cache = blockCache(store);
  const peaks = piecePeaks(pieces, shape, (id) => cache.get(id));
  assert.equal(peaks.length, length);
  const audio = await renderPieces(store, pieces, shape, 0, length);
  const extreme = (ch, a, b) => {
    let lo = 0;
    let hi = 0;
    for (let i = Math.max(0, a); i < Math.min(ch.length, b); i++) {
      lo = Math.min(lo, ch[i]);
      hi = Math.max(hi, ch[i]);
    }
    return [lo, hi];
  };
  // Peaks are kept per step, so next to a splice they may include audio the
  // edit cut away, and under a fade they take the column's largest gain;
  // only columns clear of both must be tight.
  const splices = pieceStarts(pieces);
  const faded = pieces.map((p, i) => [splices[i], splices[i] + p.to - p.from, p.ramps.length > 0]).filter((f) => f[2]);
  const nearSplice = (a, b, step) =>
    splices.some((s) => s > a - 2 * step && s < b + 2 * step) || faded.some(([x, y]) => a < y && b > x);
  // Zoomed out (coarse peaks), in (fine) and to a few seconds around a splice.
  for (const [columns, from, to] of [[200, 0, length], [1000, 0, length], [300, BLOCK - 20000, BLOCK + 20000], [100, 99000, 101000]]) {
    const step = (to - from) / columns >= COARSE_STEP ? COARSE_STEP : FINE_STEP;
    for (let c = 0; c < 2; c++) {
      const { mins, maxs } = peaks.columns(c, columns, from, to);
      for (let k = 0; k < columns; k++) {
        const a = from + Math.floor((k * (to - from)) / columns);
        const b = Math.max(a + 1, from + Math.floor(((k + 1) * (to - from)) / columns));
        const [lo, hi] = extreme(audio[c], a, b);
        // Never narrower than the audio, never wider than it is a step around.
        const [wideLo, wideHi] = extreme(audio[c], a - 2 * step, b + 2 * step);
        const where = `${columns} columns over ${from}..${to}, channel ${c}, column ${k}`;
        assert.ok(mins[k] <= lo + 1e-6 && maxs[k] >= hi - 1e-6, `${where}: narrower than the audio`);
        if (nearSplice(a, b, step)) continue;
        assert.ok(mins[k] >= wideLo * 1.001 - 1e-6 && maxs[k] <= wideHi * 1.001 + 1e-6, `${where}: wider than the audio`);
      }
    }
  }
});

test('after an edit the waveform keeps the columns it shares with the list before and reads the rest', async () => {
  const store = new MemoryStore();
  const frames = 3 * BLOCK;
  const writer = new TakeWriter(store, { sampleRate: RATE, channelCount: 2, format: { bits: 32, float: true } });
  const { bytes } = await pcmOf([wave(frames, 0.003), wave(frames, 0.02)], { bits: 32, float: true });
  await writer.append(bytes);
  const take = await writer.finish({ name: 'W' });
  const shape = { sampleRate: RATE, channelCount: 2, spliceFade: 20 };
  await loadBlocks(store, await store.blockIds());
  const cache = blockCache(store);
  // Counts every read of a block's peaks: the work a drawing does.
  let reads = 0;
  const counted = new Map();
  const block = (id) => {
    const r = cache.get(id);
    if (r && !counted.has(id)) {
      counted.set(id, { ...r, get coarse() { reads++; return r.coarse; }, get fine() { reads++; return r.fine; } });
    }
    return counted.get(id);
  };
  // A list with splices (their crossfades read past the pieces' ends) to edit.
  const start = pastePieces(deletePieces(take.pieces, 100000, 104000).pieces, RATE,
    copyPieces(take.pieces, 300000, 330000, shape), 200000).pieces;
  const sliced = (a, b) => deletePieces(take.pieces, a, b).pieces;
  const edits = [
    ['delete at the start', (p) => deletePieces(p, 0, 5000).pieces],
    ['delete in the middle', (p) => deletePieces(p, 250000, 251500).pieces],
    // A sliver narrows the crossfade of the splice it borders: here by
    // 5 frames, across a step of the fine peaks (the piece after the splice
    // begins 78 frames past one).
    ['delete leaving a sliver after a splice', (p) => deletePieces(p, 100150, 101000).pieces, sliced(100000, 104014)],
    ['delete leaving a sliver before a splice', (p) => deletePieces(p, 99000, 99850).pieces, sliced(100000, 104014)],
    ['delete at the end', (p) => deletePieces(p, totalFrames(p) - 7000, totalFrames(p)).pieces],
    ['paste inside a piece', (p) => pastePieces(p, RATE, copyPieces(p, 10000, 12000, shape), 400000).pieces],
    ['silence across a splice', (p) => silencePieces(p, 98000, 110000).pieces],
    ['gain on a stretch', (p) => gainPieces(p, 0.25, 150000, 160000).pieces],
    ['fade at the end', (p) => fadePieces(p, totalFrames(p) - 30000, totalFrames(p), 'out').pieces],
    ['undo back to the list before', () => start],
  ];
  for (const [name, edit, first = start] of edits) {
    for (const base of [first, edit(first)]) {
      const after = base === first ? edit(first) : first;
      const before = piecePeaks(base, shape, block);
      const next = () => piecePeaks(after, shape, block);
      const shift = next().length - before.length;
      // The same stretch of the screen; the view following the end of the
      // take; the whole take, whose columns all move when its length changes.
      const views = [
        [[400, 90000, 290000], [400, 90000, 290000]],
        [[300, 200000, before.length], [300, 200000 + shift, next().length]],
        [[500, 0, before.length], [500, 0, next().length]],
      ];
      for (const [[columns, from, to], [columns2, from2, to2]] of views) {
        for (let c = 0; c < 2; c++) {
          const previous = { peaks: before, from, to, ...before.columns(c, columns, from, to) };
          reads = 0;
          const fresh = next().columns(c, columns2, from2, to2);
          const freshReads = reads;
          reads = 0;
          const kept = next().columns(c, columns2, from2, to2, previous);
          const where = `${name}${base === first ? '' : ' (undone)'}, ${columns2} columns over ${from2}..${to2}, channel ${c}`;
          assert.deepEqual(kept.mins, fresh.mins, where);
          assert.deepEqual(kept.maxs, fresh.maxs, where);
          assert.ok(reads <= freshReads, where);
        }
      }
    }
  }
  // Where little changed little is read again: a silence in view of a
  // long stretch reads a fraction of what a fresh drawing reads.
  const silenced = silencePieces(start, 150000, 151000).pieces;
  const before = piecePeaks(start, shape, block);
  const previous = { peaks: before, from: 0, to: before.length, ...before.columns(0, 500, 0, before.length) };
  reads = 0;
  piecePeaks(silenced, shape, block).columns(0, 500, 0, before.length);
  const freshReads = reads;
  reads = 0;
  piecePeaks(silenced, shape, block).columns(0, 500, 0, before.length, previous);
  assert.ok(reads * 20 < freshReads, `${reads} of ${freshReads} reads`);
  // Another crossfade length reads everything again.
  const shorter = { ...shape, spliceFade: 5 };
  reads = 0;
  const refaded = piecePeaks(start, shorter, block).columns(0, 500, 0, before.length, previous);
  const refadedReads = reads;
  reads = 0;
  assert.deepEqual(refaded, piecePeaks(start, shorter, block).columns(0, 500, 0, before.length));
  assert.equal(refadedReads, reads);
});
