import assert from 'node:assert/strict';
import { test } from 'node:test';

import { decodeWavBlob, encodeWav, PCM16, PCM24, FLOAT32, readWavInfo } from '../../web/sorvel-voiceover/js/audio/wav.js';
import { deletePieces, envelopePieces, fadePieces, gainAt, gainPieces, makePiece, pieceLength, slicePieces } from '../../web/sorvel-voiceover/js/model/pieces.js';
import { MemoryStore } from '../../web/sorvel-voiceover/js/model/store.js';
import { takeWavSource } from '../../web/sorvel-voiceover/js/model/take-wav-source.js';
import { ReadAhead, renderPieces } from '../../web/sorvel-voiceover/js/model/take-reader.js';
import { bextChunk } from '../../web/sorvel-voiceover/js/audio/wav-chunks.js';
import { TakeWriter } from '../../web/sorvel-voiceover/js/model/take-writer.js';

const RATE = 8000;
const step24 = (v) => Math.round(v * 8388607) / 8388608;
const tone = (frames, k) => Float32Array.from({ length: frames }, (_, i) => step24(0.7 * Math.sin(i * k)));

// The whole file, read as saveBytes reads it: slices in order, two asked for at once.
async function readAll(source, slice) {
  const parts = [];
  const reads = [];
  for (let at = 0; at < source.size; at += slice) reads.push(source.piece(at, Math.min(source.size, at + slice)));
  for (const r of reads) parts.push(await r);
  return new Uint8Array(await new Blob(parts).arrayBuffer());
}

async function importedTake(store, channels) {
  const wav = encodeWav(channels, RATE, { format: PCM24 });
  const info = await readWavInfo(new Blob([wav]));
  const writer = new TakeWriter(store, { sampleRate: RATE, channelCount: channels.length, format: PCM24 });
  await writer.append(wav.subarray(info.dataOffset, info.dataOffset + info.dataBytes));
  return { take: { ...(await writer.finish({ name: 'T' })), store }, wav };
}

test('a take renders as the WAV a save writes, slice by slice', async () => {
  const store = new MemoryStore();
  const channels = [tone(50 * RATE + 3, 0.01), tone(50 * RATE + 3, 0.023)];
  const { take, wav } = await importedTake(store, channels);
  const edited = { ...take, pieces: deletePieces(take.pieces, RATE, 2 * RATE).pieces };
  const louder = { ...take, pieces: gainPieces(take.pieces, 0.5).pieces };
  const cases = [
    ['same format, untouched: the file itself', take, PCM24, null, { bytes: wav, dithered: false }],
    ['an edit that only moves samples: no dither', edited, PCM24, null, { frames: 49 * RATE + 3, dithered: false }],
    ['fewer bits: dithered', take, PCM16, null, { frames: 50 * RATE + 3, dithered: true }],
    ['a gain: no longer on 24-bit steps, dithered', louder, PCM24, null, { frames: 50 * RATE + 3, dithered: true }],
    ['float needs no dither', louder, FLOAT32, null, { frames: 50 * RATE + 3, dithered: false }],
    ['resampled to 48 kHz', take, FLOAT32, 48000, { frames: 6 * (50 * RATE + 3) + 0, rate: 48000, dithered: false }],
  ];
  for (const [label, t, format, rate, expected] of cases) {
    const source = takeWavSource(t, { format, rate });
    const bytes = await readAll(source, 100003);
    assert.equal(bytes.length, source.size, label);
    assert.equal(source.dithered, expected.dithered, label);
    if (expected.bytes) {
      assert.ok(bytes.length === expected.bytes.length && bytes.every((b, i) => b === expected.bytes[i]), label);
      continue;
    }
    const info = await readWavInfo(new Blob([bytes]));
    assert.equal(info.frames, expected.frames, label);
    assert.equal(info.sampleRate, expected.rate || RATE, label);
    assert.deepEqual(info.format, format, label);
    if (label.startsWith('an edit')) {
      const [l] = await decodeWavBlob(new Blob([bytes]), info);
      const want = new Float32Array(49 * RATE + 3);
      want.set(channels[0].subarray(0, RATE));
      want.set(channels[0].subarray(2 * RATE), RATE);
      // Stored bytes as they are, but for the 5 ms crossfade around the splice.
      const half = 20;
      const near = (i) => i >= RATE - half && i < RATE + half;
      assert.ok(l.every((v, i) => near(i) || v === want[i]), label);
      const [faded] = await renderPieces(store, edited.pieces, { sampleRate: RATE, channelCount: 2 }, RATE - half, RATE + half);
      assert.ok(faded.every((v, j) => Math.abs(l[RATE - half + j] - v) <= 2 ** -23), `${label}: crossfade`);
      assert.ok(faded.some((v, j) => v !== want[RATE - half + j]), `${label}: crossfaded`);
    }
    if (label.startsWith('float')) {
      const [l] = await decodeWavBlob(new Blob([bytes]), info);
      assert.ok(l.every((v, i) => v === Math.fround(channels[0][i] * 0.5)), label);
    }
  }
  // Extra header chunks (bext, markers) come before the data and take nothing from it.
  const extra = bextChunk({ description: 'x', codingHistory: 'odd' });
  const withChunks = await readAll(takeWavSource(take, { format: PCM24, extra }), 100003);
  assert.equal(withChunks.length, wav.length + extra.length);
  const chunkInfo = await readWavInfo(new Blob([withChunks]));
  assert.equal(chunkInfo.frames, 50 * RATE + 3);
  const plainInfo = await readWavInfo(new Blob([wav]));
  const data = (bytes, i) => bytes.subarray(i.dataOffset, i.dataOffset + i.dataBytes);
  assert.ok(data(withChunks, chunkInfo).every((b, i) => b === data(wav, plainInfo)[i]));
  // A 24-bit mono take of an odd length copies with the pad byte RIFF wants.
  const odd = await importedTake(store, [tone(RATE + 1, 0.05)]);
  const oddBytes = await readAll(takeWavSource(odd.take, { format: PCM24 }), 4097);
  assert.ok(oddBytes.length === odd.wav.length && oddBytes.every((b, i) => b === odd.wav[i]), 'odd 24-bit mono');
  // Only in order: a save never skips ahead.
  const source = takeWavSource(take, { format: PCM24 });
  await assert.rejects(source.piece(10, 20), /der Reihe nach/);
});

// The store's blocks with every read of their bytes noted as `${id} ${start} ${end}`.
function countingStore(store, reads, missing = null) {
  return {
    async getBlocks(ids) {
      return (await store.getBlocks(ids)).map((r, i) => {
        if (!r || ids[i] === missing) return undefined;
        const data = { slice: (a, b) => ({ arrayBuffer: () => (reads.push(`${ids[i]} ${a} ${b}`), r.data.slice(a, b).arrayBuffer()) }) };
        return { ...r, data };
      });
    },
  };
}

test('a render takes its bytes from reads planned ahead in large slices, and its samples stay the same', async () => {
  const store = new MemoryStore();
  const frames = 3 * 20 * RATE + 500; // four blocks
  const { take } = await importedTake(store, [tone(frames, 0.01), tone(frames, 0.017)]);
  // A limiter's ramps over a louder take with a splice: runs of ramped pieces,
  // plain ones, a crossfade, chunks across block edges.
  const at = [0];
  for (let t = 1000; t < frames - 2000; t += 1777) at.push(t);
  at.push(frames - 1000);
  const curve = { at: Float64Array.from(at), value: Float64Array.from(at, (_, i) => 0.5 + 0.4 * Math.sin(i)) };
  const pieces = envelopePieces(deletePieces(gainPieces(take.pieces, 1.5).pieces, 100000, 110000).pieces, curve);
  const shape = { sampleRate: RATE, channelCount: 2, spliceFade: 10 };
  const chunk = 40000;
  const window = 3 * chunk; // windows end on chunk edges, as a renderer plans them
  const plainReads = [];
  const aheadReads = [];
  const plainStore = countingStore(store, plainReads);
  const ahead = new ReadAhead(countingStore(store, aheadReads), pieces, RATE);
  const total = frames - 10000;
  let planned = 0;
  let rendered = 0;
  for (let x = 0; x < total; x += chunk) {
    const y = Math.min(total, x + chunk);
    ahead.forget(x);
    for (; planned < Math.min(total, x + 2 * window); planned = Math.min(total, planned + window)) ahead.plan(planned, Math.min(total, planned + window));
    const plain = await renderPieces(plainStore, pieces, shape, x, y);
    const before = aheadReads.length;
    const read = await renderPieces(ahead.store, pieces, shape, x, y, ahead);
    assert.deepEqual(read, plain, `frames ${x}-${y}`);
    // Of its own, the render reads only the crossfade's handles.
    rendered += aheadReads.length - before;
  }
  ahead.clear();
  const handles = plainReads.filter((r) => Number(r.split(' ')[2]) - Number(r.split(' ')[1]) <= 2 * 6 * 40 * 2);
  assert.ok(handles.length > 0 && rendered === handles.length, `${rendered} reads of its own, ${handles.length} for crossfades`);
  assert.equal(new Set(aheadReads).size, aheadReads.length, 'no slice read twice');
  // A window's slice stands for several chunks' reads.
  const own = (reads) => reads.length - handles.length;
  assert.ok(own(aheadReads) < own(plainReads) * 0.6, `${own(aheadReads)} slices read ahead, ${own(plainReads)} without`);

  // A block gone from the store: the render reports it, the planned read fails quietly.
  const lost = new ReadAhead(countingStore(store, [], `${take.pieces[0].source}:1`), pieces, RATE);
  lost.plan(20 * RATE - 10, 20 * RATE + 10);
  await assert.rejects(renderPieces(lost.store, pieces, shape, 20 * RATE - 10, 20 * RATE + 10, lost), /fehlen/);
  lost.clear();
});

test("a stream read into a take of other channels maps as a paste does, times the piece's gains", async () => {
  const store = new MemoryStore();
  const frames = 30000;
  const stereo = await importedTake(store, [tone(frames, 0.01), tone(frames, 0.03)]);
  const mono = await importedTake(store, [tone(frames, 0.02)]);
  const [l, r] = await renderPieces(store, stereo.take.pieces, { sampleRate: RATE, channelCount: 2, spliceFade: 0 }, 0, frames);
  const [m] = await renderPieces(store, mono.take.pieces, { sampleRate: RATE, channelCount: 1, spliceFade: 0 }, 0, frames);
  const ramp = (g0, g1) => [makePiece(stereo.take.pieces[0].source, 1000, 21000, 0.8, [[g0, g1]])];
  const cases = [
    // [name, pieces, channels, frame -> expected per channel]
    ['stereo into mono: averaged, ramped', ramp(0.2, 1), 1, (i) => {
      const sum = new Float32Array([l[1000 + i]]);
      sum[0] += r[1000 + i];
      sum[0] /= 2;
      return [Math.fround(sum[0] * gainAt(ramp(0.2, 1)[0], i))];
    }],
    ['mono into stereo: both channels, at a gain', [makePiece(mono.take.pieces[0].source, 500, 20500, 0.5)], 2, (i) => [Math.fround(m[500 + i] * 0.5), Math.fround(m[500 + i] * 0.5)]],
  ];
  for (const [name, pieces, channelCount, expected] of cases) {
    const out = await renderPieces(store, pieces, { sampleRate: RATE, channelCount, spliceFade: 0 }, 0, 20000);
    assert.equal(out.length, channelCount, name);
    for (let i = 0; i < 20000; i += 1) {
      const want = expected(i);
      for (let c = 0; c < channelCount; c++) if (out[c][i] !== want[c]) assert.fail(`${name}: frame ${i} channel ${c}: ${out[c][i]} != ${want[c]}`);
    }
  }
});

test('16-bit runs of ramped pieces read as their samples times gainAt, chunk by chunk, in one and two channels', async () => {
  const store = new MemoryStore();
  const frames = 20 * RATE + 3000; // across a block edge
  for (const channelCount of [1, 2, 3]) {
    const writer = new TakeWriter(store, { sampleRate: RATE, channelCount, format: PCM16 });
    const samples = Int16Array.from({ length: frames * channelCount }, (_, i) => Math.round(32767 * Math.sin(i * 0.0123)) - (i % 7 === 0 ? 1 : 0));
    await writer.append(new Uint8Array(samples.buffer));
    const take = await writer.finish({ name: 'T' });
    const at = [0];
    for (let t = 700; t < frames - 700; t += 1311) at.push(t);
    at.push(frames);
    const curve = { at: Float64Array.from(at), value: Float64Array.from(at, (_, i) => Math.fround(0.3 + 0.6 * Math.abs(Math.sin(i)))) };
    // Ramps of a limiter over a gain, a fade over them (two ramps a piece), one plain piece at a gain.
    let pieces = envelopePieces(gainPieces(take.pieces, 1.25).pieces, curve);
    pieces = fadePieces(pieces, 5000, 9000, 'in').pieces;
    const shape = { sampleRate: RATE, channelCount, spliceFade: 0 };
    for (const [x, y] of [[0, 4096], [4096, 65536], [65536, 20 * RATE + 10], [20 * RATE + 10, frames]]) {
      const out = await renderPieces(store, pieces, shape, x, y);
      let f = 0;
      for (const p of slicePieces(pieces, x, y)) {
        for (let q = 0; q < pieceLength(p); q++, f++) {
          for (let c = 0; c < channelCount; c++) {
            const want = Math.fround((samples[(p.from + q) * channelCount + c] / 32768) * gainAt(p, q));
            if (out[c][f] !== want) assert.fail(`${channelCount} ch, frame ${x + f} channel ${c}: ${out[c][f]} != ${want}`);
          }
        }
      }
      assert.equal(f, y - x);
    }
  }
});
