import assert from 'node:assert/strict';
import { test } from 'node:test';

import { encodeWav, encodeWavInSlices, floatToPcm16, wavSampleRate } from '../../web/sorvel-voiceover/js/wav.js';

function parseWav(bytes) {
  const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const text = (o, n) => String.fromCharCode(...bytes.subarray(o, o + n));
  return {
    riff: text(0, 4), riffSize: v.getUint32(4, true), wave: text(8, 4), fmt: text(12, 4),
    fmtSize: v.getUint32(16, true), format: v.getUint16(20, true), channels: v.getUint16(22, true),
    rate: v.getUint32(24, true), byteRate: v.getUint32(28, true), align: v.getUint16(32, true),
    bits: v.getUint16(34, true), data: text(36, 4), dataSize: v.getUint32(40, true),
    sample: (i) => v.getInt16(44 + 2 * i, true),
  };
}

test('header describes PCM 16-bit with the take own rate and channel count', () => {
  for (const [rate, channelCount, frames] of [[48000, 1, 10], [44100, 2, 7], [22050, 3, 0]]) {
    const channels = Array.from({ length: channelCount }, () => new Float32Array(frames));
    const bytes = encodeWav(channels, rate);
    const h = parseWav(bytes);
    assert.equal(bytes.length, 44 + frames * channelCount * 2);
    assert.deepEqual(
      [h.riff, h.wave, h.fmt, h.data, h.fmtSize, h.format, h.bits],
      ['RIFF', 'WAVE', 'fmt ', 'data', 16, 1, 16]);
    assert.equal(h.channels, channelCount);
    assert.equal(h.rate, rate);
    assert.equal(h.byteRate, rate * channelCount * 2);
    assert.equal(h.align, channelCount * 2);
    assert.equal(h.dataSize, frames * channelCount * 2);
    assert.equal(h.riffSize, bytes.length - 8);
  }
});

test('samples are interleaved frame by frame', () => {
  const left = Float32Array.from([0.5, -0.5, 0]);
  const right = Float32Array.from([1, -1, 0.25]);
  const h = parseWav(encodeWav([left, right], 8000));
  assert.deepEqual([0, 1, 2, 3, 4, 5].map(h.sample), [16384, 32767, -16384, -32768, 0, 8192]);
});

test('float to 16-bit clips out-of-range values and silences NaN', () => {
  const cases = [[0, 0], [1, 32767], [-1, -32768], [1.5, 32767], [-7, -32768], [NaN, 0],
    [Infinity, 32767], [-Infinity, -32768], [0.5, 16384], [-0.25, -8192], [1e-9, 0]];
  for (const [input, expected] of cases) assert.equal(floatToPcm16(input), expected, `input ${input}`);
});

test('encoding in slices gives the same bytes, reports progress and yields', async () => {
  const frames = 10007;
  const channels = [0, 1].map((c) => Float32Array.from({ length: frames }, (_, i) => Math.sin(i / (7 + c))));
  const seen = [];
  let pauses = 0;
  const sliced = await encodeWavInSlices(channels, 44100, {
    slice: 1000, progress: (f) => seen.push(f), pause: async () => pauses++,
  });
  assert.deepEqual(sliced, encodeWav(channels, 44100));
  assert.equal(pauses, 11);
  assert.equal(seen.at(-1), 1);
  assert.ok(seen.every((f, i) => i === 0 || f > seen[i - 1]));
});

test('an imported WAV reveals its own sample rate; other bytes give none', () => {
  const wav = (rate) => encodeWav([new Float32Array(4)], rate);
  // A LIST chunk (odd size, padded) before "fmt " must be skipped.
  const withList = (() => {
    const plain = wav(32000);
    const list = Uint8Array.from([...'LIST'].map((c) => c.charCodeAt(0)).concat([3, 0, 0, 0, 1, 2, 3, 0]));
    const out = new Uint8Array(plain.length + list.length);
    out.set(plain.subarray(0, 12));
    out.set(list, 12);
    out.set(plain.subarray(12), 12 + list.length);
    return out;
  })();
  const cases = [
    [wav(22050), 22050], [wav(96000), 96000], [withList, 32000], [wav(44100).buffer, 44100],
    [new Uint8Array(0), null], [new TextEncoder().encode('RIFF....AVI LIST'), null],
    [wav(44100).subarray(0, 20), null], [wav(1), null],
  ];
  for (const [bytes, rate] of cases) assert.equal(wavSampleRate(bytes), rate);
});
