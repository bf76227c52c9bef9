import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { sniffCodec, sniffFormat } from '../../web/sorvel-voiceover/js/audio/sniff-format.js';

const ffmpeg = spawnSync('ffmpeg', ['-version']).status === 0;

test('compressed files name their own sample rate, lossless ones their bit depth', { skip: !ffmpeg && 'ffmpeg missing' }, () => {
  const dir = mkdtempSync(join(tmpdir(), 'sniff-'));
  try {
    // [file, encoder options, rate asked for, { sampleRate, bits } the file declares]
    const s24 = ['-sample_fmt', 's32', '-bits_per_raw_sample', '24'];
    const cases = [
      ['a.flac', ['-c:a', 'flac'], 88200, { sampleRate: 88200, bits: 16 }],
      ['b.flac', ['-c:a', 'flac', ...s24], 22050, { sampleRate: 22050, bits: 24 }],
      ['c.mp3', ['-c:a', 'libmp3lame'], 44100, { sampleRate: 44100, bits: null }],
      ['d.mp3', ['-c:a', 'libmp3lame', '-id3v2_version', '3', '-metadata', 'title=Sprecher'], 24000, { sampleRate: 24000, bits: null }],
      ['e.ogg', ['-c:a', 'libvorbis'], 32000, { sampleRate: 32000, bits: null }],
      ['f.opus', ['-c:a', 'libopus'], 24000, { sampleRate: 48000, bits: null }],
      ['g.oga', ['-c:a', 'flac', ...s24], 96000, { sampleRate: 96000, bits: 24 }],
    ];
    for (const [name, options, rate, expected] of cases) {
      const file = join(dir, name);
      const run = spawnSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `sine=frequency=440:sample_rate=${rate}:duration=0.5`,
        ...options, '-y', file]);
      if (run.status !== 0) continue; // encoder not built into this ffmpeg
      assert.deepEqual(sniffFormat(readFileSync(file).subarray(0, 1 << 20)), expected, name);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('unknown or too short bytes give null', () => {
  for (const bytes of [new Uint8Array(0), new TextEncoder().encode('Dies ist keine Audiodatei, sondern nur Text.'),
    new Uint8Array(40).fill(0xff)]) {
    assert.equal(sniffFormat(bytes), null);
    assert.equal(sniffCodec(bytes), null);
  }
});

test('MP4, MOV and Matroska files name their audio codec, MP4 also its rate, wherever the index sits', { skip: !ffmpeg && 'ffmpeg missing' }, () => {
  const dir = mkdtempSync(join(tmpdir(), 'sniff-'));
  try {
    const video = ['-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=5:duration=0.5'];
    // [file, inputs besides the tone, encoder options, codec, rate declared (null: none read)]
    const cases = [
      ['a.m4a', [], ['-c:a', 'aac'], 'AAC', 44100],
      ['b.mp4', video, ['-c:v', 'mpeg4', '-c:a', 'aac', '-movflags', '+faststart'], 'AAC', 44100],
      ['c.mov', video, ['-c:v', 'mpeg4', '-c:a', 'ac3'], 'AC-3', 44100],
      ['d.m4a', [], ['-c:a', 'alac'], 'ALAC', 44100],
      ['e.mkv', video, ['-c:v', 'mpeg4', '-c:a', 'aac'], 'AAC', null],
      ['f.webm', [], ['-c:a', 'libopus'], 'Opus', null],
      ['g.mka', [], ['-c:a', 'eac3'], 'E-AC-3', null],
    ];
    for (const [name, inputs, options, codec, rate] of cases) {
      const file = join(dir, name);
      const run = spawnSync('ffmpeg', ['-v', 'error', ...inputs, '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=44100:duration=0.5',
        ...options, '-y', file]);
      if (run.status !== 0) continue; // encoder not built into this ffmpeg
      const bytes = readFileSync(file);
      const head = bytes.subarray(0, 1 << 20);
      const tail = bytes.subarray(Math.max(0, bytes.length - (1 << 20)));
      assert.equal(sniffCodec(head, tail), codec, name);
      assert.deepEqual(sniffFormat(head, tail), rate ? { sampleRate: rate, bits: null } : null, name);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
