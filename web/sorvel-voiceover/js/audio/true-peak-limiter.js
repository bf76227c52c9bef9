// Look-ahead true-peak limiter on planar float channels.
//
// Exports:
//   limitTruePeak(channels, sampleRate, { gain, ceiling, lookaheadSeconds, releaseSeconds })
//     returns new channels: input times `gain` (linear), with the gain pulled down
//     wherever the oversampled peak would exceed `ceiling` (linear). All channels
//     share one gain curve so the stereo image stays put.
//   limitTruePeakSteps(…same…, sliceFrames, output)  generator form: yields progress 0..1,
//     returns the channels (written into `output` when given)
//   TruePeakLimiterStream(channelCount, sampleRate, …same options…)  the same on a take
//     handed over in consecutive pieces: push(channels) and finish() return what is settled
//
// The required gain is found per frame from the oversampled peak of the frame and the
// points up to the next frame. A sliding minimum spanning the look-ahead plus the
// interpolator's reach, a release that only ever rises towards that minimum, and a
// moving average over the look-ahead (the attack ramp) keep the applied gain at or
// below what every nearby peak needs, without steps that would click.

import {
  blockMaxima, interpolatorPhases, interPeakAt, rangePeak, TRUE_PEAK_BLOCK,
} from './true-peak.js';

export function limitTruePeak(channels, sampleRate, options) {
  const steps = limitTruePeakSteps(channels, sampleRate, options);
  let r = steps.next();
  while (!r.done) r = steps.next();
  return r.value;
}

// The same as a generator yielding its progress (0..1) about every `sliceFrames` frames.
export function* limitTruePeakSteps(channels, sampleRate, {
  gain = 1, ceiling = 1, lookaheadSeconds = 0.005, releaseSeconds = 0.08, sliceFrames = 1 << 20, output = null,
} = {}) {
  const length = channels.length ? channels[0].length : 0;
  // Fresh memory is slow to touch the first time; a caller running several passes
  // hands back the arrays of the last one.
  const out = output || channels.map(() => new Float32Array(length));
  if (!length) return out;
  const { phases, maxGain, half } = interpolatorPhases();
  const maxima = blockMaxima(channels);
  const lookahead = Math.max(1, Math.round(lookaheadSeconds * sampleRate));
  const reach = half;
  const release = 1 - Math.exp(-1 / Math.max(1, releaseSeconds * sampleRate));

  // Blocks whose neighbourhood stays under the ceiling whatever the interpolator does
  // are quiet (1) from the start; the others are looked at once as a whole (their real
  // oversampled peak), and only those that do cross the ceiling (2) are worked out
  // frame by frame.
  const quiet = new Uint8Array(maxima.length);
  for (let b = 0; b < maxima.length; b++) {
    let local = maxima[b];
    if (b > 0 && maxima[b - 1] > local) local = maxima[b - 1];
    if (b + 1 < maxima.length && maxima[b + 1] > local) local = maxima[b + 1];
    quiet[b] = local * gain * maxGain <= ceiling ? 1 : 0;
  }
  // Monotonic deque (ring) of the required gains below 1 in [j - reach, j + lookahead + reach];
  // frames that need no reduction never enter it, so quiet stretches cost almost nothing.
  // Kept inline in one loop: closures over the deque state made V8 several times slower.
  const capacity = lookahead + 2 * reach + 2;
  const dqIndex = new Int32Array(capacity);
  const dqValue = new Float64Array(capacity);
  let head = 0;
  let size = 0;
  let next = 0;
  const ring = new Float64Array(lookahead + 1);
  let ringPos = 0;
  let sum = 0;
  let held = 1;
  const chunk = new Float64Array(Math.min(length, 8192));
  let sinceYield = 0;
  for (let start = 0; start < length; start += chunk.length) {
    const end = Math.min(length, start + chunk.length);
    for (let j = start; j < end; j++) {
      const last = Math.min(length - 1, j + lookahead + reach);
      while (next <= last) {
        const block = (next / TRUE_PEAK_BLOCK) | 0;
        if (quiet[block] === 0) {
          const from = block * TRUE_PEAK_BLOCK;
          const peak = gain * rangePeak(channels, from, Math.min(length, from + TRUE_PEAK_BLOCK), phases);
          quiet[block] = peak <= ceiling ? 1 : 2;
        }
        if (quiet[block] === 1) {
          next = (block + 1) * TRUE_PEAK_BLOCK;
          continue;
        }
        const peak = gain * interPeakAt(channels, next, phases);
        if (peak > ceiling) {
          const g = ceiling / peak;
          while (size > 0) {
            let tail = head + size - 1;
            if (tail >= capacity) tail -= capacity;
            if (dqValue[tail] < g) break;
            size--;
          }
          let slot = head + size;
          if (slot >= capacity) slot -= capacity;
          dqIndex[slot] = next;
          dqValue[slot] = g;
          size++;
        }
        next++;
      }
      while (size > 0 && dqIndex[head] < j - reach) {
        head = head + 1 === capacity ? 0 : head + 1;
        size--;
      }
      const m = size > 0 ? dqValue[head] : 1;
      if (j === 0) {
        // Start as if the first frames' need had held all along, so a peak at the very
        // start is caught too.
        ring.fill(m);
        sum = m * (lookahead + 1);
        held = m;
      }
      held = m < held ? m : held + (m - held) * release;
      sum += held - ring[ringPos];
      ring[ringPos] = held;
      ringPos = ringPos === lookahead ? 0 : ringPos + 1;
      // Every value in the average is at most what the peaks within `reach` of j need.
      chunk[j - start] = (sum / (lookahead + 1)) * gain;
    }
    for (let c = 0; c < channels.length; c++) {
      const src = channels[c];
      const dst = out[c];
      for (let j = start; j < end; j++) dst[j] = src[j] * chunk[j - start];
    }
    sinceYield += end - start;
    if (sinceYield >= sliceFrames && end < length) {
      sinceYield = 0;
      yield end / length;
    }
  }
  return out;
}

// The same limiter fed a take in consecutive pieces of any size: push(channels)
// hands back the frames whose gain is settled (a look-ahead plus the
// interpolator's reach behind the input), finish() the rest. Only that window
// and the frames it still reads are held, so a take of any length runs in flat
// memory; the output equals limitTruePeak's on the whole take.
export class TruePeakLimiterStream {
  constructor(channelCount, sampleRate, { gain = 1, ceiling = 1, lookaheadSeconds = 0.005, releaseSeconds = 0.08 } = {}) {
    const { phases, maxGain, half } = interpolatorPhases();
    this.phases = phases;
    this.maxGain = maxGain;
    this.reach = half;
    this.gain = gain;
    this.ceiling = ceiling;
    this.lookahead = Math.max(1, Math.round(lookaheadSeconds * sampleRate));
    this.release = 1 - Math.exp(-1 / Math.max(1, releaseSeconds * sampleRate));
    this.capacity = this.lookahead + 2 * half + 2;
    this.dqIndex = new Int32Array(this.capacity);
    this.dqValue = new Float64Array(this.capacity);
    this.head = 0;
    this.size = 0;
    this.next = 0;
    this.ring = new Float64Array(this.lookahead + 1);
    this.ringPos = 0;
    this.sum = 0;
    this.held = 1;
    this.block = -1; // block of `next` and what is known of it (0 unknown, 1 quiet, 2 loud)
    this.blockState = 0;
    // Input frames [base, received) kept in `buffer`; output given up to `emitted`.
    this.buffer = Array.from({ length: channelCount }, () => new Float32Array(1 << 14));
    this.base = 0;
    this.received = 0;
    this.emitted = 0;
    this.finished = false;
  }

  push(channels, from = 0, to = channels.length ? channels[0].length : 0) {
    if (this.finished) throw new Error('Der Limiter ist schon abgeschlossen.');
    this.append(channels, from, to);
    return this.run();
  }

  finish() {
    this.finished = true;
    return this.run();
  }

  // The same, handing back only the gains of the settled frames (input gain
  // included): the output is the input times them.
  pushGains(channels, from = 0, to = channels.length ? channels[0].length : 0) {
    if (this.finished) throw new Error('Der Limiter ist schon abgeschlossen.');
    this.append(channels, from, to);
    return this.settle().gains;
  }

  finishGains() {
    this.finished = true;
    return this.settle().gains;
  }

  append(channels, from, to) {
    const n = to - from;
    if (n <= 0) return;
    // Drop what no frame still to come reads, then make room.
    const keep = Math.max(0, Math.min(this.emitted, (Math.floor(this.next / TRUE_PEAK_BLOCK) - 1) * TRUE_PEAK_BLOCK));
    const held = this.received - keep;
    let size = this.buffer[0].length;
    while (size < held + n) size *= 2;
    this.buffer = this.buffer.map((b) => {
      if (size === b.length) return b.copyWithin(0, keep - this.base, this.received - this.base);
      const out = new Float32Array(size);
      out.set(b.subarray(keep - this.base, this.received - this.base));
      return out;
    });
    this.base = keep;
    this.buffer.forEach((b, c) => b.set(channels[c].subarray(from, to), held));
    this.received += n;
  }

  // Output frames [emitted, j) for every j whose look-ahead the input covers.
  run() {
    const { gains, from, views, base } = this.settle();
    return views.map((src) => {
      const o = new Float32Array(gains.length);
      for (let k = 0; k < gains.length; k++) o[k] = src[from - base + k] * gains[k];
      return o;
    });
  }

  // The gains of frames [emitted, j): { gains, from, views, base }.
  settle() {
    const { reach, lookahead, capacity, dqIndex, dqValue, ring, phases } = this;
    const length = this.received;
    const base = this.base;
    const views = this.buffer.map((b) => b.subarray(0, length - base));
    // Frame n's need can be read once the input covers its block, the block
    // after (the quiet test) and the interpolator's reach past both.
    const readable = (n) => this.finished || (Math.floor(n / TRUE_PEAK_BLOCK) + 2) * TRUE_PEAK_BLOCK + reach <= length;
    const gains = [];
    let j = this.emitted;
    const stopAt = this.finished ? length : length - lookahead - reach;
    for (; j < stopAt; j++) {
      const last = Math.min(length - 1, j + lookahead + reach);
      let ready = true;
      while (this.next <= last) {
        const next = this.next;
        if (!readable(next)) {
          ready = false;
          break;
        }
        const block = (next / TRUE_PEAK_BLOCK) | 0;
        if (block !== this.block) {
          this.block = block;
          const lo = Math.max(0, (block - 1) * TRUE_PEAK_BLOCK);
          const hi = Math.min(length, (block + 2) * TRUE_PEAK_BLOCK);
          let local = 0;
          for (const ch of views) {
            for (let i = lo - base; i < hi - base; i++) {
              const v = ch[i] < 0 ? -ch[i] : ch[i];
              if (v > local) local = v;
            }
          }
          this.blockState = Math.fround(local) * this.gain * this.maxGain <= this.ceiling ? 1 : 0;
          if (this.blockState === 0) {
            const from = block * TRUE_PEAK_BLOCK;
            const peak = this.gain * rangePeak(views, from - base, Math.min(length, from + TRUE_PEAK_BLOCK) - base, phases);
            this.blockState = peak <= this.ceiling ? 1 : 2;
          }
        }
        if (this.blockState === 1) {
          this.next = (block + 1) * TRUE_PEAK_BLOCK;
          continue;
        }
        const peak = this.gain * interPeakAt(views, next - base, phases);
        if (peak > this.ceiling) {
          const g = this.ceiling / peak;
          while (this.size > 0) {
            let tail = this.head + this.size - 1;
            if (tail >= capacity) tail -= capacity;
            if (dqValue[tail] < g) break;
            this.size--;
          }
          let slot = this.head + this.size;
          if (slot >= capacity) slot -= capacity;
          dqIndex[slot] = next;
          dqValue[slot] = g;
          this.size++;
        }
        this.next++;
      }
      if (!ready) break;
      while (this.size > 0 && dqIndex[this.head] < j - reach) {
        this.head = this.head + 1 === capacity ? 0 : this.head + 1;
        this.size--;
      }
      const m = this.size > 0 ? dqValue[this.head] : 1;
      if (j === 0) {
        ring.fill(m);
        this.sum = m * (lookahead + 1);
        this.held = m;
      }
      this.held = m < this.held ? m : this.held + (m - this.held) * this.release;
      this.sum += this.held - ring[this.ringPos];
      ring[this.ringPos] = this.held;
      this.ringPos = this.ringPos === lookahead ? 0 : this.ringPos + 1;
      gains.push((this.sum / (lookahead + 1)) * this.gain);
    }
    const from = this.emitted;
    this.emitted = j;
    return { gains: Float64Array.from(gains), from, views, base };
  }
}
