import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { aacTrack, readIndex } from '../../web/sorvel-voiceover/js/audio/mp4-audio.js';
import { StreamSource } from '../../web/sorvel-voiceover/js/platform/byte-source.js';

const ffmpeg = spawnSync('ffmpeg', ['-version']).status === 0 && spawnSync('ffprobe', ['-version']).status === 0;

const dir = mkdtempSync(join(tmpdir(), 'mp4-audio-'));
process.on('exit', () => rmSync(dir, { recursive: true, force: true }));

function make(name, inputs, options) {
  const file = join(dir, name);
  const run = spawnSync('ffmpeg', ['-v', 'error', ...inputs, ...options, '-y', file]);
  assert.equal(run.status, 0, String(run.stderr));
  return file;
}

// ffmpeg's packets of the audio stream: [offset, size] each.
function packets(file) {
  const run = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'a', '-show_entries', 'packet=pos,size', '-of', 'csv=p=0', file]);
  return String(run.stdout).split('\n').filter((line) => /^\d+,\d+/.test(line)).map((line) => line.split(',').map(Number)).map(([size, pos]) => [pos, size]);
}

function decodedLength(file, channels) {
  const run = spawnSync('ffmpeg', ['-v', 'error', '-i', file, '-map', '0:a', '-f', 's16le', '-'], { maxBuffer: 1 << 28 });
  assert.equal(run.status, 0, String(run.stderr));
  return run.stdout.length / (2 * channels);
}

// The file's bytes as a forward-only stream of 4 KiB chunks.
const streamOf = (bytes) => new StreamSource(new ReadableStream({
  start(c) {
    for (let o = 0; o < bytes.length; o += 4096) c.enqueue(bytes.slice(o, o + 4096));
    c.close();
  },
}), bytes.length);

const tone = (rate, seconds, layout = '0.4*sin(2*PI*440*t)|0.3*sin(2*PI*660*t)') => ['-f', 'lavfi', '-i', `aevalsrc=${layout}:s=${rate}:d=${seconds}`];

test('the AAC track of MP4, M4A and MOV files: its frames where ffmpeg reads them, its priming and its length', { skip: !ffmpeg && 'ffmpeg missing' }, async () => {
  // [name, inputs, options, rate, channels, seconds]
  const cases = [
    ['end.m4a', tone(44100, 1.5), ['-c:a', 'aac'], 44100, 2, 1.5], // the index after the audio
    ['start.m4a', tone(48000, 1.5, '0.4*sin(2*PI*440*t)'), ['-c:a', 'aac', '-movflags', '+faststart'], 48000, 1, 1.5],
    ['video.mp4', [...tone(44100, 2), '-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=25:duration=2'], ['-c:v', 'mpeg4', '-c:a', 'aac'], 44100, 2, 2],
    ['clip.mov', tone(32000, 1), ['-c:a', 'aac', '-f', 'mov'], 32000, 2, 1],
  ];
  for (const [name, inputs, options, rate, channels, seconds] of cases) {
    const file = make(name, inputs, options);
    const bytes = readFileSync(file);
    const expected = packets(file);
    for (const source of ['blob', 'stream']) {
      const label = `${name} read as a ${source}`;
      let read;
      let seek = () => {};
      if (source === 'blob') {
        read = async (start, end) => bytes.slice(start, end);
      } else {
        const stream = streamOf(bytes);
        read = (start, end) => stream.read(start, end);
        seek = (offset) => stream.release(offset);
      }
      const index = await readIndex(bytes.length, read, seek);
      assert.ok(index, label);
      const track = aacTrack(index.moov);
      assert.ok(track, label);
      assert.equal(track.config.codec, 'mp4a.40.2', label);
      assert.equal(track.config.sampleRate, rate, label);
      assert.equal(track.config.numberOfChannels, channels, label);
      assert.deepEqual([...track.frames.offsets].map((o, i) => [o, track.frames.sizes[i]]), expected, label);
      // ffmpeg skips the same priming and keeps the padding; the edit list's
      // length is the tone's, within a frame of ffmpeg's decode.
      const decoded = decodedLength(file, channels);
      assert.equal(track.trim.skip + decoded, expected.length * track.samples, `${label}: priming`);
      assert.equal(track.trim.length, Math.round(seconds * rate), `${label}: length`);
      assert.ok(decoded - track.trim.length >= 0 && decoded - track.trim.length < track.samples, `${label}: ${decoded} decoded`);
    }
  }
});

test('files without an AAC sound track give no track', { skip: !ffmpeg && 'ffmpeg missing' }, async () => {
  const cases = [
    make('alac.m4a', tone(44100, 0.5), ['-c:a', 'alac']),
    make('silent.mp4', ['-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=25:duration=1'], ['-c:v', 'mpeg4']),
  ];
  for (const file of cases) {
    const bytes = readFileSync(file);
    const index = await readIndex(bytes.length, async (start, end) => bytes.slice(start, end));
    assert.ok(index, file);
    assert.equal(aacTrack(index.moov), null, file);
  }
  // No moov at all, or a box that claims more than the file holds.
  const junk = Uint8Array.from([0, 0, 0, 16, ...'ftypM4A '.split('').map((c) => c.charCodeAt(0)), 0, 0, 0, 0, 0, 0, 0x10, 0, 0x6d, 0x6f, 0x6f, 0x76]);
  assert.equal(await readIndex(junk.length, async (start, end) => junk.slice(start, end)), null);
});

test('a stream keeps nothing it jumps over', async () => {
  const bytes = Uint8Array.from({ length: 1 << 20 }, (_, i) => i & 0xff);
  const stream = streamOf(bytes);
  assert.deepEqual(await stream.read(0, 8), bytes.slice(0, 8));
  stream.release(900000);
  assert.deepEqual(await stream.read(900000, 900016), bytes.slice(900000, 900016));
  const held = stream.chunks.reduce((n, c) => n + c.byteLength, 0);
  assert.ok(held <= 4096, `${held} bytes held`);
  await assert.rejects(stream.read(10, 20));
  assert.deepEqual(await stream.read(900010, 1000000), bytes.slice(900010, 1000000));
});

test('an M4A dropped with its index after the audio is opened again from its start and every frame reaches the decoder', { skip: !ffmpeg && 'ffmpeg missing' }, async () => {
  const { importCodedTake } = await import('../../web/sorvel-voiceover/js/model/coded-import.js');
  const { MemoryStore } = await import('../../web/sorvel-voiceover/js/model/store.js');
  const file = make('reopened.m4a', tone(44100, 3), ['-c:a', 'aac']);
  const bytes = readFileSync(file);
  const expected = packets(file).map(([, size]) => size);
  const sizes = [];
  // Decodes nothing: each chunk gives 1024 frames of silence back.
  class Counting {
    static async isConfigSupported() {
      return { supported: true };
    }

    constructor({ output }) {
      this.output = output;
      this.state = 'configured';
      this.decodeQueueSize = 0;
    }

    configure() {}

    decode(chunk) {
      sizes.push(chunk.data.length);
      this.output({ format: 'f32-planar', numberOfChannels: 2, numberOfFrames: 1024, sampleRate: 44100, copyTo: (out) => out.fill(0), close() {} });
    }

    async flush() {}

    addEventListener() {}

    close() {
      this.state = 'closed';
    }
  }
  const opened = [];
  const reopen = async () => {
    const again = streamOf(bytes);
    opened.push(again);
    return again;
  };
  const take = await importCodedTake(new MemoryStore(), streamOf(bytes), 'mp4', {
    name: 'T', reopen, Decoder: Counting, Chunk: class { constructor(init) { Object.assign(this, init); } },
  });
  assert.equal(opened.length, 1);
  assert.deepEqual(sizes, expected);
  assert.equal(take.frames, 3 * 44100);
});
