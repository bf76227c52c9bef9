import assert from 'node:assert/strict';
import { test } from 'node:test';

import { decodeWavBlob, encodeWav, PCM16, PCM24, FLOAT32, readWavInfo } from '../../web/sorvel-voiceover/js/audio/wav.js';
import { deletePieces, gainPieces } from '../../web/sorvel-voiceover/js/model/pieces.js';
import { MemoryStore } from '../../web/sorvel-voiceover/js/model/store.js';
import { takeWavSource } from '../../web/sorvel-voiceover/js/model/take-wav-source.js';
import { renderPieces } from '../../web/sorvel-voiceover/js/model/take-reader.js';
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
