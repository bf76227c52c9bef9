// Band-limited resampling of a stereo take (default 10 minutes, 44.1 → 48 kHz) against
// linear interpolation of the same take in the same run (the cheapest converter there
// is, and the lower bound for any of them). Wall and CPU seconds are printed.
// Run: node bench/web/resample_bench.mjs [minutes] [inRate] [outRate]
import { Resampler } from '../../web/sorvel-voiceover/js/audio/resample.js';
import { speechLike } from '../../tests/web/support/audio-fixtures.mjs';

const minutes = Number(process.argv[2] || 10);
const inRate = Number(process.argv[3] || 44100);
const outRate = Number(process.argv[4] || 48000);
const take = speechLike({ seconds: minutes * 60, rate: inRate, channels: 2, seed: 4 });

function linear(channels) {
  const n = Math.round((channels[0].length * outRate) / inRate);
  return channels.map((ch) => {
    const out = new Float32Array(n);
    for (let k = 0; k < n; k++) {
      const pos = (k * inRate) / outRate;
      const i = Math.floor(pos);
      const a = pos - i;
      out[k] = ch[i] + a * ((i + 1 < ch.length ? ch[i + 1] : 0) - ch[i]);
    }
    return out;
  });
}

// In one-second blocks, as an export would run.
function bandLimited(channels) {
  const r = new Resampler(inRate, outRate, channels.length);
  let frames = 0;
  for (let at = 0; at < channels[0].length; at += inRate) {
    frames += r.push(channels, at, Math.min(channels[0].length, at + inRate))[0].length;
  }
  return frames + r.finish()[0].length;
}

function time(fn) {
  const cpu0 = process.cpuUsage();
  const t0 = process.hrtime.bigint();
  fn();
  const cpu = process.cpuUsage(cpu0);
  return { wall: Number(process.hrtime.bigint() - t0) / 1e9, cpu: (cpu.user + cpu.system) / 1e6 };
}

const ref = time(() => linear(take));
const ours = time(() => bandLimited(take));
console.log(`${minutes} min stereo ${inRate} → ${outRate} Hz: linear ${ref.wall.toFixed(2)} s wall / ${ref.cpu.toFixed(2)} s CPU, ` +
  `band-limited ${ours.wall.toFixed(2)} s wall / ${ours.cpu.toFixed(2)} s CPU, ratio ${(ours.cpu / ref.cpu).toFixed(1)} (CPU)`);
