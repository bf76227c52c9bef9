// Look-ahead true-peak limiter on planar float channels.
//
// Exports:
//   limitTruePeak(channels, sampleRate, { gain, ceiling, lookaheadSeconds, releaseSeconds })
//     returns new channels: input times `gain` (linear), with the gain pulled down
//     wherever the oversampled peak would exceed `ceiling` (linear). All channels
//     share one gain curve so the stereo image stays put.
//   limitTruePeakSteps(…same…, sliceFrames, output)  generator form: yields progress 0..1,
//     returns the channels (written into `output` when given)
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
