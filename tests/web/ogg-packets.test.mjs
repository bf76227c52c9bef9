import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { OggPackets } from '../../web/sorvel-voiceover/js/audio/ogg-packets.js';
import { HeldTail } from '../../web/sorvel-voiceover/js/model/coded-import.js';

const ffmpeg = spawnSync('ffmpeg', ['-version']).status === 0 && spawnSync('ffprobe', ['-version']).status === 0;

const dir = mkdtempSync(join(tmpdir(), 'ogg-packets-'));
process.on('exit', () => rmSync(dir, { recursive: true, force: true }));

test('Opus packets are the ones ffmpeg reads, and pre-skip and last granule give its decoded length, in slices of any size', { skip: !ffmpeg && 'ffmpeg missing' }, (t) => {
  // [name, inputs, options, channels]
  const tone = (rate, seconds) => ['-f', 'lavfi', '-i', `aevalsrc=0.4*sin(2*PI*440*t)|0.2*sin(2*PI*660*t):s=${rate}:d=${seconds}`];
  const cases = [
    ['stereo.opus', tone(48000, 1.3), ['-c:a', 'libopus'], 2],
    ['mono.ogg', tone(44100, 2.05), ['-ac', '1', '-c:a', 'libopus', '-frame_duration', '60'], 1],
    // Large packets spanning pages, and a long comment header.
    ['big.opus', tone(48000, 1), ['-c:a', 'libopus', '-b:a', '256k', '-frame_duration', '120', '-metadata', `comment=${'Kapitel '.repeat(12000)}`], 2],
    // Beside a video stream, whose pages are skipped.
    ['video.ogv', [...tone(48000, 1.5), '-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=25:duration=1.5'], ['-c:v', 'libtheora', '-c:a', 'libopus'], 2],
  ];
  for (const [name, inputs, options, channels] of cases) {
    const file = join(dir, name);
    const made = spawnSync('ffmpeg', ['-v', 'error', ...inputs, ...options, '-y', file]);
    if (made.status !== 0) {
      t.diagnostic(`${name}: encoder missing (${String(made.stderr).trim()})`);
      continue;
    }
    const bytes = readFileSync(file);
    const probe = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'a', '-show_entries', 'packet=size', '-of', 'csv=p=0', file]);
    const sizes = String(probe.stdout).split('\n').filter((line) => /^\d+/.test(line)).map((line) => Number(line.split(',')[0]));
    const decoded = spawnSync('ffmpeg', ['-v', 'error', '-i', file, '-map', '0:a', '-f', 's16le', '-'], { maxBuffer: 1 << 28 });
    assert.equal(decoded.status, 0, String(decoded.stderr));
    for (const step of [1, 7, 4096, 1 << 30]) {
      const label = `${name} in ${step}-byte slices`;
      const packets = new OggPackets(['opus']);
      const found = [];
      for (let o = 0; o < bytes.length; o += step) found.push(...packets.push(bytes.subarray(o, o + step)));
      assert.deepEqual(found.map((p) => p.length), sizes, label);
      assert.equal(packets.head.channels, channels, label);
      assert.ok(packets.ended, label);
      assert.equal(packets.trim().length, decoded.stdout.length / (2 * channels), label);
      assert.equal(packets.trim().skip, packets.head.preSkip, label);
    }
  }
});

test('an Ogg file without an Opus stream yields no packets', { skip: !ffmpeg && 'ffmpeg missing' }, () => {
  const file = join(dir, 'flac.oga');
  const made = spawnSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=44100:duration=0.5', '-c:a', 'flac', '-y', file]);
  assert.equal(made.status, 0, String(made.stderr));
  const packets = new OggPackets(['opus']);
  assert.deepEqual(packets.push(readFileSync(file)), []);
  assert.equal(packets.head, null);
});

test('the held tail hands on what is surely kept and cuts the rest where the file ends', () => {
  // [limit, part lengths in frames, frames kept at the end (null: all)]
  const cases = [
    [100, [40, 40, 40, 40], 150],
    [100, [40, 40, 40, 40], null],
    [100, [500], 20], // one part longer than what is held
    [100, [10, 10], 0],
    [0, [30, 30], 45],
  ];
  for (const [limit, lengths, keep] of cases) {
    const channels = 2;
    const tail = new HeldTail(limit, channels);
    let next = 0;
    const written = [];
    const take = (parts) => parts.forEach((p) => written.push(...p.filter((_, i) => i % channels === 0)));
    for (const n of lengths) {
      const part = new Float32Array(n * channels).map((_, i) => next + Math.floor(i / channels));
      next += n;
      const before = written.length;
      take(tail.push(part));
      assert.ok(next - written.length < limit + Math.max(...lengths), `${limit}/${lengths}: holds less than the limit and a part`);
      assert.ok(written.length >= before, 'nothing handed on is taken back');
    }
    const total = keep === null ? next : Math.min(next, keep);
    if (total < written.length) continue; // the cut fell in what was surely kept: not a valid case
    take(tail.end(keep === null ? null : keep - written.length));
    assert.deepEqual(written, Array.from({ length: total }, (_, i) => i), `${limit}/${lengths}/${keep}`);
  }
});
