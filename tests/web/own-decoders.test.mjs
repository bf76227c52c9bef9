// The decoders the import worker runs itself (FLAC, AIFF/AIFC, Opus through
// libopus, Vorbis through libvorbis, MP1/MP2 through libmpg123, ALAC), checked
// against ffmpeg's decode of the same files.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { aiffLayout, aiffToLittleEndian } from '../../web/sorvel-voiceover/js/audio/aiff.js';
import { FlacFrames, FlacHeader } from '../../web/sorvel-voiceover/js/audio/flac-decode.js';
import { loadOpus } from '../../web/sorvel-voiceover/js/audio/libopus.js';
import { oggCrc } from '../../web/sorvel-voiceover/js/audio/ogg-opus.js';
import { OggPackets } from '../../web/sorvel-voiceover/js/audio/ogg-packets.js';
import { loadVorbis } from '../../web/sorvel-voiceover/js/audio/vorbis.js';
import { createMpegDecoder, loadMpeg } from '../../web/sorvel-voiceover/js/audio/mpeg-layer2.js';
import { TransportAudio } from '../../web/sorvel-voiceover/js/audio/mpeg-ts.js';
import { codedKind, importCodedTake } from '../../web/sorvel-voiceover/js/model/coded-import.js';
import { MemoryStore } from '../../web/sorvel-voiceover/js/model/store.js';
import { StreamSource } from '../../web/sorvel-voiceover/js/platform/byte-source.js';
import { worstSteps16 } from './support/audio-fixtures.mjs';

const ffmpeg = spawnSync('ffmpeg', ['-version']).status === 0 && spawnSync('ffprobe', ['-version']).status === 0;
const dir = mkdtempSync(join(tmpdir(), 'own-decoders-'));
process.on('exit', () => rmSync(dir, { recursive: true, force: true }));

const OPUS_WASM = new URL('../../web/sorvel-voiceover/vendor/opus/opus.wasm', import.meta.url);
const VORBIS_WASM = new URL('../../web/sorvel-voiceover/vendor/vorbis/vorbis.wasm', import.meta.url);
const MPEG_WASM = new URL('../../web/sorvel-voiceover/vendor/mpeg/mpeg.wasm', import.meta.url);
const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');
const RAW = { 16: 's16le', 24: 's24le', 32: 's32le' };

// Noise and tones, so the encoder picks every kind of subframe.
const signal = (rate, seconds, channels) => {
  const parts = ['0.3*sin(2*PI*440*t)+0.05*(random(0)-0.5)', '0.2*sin(2*PI*660*t)*sin(2*PI*2*t)', '0.5*(random(1)-0.5)'];
  return ['-f', 'lavfi', '-i', `aevalsrc=${parts.slice(0, channels).join('|')}:s=${rate}:d=${seconds}`];
};

function make(name, args) {
  const file = join(dir, name);
  const made = spawnSync('ffmpeg', ['-v', 'error', ...args, '-y', file]);
  assert.equal(made.status, 0, String(made.stderr));
  return file;
}

function ffmpegDecode(file, format, codec = []) {
  const out = spawnSync('ffmpeg', ['-v', 'error', ...codec, '-i', file, '-map', '0:a', '-f', format, '-'], { maxBuffer: 1 << 28 });
  return out.stdout;
}

// The whole import, as the worker runs it, on a file held in memory: the
// take, and its blocks' bytes in order.
async function imported(file) {
  const bytes = new Uint8Array(readFileSync(file));
  const source = { size: bytes.length, read: async (a, b) => bytes.slice(a, Math.min(b, bytes.length)), release() {}, close() {} };
  const store = new MemoryStore();
  const kind = codedKind(bytes.subarray(0, 512));
  const loaders = {
    loadOpus: () => loadOpus(readFileSync(OPUS_WASM)),
    loadVorbis: () => loadVorbis(readFileSync(VORBIS_WASM)),
    loadMpeg: () => loadMpeg(readFileSync(MPEG_WASM)),
  };
  const take = await importCodedTake(store, source, kind, { name: 'T', ...loaders });
  const blocks = [...store.blocks.values()].sort((a, b) => a.index - b.index);
  const data = Buffer.concat(await Promise.all(blocks.map(async (b) => Buffer.from(await b.data.arrayBuffer()))));
  return { take, kind, blocks, data, store };
}

// FLAC samples pushed in `step`-byte slices.
function flacInSlices(bytes, step) {
  const header = new FlacHeader();
  let frames = null;
  const out = [];
  for (let o = 0; o < bytes.length; o += step) {
    let slice = bytes.subarray(o, o + step);
    if (!frames) {
      const found = header.push(slice);
      if (!found) continue;
      frames = new FlacFrames(found.info);
      slice = found.rest;
    }
    out.push(...frames.push(slice));
  }
  out.push(...frames.end());
  return { info: frames.info, data: Buffer.concat(out.map((p) => Buffer.from(p))) };
}

const flacCases = () => [
  // [name, ffmpeg arguments, bits, channels]
  ['stereo16.flac', [...signal(44100, 2, 2), '-c:a', 'flac', '-sample_fmt', 's16'], 16, 2],
  ['mono24.flac', [...signal(48000, 1.5, 1), '-c:a', 'flac', '-sample_fmt', 's32', '-compression_level', '12'], 24, 1],
  // Fixed predictors only, each stereo decorrelation, an odd block size
  // written into the frame header and a rate that no header code names.
  ['fixed-left-side.flac', [...signal(22050, 1, 2), '-c:a', 'flac', '-sample_fmt', 's16', '-lpc_type', 'fixed', '-ch_mode', 'left_side', '-frame_size', '1000'], 16, 2],
  ['right-side.flac', [...signal(37800, 1, 2), '-c:a', 'flac', '-sample_fmt', 's16', '-ch_mode', 'right_side', '-frame_size', '200'], 16, 2],
  ['mid-side24.flac', [...signal(96000, 0.7, 2), '-c:a', 'flac', '-sample_fmt', 's32', '-ch_mode', 'mid_side', '-exact_rice_parameters', '1', '-max_prediction_order', '32', '-lpc_type', 'cholesky'], 24, 2],
  ['verbatim.flac', [...signal(8000, 0.5, 3), '-c:a', 'flac', '-sample_fmt', 's16', '-lpc_type', 'none', '-ch_mode', 'indep'], 16, 3],
  // Silence (constant subframes) and a long comment and padding before the frames.
  ['silence-tags.flac', ['-f', 'lavfi', '-i', 'anullsrc=r=44100:cl=stereo', '-t', '1', '-c:a', 'flac', '-sample_fmt', 's16', '-metadata', `comment=${'Kapitel '.repeat(12000)}`], 16, 2],
];

test('FLAC frames decode to exactly ffmpeg\'s samples, in slices of any size', { skip: !ffmpeg && 'ffmpeg missing' }, () => {
  for (const [name, args, bits, channels] of flacCases()) {
    const file = make(name, args);
    const bytes = new Uint8Array(readFileSync(file));
    const expected = ffmpegDecode(file, RAW[bits]);
    assert.ok(expected.length > 0, name);
    for (const step of [1, 13, 4096, 1 << 30]) {
      const { info, data } = flacInSlices(bytes, step);
      assert.deepEqual([info.bits, info.channels], [bits, channels], name);
      assert.equal(sha(data), sha(expected), `${name} in ${step}-byte slices`);
    }
  }
});

test('FLAC frames of changing sizes, garbage between frames and a cut-off last frame', { skip: !ffmpeg && 'ffmpeg missing' }, () => {
  const a = new Uint8Array(readFileSync(make('a.flac', [...signal(44100, 1, 2), '-c:a', 'flac', '-sample_fmt', 's16', '-frame_size', '4096'])));
  const b = new Uint8Array(readFileSync(make('b.flac', [...signal(44100, 0.5, 2), '-c:a', 'flac', '-sample_fmt', 's16', '-frame_size', '576'])));
  const { rest: framesA } = new FlacHeader().push(a);
  const { rest: framesB } = new FlacHeader().push(b);
  // Looks like a frame's start, and is none.
  const garbage = Uint8Array.from({ length: 700 }, (_, i) => (i % 7 === 0 ? 0xff : i % 7 === 1 ? 0xf8 : (i * 37) & 0xff));
  const samplesA = ffmpegDecode(join(dir, 'a.flac'), 's16le');
  const samplesB = ffmpegDecode(join(dir, 'b.flac'), 's16le');
  const headerA = a.subarray(0, a.length - framesA.length);
  const cases = [
    // [label, bytes, expected samples]
    ['block sizes changing from 4096 to 576', Buffer.concat([headerA, framesA, framesB]), Buffer.concat([samplesA, samplesB])],
    ['garbage between frames', Buffer.concat([headerA, framesA, garbage, framesB, garbage]), Buffer.concat([samplesA, samplesB])],
    ['last frame cut off', Buffer.from(a.subarray(0, a.length - 300)), null],
  ];
  for (const [label, bytes, given] of cases) {
    // ffmpeg drops a frame cut off at the end too.
    const expected = given || ffmpegDecode(written(bytes), 's16le');
    for (const step of [1, 1000, 1 << 30]) assert.equal(sha(flacInSlices(bytes, step).data), sha(expected), `${label}, ${step}-byte slices`);
  }
});

// `bytes` in a file of their own.
function written(bytes, name = 'written.flac') {
  const file = join(dir, name);
  writeFileSync(file, bytes);
  return file;
}

test('FLAC, Ogg FLAC and AIFF imports hold exactly ffmpeg\'s samples at the file\'s own depth', { skip: !ffmpeg && 'ffmpeg missing' }, async () => {
  // [name, ffmpeg arguments, kind, block bits, block float, ffmpeg's raw format]
  const cases = [
    ['stereo.flac', [...signal(44100, 3, 2), '-c:a', 'flac', '-sample_fmt', 's16'], 'flac', 16, false, 's16le'],
    ['mono24.flac', [...signal(48000, 2, 1), '-c:a', 'flac', '-sample_fmt', 's32'], 'flac', 24, false, 's24le'],
    ['flac.oga', [...signal(44100, 3, 2), '-c:a', 'flac', '-sample_fmt', 's16'], 'ogg', 16, false, 's16le'],
    ['flac24.ogg', [...signal(32000, 2, 1), '-c:a', 'flac', '-sample_fmt', 's32', '-frame_size', '1152'], 'ogg', 24, false, 's24le'],
    ['s16.aiff', [...signal(44100, 2, 2), '-c:a', 'pcm_s16be'], 'aiff', 16, false, 's16le'],
    ['s24.aif', [...signal(48000, 1, 1), '-c:a', 'pcm_s24be'], 'aiff', 24, false, 's24le'],
    ['s32.aiff', [...signal(48000, 1, 2), '-c:a', 'pcm_s32be'], 'aiff', 32, false, 's32le'],
    ['s8.aiff', [...signal(22050, 1, 1), '-c:a', 'pcm_s8'], 'aiff', 16, false, 's16le'],
    ['sowt.aifc', [...signal(44100, 1, 2), '-c:a', 'pcm_s16le'], 'aiff', 16, false, 's16le'],
    ['fl32.aifc', [...signal(44100, 1, 2), '-c:a', 'pcm_f32be'], 'aiff', 32, true, 'f32le'],
    ['fl64.aifc', [...signal(44100, 1, 1), '-c:a', 'pcm_f64be'], 'aiff', 32, true, 'f32le'],
    // An ID3 chunk before the sound data.
    ['tagged.aiff', [...signal(44100, 1, 2), '-c:a', 'pcm_s16be', '-write_id3v2', '1', '-metadata', 'title=Kapitel eins'], 'aiff', 16, false, 's16le'],
  ];
  for (const [name, args, kind, bits, float, raw] of cases) {
    const file = make(name, args);
    const { take, kind: found, blocks, data } = await imported(file);
    assert.equal(found, kind, name);
    assert.deepEqual(blocks[0].format, { bits, float }, name);
    const expected = ffmpegDecode(file, raw);
    assert.equal(take.frames * take.channelCount * (bits / 8), expected.length, name);
    assert.equal(sha(data), sha(expected), name);
  }
});

// An AIFF of our own making: chunks ffmpeg never writes.
function aiff({ chunks, channels = 1, frames, bits = 16, rate = 44100, type = null, offset = 0, data }) {
  const be32 = (n) => Buffer.from([(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255]);
  const chunk = (id, body) => Buffer.concat([Buffer.from(id, 'latin1'), be32(body.length), body, Buffer.alloc(body.length & 1)]);
  // The rate as an 80-bit extended number.
  const exponent = 16383 + Math.floor(Math.log2(rate));
  const mantissa = rate * 2 ** (63 - Math.floor(Math.log2(rate)));
  const ext = Buffer.alloc(10);
  ext.writeUInt16BE(exponent, 0);
  ext.writeUInt32BE(Math.floor(mantissa / 2 ** 32), 2);
  ext.writeUInt32BE(mantissa % 2 ** 32, 6);
  const comm = Buffer.concat([Buffer.from([0, channels]), be32(frames), Buffer.from([0, bits]), ext, type ? Buffer.concat([Buffer.from(type, 'latin1'), Buffer.from([0, 0])]) : Buffer.alloc(0)]);
  const ssnd = Buffer.concat([be32(offset), be32(0), Buffer.alloc(offset, 0xee), data]);
  const body = Buffer.concat([Buffer.from(type ? 'AIFC' : 'AIFF', 'latin1'), ...chunks(chunk('COMM', comm), chunk('SSND', ssnd))]);
  return Buffer.concat([Buffer.from('FORM', 'latin1'), be32(body.length), body]);
}

test('AIFF chunks in any order, odd-sized unknown ones, a sound data offset and a short file', async () => {
  const samples = Int16Array.from({ length: 501 }, (_, i) => Math.round(Math.sin(i / 5) * 20000) - (i % 3));
  const big = Buffer.alloc(samples.length * 2);
  samples.forEach((v, i) => big.writeInt16BE(v, 2 * i));
  const little = Buffer.from(samples.buffer);
  const odd = (id) => Buffer.concat([Buffer.from(id, 'latin1'), Buffer.from([0, 0, 0, 3, 1, 2, 3, 0])]);
  const cases = [
    // [label, file, expected little-endian samples (null: not read)]
    ['odd unknown chunks first', aiff({ chunks: (c, s) => [odd('APPL'), c, odd('MARK'), s], frames: 501, data: big }), little],
    ['a data offset', aiff({ chunks: (c, s) => [c, s], frames: 501, offset: 7, data: big }), little],
    ['more frames declared than there are', aiff({ chunks: (c, s) => [c, s], frames: 9999, data: big.subarray(0, 401) }), little.subarray(0, 400)],
    ['sowt', aiff({ chunks: (c, s) => [c, s], frames: 501, type: 'sowt', data: little }), little],
    ['sound data before COMM', aiff({ chunks: (c, s) => [s, c], frames: 501, data: big }), little],
    ['sound data before odd chunks and COMM', aiff({ chunks: (c, s) => [odd('APPL'), s, odd('MARK'), c], frames: 501, offset: 3, data: big }), little],
    ['compressed', aiff({ chunks: (c, s) => [c, s], frames: 501, type: 'ima4', data: big }), null],
  ];
  for (const [label, file, expected] of cases) {
    const bytes = new Uint8Array(file);
    const layout = await aiffLayout(bytes.length, async (a, b) => bytes.subarray(a, b));
    if (!expected) {
      assert.equal(layout, null, label);
      continue;
    }
    assert.deepEqual([layout.sampleRate, layout.channelCount, layout.format], [44100, 1, { bits: 16, float: false }], label);
    const data = bytes.subarray(layout.dataOffset, layout.dataOffset + layout.frames * layout.blockAlign);
    assert.equal(sha(aiffToLittleEndian(data, layout)), sha(expected), label);
  }
});

test('an AIFF whose sound data comes before COMM imports from a chosen file, and from a dropped one read to COMM and opened again', async () => {
  const samples = Int16Array.from({ length: 3 * 70000 }, (_, i) => Math.round(Math.sin(i / 9) * 12000) + (i % 5));
  const big = Buffer.alloc(samples.length * 2);
  samples.forEach((v, i) => big.writeInt16BE(v, 2 * i));
  const file = aiff({ chunks: (c, s) => [s, c], channels: 3, frames: 70000, data: big });
  const stream = () => new StreamSource(new ReadableStream({
    start(controller) {
      for (let o = 0; o < file.length; o += 5000) controller.enqueue(new Uint8Array(file.subarray(o, o + 5000)));
      controller.close();
    },
  }), file.length);
  const blob = { size: file.length, read: async (a, b) => new Uint8Array(file.subarray(a, b)), release() {}, close() {} };
  let reopened = 0;
  const cases = [
    // [label, source, reopen]
    ['chosen', blob, undefined],
    ['dropped', stream(), async () => (reopened++, stream())],
  ];
  for (const [label, source, reopen] of cases) {
    const store = new MemoryStore();
    const take = await importCodedTake(store, source, 'aiff', { name: 'T', reopen });
    const blocks = [...store.blocks.values()].sort((a, b) => a.index - b.index);
    const data = Buffer.concat(await Promise.all(blocks.map(async (b) => Buffer.from(await b.data.arrayBuffer()))));
    assert.deepEqual([take.channelCount, take.frames], [3, 70000], label);
    assert.equal(sha(data), sha(Buffer.from(samples.buffer)), label);
  }
  assert.equal(reopened, 1);
  // A stream that cannot be opened again is left to the engine.
  await assert.rejects(importCodedTake(new MemoryStore(), stream(), 'aiff', { name: 'T' }), (error) => error.fallback === true);
});

test('mono and stereo Ogg Opus decoded by libopus here: ffmpeg\'s length, its samples within 2 steps of 16 bits', { skip: !ffmpeg && 'ffmpeg missing' }, async () => {
  const cases = [
    ['stereo.opus', [...signal(48000, 2.3, 2), '-c:a', 'libopus', '-b:a', '96k'], 2],
    ['mono.ogg', [...signal(44100, 1.7, 1), '-c:a', 'libopus', '-b:a', '32k', '-frame_duration', '60'], 1],
  ];
  for (const [name, args, channels] of cases) {
    const file = make(name, args);
    const { take, blocks, data } = await imported(file);
    assert.deepEqual([take.sampleRate, take.channelCount, blocks[0].format, take.format], [48000, channels, { bits: 16, float: false }, null], name);
    const expected = ffmpegDecode(file, 's16le', ['-c:a', 'libopus']);
    const worst = worstSteps16(data, expected, name);
    assert.ok(worst <= 2, `${name}: ${worst} steps apart`);
  }
});

// The largest difference between two runs of float samples.
function worstFloat(a, b) {
  const x = new Float32Array(a.buffer, a.byteOffset, a.length / 4);
  const y = new Float32Array(b.buffer, b.byteOffset, b.length / 4);
  let worst = 0;
  for (let i = 0; i < Math.min(x.length, y.length); i++) worst = Math.max(worst, Math.abs(x[i] - y[i]));
  return worst;
}

const probe = (file, entry) => String(spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'a:0', '-show_entries', `stream=${entry}`, '-of', 'csv=p=0', file]).stdout).trim();

test('FLAC, ALAC and Opus in MP4 decoded here: FLAC and ALAC exactly ffmpeg\'s samples at their depth, Opus within 2 steps, all the edit list\'s length', { skip: !ffmpeg && 'ffmpeg missing' }, async () => {
  const surround = ['-f', 'lavfi', '-i', 'aevalsrc=0.3*sin(2*PI*440*t)|0.2*sin(2*PI*660*t)|0.1*sin(2*PI*100*t)|0.05*sin(2*PI*70*t)|0.2*(random(0)-0.5)|0.25*sin(2*PI*1000*t):s=48000:d=1.3:c=5.1'];
  const cases = [
    // [name, ffmpeg arguments, rate, channels, block format, ffmpeg's raw format and decoder, seconds]
    ['flac16.mp4', [...signal(44100, 1.3, 2), '-c:a', 'flac', '-sample_fmt', 's16', '-strict', '-2'], 44100, 2, { bits: 16, float: false }, ['s16le'], 1.3],
    ['flac24-faststart.mp4', [...signal(96000, 0.7, 1), '-c:a', 'flac', '-sample_fmt', 's32', '-strict', '-2', '-movflags', '+faststart'], 96000, 1, { bits: 24, float: false }, ['s24le'], 0.7],
    ['opus.mp4', [...signal(48000, 1.3, 2), '-c:a', 'libopus'], 48000, 2, { bits: 16, float: false }, ['s16le', 'libopus'], 1.3],
    // Its index first, as for streaming, and six channels in mapping family 1.
    ['surround-opus.mp4', [...surround, '-c:a', 'libopus', '-movflags', '+faststart'], 48000, 6, { bits: 16, float: false }, ['s16le', 'libopus'], 1.3],
    // ALAC: a short last frame, prediction orders up to 30, both channels
    // nearly alike (stereo mixing), full-scale noise, frames stored verbatim
    // (compression level 0; 24-bit noise) and 24 bits with their low byte
    // shifted out.
    ['alac16.m4a', [...signal(44100, 2.3, 2), '-c:a', 'alac', '-sample_fmt', 's16p', '-max_prediction_order', '30'], 44100, 2, { bits: 16, float: false }, ['s16le'], 2.3],
    ['alac-alike.m4a', ['-f', 'lavfi', '-i', 'aevalsrc=0.3*sin(2*PI*440*t)|0.29*sin(2*PI*440*t):s=44100:d=1.1', '-c:a', 'alac', '-sample_fmt', 's16p'], 44100, 2, { bits: 16, float: false }, ['s16le'], 1.1],
    ['alac-noise.m4a', ['-f', 'lavfi', '-i', 'anoisesrc=a=1:r=44100:d=1.2:c=white', '-ac', '2', '-c:a', 'alac', '-sample_fmt', 's16p'], 44100, 2, { bits: 16, float: false }, ['s16le'], 1.2],
    ['alac-level0.m4a', [...signal(44100, 1, 2), '-c:a', 'alac', '-sample_fmt', 's16p', '-compression_level', '0'], 44100, 2, { bits: 16, float: false }, ['s16le'], 1],
    ['alac24.m4a', [...signal(48000, 1.3, 1), '-c:a', 'alac', '-sample_fmt', 's32p'], 48000, 1, { bits: 24, float: false }, ['s24le'], 1.3],
    ['alac24-noise.m4a', ['-f', 'lavfi', '-i', 'anoisesrc=a=1:r=48000:d=0.6:c=white', '-c:a', 'alac', '-sample_fmt', 's32p'], 48000, 1, { bits: 24, float: false }, ['s24le'], 0.6],
  ];
  for (const [name, args, rate, channels, format, [raw, decoder], seconds] of cases) {
    const file = make(name, args);
    const { take, kind, blocks, data } = await imported(file);
    assert.deepEqual([kind, take.sampleRate, take.channelCount, blocks[0].format], ['mp4', rate, channels, format], name);
    assert.equal(take.frames, Math.round(seconds * rate), name);
    // ffmpeg decodes Opus on into the last packet's padding, past the edit list's end.
    const expected = ffmpegDecode(file, raw, decoder ? ['-c:a', decoder] : []);
    assert.ok(expected.length >= data.length, name);
    if (!decoder) {
      assert.equal(sha(data), sha(expected), name);
      continue;
    }
    const a = new Int16Array(data.buffer, data.byteOffset, data.length / 2);
    const b = new Int16Array(expected.buffer, expected.byteOffset, a.length);
    let worst = 0;
    for (let i = 0; i < a.length; i++) worst = Math.max(worst, Math.abs(a[i] - b[i]));
    assert.ok(worst <= 2, `${name}: ${worst} steps apart`);
  }
});

// An Ogg Opus file whose OpusHead (on the first page) says `gain` dB.
function withGain(bytes, gain) {
  const out = Buffer.from(bytes);
  const head = out.indexOf('OpusHead');
  out.writeInt16LE(Math.round(gain * 256), head + 16);
  const size = 27 + out[26] + [...out.subarray(27, 27 + out[26])].reduce((a, b) => a + b, 0);
  out.writeUInt32LE(0, 22);
  out.writeUInt32LE(oggCrc(out.subarray(0, size)), 22);
  return out;
}

test('Opus of more than two channels, of mapping family 1 or 255 and with an output gain decoded by libopus here: ffmpeg\'s length, its samples within 2 steps of 16 bits', { skip: !ffmpeg && 'ffmpeg missing' }, async () => {
  const surround = ['-f', 'lavfi', '-i', 'aevalsrc=0.3*sin(2*PI*440*t)|0.2*sin(2*PI*660*t)|0.1*sin(2*PI*100*t)|0.05*sin(2*PI*70*t)|0.2*(random(0)-0.5)|0.25*sin(2*PI*1000*t):s=48000:d=1.3:c=5.1'];
  const opus = (name, args) => readFileSync(make(name, [...args, '-c:a', 'libopus']));
  const cases = [
    // [name, bytes, channels, ffmpeg's decoder (null: its own)]
    ['surround.opus', opus('surround.opus', [...surround, '-b:a', '256k']), 6, 'libopus'],
    ['surround.webm', opus('surround.webm', [...surround, '-b:a', '192k']), 6, 'libopus'],
    // 60 ms packets: each stream's frames in framing code 3, of variable and of constant size.
    ['surround-vbr60.opus', opus('surround-vbr60.opus', [...surround, '-frame_duration', '60']), 6, 'libopus'],
    ['surround-cbr60.opus', opus('surround-cbr60.opus', [...surround, '-frame_duration', '60', '-vbr', 'off']), 6, 'libopus'],
    ['family1-stereo.opus', opus('family1-stereo.opus', [...signal(48000, 1.1, 2), '-mapping_family', '1']), 2, 'libopus'],
    // Family 255 names no channel order: ffmpeg's own decoder keeps the mapping's, as here.
    ['family255.opus', opus('family255.opus', [...signal(48000, 1.1, 3), '-mapping_family', '255']), 3, null],
    ['gain-stereo.opus', withGain(opus('plain.opus', [...signal(48000, 1.2, 2)]), -6), 2, 'libopus'],
    ['gain-surround.opus', withGain(readFileSync(join(dir, 'surround.opus')), 4.5), 6, 'libopus'],
  ];
  for (const [name, bytes, channels, reference] of cases) {
    const file = written(bytes, name);
    const { take, blocks, data } = await imported(file);
    assert.deepEqual([take.sampleRate, take.channelCount, blocks[0].format, take.format], [48000, channels, { bits: 16, float: false }, null], name);
    const expected = ffmpegDecode(file, 's16le', reference ? ['-c:a', reference] : []);
    const worst = worstSteps16(data, expected, name);
    assert.ok(worst <= 2, `${name}: ${worst} steps apart`);
  }
});

test('Vorbis in Ogg, WebM and Matroska decoded by libvorbis here: ffmpeg\'s samples in its channel order, the length the last page says', { skip: !ffmpeg && 'ffmpeg missing' }, async (t) => {
  const surround = ['-f', 'lavfi', '-i', 'aevalsrc=0.3*sin(2*PI*440*t)|0.2*sin(2*PI*660*t)|0.1*sin(2*PI*100*t)|0.05*sin(2*PI*70*t)|0.2*(random(0)-0.5)|0.25*sin(2*PI*1000*t):s=48000:d=1.3:c=5.1'];
  const cases = [
    // [name, ffmpeg arguments, rate, channels]
    ['stereo.ogg', [...signal(44100, 2.2, 2), '-c:a', 'libvorbis', '-q:a', '4', '-metadata', `comment=${'Kapitel '.repeat(9000)}`], 44100, 2],
    ['mono.webm', [...signal(22050, 1.3, 1), '-c:a', 'libvorbis', '-q:a', '0'], 22050, 1],
    ['surround.ogg', [...surround, '-c:a', 'libvorbis'], 48000, 6],
    ['surround.mkv', [...surround, '-c:a', 'libvorbis'], 48000, 6],
    // Whole seconds: ffmpeg drops the last 128 frames of these, which the last page keeps.
    ['second.oga', [...signal(48000, 1, 3), '-c:a', 'libvorbis'], 48000, 3],
  ];
  for (const [name, args, rate, channels] of cases) {
    const file = join(dir, name);
    if (spawnSync('ffmpeg', ['-v', 'error', ...args, '-y', file]).status !== 0) {
      t.diagnostic(`${name}: encoder missing`);
      continue;
    }
    const { take, blocks, data } = await imported(file);
    assert.deepEqual([take.sampleRate, take.channelCount, blocks[0].format, take.format], [rate, channels, { bits: 32, float: true }, null], name);
    const expected = ffmpegDecode(file, 'f32le');
    // Ogg's length is its last granule position, as ffprobe reads it; Matroska's all that decodes.
    const length = name.endsWith('ogg') || name.endsWith('oga') ? Number(probe(file, 'duration_ts')) : expected.length / 4 / channels;
    assert.equal(take.frames, length, name);
    assert.ok(Math.abs(take.frames - expected.length / 4 / channels) <= 128, name);
    assert.ok(worstFloat(data, expected) < 1e-5, `${name}: ${worstFloat(data, expected)} apart`);
  }
});

// Layer I frames of random allocations, scale factors and samples, mono at
// 48 kHz and 448 kbit/s: no encoder here writes layer I.
function layerOne(frames, seed = 7) {
  let x = seed;
  const random = (n) => {
    x = (x * 1103515245 + 12345) % 2147483648;
    return Math.floor((x / 2147483648) * n);
  };
  const bytes = new Uint8Array(frames * 448);
  for (let f = 0; f < frames; f++) {
    let bit = f * 448 * 8;
    const put = (value, n) => {
      for (let i = n - 1; i >= 0; i--, bit++) if ((value >> i) & 1) bytes[bit >> 3] |= 0x80 >> (bit & 7);
    };
    put(0xffff, 16); // sync, MPEG-1, layer I, no CRC
    put(0xe4c0, 16); // 448 kbit/s, 48 kHz, mono
    const allocation = Array.from({ length: 32 }, (_, band) => (band < 24 ? random(8) : 0));
    for (const a of allocation) put(a, 4);
    for (const a of allocation) if (a) put(24 + random(36), 6);
    for (let s = 0; s < 12; s++) for (const a of allocation) if (a) put(random((1 << (a + 1)) - 1), a + 1);
  }
  return bytes;
}

test('MP1 and MP2, also in Matroska and transport streams, decoded by libmpg123 here: ffmpeg\'s length and its samples within 1e-4, in slices of any size', { skip: !ffmpeg && 'ffmpeg missing' }, async () => {
  const id3 = Buffer.concat([Buffer.from('ID3'), Buffer.from([3, 0, 0, 0, 0, 1, 0]), Buffer.alloc(128, 0x41)]);
  const mp2 = (name, args) => readFileSync(make(name, [...args, '-c:a', 'mp2']));
  const cases = [
    // [name, bytes, kind, rate, channels]
    ['stereo.mp2', mp2('stereo.mp2', [...signal(48000, 2.3, 2), '-b:a', '192k']), 'mpeg', 48000, 2],
    // MPEG-2's half rates, mono.
    ['half-rate.mp2', mp2('half-rate.mp2', [...signal(22050, 1.3, 1), '-b:a', '64k']), 'mpeg', 22050, 1],
    // An ID3v2 tag first, and garbage past the last frame.
    ['tagged.mp2', Buffer.concat([id3, mp2('plain.mp2', [...signal(44100, 1.1, 2), '-b:a', '128k']), Buffer.alloc(300, 0x5a)]), 'mpeg', 44100, 2],
    ['layer2.mka', mp2('layer2.mka', [...signal(32000, 1.2, 2)]), 'matroska', 32000, 2],
    ['layer1.mp1', Buffer.from(layerOne(40)), 'mpeg', 48000, 1],
    // In transport streams: after a video stream, as broadcasts carry it, and alone.
    ['video.ts', readFileSync(make('video.ts', ['-f', 'lavfi', '-i', 'testsrc=size=96x64:rate=25', ...signal(48000, 2.1, 2), '-shortest', '-c:v', 'mpeg2video', '-c:a', 'mp2', '-b:a', '192k'])), 'mpegts', 48000, 2],
    ['mono.ts', readFileSync(make('mono.ts', [...signal(44100, 1.4, 1), '-c:a', 'mp2', '-b:a', '96k'])), 'mpegts', 44100, 1],
  ];
  const mpeg = await loadMpeg(readFileSync(MPEG_WASM));
  for (const [name, bytes, kind, rate, channels] of cases) {
    const file = written(bytes, name);
    const expected = ffmpegDecode(file, 'f32le');
    assert.ok(expected.length > 0, name);
    const { take, kind: found, blocks, data } = await imported(file);
    assert.deepEqual([found === 'mp3' ? 'mpeg' : found, take.sampleRate, take.channelCount, blocks[0].format, take.format], [kind, rate, channels, { bits: 32, float: true }, null], name);
    assert.equal(data.length, expected.length, name);
    assert.ok(worstFloat(data, expected) < 1e-4, `${name}: ${worstFloat(data, expected)} apart`);
    if (kind === 'matroska') continue;
    for (const step of [1, 13, 4096]) {
      const decoder = createMpegDecoder(mpeg);
      const ts = kind === 'mpegts' ? new TransportAudio() : null;
      const parts = [];
      for (let o = 0; o < bytes.length; o += step) {
        const slice = bytes.subarray(o, o + step);
        for (const payload of ts ? ts.push(slice) : [slice]) parts.push(...decoder.push(payload));
      }
      decoder.free();
      const joined = Buffer.concat(parts.map((p) => Buffer.from(p.buffer, p.byteOffset, p.byteLength)));
      assert.equal(sha(joined), sha(data), `${name} in ${step}-byte slices`);
    }
  }
});

test('Ogg Vorbis and FLAC streams: header packets apart from the audio packets ffprobe counts, in slices of any size', { skip: !ffmpeg && 'ffmpeg missing' }, (t) => {
  const cases = [
    // [name, ffmpeg arguments, codec, header packets (null: as many as the first says follow it, plus one)]
    ['vorbis.ogg', [...signal(44100, 1.5, 2), '-c:a', 'libvorbis', '-metadata', `comment=${'Kapitel '.repeat(9000)}`], 'vorbis', 3],
    ['flac.oga', [...signal(44100, 1.5, 1), '-c:a', 'flac', '-metadata', 'title=Eins'], 'flac', null],
  ];
  for (const [name, args, codec, count] of cases) {
    const file = join(dir, name);
    const made = spawnSync('ffmpeg', ['-v', 'error', ...args, '-y', file]);
    if (made.status !== 0) {
      t.diagnostic(`${name}: encoder missing`);
      continue;
    }
    const bytes = readFileSync(file);
    const probe = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'a', '-show_entries', 'packet=size', '-of', 'csv=p=0', file]);
    const sizes = String(probe.stdout).split('\n').filter((line) => /^\d+/.test(line)).map((line) => Number(line.split(',')[0]));
    for (const step of [1, 333, 1 << 30]) {
      const ogg = new OggPackets();
      const found = [];
      for (let o = 0; o < bytes.length; o += step) found.push(...ogg.push(bytes.subarray(o, o + step)));
      assert.equal(ogg.codec, codec, name);
      const first = ogg.headers[0];
      assert.equal(ogg.headers.length, count ?? 1 + ((first[7] << 8) | first[8]), name);
      assert.deepEqual(found.map((p) => p.length), sizes, `${name} in ${step}-byte slices`);
    }
  }
});

test('a transport stream without MPEG audio is left to the engine', { skip: !ffmpeg && 'ffmpeg missing' }, async () => {
  const file = make('aac.ts', [...signal(48000, 1, 2), '-c:a', 'aac']);
  await assert.rejects(imported(file), (error) => error.fallback === true);
});

test('a FLAC header without STREAMINFO, or none at all, is left to the engine', async () => {
  const cases = [
    ['no STREAMINFO', Buffer.concat([Buffer.from('fLaC'), Buffer.from([0x84, 0, 0, 4, 1, 2, 3, 4]), Buffer.alloc(64)])],
    ['no metadata end', Buffer.concat([Buffer.from('fLaC'), Buffer.from([0x00, 0, 0, 34]), Buffer.alloc(10)])],
  ];
  for (const [label, bytes] of cases) {
    const source = { size: bytes.length, read: async (a, b) => new Uint8Array(bytes.subarray(a, b)), release() {}, close() {} };
    await assert.rejects(importCodedTake(new MemoryStore(), source, 'flac', { name: 'T' }), (error) => error.fallback === true, label);
  }
});

test('a WebCodecs decoder that swallows every chunk fails the import instead of hanging, and frees what was written', { skip: !ffmpeg && 'ffmpeg missing' }, async () => {
  const file = make('stall.mp3', [...signal(44100, 2, 2), '-c:a', 'libmp3lame']);
  const bytes = new Uint8Array(readFileSync(file));
  // [label, frames each chunk gives back before the decoder goes quiet]
  const cases = [
    ['gives nothing at all', 0],
    ['goes quiet after two chunks', 2],
  ];
  for (const [label, answered] of cases) {
    class Quiet {
      static async isConfigSupported() {
        return { supported: true };
      }

      constructor({ output }) {
        this.output = output;
        this.state = 'unconfigured';
        this.decodeQueueSize = 0;
        this.given = 0;
      }

      configure() {
        this.state = 'configured';
      }

      decode() {
        if (this.given++ >= answered) return;
        const frames = 1152;
        this.output({
          format: 'f32-planar', numberOfChannels: 2, numberOfFrames: frames, sampleRate: 44100,
          copyTo: (out) => out.fill(0.25), close() {},
        });
      }

      flush() {
        return new Promise(() => {});
      }

      addEventListener() {}

      close() {
        this.state = 'closed';
      }
    }
    const store = new MemoryStore();
    const source = { size: bytes.length, read: async (a, b) => bytes.slice(a, b), release() {}, close() {} };
    const started = Date.now();
    await assert.rejects(importCodedTake(store, source, 'mp3', { name: 'T', stallMs: 300, Decoder: Quiet, Chunk: class { constructor(init) { Object.assign(this, init); } } }), /antwortet nicht/, label);
    assert.ok(Date.now() - started < 5000, label);
    assert.equal(store.blocks.size, 0, label);
  }
});
