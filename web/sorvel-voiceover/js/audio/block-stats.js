// What each stored block of audio keeps about itself, computed once, so
// drawing and measuring an edited take never decode it:
//   fine, coarse   min/max per FINE_STEP and COARSE_STEP frames, per channel
//                  (Float32Array, channel after channel, min and max in turn)
//   energies       K-weighted energy per 10 ms segment (Float64Array)
//   levels         plain mean square per 10 ms segment, over all channels
//                  (Float32Array; a last short segment over its own frames)
//   samplePeaks    largest |sample| per 100 ms step (Float32Array)
//   truePeaks      largest oversampled |x| per 100 ms step (Float32Array)
// Segments and steps run on one grid over the whole stream a writer makes
// (frame round(k * rate / 100) starts segment k), and blocks hold a whole
// number of steps, so a block's statistics line up with its neighbours'.
// The filter and the interpolator run on across blocks, as over one file.
// The peaks (blockPeaks) are all a take needs to be drawn and edited; the
// rest (loudness statistics) may come later (model/block-stats-jobs.js).

import { SegmentEnergies } from './loudness.js';
import { TruePeakStream } from './true-peak.js';

export const FINE_STEP = 256;
export const COARSE_STEP = 4096;
export const SEGMENTS_PER_STEP = 10;
export const BLOCK_SECONDS = 20;

export const blockFrames = (sampleRate) => BLOCK_SECONDS * sampleRate;
export const segmentStart = (k, sampleRate) => Math.round((k * sampleRate) / 100);
export const stepStart = (s, sampleRate) => Math.round((s * sampleRate) / 10);

// Min/max per `step` frames of planar channels [0, frames).
export function minMax(channels, frames, step) {
  const count = Math.ceil(frames / step);
  const out = new Float32Array(channels.length * count * 2);
  channels.forEach((ch, c) => {
    const base = c * count * 2;
    for (let k = 0; k < count; k++) {
      let lo = 0;
      let hi = 0;
      const end = Math.min(frames, (k + 1) * step);
      for (let i = k * step; i < end; i++) {
        const v = ch[i];
        if (v < lo) lo = v;
        else if (v > hi) hi = v;
      }
      out[base + 2 * k] = lo;
      out[base + 2 * k + 1] = hi;
    }
  });
  return out;
}

// Mean square of every 10 ms segment of frames [0, frames) that start at
// stream frame `start` (a segment boundary).
export function segmentLevels(channels, frames, start, sampleRate) {
  const first = Math.round((start * 100) / sampleRate);
  const out = [];
  for (let k = first; segmentStart(k, sampleRate) < start + frames; k++) {
    const a = segmentStart(k, sampleRate) - start;
    const b = Math.min(frames, segmentStart(k + 1, sampleRate) - start);
    let sum = 0;
    for (const ch of channels) for (let i = a; i < b; i++) sum += ch[i] * ch[i];
    out.push(sum / ((b - a) * channels.length));
  }
  return Float32Array.from(out);
}

// The waveform's min/max of planar channels [0, frames).
export const blockPeaks = (channels, frames) => ({ fine: minMax(channels, frames, FINE_STEP), coarse: minMax(channels, frames, COARSE_STEP) });

// Frames of the block before that warm() needs: by then the K filter has
// forgotten its start far below float precision.
export const WARM_FRAMES = (sampleRate) => sampleRate;

// Feeds consecutive blocks of one stream, from stream frame `start` (a block
// boundary); each add() returns that block's statistics, loudness() only the
// loudness part. The last block must be added with `last` so the
// interpolator's held frames are counted. Starting inside a stream, warm()
// first with the end of the block before.
export class BlockAnalyzer {
  constructor(sampleRate, channelCount, start = 0) {
    this.sampleRate = sampleRate;
    this.channelCount = channelCount;
    this.frame = start;
    this.energies = [];
    this.energy = new SegmentEnergies(sampleRate, channelCount, (e) => this.energies.push(e));
    this.truePeak = new TruePeakStream(channelCount);
    this.scratch = new Float32Array(0);
  }

  // The frames just before `start`: the filter's and the interpolator's state
  // as after reading the stream up to there.
  warm(channels, frames) {
    const warmer = new SegmentEnergies(this.sampleRate, this.channelCount, () => {});
    warmer.push(channels, new Float32Array(Math.ceil(frames / 64) + 1), 0, frames);
    this.energy.state.set(warmer.state);
    // The interpolator holds only its last few frames.
    this.truePeak.push(channels, Math.max(0, frames - 64), frames);
    this.truePeak.peak = 0;
  }

  add(channels, frames, last = false) {
    return { ...blockPeaks(channels, frames), ...this.loudness(channels, frames, last) };
  }

  loudness(channels, frames, last = false) {
    const rate = this.sampleRate;
    const start = this.frame;
    const firstStep = Math.round((start * 10) / rate);
    const steps = Math.ceil(((start + frames) * 10) / rate - 1e-9) - firstStep;
    const samplePeaks = new Float32Array(steps);
    const truePeaks = new Float32Array(steps);
    this.energies = [];
    const blocks = Math.ceil(frames / 64);
    if (this.scratch.length < blocks) this.scratch = new Float32Array(blocks);
    this.energy.push(channels, this.scratch, 0, frames);
    for (let s = 0; s < steps; s++) {
      const a = Math.max(0, stepStart(firstStep + s, rate) - start);
      const b = Math.min(frames, stepStart(firstStep + s + 1, rate) - start);
      let p = 0;
      for (const ch of channels) {
        for (let i = a; i < b; i++) {
          const v = ch[i] < 0 ? -ch[i] : ch[i];
          if (v > p) p = v;
        }
      }
      samplePeaks[s] = p;
      // Each step's own maximum: the stream's running peak starts afresh.
      this.truePeak.peak = 0;
      this.truePeak.push(channels, a, b);
      if (last && s === steps - 1) this.truePeak.finish();
      truePeaks[s] = Math.max(this.truePeak.peak, p);
    }
    this.frame += frames;
    // A block ending inside a segment (only the last) counts that part too.
    if (last && this.energy.partial > 0) {
      this.energies.push(this.energy.partial);
      this.energy.partial = 0;
    }
    return {
      energies: Float64Array.from(this.energies),
      levels: segmentLevels(channels, frames, start, rate),
      samplePeaks,
      truePeaks,
    };
  }
}
