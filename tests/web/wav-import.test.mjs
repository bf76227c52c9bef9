import assert from 'node:assert/strict';
import { test } from 'node:test';

import { measureLoudness } from '../../web/sorvel-voiceover/js/audio/loudness.js';
import { peaksOf } from '../../web/sorvel-voiceover/js/audio/peaks.js';
import { decodeWavBlob, encodeWav, FLOAT32, PCM16, PCM24, readWavInfo, readWavLayout } from '../../web/sorvel-voiceover/js/audio/wav.js';
import { joinWavParts, partBounds, readWavPart } from '../../web/sorvel-voiceover/js/model/wav-import.js';
import { blobSource, StreamSource } from '../../web/sorvel-voiceover/js/platform/byte-source.js';
import { rng, speechLike } from './support/audio-fixtures.mjs';

// The file with an odd-sized "LIST" chunk between "fmt " and "data", as
// editors write them.
function withListChunk(bytes) {
  const text = (o) => String.fromCharCode(...bytes.subarray(o, o + 4));
  let o = 12;
  while (text(o) !== 'data') o += 8 + new DataView(bytes.buffer, bytes.byteOffset + o + 4, 4).getUint32(0, true);
  const list = new Uint8Array(8 + 7 + 1);
  list.set([0x4c, 0x49, 0x53, 0x54, 7, 0, 0, 0, 0x49, 0x4e, 0x46, 0x4f, 0x61, 0x62, 0x63]);
  const out = new Uint8Array(bytes.length + list.length);
  out.set(bytes.subarray(0, o));
  out.set(list, o);
  out.set(bytes.subarray(o), o + list.length);
  new DataView(out.buffer).setUint32(4, out.length - 8, true);
  return out;
}

// Speech with a burst of inter-sample overs (a quarter-rate sine at 45°)
// across `at`, where a part boundary falls: the true peak there is only
// right when both parts see the audio on the other side of the cut.
function audioWithBurstAt(seconds, rate, channelCount, at) {
  const channels = speechLike({ seconds, rate, channels: channelCount, seed: 7, level: 0.2 });
  const pattern = [0.6, 0.6, -0.6, -0.6];
  for (let i = at - 16; i < at + 16; i++) for (const ch of channels) ch[i] = pattern[(i - at + 64) % 4];
  return channels;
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

async function importAll(source, info, count) {
  const bounds = partBounds(info, count);
  const parts = [];
  for (let k = 0; k + 1 < bounds.length; k++) parts.push(await readWavPart(source, info, { from: bounds[k], to: bounds[k + 1] }));
  return { audio: joinWavParts(info, parts), bounds };
}

test('a WAV read in parts gives its own bytes, the peaks and the loudness of the whole file', async () => {
  const cases = [
    { format: PCM16, rate: 48000, channelCount: 2, seconds: 75, parts: 2 },
    { format: PCM24, rate: 44100, channelCount: 1, seconds: 100.00003, parts: 3 },
    { format: FLOAT32, rate: 22050, channelCount: 2, seconds: 64, parts: 2 },
    { format: PCM16, rate: 48000, channelCount: 1, seconds: 20, parts: 2 }, // too short to split
  ];
  for (const { format, rate, channelCount, seconds, parts: count } of cases) {
    const name = `${format.bits} bit, ${rate} Hz, ${channelCount} ch, ${count} parts`;
    const frames = Math.round(seconds * rate);
    const bounds = partBounds({ frames, sampleRate: rate }, count);
    const cut = bounds.length > 2 ? bounds[1] : Math.floor(frames / 2);
    const channels = audioWithBurstAt(seconds, rate, channelCount, cut);
    const file = new Blob([withListChunk(encodeWav(channels, rate, { format }))]);
    const info = await readWavInfo(file);
    const { audio } = await importAll(blobSource(file), info, count);

    assert.equal(bounds.length - 1, seconds >= 60 ? count : 1, name);
    for (const b of bounds.slice(1, -1)) {
      assert.equal((b * 100) % rate, 0, `${name}: cut on a 10 ms segment`);
    }
    // The take's WAV holds the file's data bytes unchanged.
    const stored = new Uint8Array(await audio.wav.arrayBuffer());
    const storedInfo = await readWavInfo(audio.wav);
    const original = new Uint8Array(await file.arrayBuffer());
    assert.deepEqual(
      stored.subarray(storedInfo.dataOffset, storedInfo.dataOffset + storedInfo.dataBytes),
      original.subarray(info.dataOffset, info.dataOffset + info.dataBytes), name);
    assert.equal(stored.length % 2, 0, `${name}: padded to an even size`);
    assert.deepEqual([audio.length, audio.sampleRate, audio.channelCount, audio.format], [frames, rate, channelCount, format], name);

    const decoded = await decodeWavBlob(file, info);
    assert.deepEqual(audio.peaks, peaksOf(decoded), name);
    const whole = measureLoudness(decoded, rate);
    for (const key of ['integrated', 'range', 'momentaryMax', 'shortTermMax']) {
      assert.ok(Math.abs(audio.loudness[key] - whole[key]) < 1e-6, `${name}: ${key} ${audio.loudness[key]} vs ${whole[key]}`);
    }
    assert.equal(audio.loudness.truePeak, whole.truePeak, `${name}: true peak`);
    assert.equal(audio.loudness.samplePeak, whole.samplePeak, `${name}: sample peak`);
    assert.ok(whole.truePeak > whole.samplePeak + 2, `${name}: the burst is an inter-sample over`);
  }
});

test('a dropped WAV streamed from its start imports the same as the file read in slices', async () => {
  const rate = 48000;
  const channels = speechLike({ seconds: 12, rate, channels: 2, seed: 3 });
  const bytes = withListChunk(encodeWav(channels, rate, { format: PCM24 }));
  const fromBlob = await importAll(blobSource(new Blob([bytes])), await readWavInfo(new Blob([bytes])), 1);

  const source = new StreamSource(chunkedStream(bytes, 11), bytes.length);
  const info = await readWavLayout(source.size, (a, b) => source.read(a, b));
  source.release(info.dataOffset);
  const { audio } = await importAll(source, info, 1);
  assert.deepEqual(new Uint8Array(await audio.wav.arrayBuffer()), new Uint8Array(await fromBlob.audio.wav.arrayBuffer()));
  assert.deepEqual(audio.peaks, fromBlob.audio.peaks);
  assert.deepEqual(audio.loudness, fromBlob.audio.loudness);
  // What was read is let go of: only the chunk holding the last offset stays.
  assert.ok(source.chunks.length <= 1);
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
