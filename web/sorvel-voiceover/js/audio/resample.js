// Band-limited sample-rate conversion for planar float channels.
//
// Exports:
//   resample(channels, inRate, outRate)  new channels of round(n · outRate / inRate) frames;
//                                        the same rate returns plain copies
//   Resampler                            streaming form for long takes:
//       new Resampler(inRate, outRate, channelCount)
//       push(channels[, from, to]) → output channels for what can be computed so far
//       finish() → the remaining output (the end is padded with silence)
//   resamplerDesign(inRate, outRate)     { phases, half, cutoff } of the filter, for tests
//
// Windowed-sinc (Kaiser, about 100 dB stopband) polyphase filter: flat to 0.45 of the lower
// rate, stopband from 0.5 of it, so nothing above the new Nyquist frequency folds back.
// Rate pairs with a small common ratio (44.1↔48 kHz, 22.05→48 kHz, 96→48 kHz, …) use
// one exact phase per output position; other pairs interpolate between 1024 phases.

import { kaiserSincPhase } from './kaiser.js';

const STOPBAND_DB = 100;
const PASS_EDGE = 0.45;
const STOP_EDGE = 0.5;
const MAX_EXACT_PHASES = 1024;

function gcd(a, b) {
  while (b) [a, b] = [b, a % b];
  return a;
}

// Four partial sums: a single running sum would wait on each addition in turn.
// `taps` is a multiple of 4 (half is even).
function dot(h, x, base, taps) {
  let s0 = 0;
  let s1 = 0;
  let s2 = 0;
  let s3 = 0;
  for (let t = 0; t < taps; t += 4) {
    const i = base + t;
    s0 += h[t] * x[i];
    s1 += h[t + 1] * x[i + 1];
    s2 += h[t + 2] * x[i + 2];
    s3 += h[t + 3] * x[i + 3];
  }
  return (s0 + s1) + (s2 + s3);
}

const designs = new Map();

export function resamplerDesign(inRate, outRate) {
  const key = `${inRate}/${outRate}`;
  if (designs.has(key)) return designs.get(key);
  const low = Math.min(inRate, outRate);
  // Cut-off and transition in cycles per input sample.
  const cutoff = ((PASS_EDGE + STOP_EDGE) / 2) * (low / inRate);
  const transition = (STOP_EDGE - PASS_EDGE) * (low / inRate);
  const beta = 0.1102 * (STOPBAND_DB - 8.7);
  const length = (STOPBAND_DB - 8) / (2.285 * 2 * Math.PI * transition);
  const half = 2 * Math.ceil((Math.ceil(length / 2) + 1) / 2); // even, so taps divide by 4
  const taps = 2 * half;
  const g = gcd(inRate, outRate);
  const exact = outRate / g <= MAX_EXACT_PHASES;
  const count = exact ? outRate / g : MAX_EXACT_PHASES;
  const phases = [];
  // Phase p holds the kernel for the fractional input position p / count; the extra
  // last phase (position 1) lets the inexact path interpolate without wrapping.
  for (let p = 0; p <= count; p++) phases.push(kaiserSincPhase(p / count, half, cutoff, beta));
  const design = { phases, half, taps, exact, count, cutoff };
  designs.set(key, design);
  return design;
}

export class Resampler {
  constructor(inRate, outRate, channelCount) {
    if (!(inRate > 0 && outRate > 0) || !Number.isInteger(inRate) || !Number.isInteger(outRate)) {
      throw new RangeError(`unsupported rates: ${inRate} → ${outRate}`);
    }
    this.inRate = inRate;
    this.outRate = outRate;
    this.channelCount = channelCount;
    this.identity = inRate === outRate;
    this.design = this.identity ? null : resamplerDesign(inRate, outRate);
    const half = this.design ? this.design.half : 0;
    // Input history; frame 0 of `buffers` is absolute input frame `start`. The
    // frames before the take are silence.
    this.buffers = Array.from({ length: channelCount }, () => new Float32Array(Math.max(1024, 4 * half)));
    this.start = -half;
    this.filled = half;
    this.inputFrames = 0;
    this.produced = 0;
    this.finished = false;
  }

  append(channels, from, to) {
    const n = to - from;
    if (this.filled + n > this.buffers[0].length) {
      const size = Math.max(2 * this.buffers[0].length, this.filled + n);
      this.buffers = this.buffers.map((b) => {
        const grown = new Float32Array(size);
        grown.set(b.subarray(0, this.filled));
        return grown;
      });
    }
    for (let c = 0; c < this.channelCount; c++) this.buffers[c].set(channels[c].subarray(from, to), this.filled);
    this.filled += n;
  }

  // Output frames k in [produced, limit) whose filter span lies inside the buffer.
  render(limit) {
    const { phases, half, taps, exact, count } = this.design;
    const inRate = this.inRate;
    const outRate = this.outRate;
    const g = gcd(inRate, outRate);
    const available = this.start + this.filled; // first absolute frame not buffered
    let end = this.produced;
    // Largest k with floor(k·in/out) + half < available.
    while (end < limit && Math.floor((end * inRate) / outRate) + half < available) end++;
    const frames = end - this.produced;
    const out = Array.from({ length: this.channelCount }, () => new Float32Array(frames));
    for (let k = this.produced; k < end; k++) {
      const pos = k * inRate;
      const ip = Math.floor(pos / outRate);
      const rem = pos - ip * outRate;
      const base = ip - half + 1 - this.start;
      let h0;
      let h1 = null;
      let a = 0;
      if (exact) {
        h0 = phases[rem / g];
      } else {
        const f = (rem / outRate) * count;
        const p = Math.floor(f);
        a = f - p;
        h0 = phases[p];
        h1 = phases[p + 1];
      }
      for (let c = 0; c < this.channelCount; c += 2) {
        const x = this.buffers[c];
        const pair = c + 1 < this.channelCount;
        const z = pair ? this.buffers[c + 1] : x;
        let y = dot(h0, x, base, taps);
        let w = pair ? dot(h0, z, base, taps) : 0;
        if (h1 !== null && a > 0) {
          y += a * (dot(h1, x, base, taps) - y);
          if (pair) w += a * (dot(h1, z, base, taps) - w);
        }
        out[c][k - this.produced] = y;
        if (pair) out[c + 1][k - this.produced] = w;
      }
    }
    this.produced = end;
    // Drop history no later output needs.
    const keepFrom = Math.floor((end * inRate) / outRate) - half + 1;
    const drop = keepFrom - this.start;
    if (drop > 0 && drop <= this.filled) {
      for (const b of this.buffers) b.copyWithin(0, drop, this.filled);
      this.filled -= drop;
      this.start += drop;
    }
    return out;
  }

  push(channels, from = 0, to = channels.length ? channels[0].length : 0) {
    if (this.finished) throw new Error('resampler already finished');
    this.inputFrames += to - from;
    if (this.identity) return channels.map((ch) => ch.slice(from, to));
    this.append(channels, from, to);
    return this.render(Infinity);
  }

  finish() {
    this.finished = true;
    const total = Math.round((this.inputFrames * this.outRate) / this.inRate);
    if (this.identity) return Array.from({ length: this.channelCount }, () => new Float32Array(0));
    const pad = this.design.half + 1;
    this.append(Array.from({ length: this.channelCount }, () => new Float32Array(pad)), 0, pad);
    return this.render(total);
  }
}

function joined(parts, channelCount) {
  return Array.from({ length: channelCount }, (_, c) => {
    const n = parts.reduce((sum, p) => sum + p[c].length, 0);
    const out = new Float32Array(n);
    let at = 0;
    for (const p of parts) { out.set(p[c], at); at += p[c].length; }
    return out;
  });
}

export function resample(channels, inRate, outRate) {
  if (inRate === outRate) return channels.map((ch) => ch.slice());
  const r = new Resampler(inRate, outRate, channels.length);
  return joined([r.push(channels), r.finish()], channels.length);
}
