// node bench/web/delivery_bench.mjs [minutes]
//
// MP3 delivery of a long mono take (60 minutes by default) at the audiobook
// setting, 192 kbit/s CBR at 44.1 kHz: the studio's encoder (LAME in
// WebAssembly behind Mp3StreamWriter, fed slice by slice) against ffmpeg with
// libmp3lame at the same settings on the same samples, in the same run; the
// resident memory while the studio's encoder runs; and the audiobook check of
// the take once its level profile is known.
import { execFileSync } from 'node:child_process';
import { closeSync, mkdtempSync, openSync, readFileSync, readSync, rmSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { audiobookCheck, LevelProfile } from '../../web/sorvel-voiceover/js/audio/audiobook-check.js';
import { createMp3Encoder, lameFrameCount, loadLame } from '../../web/sorvel-voiceover/js/audio/lame.js';
import { Mp3StreamWriter } from '../../web/sorvel-voiceover/js/audio/mp3-stream.js';

const minutes = Number(process.argv[2] || 60);
const rate = 44100;
const frames = Math.round(minutes * 60 * rate);
const SLICE = 1 << 16;

// Speech-like material made slice by slice: noise bursts of syllable length.
function* slices() {
  let seed = 1;
  let lp = 0;
  for (let at = 0; at < frames; at += SLICE) {
    const n = Math.min(SLICE, frames - at);
    const out = new Float32Array(n);
    for (let i = 0; i < n; i++) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      lp += 0.25 * ((seed / 4294967296) * 2 - 1 - lp);
      const t = (at + i) / rate;
      out[i] = lp * 0.6 * Math.max(0, Math.sin(Math.PI * t * 3.1)) ** 2;
    }
    yield out;
  }
}

const dir = mkdtempSync(join(tmpdir(), 'sorvel-delivery-bench-'));
try {
  // The same samples as 16-bit WAV for ffmpeg (exact in both: they are rounded first).
  const wav = join(dir, 'take.wav');
  const fd = openSync(wav, 'w');
  const header = Buffer.alloc(44);
  header.write('RIFF', 0); header.writeUInt32LE(36 + frames * 2, 4); header.write('WAVE', 8);
  header.write('fmt ', 12); header.writeUInt32LE(16, 16); header.writeUInt16LE(1, 20); header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24); header.writeUInt32LE(rate * 2, 28); header.writeUInt16LE(2, 32); header.writeUInt16LE(16, 34);
  header.write('data', 36); header.writeUInt32LE(frames * 2, 40);
  writeSync(fd, header);
  for (const s of slices()) {
    const pcm = new Int16Array(s.length);
    for (let i = 0; i < s.length; i++) pcm[i] = Math.max(-32768, Math.min(32767, Math.round(s[i] * 32768)));
    writeSync(fd, new Uint8Array(pcm.buffer));
  }
  closeSync(fd);

  // The studio's encoder, reading the same WAV slice by slice as the export reads a take.
  const lame = await loadLame(readFileSync(new URL('../../web/sorvel-voiceover/vendor/lame/mp3.wasm', import.meta.url)));
  const rssBefore = process.memoryUsage().rss;
  let rssPeak = rssBefore;
  const t0 = performance.now();
  const encoder = createMp3Encoder(lame, { sampleRate: rate, channelCount: 1, kbps: 192 });
  const writer = new Mp3StreamWriter({ frameCount: lameFrameCount(frames), tags: [['TITLE', 'Bench']] });
  const out = openSync(join(dir, 'ours.mp3'), 'w');
  const input = openSync(wav, 'r');
  const bytes = Buffer.alloc(SLICE * 2);
  const channel = new Float32Array(SLICE);
  let profile = new LevelProfile(rate, 1);
  let profileMs = 0;
  for (let at = 0; at < frames; at += SLICE) {
    const n = Math.min(SLICE, frames - at);
    readSync(input, bytes, 0, n * 2, 44 + at * 2);
    const view = new Int16Array(bytes.buffer, bytes.byteOffset, n);
    for (let i = 0; i < n; i++) channel[i] = view[i] / 32768;
    const p0 = performance.now();
    profile.push([channel], 0, n);
    profileMs += performance.now() - p0;
    for (const part of writer.push(encoder.encode([channel], 0, n))) writeSync(out, part);
    if ((at / SLICE) % 64 === 0) rssPeak = Math.max(rssPeak, process.memoryUsage().rss);
  }
  for (const part of [...writer.push(encoder.flush()), ...writer.finish()]) writeSync(out, part);
  closeSync(out);
  closeSync(input);
  const oursMs = performance.now() - t0;

  const f0 = performance.now();
  execFileSync('ffmpeg', ['-v', 'error', '-i', wav, '-c:a', 'libmp3lame', '-b:a', '192k', '-ar', String(rate), '-ac', '1', '-y', join(dir, 'ffmpeg.mp3')]);
  const ffmpegMs = performance.now() - f0;

  const c0 = performance.now();
  profile = profile.finish();
  const lines = audiobookCheck(profile, -3);
  const checkMs = performance.now() - c0;

  const mb = (b) => (b / 1048576).toFixed(0);
  console.log(`MP3 192 kbit/s CBR, ${minutes} min mono at 44.1 kHz`);
  console.log(`  studio (LAME/wasm):   ${(oursMs / 1000).toFixed(2)} s (level profile on the way: ${(profileMs / 1000).toFixed(2)} s)`);
  console.log(`  ffmpeg libmp3lame:    ${(ffmpegMs / 1000).toFixed(2)} s`);
  console.log(`  speed vs ffmpeg:      ${(ffmpegMs / oursMs).toFixed(2)}x (target >= 1x)`);
  console.log(`  resident memory:      ${mb(rssBefore)} MB before, ${mb(rssPeak)} MB at most while encoding (take: ${mb(frames * 4)} MB as float)`);
  console.log(`audiobook check from the level profile: ${checkMs.toFixed(1)} ms (target <= 2000 ms), ${lines.filter((l) => l.pass).length}/${lines.length} lines pass`);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
