import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { sniffSampleRate } from '../../web/sorvel-voiceover/js/sniff-rate.js';

const ffmpeg = spawnSync('ffmpeg', ['-version']).status === 0;

test('compressed files name their own sample rate', { skip: !ffmpeg && 'ffmpeg missing' }, () => {
  const dir = mkdtempSync(join(tmpdir(), 'sniff-'));
  try {
    // [file, encoder options, rate asked for, rate the file declares]
    const cases = [
      ['a.flac', ['-c:a', 'flac'], 88200, 88200], ['b.flac', ['-c:a', 'flac'], 22050, 22050],
      ['c.mp3', ['-c:a', 'libmp3lame'], 44100, 44100], ['d.mp3', ['-c:a', 'libmp3lame', '-id3v2_version', '3',
        '-metadata', 'title=Sprecher'], 24000, 24000],
      ['e.ogg', ['-c:a', 'libvorbis'], 32000, 32000], ['f.opus', ['-c:a', 'libopus'], 24000, 48000],
      ['g.oga', ['-c:a', 'flac'], 96000, 96000],
    ];
    for (const [name, options, rate, expected] of cases) {
      const file = join(dir, name);
      const run = spawnSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `sine=frequency=440:sample_rate=${rate}:duration=0.5`,
        ...options, '-y', file]);
      if (run.status !== 0) continue; // encoder not built into this ffmpeg
      assert.equal(sniffSampleRate(readFileSync(file).subarray(0, 1 << 20)), expected, name);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('unknown or too short bytes give null', () => {
  for (const bytes of [new Uint8Array(0), new TextEncoder().encode('Dies ist keine Audiodatei, sondern nur Text.'),
    new Uint8Array(40).fill(0xff)]) {
    assert.equal(sniffSampleRate(bytes), null);
  }
});
