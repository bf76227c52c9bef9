import assert from 'node:assert/strict';
import { test } from 'node:test';

import { measureLoudness } from '../../web/sorvel-voiceover/js/audio/loudness.js';
import { decodeFrames, decodeWavBlob, encodeWav, FLOAT32, PCM16, PCM24, readWavInfo, readWavLayout } from '../../web/sorvel-voiceover/js/audio/wav.js';
import { importDecodedTake } from '../../web/sorvel-voiceover/js/model/decoded-import.js';
import { MemoryStore } from '../../web/sorvel-voiceover/js/model/store.js';
import { measureTake } from '../../web/sorvel-voiceover/js/model/take-measure.js';
import { renderPieces } from '../../web/sorvel-voiceover/js/model/take-reader.js';
import { blockPeaks } from '../../web/sorvel-voiceover/js/audio/block-stats.js';
import { commitJoinedTake, importWavPart, importWavTake, int16Peaks, partBounds } from '../../web/sorvel-voiceover/js/model/wav-import.js';
import { blobSource, StreamSource } from '../../web/sorvel-voiceover/js/platform/byte-source.js';
import { rng, speechLike } from './support/audio-fixtures.mjs';

// The file with an odd-sized "LIST" chunk between "fmt " and "data", as
// editors write them, and another chunk after the samples.
function withChunks(bytes) {
  const text = (o) => String.fromCharCode(...bytes.subarray(o, o + 4));
  let o = 12;
  while (text(o) !== 'data') o += 8 + new DataView(bytes.buffer, bytes.byteOffset + o + 4, 4).getUint32(0, true);
  const list = Uint8Array.from([0x4c, 0x49, 0x53, 0x54, 7, 0, 0, 0, 0x49, 0x4e, 0x46, 0x4f, 0x61, 0x62, 0x63, 0]);
  const after = Uint8Array.from([0x69, 0x64, 0x33, 0x20, 4, 0, 0, 0, 1, 2, 3, 4]);
  const out = new Uint8Array(bytes.length + list.length + after.length);
  out.set(bytes.subarray(0, o));
  out.set(list, o);
  out.set(bytes.subarray(o), o + list.length);
  out.set(after, bytes.length + list.length);
  new DataView(out.buffer).setUint32(4, out.length - 8, true);
  return out;
}

// A ReadableStream of `bytes` in chunks of random sizes, as the window's
// address delivers a dropped file.
function chunkedStream(bytes, seed, { stopAt = bytes.length } = {}) {
  const random = rng(seed);
  let at = 0;
  return new ReadableStream({
    pull(controller) {
      if (at >= stopAt) return controller.close();
      const n = Math.min(stopAt - at, 1 + Math.floor(random() * 20000));
      controller.enqueue(bytes.slice(at, at + n));
      at += n;
    },
  });
}

// 8-bit and 64-bit float WAVs, which the encoder does not write.
function oddWav(channels, rate, bits) {
  const n = channels.length;
  const frames = channels[0].length;
  const width = bits / 8;
  const out = new Uint8Array(44 + frames * n * width + ((frames * n * width) & 1));
  const v = new DataView(out.buffer);
  out.set([...'RIFF'].map((c) => c.charCodeAt(0)), 0);
  v.setUint32(4, out.length - 8, true);
  out.set([...'WAVEfmt '].map((c) => c.charCodeAt(0)), 8);
  v.setUint32(16, 16, true);
  v.setUint16(20, bits === 64 ? 3 : 1, true);
  v.setUint16(22, n, true);
  v.setUint32(24, rate, true);
  v.setUint32(28, rate * n * width, true);
  v.setUint16(32, n * width, true);
  v.setUint16(34, bits, true);
  out.set([...'data'].map((c) => c.charCodeAt(0)), 36);
  v.setUint32(40, frames * n * width, true);
  for (let i = 0; i < frames; i++) {
    for (let c = 0; c < n; c++) {
      const o = 44 + (i * n + c) * width;
      if (bits === 8) out[o] = Math.round(channels[c][i] * 127) + 128;
      else v.setFloat64(o, channels[c][i] + 1e-12, true);
    }
  }
  return out;
}

async function samplesOf(store, take) {
  return renderPieces(store, take.pieces, take, 0, take.frames);
}

// Blocks of one stream, in order.
async function streamBytes(store, stream) {
  const blocks = [...store.blocks.values()].filter((b) => b.stream === stream).sort((a, b) => a.index - b.index);
  return new Uint8Array(await new Blob(blocks.map((b) => b.data)).arrayBuffer());
}

test('a WAV becomes a take whose blocks hold its samples in its own encoding, or as float where that cannot be stored', async () => {
  const rate = 8000;
  const tone = (frames, k) => Float32Array.from({ length: frames }, (_, i) => 0.7 * Math.sin(i * k));
  const channels = [tone(20 * rate + 333, 0.01), tone(20 * rate + 333, 0.023)];
  const cases = [
    { label: '16 bit stereo', bytes: encodeWav(channels, rate, { format: PCM16 }), blocks: PCM16, keeps: true },
    { label: '24 bit mono', bytes: encodeWav([channels[0]], rate, { format: PCM24 }), blocks: PCM24, keeps: true },
    { label: '32 bit float', bytes: encodeWav(channels, rate, { format: FLOAT32 }), blocks: FLOAT32, keeps: true },
    { label: '8 bit mono', bytes: oddWav([channels[0]], rate, 8), blocks: FLOAT32, keeps: false },
    { label: '64 bit float', bytes: oddWav(channels, rate, 64), blocks: FLOAT32, keeps: false },
  ];
  for (const { label, bytes, blocks, keeps } of cases) {
    const file = new Blob([withChunks(bytes)]);
    const info = await readWavInfo(file);
    const store = new MemoryStore();
    const seen = [];
    const take = await importWavTake(store, blobSource(file), info, { name: 'Kapitel', onProgress: (f) => seen.push(f) });
    assert.deepEqual([take.name, take.frames, take.sampleRate, take.channelCount], ['Kapitel', info.frames, rate, info.channelCount], label);
    assert.deepEqual(take.format, info.format, `${label}: the take shows the file's own format`);
    assert.equal(seen.at(-1), info.frames, label);
    const stored = [...store.blocks.values()];
    assert.ok(stored.every((b) => b.format.bits === blocks.bits && b.format.float === blocks.float), label);
    const decoded = await decodeWavBlob(file, info);
    if (keeps) {
      const original = new Uint8Array(await file.slice(info.dataOffset, info.dataOffset + info.dataBytes).arrayBuffer());
      assert.deepEqual(await streamBytes(store, take.pieces[0].source), original, `${label}: the file's bytes, nothing else`);
    } else {
      assert.deepEqual(await samplesOf(store, take), decoded.map((ch) => Float32Array.from(ch)), `${label}: its samples as float`);
    }
    const whole = measureLoudness(decoded, rate);
    assert.equal(take.loudness, null, `${label}: no loudness before the blocks' statistics`);
    const m = await measureTake(store, take);
    assert.ok(Math.abs(m.integrated - whole.integrated) < 0.1, `${label}: ${m.integrated} vs ${whole.integrated}`);
  }
});

test('a long WAV written in parts by several workers reads back as the whole file, with its loudness', async () => {
  const cases = [
    { format: PCM16, rate: 48000, channelCount: 2, seconds: 75, parts: 2 },
    { format: PCM24, rate: 44100, channelCount: 1, seconds: 100.00003, parts: 3 },
    { format: PCM16, rate: 48000, channelCount: 1, seconds: 40, parts: 2 }, // too short to split
  ];
  for (const { format, rate, channelCount, seconds, parts: count } of cases) {
    const label = `${format.bits} bit, ${rate} Hz, ${channelCount} ch, ${count} parts`;
    const channels = speechLike({ seconds, rate, channels: channelCount, seed: 7, level: 0.3, clicks: 40 });
    const file = new Blob([withChunks(encodeWav(channels, rate, { format }))]);
    const info = await readWavInfo(file);
    const bounds = partBounds(info, count);
    assert.equal(bounds.length - 1, seconds >= 60 ? count : 1, label);
    assert.ok(bounds.slice(1, -1).every((b) => b % (20 * rate) === 0), `${label}: cut where a block ends`);

    const store = new MemoryStore();
    const pieces = [];
    // The parts of one import join without a crossfade: every sample reads as in the file.
    for (let k = 0; k + 1 < bounds.length; k++) {
      pieces.push(...(await importWavPart(store, blobSource(file), info, { from: bounds[k], to: bounds[k + 1], importId: 'import' })));
    }
    const take = await commitJoinedTake(store, pieces, info, { name: 'Lang' });
    assert.equal((await store.list())[0].id, take.id, label);
    assert.equal(take.frames, info.frames, label);
    const decoded = await decodeWavBlob(file, info);
    assert.deepEqual(await samplesOf(store, take), decoded, `${label}: every sample`);
    const joined = await measureTake(store, take);
    const whole = measureLoudness(decoded, rate);
    assert.ok(Math.abs(joined.integrated - whole.integrated) < 0.05, `${label}: integrated ${joined.integrated} vs ${whole.integrated}`);
    assert.ok(Math.abs(joined.truePeak - whole.truePeak) < 0.05, `${label}: true peak ${joined.truePeak} vs ${whole.truePeak}`);
  }
});

test('a dropped WAV streamed from its start imports the same as the file read in slices', async () => {
  const rate = 48000;
  const bytes = withChunks(encodeWav(speechLike({ seconds: 45, rate, channels: 2, seed: 3 }), rate, { format: PCM24 }));
  const fromBlob = new MemoryStore();
  const a = await importWavTake(fromBlob, blobSource(new Blob([bytes])), await readWavInfo(new Blob([bytes])), { name: 'x' });

  const source = new StreamSource(chunkedStream(bytes, 11), bytes.length);
  const info = await readWavLayout(source.size, (s, e) => source.read(s, e));
  source.release(info.dataOffset);
  const fromStream = new MemoryStore();
  const b = await importWavTake(fromStream, source, info, { name: 'x' });
  assert.deepEqual(await streamBytes(fromStream, b.pieces[0].source), await streamBytes(fromBlob, a.pieces[0].source));
  const { key: _a, ...loudA } = await measureTake(fromBlob, a);
  const { key: _b, ...loudB } = await measureTake(fromStream, b);
  assert.deepEqual(loudB, loudA);
  // What was read is let go of: at most the chunk holding the last offset stays.
  assert.ok(source.chunks.length <= 1);
});

test('an import stopped or failing half-way leaves no blocks behind', async () => {
  const rate = 48000;
  const bytes = encodeWav(speechLike({ seconds: 50, rate, channels: 2, seed: 5 }), rate, { format: PCM16 });
  const info = await readWavInfo(new Blob([bytes]));
  const stop = new AbortController();
  const store = new MemoryStore();
  await assert.rejects(
    importWavTake(store, blobSource(new Blob([bytes])), info, { name: 'x', signal: stop.signal, onProgress: (f) => f > rate * 25 && stop.abort() }),
    { name: 'AbortError' });
  const broken = new MemoryStore();
  const short = new StreamSource(chunkedStream(bytes, 2, { stopAt: bytes.length >> 1 }), bytes.length);
  await assert.rejects(importWavTake(broken, short, info, { name: 'x' }), /nicht mehr lesbar/);
  for (const s of [store, broken]) assert.deepEqual([s.blocks.size, s.takes.size], [0, 0]);
});

test('decoded samples are stored at the depth the file declares when they fall on its steps, else as float', async () => {
  const rate = 44100;
  const steps = (bits) => Float32Array.from({ length: 30000 }, (_, i) => Math.round(0.6 * Math.sin(i / 9) * 2 ** (bits - 1)) / 2 ** (bits - 1));
  const cases = [
    { label: 'FLAC 24', channels: [steps(24), steps(24)], format: PCM24, blocks: PCM24 },
    { label: 'FLAC 16', channels: [steps(16)], format: PCM16, blocks: PCM16 },
    { label: 'off its steps', channels: [steps(16).map((x) => x + 1e-6)], format: PCM16, blocks: FLOAT32 },
    { label: 'MP3', channels: [steps(24)], format: null, blocks: FLOAT32 },
  ];
  for (const { label, channels, format, blocks } of cases) {
    const store = new MemoryStore();
    const take = await importDecodedTake(store, channels, rate, { format, name: label });
    assert.deepEqual(take.format, format, label);
    assert.deepEqual([...store.blocks.values()][0].format, blocks, label);
    assert.deepEqual(await samplesOf(store, take), channels, `${label}: every sample`);
  }
});

test('a stream source refuses bytes it has let go of and a file that ends early', async () => {
  const bytes = Uint8Array.from({ length: 100000 }, (_, i) => i & 0xff);
  const source = new StreamSource(chunkedStream(bytes, 5), bytes.length);
  assert.deepEqual(await source.read(10, 20), bytes.subarray(10, 20));
  assert.deepEqual(await source.read(0, 50000), bytes.subarray(0, 50000), 'nothing released yet: earlier bytes again');
  source.release(60000);
  await assert.rejects(source.read(100, 200), /nicht mehr lesbar/);
  assert.deepEqual(await source.read(60000, 100000), bytes.subarray(60000));

  const short = new StreamSource(chunkedStream(bytes, 5, { stopAt: 70000 }), bytes.length);
  await assert.rejects(short.read(0, 100000), /nicht mehr lesbar/);
});

test('the peaks of 16-bit blocks taken from the integers are those of their float samples', () => {
  const random = rng(21);
  const cases = [
    ['one frame', 1, 2, () => -32768],
    ['one fine step less one', 255, 1, () => Math.round((random() * 2 - 1) * 32767)],
    ['a coarse step and one frame', 4097, 2, () => Math.round((random() * 2 - 1) * 32767)],
    ['only positive', 9000, 3, () => 1 + Math.floor(random() * 32767)],
    ['only negative', 9000, 1, () => -1 - Math.floor(random() * 32768)],
    ['full scale both ways and silence', 20000, 2, (i) => (i % 5000 === 7 ? 32767 : i % 5000 === 9 ? -32768 : 0)],
  ];
  for (const [label, frames, n, sample] of cases) {
    const ints = Int16Array.from({ length: frames * n }, (_, i) => sample(i));
    // Also at an odd offset, as a stream's chunk may hand the bytes over.
    const odd = new Uint8Array(ints.byteLength + 1).subarray(1);
    odd.set(new Uint8Array(ints.buffer));
    const planar = Array.from({ length: n }, () => new Float32Array(frames));
    decodeFrames(new Uint8Array(ints.buffer), { channelCount: n, blockAlign: 2 * n, format: PCM16 }, planar, 0);
    const want = blockPeaks(planar, frames);
    assert.deepEqual(int16Peaks(new Uint8Array(ints.buffer), n, frames), want, label);
    assert.deepEqual(int16Peaks(odd, n, frames), want, `${label}, odd offset`);
  }
});
