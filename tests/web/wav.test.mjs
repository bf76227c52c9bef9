import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import {
  decodeWavBlob, encodeWav, encodeWavBlob, FLOAT32, floatToPcm16, PCM16, PCM24, readWavInfo, transcodeWav,
  wavHeader, wavSampleRate, wavSlices,
} from '../../web/sorvel-voiceover/js/audio/wav.js';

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

const sine = (frames, channelCount, amp = 0.8) =>
  Array.from({ length: channelCount }, (_, c) =>
    Float32Array.from({ length: frames }, (_, i) => amp * Math.sin(i / (5 + 3 * c)) * (c % 2 ? -1 : 1)));

test('header describes PCM 16-bit with the take own rate and channel count', () => {
  for (const [rate, channelCount, frames] of [[48000, 1, 10], [44100, 2, 7], [22050, 1, 0]]) {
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

test('headers of the other formats: float with its fact chunk, extensible for more bits or channels', async () => {
  // [format, channels, frames, format tag, fmt size, header bytes]
  const cases = [
    [FLOAT32, 2, 5, 3, 18, 58], [FLOAT32, 6, 5, 0xfffe, 40, 80], [PCM24, 2, 5, 0xfffe, 40, 80],
    [PCM24, 1, 3, 0xfffe, 40, 80], [PCM16, 3, 5, 0xfffe, 40, 80],
  ];
  for (const [format, channelCount, frames, tag, fmtSize, headerBytes] of cases) {
    const bytes = encodeWav(sine(frames, channelCount), 96000, { format });
    const h = parseWav(bytes);
    const label = `${format.bits}${format.float ? 'f' : ''} x${channelCount}`;
    assert.equal(h.format, tag, label);
    assert.equal(h.fmtSize, fmtSize, label);
    assert.equal(h.bits, format.bits, label);
    const data = frames * channelCount * (format.bits / 8);
    assert.equal(bytes.length, headerBytes + data + (data & 1), label);
    assert.equal(h.riffSize, bytes.length - 8, label);
    assert.equal(h.riffSize % 2, 0, `${label}: odd data gets its pad byte`);
    const info = await readWavInfo(new Blob([bytes]));
    assert.deepEqual([info.dataOffset, info.frames, info.format, info.sampleRate, info.supported],
      [headerBytes, frames, { bits: format.bits, float: format.float }, 96000, true], label);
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

test('every format round-trips through the streaming reader', async () => {
  for (const format of [PCM16, PCM24, FLOAT32]) {
    for (const channelCount of [1, 2, 3]) {
      const frames = 3001; // odd, so 24-bit mono needs a pad byte
      const channels = sine(frames, channelCount);
      // Values a 16-bit file holds exactly must come back exactly.
      channels[0][7] = 12345 / 32768;
      channels[0][8] = -1;
      const blob = await encodeWavBlob(channels, 44100, { format, sliceFrames: 1000 });
      assert.deepEqual(new Uint8Array(await blob.arrayBuffer()), encodeWav(channels, 44100, { format }));
      const info = await readWavInfo(blob);
      const back = await decodeWavBlob(blob, info);
      const tolerance = format.float ? 0 : 1 / 2 ** (format.bits - 1);
      for (let c = 0; c < channelCount; c++) {
        let worst = 0;
        for (let i = 0; i < frames; i++) worst = Math.max(worst, Math.abs(back[c][i] - channels[c][i]));
        assert.ok(worst <= tolerance, `${format.bits} bit x${channelCount}: error ${worst}`);
      }
      assert.equal(back[0][7], 12345 / 32768);
      assert.equal(back[0][8], -1);
    }
  }
});

test('the reader finds chunks past its first read, and takes a broken data size as up to the end', async () => {
  const plain = encodeWav(sine(100, 2), 32000);
  const junk = new Uint8Array(8 + 70001 + 1); // odd size, padded
  junk.set([...'JUNK'].map((c) => c.charCodeAt(0)));
  new DataView(junk.buffer).setUint32(4, 70001, true);
  const withJunk = new Blob([plain.subarray(0, 12), junk, plain.subarray(12)]);
  const info = await readWavInfo(withJunk);
  assert.deepEqual([info.dataOffset, info.frames, info.sampleRate], [12 + junk.length + 24 + 8, 100, 32000]);
  assert.deepEqual(await decodeWavBlob(withJunk, info), await decodeWavBlob(new Blob([plain]), await readWavInfo(new Blob([plain]))));

  for (const size of [0xffffffff, 0]) {
    const streamed = plain.slice();
    new DataView(streamed.buffer).setUint32(40, size, true);
    assert.equal((await readWavInfo(new Blob([streamed, new Uint8Array(3)]))).frames, 100);
  }
  const cut = (await readWavInfo(new Blob([plain.subarray(0, 44 + 4 * 10 + 2)])));
  assert.equal(cut.frames, 10, 'a cut-off file keeps its whole frames');
});

test('files that are no WAV give null; encodings it cannot decode say so', async () => {
  const adpcm = encodeWav(sine(10, 1), 8000);
  new DataView(adpcm.buffer).setUint16(20, 2, true);
  const noData = encodeWav(sine(10, 1), 8000).subarray(0, 36);
  for (const bytes of [new Uint8Array(0), new TextEncoder().encode('RIFF....AVI LIST....'), noData]) {
    assert.equal(await readWavInfo(new Blob([bytes])), null);
  }
  assert.equal((await readWavInfo(new Blob([adpcm]))).supported, false);
});

test('slices cover the frames once, in order, within a range', async () => {
  const channels = sine(1000, 2);
  const blob = new Blob([encodeWav(channels, 8000, { format: FLOAT32 })]);
  const info = await readWavInfo(blob);
  const seen = [];
  for await (const { from, to, channels: part } of wavSlices(blob, info, { sliceFrames: 300, from: 100, to: 950 })) {
    seen.push([from, to]);
    assert.deepEqual(part[1], channels[1].subarray(from, to));
  }
  assert.deepEqual(seen, [[100, 400], [400, 700], [700, 950]]);
});

test('transcoding reduces bits through the reducer, and reuses data whose format matches', async () => {
  const channels = sine(5000, 2);
  const floatBlob = await encodeWavBlob(channels, 48000, { format: FLOAT32 });
  const info = await readWavInfo(floatBlob);
  const pcm = await transcodeWav(floatBlob, info, PCM16);
  assert.deepEqual(new Uint8Array(await pcm.arrayBuffer()), encodeWav(channels, 48000));
  const same = await transcodeWav(floatBlob, info, FLOAT32);
  assert.deepEqual(new Uint8Array(await same.arrayBuffer()), new Uint8Array(await floatBlob.arrayBuffer()));
  // A reducer plugged in sees floats and the target width, and its integers are written.
  const calls = new Set();
  const reduce = (input, output, bits) => {
    calls.add(`${input.constructor.name}>${output.constructor.name}/${bits}`);
    output.fill(-2);
  };
  const reduced = await transcodeWav(floatBlob, info, PCM24, { reduce });
  assert.deepEqual([...calls], ['Float32Array>Int32Array/24']);
  const bytes = new Uint8Array(await reduced.arrayBuffer());
  assert.deepEqual([...bytes.subarray(80, 86)], [0xfe, 0xff, 0xff, 0xfe, 0xff, 0xff]);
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

// ffmpeg from the distribution, as an independent reader and writer.
const ffmpeg = spawnSync('ffmpeg', ['-version']).status === 0;

function ffmpegFloats(file, channelCount) {
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 'f32le', '-c:a', 'pcm_f32le', '-'], {
    maxBuffer: 1 << 28,
  });
  const all = new Float32Array(raw.buffer, raw.byteOffset, raw.byteLength / 4);
  return Array.from({ length: channelCount }, (_, c) => all.filter((_, i) => i % channelCount === c));
}

function maxError(a, b) {
  assert.equal(a.length, b.length);
  let worst = 0;
  for (let i = 0; i < a.length; i++) worst = Math.max(worst, Math.abs(a[i] - b[i]));
  return worst;
}

test('ffmpeg reads what we write', { skip: !ffmpeg && 'ffmpeg missing' }, () => {
  const dir = mkdtempSync(join(tmpdir(), 'wav-'));
  try {
    for (const [format, channelCount] of [[PCM16, 2], [PCM24, 2], [FLOAT32, 1], [FLOAT32, 3], [PCM24, 6]]) {
      const channels = sine(4801, channelCount);
      const file = join(dir, `w${format.bits}${format.float}${channelCount}.wav`);
      writeFileSync(file, encodeWav(channels, 48000, { format }));
      const probe = execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=sample_rate,channels,codec_name',
        '-of', 'csv=p=0', file]).toString().trim();
      const codec = format.float ? 'pcm_f32le' : `pcm_s${format.bits}le`;
      assert.equal(probe, `${codec},48000,${channelCount}`);
      const back = ffmpegFloats(file, channelCount);
      const tolerance = format.float ? 0 : 1 / 2 ** (format.bits - 1);
      channels.forEach((ch, c) => assert.ok(maxError(back[c], ch) <= tolerance, `${probe} channel ${c}`));
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('we read what ffmpeg writes, in every encoding we decode', { skip: !ffmpeg && 'ffmpeg missing' }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'wav-'));
  try {
    const source = join(dir, 'source.wav');
    writeFileSync(source, encodeWav(sine(2205, 2, 0.7), 22050, { format: FLOAT32 }));
    // [codec, channels]: three channels make ffmpeg write WAVE_FORMAT_EXTENSIBLE.
    const cases = [['pcm_u8', 2], ['pcm_s16le', 2], ['pcm_s24le', 2], ['pcm_s32le', 2], ['pcm_f32le', 2],
      ['pcm_f64le', 2], ['pcm_s16le', 3], ['pcm_s24le', 3]];
    for (const [codec, channelCount] of cases) {
      const file = join(dir, `${codec}-${channelCount}.wav`);
      execFileSync('ffmpeg', ['-v', 'error', '-i', source, '-af', `pan=${channelCount}c|c0=c0|c1=c1${channelCount > 2 ? '|c2=c0' : ''}`,
        '-c:a', codec, '-y', file]);
      const blob = new Blob([readFileSync(file)]);
      const info = await readWavInfo(blob);
      assert.ok(info && info.supported, codec);
      assert.equal(info.sampleRate, 22050);
      assert.equal(info.channelCount, channelCount);
      assert.equal(info.frames, 2205, codec);
      const ours = await decodeWavBlob(blob, info);
      const theirs = ffmpegFloats(file, channelCount);
      ours.forEach((ch, c) => assert.ok(maxError(ch, theirs[c]) <= 1e-7, `${codec} x${channelCount} channel ${c}`));
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a header longer than RIFF allows is refused with a German text', () => {
  assert.throws(() => wavHeader(FLOAT32, 2, 48000, 2 ** 29), /zu lang/);
  assert.doesNotThrow(() => wavHeader(PCM16, 2, 48000, 2 ** 29));
});
