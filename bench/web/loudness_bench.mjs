// Loudness on a long speech-like take (default 60 minutes, stereo, 48 kHz), against
// references measured in the same run:
//   measureLoudness   vs one pass summing the squares of every sample (the least any
//                     meter must read);
//   normalizeLoudness vs scaling every sample into new arrays (the least any function
//                     returning new channels must write).
// Wall and CPU seconds are printed: the machine may be shared.
// Run: node bench/web/loudness_bench.mjs [minutes]
import { measureLoudness, normalizeLoudnessReport } from '../../web/sorvel-voiceover/js/audio/loudness.js';
import { speechLike } from '../../tests/web/support/audio-fixtures.mjs';

const minutes = Number(process.argv[2] || 60);
const rate = 48000;
const take = speechLike({ seconds: minutes * 60, rate, channels: 2, seed: 7, clicks: 20 });

function sumOfSquares(channels) {
  let sum = 0;
  for (const ch of channels) for (let i = 0; i < ch.length; i++) sum += ch[i] * ch[i];
  return sum;
}

function scaledCopy(channels) {
  return channels.map((ch) => {
    const out = new Float32Array(ch.length);
    for (let i = 0; i < ch.length; i++) out[i] = ch[i] * 0.5;
    return out;
  });
}

function time(fn) {
  const cpu0 = process.cpuUsage();
  const t0 = process.hrtime.bigint();
  const value = fn();
  const cpu = process.cpuUsage(cpu0);
  return { wall: Number(process.hrtime.bigint() - t0) / 1e9, cpu: (cpu.user + cpu.system) / 1e6, value };
}

const fmt = (t) => `${t.wall.toFixed(2)} s wall, ${t.cpu.toFixed(2)} s CPU`;
const ratio = (a, b) => `ratio ${(a.cpu / b.cpu).toFixed(1)} (CPU), ${(a.wall / b.wall).toFixed(1)} (wall)`;

const read = time(() => sumOfSquares(take));
const measured = time(() => measureLoudness(take, rate));
const m = measured.value;
console.log(`${minutes} min stereo ${rate} Hz: I ${m.integrated.toFixed(2)} LUFS, LRA ${m.range.toFixed(2)} LU, ` +
  `TP ${m.truePeak.toFixed(2)} dBTP`);
console.log(`reference read ${fmt(read)}; measureLoudness ${fmt(measured)}; ${ratio(measured, read)}`);
const write = time(() => scaledCopy(take));
write.value = null;
const normalized = time(() => normalizeLoudnessReport(take, rate, { target: -16, truePeakLimit: -1 }));
const r = normalized.value;
console.log(`reference write ${fmt(write)}; normalizeLoudness to -16 LUFS / -1 dBTP ${fmt(normalized)}; ` +
  `${ratio(normalized, write)}; limited ${r.limited}, result I ${r.measurement.integrated.toFixed(2)} LUFS, ` +
  `TP ${r.measurement.truePeak.toFixed(2)} dBTP`);
