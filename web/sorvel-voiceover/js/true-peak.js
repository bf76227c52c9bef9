// True-peak estimation by polyphase oversampling.
//
// Exports:
//   OVERSAMPLING            phases per input sample (4)
//   interpolatorPhases()    { phases: Float64Array[] (fractional offsets 1/4, 2/4, 3/4), taps, half, maxGain }
//   truePeakLinear(channels)  largest absolute value of the oversampled signal (linear, >= sample peak)
//   truePeakSteps(channels[, maxima, sliceFrames])  the same as a generator yielding progress
//   blockMaxima(channels, blockSize)  per block of frames the largest |x| over all channels
//   interPeakAt(channels, index, phases)  largest |x| at frame `index` and at its three
//                                          interpolated points towards index + 1
//   rangePeak(channels, from, to, phases)  the same over frames [from, to)
//
// The interpolator is a Kaiser-windowed sinc cut off at the input Nyquist frequency,
// split into four phases; phase 0 is the sample itself. The scans skip blocks whose
// neighbourhood cannot beat the current maximum even with the filter's worst-case gain,
// which keeps long speech takes fast.

import { kaiserSincPhase } from './kaiser.js';

export const OVERSAMPLING = 4;
const TAPS = 24;
const HALF = TAPS / 2;
const BETA = 6.5;
export const TRUE_PEAK_BLOCK = 64;

let cached = null;

// Phase p (1..3) gives the value at n + p/4 from x[n - HALF + 1 .. n + HALF].
export function interpolatorPhases() {
  if (cached) return cached;
  const phases = [];
  let maxGain = 1;
  for (let p = 1; p < OVERSAMPLING; p++) {
    // Cut off at the input Nyquist frequency (0.5 cycles per sample).
    const h = kaiserSincPhase(p / OVERSAMPLING, HALF, 0.5, BETA);
    let l1 = 0;
    for (let k = 0; k < TAPS; k++) l1 += Math.abs(h[k]);
    if (l1 > maxGain) maxGain = l1;
    phases.push(h);
  }
  cached = { phases, taps: TAPS, half: HALF, maxGain };
  return cached;
}

export function blockMaxima(channels, blockSize = TRUE_PEAK_BLOCK) {
  const length = channels.length ? channels[0].length : 0;
  const count = Math.ceil(length / blockSize);
  const out = new Float32Array(count);
  for (const ch of channels) {
    for (let b = 0, start = 0; b < count; b++, start += blockSize) {
      const end = Math.min(length, start + blockSize);
      let hi = 0;
      let lo = 0;
      for (let i = start; i < end; i++) {
        const v = ch[i];
        hi = v > hi ? v : hi;
        lo = v < lo ? v : lo;
      }
      const m = hi > -lo ? hi : -lo;
      if (m > out[b]) out[b] = m;
    }
  }
  return out;
}

// Oversampled peak of one channel over frames [from, to); samples outside the
// channel count as zero.
function channelPeak(ch, from, to, phases) {
  const length = ch.length;
  let peak = 0;
  const [h1, h2, h3] = phases;
  for (let n = from; n < to; n++) {
    const x0 = ch[n] < 0 ? -ch[n] : ch[n];
    if (x0 > peak) peak = x0;
    let y1 = 0;
    let y2 = 0;
    let y3 = 0;
    const base = n - HALF + 1;
    if (base >= 0 && base + TAPS <= length) {
      for (let k = 0; k < TAPS; k++) {
        const x = ch[base + k];
        y1 += h1[k] * x;
        y2 += h2[k] * x;
        y3 += h3[k] * x;
      }
    } else {
      for (let k = 0; k < TAPS; k++) {
        const i = base + k;
        if (i < 0 || i >= length) continue;
        const x = ch[i];
        y1 += h1[k] * x;
        y2 += h2[k] * x;
        y3 += h3[k] * x;
      }
    }
    if (y1 < 0) y1 = -y1;
    if (y2 < 0) y2 = -y2;
    if (y3 < 0) y3 = -y3;
    if (y1 > peak) peak = y1;
    if (y2 > peak) peak = y2;
    if (y3 > peak) peak = y3;
  }
  return peak;
}

export function interPeakAt(channels, index, phases) {
  return rangePeak(channels, index, index + 1, phases);
}

// Oversampled peak of frames [from, to) and their interpolated points, over all channels.
export function rangePeak(channels, from, to, phases) {
  let peak = 0;
  for (const ch of channels) {
    const p = channelPeak(ch, from, to, phases);
    if (p > peak) peak = p;
  }
  return peak;
}

// `maxima` may be passed when the caller already has blockMaxima(channels).
export function truePeakLinear(channels, maxima = null) {
  const steps = truePeakSteps(channels, maxima);
  let r = steps.next();
  while (!r.done) r = steps.next();
  return r.value;
}

// The same scan as a generator that yields its progress (0..1) about every
// `sliceFrames` frames examined, so a page can stay responsive on long takes.
export function* truePeakSteps(channels, maxima = null, sliceFrames = 1 << 20) {
  const length = channels.length ? channels[0].length : 0;
  if (!length) return 0;
  const { phases, maxGain } = interpolatorPhases();
  const blocks = maxima || blockMaxima(channels);
  let peak = 0;
  for (let b = 0; b < blocks.length; b++) if (blocks[b] > peak) peak = blocks[b];
  if (peak === 0) return 0;
  let work = 0;
  for (let b = 0; b < blocks.length; b++) {
    let local = blocks[b];
    if (b > 0 && blocks[b - 1] > local) local = blocks[b - 1];
    if (b + 1 < blocks.length && blocks[b + 1] > local) local = blocks[b + 1];
    if (local * maxGain <= peak) continue;
    const from = b * TRUE_PEAK_BLOCK;
    const to = Math.min(length, from + TRUE_PEAK_BLOCK);
    for (const ch of channels) {
      const p = channelPeak(ch, from, to, phases);
      if (p > peak) peak = p;
    }
    work += TRUE_PEAK_BLOCK;
    if (work >= sliceFrames) {
      work = 0;
      yield b / blocks.length;
    }
  }
  return peak;
}
