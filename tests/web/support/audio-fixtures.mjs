// Generated test audio and a float WAV writer so tests can hand files to ffmpeg.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const dbToGain = (db) => 10 ** (db / 20);

// Sine of `db` dBFS peak for `seconds`, starting at phase `phase` (radians).
export function sine(db, seconds, rate, freq = 1000, phase = 0) {
  const n = Math.round(seconds * rate);
  const a = dbToGain(db);
  const out = new Float32Array(n);
  for (let i = 0; i < n; i++) out[i] = a * Math.sin((2 * Math.PI * freq * i) / rate + phase);
  return out;
}

export function concat(parts) {
  const out = new Float32Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) { out.set(p, at); at += p.length; }
  return out;
}

// Consecutive 1 kHz sine sections [[dBFS, seconds], ...] with continuous phase.
export function sineSequence(sections, rate, freq = 1000) {
  const n = sections.reduce((sum, [, s]) => sum + Math.round(s * rate), 0);
  const out = new Float32Array(n);
  let i = 0;
  for (const [db, seconds] of sections) {
    const a = db === null ? 0 : dbToGain(db);
    const end = i + Math.round(seconds * rate);
    for (; i < end; i++) out[i] = a * Math.sin((2 * Math.PI * freq * i) / rate);
  }
  return out;
}

export function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Speech-like material: band-limited noise shaped into syllables of 80-300 ms with
// pauses between phrases; `clicks` adds short full-scale-ish transients (plosives,
// mouth clicks) that break a true-peak limit once the take is made loud.
export function speechLike({ seconds, rate, channels = 1, seed = 1, level = 0.3, clicks = 0 }) {
  const random = rng(seed);
  const n = Math.round(seconds * rate);
  const mono = new Float32Array(n);
  let lp = 0;
  let hp = 0;
  let i = 0;
  while (i < n) {
    const syllables = 2 + Math.floor(random() * 6);
    for (let s = 0; s < syllables && i < n; s++) {
      const len = Math.round((0.08 + random() * 0.22) * rate);
      const amp = level * (0.3 + random() * 0.7);
      for (let k = 0; k < len && i < n; k++, i++) {
        const env = Math.sin((Math.PI * k) / len) ** 2;
        const white = random() * 2 - 1;
        lp += 0.25 * (white - lp);
        hp = lp - hp * 0.02;
        mono[i] = amp * env * hp * 2.5;
      }
      i += Math.round(random() * 0.05 * rate);
    }
    i += Math.round((0.2 + random() * 0.6) * rate);
  }
  for (let c = 0; c < clicks; c++) {
    const at = Math.floor(random() * (n - 10));
    mono[at] = 0.95;
    mono[at + 1] = -0.9;
  }
  const out = [];
  for (let c = 0; c < channels; c++) {
    const ch = new Float32Array(n);
    const g = c === 0 ? 1 : 0.8;
    for (let k = 0; k < n; k++) ch[k] = mono[k] * g;
    out.push(ch);
  }
  return out;
}

export function floatWav(channels, rate) {
  const frames = channels[0].length;
  const nch = channels.length;
  const data = frames * nch * 4;
  const buf = Buffer.alloc(44 + data);
  buf.write('RIFF', 0); buf.writeUInt32LE(36 + data, 4); buf.write('WAVE', 8);
  buf.write('fmt ', 12); buf.writeUInt32LE(16, 16); buf.writeUInt16LE(3, 20);
  buf.writeUInt16LE(nch, 22); buf.writeUInt32LE(rate, 24); buf.writeUInt32LE(rate * nch * 4, 28);
  buf.writeUInt16LE(nch * 4, 32); buf.writeUInt16LE(32, 34);
  buf.write('data', 36); buf.writeUInt32LE(data, 40);
  let o = 44;
  for (let i = 0; i < frames; i++) for (let c = 0; c < nch; c++) { buf.writeFloatLE(channels[c][i], o); o += 4; }
  return buf;
}

export function hasFfmpeg() {
  return spawnSync('ffmpeg', ['-version'], { stdio: 'ignore' }).status === 0;
}

// Runs `ffmpeg <args with {in} replaced>` on a temporary float WAV; returns stderr+stdout.
export function withWav(channels, rate, run) {
  const dir = mkdtempSync(join(tmpdir(), 'sorvel-audio-'));
  try {
    const file = join(dir, 'in.wav');
    writeFileSync(file, floatWav(channels, rate));
    return run(file, dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// ffmpeg's ebur128 summary: integrated (LUFS), range (LU), true peak (dBFS).
export function ffmpegEbur128(channels, rate) {
  return withWav(channels, rate, (file) => {
    const r = spawnSync('ffmpeg', ['-nostats', '-hide_banner', '-i', file, '-af', 'ebur128=peak=true', '-f', 'null', '-'],
      { encoding: 'utf8' });
    const text = r.stderr;
    const summary = text.slice(text.lastIndexOf('Summary:'));
    const grab = (re) => {
      const m = summary.match(re);
      if (!m) throw new Error(`ffmpeg summary without ${re}:\n${summary}`);
      return m[1] === '-inf' ? -Infinity : Number(m[1]);
    };
    return {
      integrated: grab(/I:\s+(-?[\d.]+|-inf) LUFS/),
      range: grab(/LRA:\s+(-?[\d.]+) LU/),
      truePeak: grab(/Peak:\s+(-?[\d.]+|-inf) dBFS/),
    };
  });
}

// The largest difference, in steps, between two buffers of 16-bit samples
// (a lossy decoder's output against ffmpeg's); their lengths must agree.
export function worstSteps16(actual, expected, name) {
  assert.equal(actual.length, expected.length, name);
  const a = new Int16Array(actual.buffer, actual.byteOffset, actual.length / 2);
  const b = new Int16Array(expected.buffer, expected.byteOffset, expected.length / 2);
  let worst = 0;
  for (let i = 0; i < a.length; i++) worst = Math.max(worst, Math.abs(a[i] - b[i]));
  return worst;
}
