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
//   TruePeakStream          the same peak as truePeakLinear from consecutive pieces of a
//                           take: push(channels[, from, to]) each piece, then finish()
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

// Largest |x| of frames [start, end) of one channel.
function absPeak(ch, start, end) {
  let hi = 0;
  let lo = 0;
  for (let i = start; i < end; i++) {
    const v = ch[i];
    hi = v > hi ? v : hi;
    lo = v < lo ? v : lo;
  }
  return hi > -lo ? hi : -lo;
}

export function blockMaxima(channels, blockSize = TRUE_PEAK_BLOCK) {
  const length = channels.length ? channels[0].length : 0;
  const count = Math.ceil(length / blockSize);
  const out = new Float32Array(count);
  for (const ch of channels) {
    for (let b = 0, start = 0; b < count; b++, start += blockSize) {
      const m = absPeak(ch, start, Math.min(length, start + blockSize));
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

// Taps of each phase next to the frame (2 before, 2 after) that a quick look
// sums exactly; the others are bounded by their absolute sum times the
// neighbourhood's largest |x|.
const NEAR_FROM = HALF - 2;
const NEAR_TO = HALF + 2;
let restGains = null;
function nearRest(phases) {
  if (!restGains) {
    restGains = phases.map((h) => {
      let r = 0;
      for (let k = 0; k < TAPS; k++) if (k < NEAR_FROM || k >= NEAR_TO) r += Math.abs(h[k]);
      // Above the rounding of any sum of 24 products.
      return r * (1 + 1e-9) + 1e-12;
    });
  }
  return restGains;
}

// The same as max(floor, channelPeak(ch, from, to, phases)) when no |x|
// within HALF frames of [from, to) exceeds `near`: a frame whose four
// nearest taps, plus the rest of the filter at `near`, cannot beat the
// running peak is not interpolated in full. In speech most are not.
function channelPeakAbove(ch, from, to, phases, floor, near) {
  const length = ch.length;
  const [h1, h2, h3] = phases;
  const [r1, r2, r3] = nearRest(phases);
  const b1 = r1 * near;
  const b2 = r2 * near;
  const b3 = r3 * near;
  const a = NEAR_FROM;
  let peak = floor;
  for (let n = from; n < to; n++) {
    const base = n - HALF + 1;
    if (base >= 0 && base + TAPS <= length) {
      const x0 = ch[base + a];
      const x1 = ch[base + a + 1];
      const x2 = ch[base + a + 2];
      const x3 = ch[base + a + 3];
      let q1 = h1[a] * x0 + h1[a + 1] * x1 + h1[a + 2] * x2 + h1[a + 3] * x3;
      let q2 = h2[a] * x0 + h2[a + 1] * x1 + h2[a + 2] * x2 + h2[a + 3] * x3;
      let q3 = h3[a] * x0 + h3[a + 1] * x1 + h3[a + 2] * x2 + h3[a + 3] * x3;
      if (q1 < 0) q1 = -q1;
      if (q2 < 0) q2 = -q2;
      if (q3 < 0) q3 = -q3;
      if (q1 + b1 <= peak && q2 + b2 <= peak && q3 + b3 <= peak) continue;
    }
    const p = channelPeak(ch, n, n + 1, phases);
    if (p > peak) peak = p;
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

function detach(view) {
  const buffer = view.buffer;
  if (typeof buffer.transfer !== 'function' || buffer.detached) return;
  try {
    buffer.transfer(0);
  } catch {
    // Not transferable: left to the collector.
  }
}

// Consecutive pieces in, the take's true peak out, holding only a few frames
// between pieces: the interpolator reaches HALF frames ahead, so each piece's
// last frames wait for the next piece (or the end, where silence follows).
export class TruePeakStream {
  constructor(channelCount) {
    this.held = Array.from({ length: channelCount }, () => new Float32Array(0));
    this.done = 0; // frames of `held` already scanned
    this.peak = 0;
  }

  push(channels, from = 0, to = channels.length ? channels[0].length : 0) {
    if (to <= from) return;
    const kept = this.held[0].length;
    const buffers = this.held.map((h, c) => {
      const b = new Float32Array(kept + to - from);
      b.set(h);
      b.set(channels[c].subarray(from, to), kept);
      return b;
    });
    // Frames whose window still reaches past the end wait.
    const end = buffers[0].length - HALF;
    this.scan(buffers, this.done, end);
    // Kept: what the next scan needs behind its first frame, and that frame on.
    const keepFrom = Math.max(0, Math.max(this.done, end) - (HALF - 1));
    this.held = buffers.map((b) => b.slice(keepFrom));
    this.done = Math.max(this.done, end) - keepFrom;
    // Each piece's copy goes at once: an engine frees a dropped buffer only at
    // its next collection, and a long take's meter drops one per piece.
    for (const b of buffers) detach(b);
  }

  finish() {
    // Past the end the take is silent, as channelPeak counts it.
    const length = this.held[0].length;
    if (this.done < length) this.scan(this.held, this.done, length);
    this.done = length;
    return this.peak;
  }

  // Frames [from, to) of `buffers`, skipping blocks that cannot beat the peak
  // even with the interpolator's worst-case gain. Neighbouring blocks (and the
  // frames just outside the range) bound what a block's windows can see.
  scan(buffers, from, to) {
    if (to <= from) return;
    const { phases, maxGain } = interpolatorPhases();
    const length = buffers[0].length;
    const count = Math.ceil((to - from) / TRUE_PEAK_BLOCK);
    // maxima[0]: the frames just before `from`; then the blocks; then those after `to`.
    const maxima = new Float32Array(count + 2);
    const lo = Math.max(0, from - HALF + 1);
    const hi = Math.min(length, to + HALF);
    for (const ch of buffers) {
      maxima[0] = Math.max(maxima[0], absPeak(ch, lo, from));
      for (let k = 0, start = from; k < count; k++, start += TRUE_PEAK_BLOCK) {
        maxima[k + 1] = Math.max(maxima[k + 1], absPeak(ch, start, Math.min(to, start + TRUE_PEAK_BLOCK)));
      }
      maxima[count + 1] = Math.max(maxima[count + 1], absPeak(ch, to, hi));
    }
    for (let k = 1; k <= count; k++) if (maxima[k] > this.peak) this.peak = maxima[k];
    for (let k = 0; k < count; k++) {
      const local = Math.max(maxima[k], maxima[k + 1], maxima[k + 2]);
      if (local * maxGain <= this.peak) continue;
      const start = from + k * TRUE_PEAK_BLOCK;
      const stop = Math.min(to, start + TRUE_PEAK_BLOCK);
      for (const ch of buffers) this.peak = channelPeakAbove(ch, start, stop, phases, this.peak, local);
    }
  }
}
