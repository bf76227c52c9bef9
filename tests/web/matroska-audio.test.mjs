import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { loadOpus } from '../../web/sorvel-voiceover/js/audio/libopus.js';
import { blockFrames, MatroskaAudio } from '../../web/sorvel-voiceover/js/audio/matroska-audio.js';
import { importCodedTake } from '../../web/sorvel-voiceover/js/model/coded-import.js';
import { MemoryStore } from '../../web/sorvel-voiceover/js/model/store.js';
import { worstSteps16 } from './support/audio-fixtures.mjs';

const ffmpeg = spawnSync('ffmpeg', ['-version']).status === 0 && spawnSync('ffprobe', ['-version']).status === 0;
const dir = mkdtempSync(join(tmpdir(), 'matroska-audio-'));
process.on('exit', () => rmSync(dir, { recursive: true, force: true }));

const tone = (rate, seconds, channels = 2) => ['-f', 'lavfi', '-i', `aevalsrc=${['0.4*sin(2*PI*440*t)', '0.2*sin(2*PI*660*t)'].slice(0, channels).join('|')}:s=${rate}:d=${seconds}`];
const video = (seconds) => ['-f', 'lavfi', '-i', `testsrc=size=160x120:rate=25:duration=${seconds}`];

// ffmpeg writes `name` (to a pipe when `piped`: the sizes of the segment and
// its clusters are then unknown); false when an encoder is missing.
function make(name, args, piped = false) {
  const file = join(dir, name);
  const made = spawnSync('ffmpeg', ['-v', 'error', ...args, ...(piped ? ['-'] : ['-y', file])], { maxBuffer: 1 << 28 });
  if (made.status !== 0) return false;
  if (piped) writeFileSync(file, made.stdout);
  return file;
}

const packetSizes = (file) => String(spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'a:0', '-show_entries', 'packet=size', '-of', 'csv=p=0', file]).stdout)
  .split('\n').filter((line) => /^\d+/.test(line)).map((line) => Number(line.split(',')[0]));

test('the audio track\'s frames are the packets ffprobe reads, codec and private data as ffprobe names them, in slices of any size', { skip: !ffmpeg && 'ffmpeg missing' }, (t) => {
  // [name, ffmpeg arguments, codec id, channels, rate, piped]
  const cases = [
    ['opus.webm', [...tone(48000, 2.2), '-c:a', 'libopus', '-f', 'webm'], 'A_OPUS', 2, 48000],
    // Video first in the file, its clusters' blocks passed over.
    ['video.webm', [...video(2), ...tone(48000, 2, 1), '-map', '0:v', '-map', '1:a', '-c:v', 'libvpx', '-c:a', 'libopus', '-f', 'webm'], 'A_OPUS', 1, 48000],
    ['vorbis.mka', [...tone(44100, 1.5), '-c:a', 'libvorbis', '-f', 'matroska'], 'A_VORBIS', 2, 44100],
    ['flac.mka', [...tone(32000, 1.5, 1), '-c:a', 'flac', '-f', 'matroska'], 'A_FLAC', 1, 32000],
    ['aac.mkv', [...video(1.5), ...tone(44100, 1.5), '-c:v', 'mpeg4', '-c:a', 'aac', '-f', 'matroska'], 'A_AAC', 2, 44100],
    ['live.webm', [...tone(48000, 1.8), '-c:a', 'libopus', '-f', 'webm'], 'A_OPUS', 2, 48000, true],
  ];
  for (const [name, args, codec, channels, rate, piped] of cases) {
    const file = make(name, args, piped);
    if (!file) {
      t.diagnostic(`${name}: encoder missing`);
      continue;
    }
    const bytes = readFileSync(file);
    const sizes = packetSizes(file);
    assert.ok(sizes.length > 10, name);
    for (const step of [1, 777, 1 << 30]) {
      const mkv = new MatroskaAudio();
      const found = [];
      for (let o = 0; o < bytes.length; o += step) found.push(...mkv.push(bytes.subarray(o, o + step)));
      const label = `${name} in ${step}-byte slices`;
      assert.equal(mkv.broken, false, label);
      assert.deepEqual([mkv.track.codec, mkv.track.channels, mkv.track.sampleRate], [codec, channels, rate], label);
      assert.deepEqual(found.map((f) => f.length), sizes, label);
    }
  }
});

test('laced blocks give back every frame, and damaged lacing none', () => {
  const frames = [Uint8Array.from({ length: 300 }, (_, i) => i & 255), Uint8Array.of(7), new Uint8Array(0), Uint8Array.from({ length: 255 }, () => 9), Uint8Array.of(1, 2, 3)];
  const equal = [1, 2, 3].map((k) => Uint8Array.from({ length: 40 }, (_, i) => i * k));
  const xiph = (list) => list.slice(0, -1).flatMap((f) => [...Array(Math.floor(f.length / 255)).fill(255), f.length % 255]);
  // EBML lacing: the first size, then differences as signed numbers of one or two bytes.
  const ebmlSize = (n) => (n < 127 ? [0x80 | n] : [0x40 | (n >> 8), n & 255]);
  const ebmlDiff = (d) => (Math.abs(d) < 63 ? [0x80 | (d + 63)] : [0x40 | ((d + 8191) >> 8), (d + 8191) & 255]);
  const ebml = (list) => [...ebmlSize(list[0].length), ...list.slice(1, -1).flatMap((f, k) => ebmlDiff(f.length - list[k].length))];
  const block = (lacing, head, list) => Uint8Array.from([0, 0, lacing << 1, ...(lacing ? [list.length - 1, ...head] : []), ...list.flatMap((f) => [...f])]);
  const cases = [
    // [label, block body after the track number, frames (null: damaged)]
    ['no lacing', block(0, [], [frames[0]]), [frames[0]]],
    ['Xiph lacing', block(1, xiph(frames), frames), frames],
    ['EBML lacing', block(3, ebml(frames), frames), frames],
    ['fixed lacing', block(2, [], equal), equal],
    ['fixed lacing that does not divide', Uint8Array.from([0, 0, 4, 2, 1, 2, 3, 4]), null],
    ['Xiph sizes beyond the block', Uint8Array.from([0, 0, 2, 1, 200, 1, 2]), null],
  ];
  for (const [label, body, expected] of cases) {
    const got = blockFrames(body, 0, body.length);
    if (!expected) assert.equal(got, null, label);
    else assert.deepEqual(got.map((f) => [...f]), expected.map((f) => [...f]), label);
  }
});

test('WebM Opus imports with ffmpeg\'s length, start and end, beside video too', { skip: !ffmpeg && 'ffmpeg missing' }, async (t) => {
  const cases = [
    ['a.webm', [...tone(48000, 2.37), '-c:a', 'libopus', '-f', 'webm']],
    ['b.webm', [...video(1.5), ...tone(44100, 1.5, 1), '-c:v', 'libvpx', '-c:a', 'libopus', '-frame_duration', '60', '-f', 'webm']],
  ];
  for (const [name, args] of cases) {
    const file = make(name, args);
    if (!file) {
      t.diagnostic(`${name}: encoder missing`);
      continue;
    }
    const bytes = new Uint8Array(readFileSync(file));
    const source = { size: bytes.length, read: async (a, b) => bytes.slice(a, b), release() {}, close() {} };
    const store = new MemoryStore();
    const take = await importCodedTake(store, source, 'matroska', { name: 'T', loadOpus: () => loadOpus(readFileSync(new URL('../../web/sorvel-voiceover/vendor/opus/opus.wasm', import.meta.url))) });
    const blocks = [...store.blocks.values()].sort((a, b) => a.index - b.index);
    const data = Buffer.concat(await Promise.all(blocks.map(async (b) => Buffer.from(await b.data.arrayBuffer()))));
    const expected = spawnSync('ffmpeg', ['-v', 'error', '-c:a', 'libopus', '-i', file, '-map', '0:a', '-f', 's16le', '-'], { maxBuffer: 1 << 28 }).stdout;
    const worst = worstSteps16(data, expected, name);
    assert.ok(worst <= 2, `${name}: ${worst} steps apart`);
    assert.equal(take.sampleRate, 48000, name);
  }
});

test('a file with no audio track, or damaged before it, gives no track', { skip: !ffmpeg && 'ffmpeg missing' }, () => {
  const file = make('silent.webm', [...video(1), '-c:v', 'libvpx', '-f', 'webm']);
  const mkv = new MatroskaAudio();
  assert.deepEqual(mkv.push(readFileSync(file)), []);
  assert.equal(mkv.track, null);
  const damaged = new MatroskaAudio();
  damaged.push(Uint8Array.of(0x1a, 0x45, 0xdf, 0xa3, 0x00, 0x00));
  assert.equal(damaged.broken, true);
});
