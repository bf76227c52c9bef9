import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { DECODER_DELAY, Mp3Frames } from '../../web/sorvel-voiceover/js/audio/mp3-frames.js';
import { codedKind, Trim } from '../../web/sorvel-voiceover/js/model/coded-import.js';

const ffmpeg = spawnSync('ffmpeg', ['-version']).status === 0 && spawnSync('ffprobe', ['-version']).status === 0;

const dir = mkdtempSync(join(tmpdir(), 'mp3-frames-'));
process.on('exit', () => rmSync(dir, { recursive: true, force: true }));

function encode(name, rate, channels, options, seconds = 1.3) {
  const file = join(dir, name);
  const tone = channels === 1 ? `0.4*sin(2*PI*440*t)` : `0.4*sin(2*PI*440*t)|0.3*sin(2*PI*660*t)`;
  const run = spawnSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `aevalsrc=${tone}:s=${rate}:d=${seconds}`,
    '-c:a', 'libmp3lame', ...options, '-y', file]);
  assert.equal(run.status, 0, String(run.stderr));
  return readFileSync(file);
}

// The bytes as a file of their own (ffmpeg trims only files it can seek in).
function asFile(bytes) {
  const file = join(dir, 'probe.mp3');
  writeFileSync(file, bytes);
  return file;
}

// ffmpeg's own packets: [offset, size] of each audio frame (the Info frame is no packet).
function packets(bytes) {
  const file = asFile(bytes);
  const run = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'a', '-show_entries', 'packet=pos,size', '-of', 'csv=p=0', file]);
  assert.equal(run.status, 0, String(run.stderr));
  return String(run.stdout).split('\n').filter((line) => /^\d+,\d+/.test(line)).map((line) => line.split(',').map(Number)).map(([size, pos]) => [pos, size]);
}

// Frames ffmpeg decodes the bytes to.
function decodedLength(bytes, channels) {
  const run = spawnSync('ffmpeg', ['-v', 'error', '-i', asFile(bytes), '-f', 's16le', '-'], { maxBuffer: 1 << 28 });
  assert.equal(run.status, 0, String(run.stderr));
  return run.stdout.length / (2 * channels);
}

// Every frame found, feeding the bytes `step` at a time.
function demux(bytes, step) {
  const frames = new Mp3Frames();
  const out = [];
  for (let o = 0; o < bytes.length; o += step) out.push(...frames.push(bytes.subarray(o, o + step)));
  out.push(...frames.end());
  return { frames, out };
}

const STEPS = [1, 7, 413, 4096, 1 << 30];

const sameFrames = (found, bytes, expected, label) => {
  assert.equal(found.length, expected.length, `${label}: frame count`);
  for (let i = 0; i < expected.length; i++) {
    const [pos, size] = expected[i];
    assert.deepEqual(found[i], new Uint8Array(bytes.subarray(pos, pos + size)), `${label}: frame ${i}`);
  }
};

test('frames are the ones ffmpeg reads and the trim gives its decoded length, in slices of any size', { skip: !ffmpeg && 'ffmpeg missing' }, () => {
  // [name, rate, channels, encoder options]
  const cases = [
    ['cbr48.mp3', 48000, 2, ['-b:a', '128k']],
    ['vbr44.mp3', 44100, 1, ['-q:a', '4']],
    ['mpeg2.mp3', 22050, 2, ['-b:a', '64k']], // 576 samples a frame
    ['mpeg25.mp3', 8000, 1, ['-b:a', '16k']],
    // An ID3v2 tag of 70 kB ahead of the audio, and an ID3v1 tag after it.
    ['tagged.mp3', 44100, 2, ['-b:a', '96k', '-metadata', `comment=${'Kapitel '.repeat(9000)}`, '-write_id3v1', '1']],
  ];
  for (const [name, rate, channels, options] of cases) {
    const bytes = encode(name, rate, channels, options);
    const expected = packets(bytes);
    const length = decodedLength(bytes, channels);
    for (const step of STEPS) {
      const { frames, out } = demux(bytes, step);
      sameFrames(out, bytes, expected, `${name} in ${step}-byte slices`);
      assert.equal(frames.format.sampleRate, rate, name);
      assert.equal(frames.format.channels, channels, name);
      const { skip, length: kept } = frames.trim();
      assert.ok(frames.tag && frames.tag.delay > 0, `${name}: the LAME tag is read`);
      assert.equal(skip, frames.tag.delay + DECODER_DELAY, name);
      assert.equal(kept, length, `${name}: length in ${step}-byte slices`);
    }
  }
});

test('without a LAME tag nothing is trimmed: every decoded sample is kept, as ffmpeg does', { skip: !ffmpeg && 'ffmpeg missing' }, () => {
  const bytes = encode('plain.mp3', 44100, 2, ['-b:a', '128k', '-write_xing', '0']);
  const { frames, out } = demux(bytes, 4096);
  sameFrames(out, bytes, packets(bytes), 'plain');
  assert.equal(frames.tag, null);
  assert.deepEqual(frames.trim(), { skip: 0, length: null });
  assert.equal(frames.frameCount * frames.format.samples, decodedLength(bytes, 2));
});

test('garbage between frames is skipped, sync words in it included, and a last frame cut short is dropped', { skip: !ffmpeg && 'ffmpeg missing' }, () => {
  const bytes = encode('clean.mp3', 48000, 2, ['-b:a', '128k'], 2);
  const clean = packets(bytes);
  // After frame 10: junk holding a frame header of the same kind whose frame
  // runs into the next real frame, plus stray sync bytes.
  const cut = clean[10][0] + clean[10][1];
  const header = bytes.subarray(clean[5][0], clean[5][0] + 4);
  const junk = Uint8Array.from([0xff, 0xfb, 0x00, 0x13, ...header, 0x00, 0x00, 0xff, 0xff, 0xff, 0x42, ...header.subarray(0, 3)]);
  const dirty = new Uint8Array(bytes.length + junk.length);
  dirty.set(bytes.subarray(0, cut));
  dirty.set(junk, cut);
  dirty.set(bytes.subarray(cut), cut + junk.length);
  const shifted = clean.map(([pos, size], i) => [i > 10 ? pos + junk.length : pos, size]);
  for (const step of STEPS) sameFrames(demux(dirty, step).out, dirty, shifted, `garbage, ${step}-byte slices`);

  // The file ends 100 bytes into its last frame.
  const [lastPos, lastSize] = clean.at(-1);
  assert.ok(lastSize > 100);
  const truncated = bytes.subarray(0, lastPos + 100);
  for (const step of STEPS) {
    const { frames, out } = demux(truncated, step);
    sameFrames(out, truncated, clean.slice(0, -1), `truncated, ${step}-byte slices`);
    // The tag still promises every frame: the decoder's output ends first.
    const decoded = out.length * frames.format.samples - frames.trim().skip;
    assert.ok(Math.abs(decoded - decodedLength(truncated, 2)) <= frames.format.samples, `truncated: ${decoded} frames`);
  }
});

test('a file that is no MP3 yields no frames', () => {
  const noise = new Uint8Array(20000);
  let x = 1;
  for (let i = 0; i < noise.length; i++) noise[i] = (x = (x * 1103515245 + 12345) >>> 0) >>> 24;
  const { frames, out } = demux(noise, 4096);
  assert.deepEqual([out.length, frames.format], [0, null]);
  assert.equal(demux(new TextEncoder().encode('ID3'), 1).out.length, 0);
});

test('which reader takes a file, by its first bytes', () => {
  const cases = [
    [[0x49, 0x44, 0x33, 4, 0], 'mp3'],
    [[0xff, 0xfb, 0x90, 0x64], 'mp3'], // MPEG-1 layer III
    [[0xff, 0xf3, 0x48, 0xc4], 'mp3'], // MPEG-2 layer III
    [[0xff, 0xfd, 0x90, 0x64], 'mpeg'], // layer II
    [[0xff, 0xff, 0xe4, 0xc0], 'mpeg'], // layer I
    [[0xff, 0xed, 0x90, 0x64], null], // layer II of the reserved MPEG version
    [[0xff, 0xfd, 0xf0, 0x64], null], // layer II of a bad bit rate
    [[0xff, 0xf1, 0x50, 0x80], null], // AAC in ADTS
    [[...'fLaC'].map((c) => c.charCodeAt(0)), 'flac'],
    [[...'FORM\0\0\0\x20AIFC'].map((c) => c.charCodeAt(0)), 'aiff'],
    [[...'FORM\0\0\0\x20AIFF'].map((c) => c.charCodeAt(0)), 'aiff'],
    [[...'FORM\0\0\0\x20'].map((c) => c.charCodeAt(0)), null], // too short to say
    [[...'FORM\0\0\0\x208SVX'].map((c) => c.charCodeAt(0)), null],
    [[...'OggS'].map((c) => c.charCodeAt(0)), 'ogg'],
    [[0, 0, 0, 0x20, ...'ftypM4A '].map((c) => (typeof c === 'string' ? c.charCodeAt(0) : c)), 'mp4'],
    [[0, 0, 0, 0x20, ...'moov'].map((c) => (typeof c === 'string' ? c.charCodeAt(0) : c)), null],
    [[0xff, 0xfb], null],
    [Array.from({ length: 377 }, (_, i) => (i % 188 === 0 ? 0x47 : 0)), 'mpegts'], // three packets' sync bytes
    [Array.from({ length: 377 }, (_, i) => (i === 0 || i === 188 ? 0x47 : 0)), null],
  ];
  for (const [bytes, kind] of cases) assert.equal(codedKind(Uint8Array.from(bytes)), kind, bytes.join(' '));
});

test('the trim keeps exactly the file\'s own frames across any cut into decoded chunks', () => {
  // [skip, length, chunk sizes, ratio of the decoder's rate to the trim's]
  const cases = [
    [1105, 240000, [1152]],
    [1105, 240000, [576, 1152, 100, 1, 5000]],
    [0, null, [1152]],
    [3000, 10, [1152]], // everything kept lies inside one chunk
    [500, 0, [1152]],
    [1024, 22050, [2048], 2], // SBR doubles the rate: twice as much on both sides
  ];
  for (const [trimSkip, trimLength, sizes, ratio = 1] of cases) {
    const trim = new Trim({ skip: trimSkip, length: trimLength });
    trim.rescale(ratio);
    const skip = trimSkip * ratio;
    const length = trimLength === null ? null : trimLength * ratio;
    const kept = [];
    let at = 0;
    const total = skip + (length ?? 7000) + 3000;
    for (let k = 0; at < total; k++) {
      const n = sizes[k % sizes.length];
      const [from, to] = trim.take(n);
      for (let i = from; i < to; i++) kept.push(at + i);
      at += n;
    }
    const end = length === null ? at : skip + length;
    assert.equal(kept.length, end - skip, `${skip}/${length}/${sizes}`);
    assert.ok(kept.every((f, i) => f === skip + i), `${skip}/${length}/${sizes}: in order`);
  }
});
