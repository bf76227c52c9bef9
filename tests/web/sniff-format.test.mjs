import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { sniffFormat } from '../../web/sorvel-voiceover/js/audio/sniff-format.js';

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
  }
});
