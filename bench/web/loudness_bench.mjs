// Measures a 60-minute stereo 48 kHz speech-like take and prints the time next to
// a reference pass over the same samples (sum of squares, the least any meter must do).
// Run: node bench/web/loudness_bench.mjs [minutes]
import { measureLoudness, normalizeLoudnessReport } from '../../web/sorvel-voiceover/js/loudness.js';
import { speechLike } from '../../tests/web/support/audio-fixtures.mjs';

const minutes = Number(process.argv[2] || 60);
const rate = 48000;
const take = speechLike({ seconds: minutes * 60, rate, channels: 2, seed: 7, clicks: 20 });

function reference(channels) {
  let sum = 0;
  for (const ch of channels) for (let i = 0; i < ch.length; i++) sum += ch[i] * ch[i];
  return sum;
}

const time = (fn) => {
  const t0 = process.hrtime.bigint();
  const value = fn();
  return [Number(process.hrtime.bigint() - t0) / 1e9, value];
};

const [refSeconds] = time(() => reference(take));
const [measureSeconds, m] = time(() => measureLoudness(take, rate));
console.log(`${minutes} min stereo ${rate} Hz: I ${m.integrated.toFixed(2)} LUFS, LRA ${m.range.toFixed(2)} LU, ` +
  `TP ${m.truePeak.toFixed(2)} dBTP`);
console.log(`reference pass ${refSeconds.toFixed(2)} s, measureLoudness ${measureSeconds.toFixed(2)} s, ` +
  `ratio ${(measureSeconds / refSeconds).toFixed(1)}`);
const [normSeconds, r] = time(() => normalizeLoudnessReport(take, rate, { target: -16, truePeakLimit: -1 }));
console.log(`normalizeLoudness to -16 LUFS / -1 dBTP ${normSeconds.toFixed(2)} s (limited: ${r.limited}), ` +
  `ratio ${(normSeconds / refSeconds).toFixed(1)}; result I ${r.measurement.integrated.toFixed(2)}, ` +
  `TP ${r.measurement.truePeak.toFixed(2)}`);
