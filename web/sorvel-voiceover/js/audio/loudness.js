// Programme loudness as ITU-R BS.1770-4 and EBU Tech 3341/3342 define it.
//
// Exports:
//   kWeightingCoefficients(sampleRate)  { shelf: {b, a}, highpass: {b, a} } (a[0] = 1)
//   channelWeights(channelCount)        per-channel weights (1.41 for the surrounds of 5.0/5.1)
//   measureLoudness(channels, sampleRate)
//       { integrated (LUFS), range (LU), truePeak (dBTP), samplePeak (dBFS),
//         momentaryMax (LUFS), shortTermMax (LUFS) }
//       Silence gives -Infinity (range 0), never NaN. Integrated needs one full 400 ms
//       block and the range one full 3 s window; shorter takes give -Infinity / 0.
//   normalizeLoudness(channels, sampleRate, { target, truePeakLimit })
//       new channels at `target` LUFS (within 0.5 LU) with true peak <= truePeakLimit dBTP;
//       a look-ahead true-peak limiter holds the limit where gain alone would break it.
//       A take without measurable loudness (silent, or shorter than 400 ms) comes back
//       unchanged, as a copy.
//   normalizeLoudnessReport(...)  same, returning { channels, gainDb, limited, passes, reached,
//                                 measurement }: passes is the number of limiter runs (0 when
//                                 gain alone did); reached is false when the take cannot get
//                                 that loud under the peak limit (the result is then as loud
//                                 as it can be made with at most 20 dB of limiting, still
//                                 under the limit) or has no
//                                 measurable loudness
//   measureLoudnessInSlices(channels, sampleRate, { pause, progress })
//   normalizeLoudnessInSlices(channels, sampleRate, { target, truePeakLimit, pause, progress })
//       the same work in slices of about a million frames: `await pause()` between them
//       (to let the page draw) and `progress(fraction)`; they resolve with the result
//   LOUDNESS_PRESETS              the delivery targets offered in the studio
//   LoudnessMeasurement           the measurement from consecutive pieces of a take:
//                                 push(channels[, from, to]), then finish()
//   LoudnessMeter                 streaming meter: push(channels[, from, to]); momentary and
//                                 shortTerm (LUFS), peak (linear sample peak of the last push)
//
// Energies are collected per 10 ms segment; gating blocks (400 ms, step 100 ms) and
// short-term windows (3 s, step 100 ms) are sums of segments, and the maxima are read
// at every 10 ms so a burst is not missed between the 100 ms steps.

import { TruePeakStream } from './true-peak.js';
import { limitTruePeakSteps } from './true-peak-limiter.js';

export const LOUDNESS_PRESETS = [
  { id: 'broadcast', label: 'Rundfunk (EBU R128)', target: -23, truePeakLimit: -1 },
  { id: 'podcast', label: 'Podcast', target: -16, truePeakLimit: -1 },
  { id: 'streaming', label: 'Streaming', target: -14, truePeakLimit: -1 },
  { id: 'us-tv', label: 'US-Fernsehen (ATSC A/85)', target: -24, truePeakLimit: -2 },
  // Audiobook platforms ask for -23 to -18 dB RMS and peaks at or under -3 dBFS.
  { id: 'audiobook', label: 'Hörbuch', target: -20, truePeakLimit: -3 },
];

const SEGMENTS_PER_SECOND = 100;
const MOMENTARY_SEGMENTS = 40;
const SHORT_TERM_SEGMENTS = 300;
const BLOCK_STEP_SEGMENTS = 10;
const ABSOLUTE_GATE = -70;
const RELATIVE_GATE = -10;
const RANGE_RELATIVE_GATE = -20;

const toLufs = (meanSquare) => -0.691 + 10 * Math.log10(meanSquare);
const fromLufs = (lufs) => 10 ** ((lufs + 0.691) / 10);
const toDb = (linear) => 20 * Math.log10(linear);

// Shelf and high-pass of the K filter, from their analogue prototypes by the bilinear
// transform with pre-warping; at 48 kHz this gives the coefficients printed in BS.1770.
export function kWeightingCoefficients(sampleRate) {
  const shelfF0 = 1681.974450955533;
  const shelfGainDb = 3.999843853973347;
  const shelfQ = 0.7071752369554196;
  let K = Math.tan((Math.PI * shelfF0) / sampleRate);
  const Vh = 10 ** (shelfGainDb / 20);
  const Vb = Vh ** 0.4996667741545416;
  let a0 = 1 + K / shelfQ + K * K;
  const shelf = {
    b: [(Vh + (Vb * K) / shelfQ + K * K) / a0, (2 * (K * K - Vh)) / a0, (Vh - (Vb * K) / shelfQ + K * K) / a0],
    a: [1, (2 * (K * K - 1)) / a0, (1 - K / shelfQ + K * K) / a0],
  };
  const hpF0 = 38.13547087602444;
  const hpQ = 0.5003270373238773;
  // The published high-pass keeps b = [1, -2, 1], a passband gain of a0 that depends
  // on the rate; scaling by a0(48 kHz) / a0(rate) keeps the 48 kHz gain everywhere.
  const hpA0 = (rate) => {
    const k = Math.tan((Math.PI * hpF0) / rate);
    return 1 + k / hpQ + k * k;
  };
  K = Math.tan((Math.PI * hpF0) / sampleRate);
  a0 = hpA0(sampleRate);
  const g = hpA0(48000) / a0;
  const highpass = {
    b: [g, -2 * g, g],
    a: [1, (2 * (K * K - 1)) / a0, (1 - K / hpQ + K * K) / a0],
  };
  return { shelf, highpass };
}

// Mono and stereo weigh every channel 1.0; in 5.0 (L R C Ls Rs) and 5.1
// (L R C LFE Ls Rs) the surrounds weigh 1.41 and the LFE is left out.
export function channelWeights(channelCount) {
  if (channelCount === 5) return [1, 1, 1, 1.41, 1.41];
  if (channelCount === 6) return [1, 1, 1, 0, 1.41, 1.41];
  return new Array(channelCount).fill(1);
}

// K-weights planar blocks and hands out the weighted energy of each finished 10 ms
// segment. Segment k spans frames [round(k·fs/100), round((k+1)·fs/100)), so odd
// rates keep their exact time grid.
export class SegmentEnergies {
  // `span`: segments of that many frames instead of 10 ms (for measuring a
  // short stretch finely).
  constructor(sampleRate, channelCount, onSegment, span = 0) {
    this.span = span;
    this.sampleRate = sampleRate;
    this.channelCount = channelCount;
    this.weights = channelWeights(channelCount);
    const { shelf, highpass } = kWeightingCoefficients(sampleRate);
    // The high-pass gain is folded into the shelf's numerator so the loop keeps b = [1, -2, 1].
    const g = highpass.b[0];
    this.c = Float64Array.from([...shelf.b.map((v) => v * g), shelf.a[1], shelf.a[2], highpass.a[1], highpass.a[2]]);
    this.state = new Float64Array(channelCount * 4);
    this.onSegment = onSegment;
    this.segment = 0;
    this.frame = 0;
    this.partial = 0;
    this.segmentEnd = this.boundary(1);
  }

  boundary(k) {
    if (this.span) return k * this.span;
    return Math.round((k * this.sampleRate) / SEGMENTS_PER_SECOND);
  }

  segmentLength(k) {
    return this.boundary(k + 1) - this.boundary(k);
  }

  // Filters frames [from, to) of channel `index` (and `index + 1` when `pair`),
  // returns the weighted sum of squares and raises maxima[i >> 6] to |x[i]|.
  // Two channels share one loop because each filter is bound by its own feedback
  // latency; interleaved, their arithmetic overlaps.
  filterSpan(channels, index, pair, from, to, maxima) {
    const c = this.c;
    const b0 = c[0]; const b1 = c[1]; const b2 = c[2]; const a1 = c[3]; const a2 = c[4];
    const h1 = c[5]; const h2 = c[6];
    const st = this.state;
    const o = index * 4;
    const p = o + 4;
    const A = channels[index];
    let s1 = st[o]; let s2 = st[o + 1]; let t1 = st[o + 2]; let t2 = st[o + 3];
    let sumA = 0;
    let sumB = 0;
    if (pair) {
      const B = channels[index + 1];
      let u1 = st[p]; let u2 = st[p + 1]; let v1 = st[p + 2]; let v2 = st[p + 3];
      for (let i = from; i < to; i++) {
        const x = A[i];
        const w = B[i];
        const y = b0 * x + s1;
        const q = b0 * w + u1;
        s1 = b1 * x - a1 * y + s2;
        u1 = b1 * w - a1 * q + u2;
        s2 = b2 * x - a2 * y;
        u2 = b2 * w - a2 * q;
        const z = y + t1;
        const r = q + v1;
        t1 = -2 * y - h1 * z + t2;
        v1 = -2 * q - h1 * r + v2;
        t2 = y - h2 * z;
        v2 = q - h2 * r;
        sumA += z * z;
        sumB += r * r;
        const ax = x < 0 ? -x : x;
        const aw = w < 0 ? -w : w;
        const m = ax > aw ? ax : aw;
        if (m > maxima[i >> 6]) maxima[i >> 6] = m;
      }
      st[p] = flush(u1); st[p + 1] = flush(u2); st[p + 2] = flush(v1); st[p + 3] = flush(v2);
      if (sumB !== sumB) sumB = discardNaN(st, p);
    } else {
      for (let i = from; i < to; i++) {
        const x = A[i];
        const y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        const z = y + t1;
        t1 = -2 * y - h1 * z + t2;
        t2 = y - h2 * z;
        sumA += z * z;
        const ax = x < 0 ? -x : x;
        if (ax > maxima[i >> 6]) maxima[i >> 6] = ax;
      }
    }
    st[o] = flush(s1); st[o + 1] = flush(s2); st[o + 2] = flush(t1); st[o + 3] = flush(t2);
    if (sumA !== sumA) sumA = discardNaN(st, o);
    return this.weights[index] * sumA + (pair ? this.weights[index + 1] * sumB : 0);
  }

  // `maxima` (indexed by frame >> 6 within `channels`, the true-peak block size)
  // collects the sample peaks of every frame pushed, the unfinished segment's too.
  push(channels, maxima, from = 0, to = channels.length ? channels[0].length : 0) {
    let i = from;
    const n = this.channelCount;
    while (i < to) {
      const end = Math.min(to, i + (this.segmentEnd - this.frame));
      for (let c = 0; c < n; c += 2) {
        this.partial += this.filterSpan(channels, c, c + 1 < n, i, end, maxima);
      }
      this.frame += end - i;
      i = end;
      if (this.frame === this.segmentEnd) {
        this.onSegment(this.partial, this.segment);
        this.partial = 0;
        this.segment++;
        this.segmentEnd = this.boundary(this.segment + 1);
      }
    }
  }
}

// A NaN sample (a damaged float file) would poison the filter for the rest of the take;
// the span that carried it counts as silence and the filter starts afresh.
function discardNaN(state, offset) {
  state.fill(0, offset, offset + 4);
  return 0;
}

// Decayed filter state is set to zero: in the pauses of a take it would otherwise
// sink into subnormal numbers, which slow the filter down many times over.
const flush = (v) => (v < 1e-30 && v > -1e-30 ? 0 : v);

// Weighted energy sum over segments [from, to) divided by their frame count.
function windowMean(sums, from, to, frames) {
  let e = 0;
  for (let k = from; k < to; k++) e += sums[k];
  return e > 0 ? e / frames : 0;
}

// Largest windowed loudness read every 10 ms. Before the take's start the window
// counts silence, as a live meter started with the take would show.
function windowMax(sums, count, size, nominalFrames) {
  let best = 0;
  let bestEnd = -1;
  let e = 0;
  for (let k = 0; k < count; k++) {
    e += sums[k];
    if (k >= size) e -= sums[k - size];
    if (e > best) { best = e; bestEnd = k; }
  }
  if (bestEnd < 0) return -Infinity;
  // The running sum drifts a little over hours; sum the winning window afresh.
  let exact = 0;
  for (let j = Math.max(0, bestEnd + 1 - size); j <= bestEnd; j++) exact += sums[j];
  return toLufs(exact / nominalFrames);
}

function integratedFrom(blocks) {
  const absGate = fromLufs(ABSOLUTE_GATE);
  let sum = 0;
  let n = 0;
  for (const z of blocks) if (z > absGate) { sum += z; n++; }
  if (!n) return -Infinity;
  const relGate = (sum / n) * 10 ** (RELATIVE_GATE / 10);
  sum = 0;
  n = 0;
  for (const z of blocks) if (z > absGate && z > relGate) { sum += z; n++; }
  return n ? toLufs(sum / n) : -Infinity;
}

// EBU Tech 3342: gated short-term loudness, 10th to 95th percentile.
function rangeFrom(shortTerm) {
  const absGate = fromLufs(ABSOLUTE_GATE);
  let sum = 0;
  let n = 0;
  for (const z of shortTerm) if (z > absGate) { sum += z; n++; }
  if (!n) return 0;
  const relGate = (sum / n) * 10 ** (RANGE_RELATIVE_GATE / 10);
  // The percentiles of the energies, in a typed array's numeric sort: the
  // loudness rises with the energy, so they are the loudness's percentiles.
  const kept = new Float64Array(shortTerm.length);
  let m = 0;
  for (const z of shortTerm) if (z > absGate && z > relGate) kept[m++] = z;
  if (m < 2) return 0;
  const sorted = kept.subarray(0, m).sort();
  const at = (p) => toLufs(sorted[Math.round((m - 1) * p)]);
  return at(0.95) - at(0.10);
}

// Runs a step generator to its end.
function drain(steps) {
  let r = steps.next();
  while (!r.done) r = steps.next();
  return r.value;
}

// Runs a step generator with `await pause()` and `progress(fraction)` between slices.
async function drainInSlices(steps, { pause, progress } = {}) {
  for (;;) {
    const r = steps.next();
    if (r.done) {
      if (progress) progress(1);
      return r.value;
    }
    if (progress) progress(r.value);
    if (pause) await pause();
  }
}

// Maps the progress of a nested step generator into [from, to) and returns its value.
function* within(steps, from, to) {
  let r = steps.next();
  while (!r.done) {
    yield from + (to - from) * r.value;
    r = steps.next();
  }
  return r.value;
}

const SLICE_FRAMES = 1 << 20;

export function measureLoudness(channels, sampleRate) {
  return drain(measureSteps(channels, sampleRate));
}

export function measureLoudnessInSlices(channels, sampleRate, options) {
  return drainInSlices(measureSteps(channels, sampleRate), options);
}

function* measureSteps(channels, sampleRate) {
  const length = channels.length ? channels[0].length : 0;
  const measurement = new LoudnessMeasurement(sampleRate, channels.length);
  for (let at = 0; at < length; at += SLICE_FRAMES) {
    measurement.push(channels, at, Math.min(length, at + SLICE_FRAMES));
    if (at + SLICE_FRAMES < length) yield (at + SLICE_FRAMES) / length;
  }
  return measurement.finish();
}

// The same measurement from consecutive pieces of a take, so a long take read
// from storage is never held whole: push(channels[, from, to]) each piece in
// order, then finish() gives what measureLoudness gives for the whole take.
export class LoudnessMeasurement {
  constructor(sampleRate, channelCount) {
    this.sampleRate = sampleRate;
    this.frames = 0;
    this.samplePeak = 0;
    this.sums = new Float64Array(1024); // weighted energy per 10 ms segment
    this.count = 0;
    this.scratch = new Float32Array(0);
    const usable = channelCount > 0 && sampleRate > 0;
    this.segments = usable ? new SegmentEnergies(sampleRate, channelCount, (e) => this.addSegment(e)) : null;
    this.truePeak = usable ? new TruePeakStream(channelCount) : null;
  }

  addSegment(e) {
    if (this.count === this.sums.length) {
      const grown = new Float64Array(this.sums.length * 2);
      grown.set(this.sums);
      this.sums = grown;
    }
    this.sums[this.count++] = e;
  }

  push(channels, from = 0, to = channels.length ? channels[0].length : 0) {
    if (!this.segments || to <= from) return;
    const views = from === 0 && to === channels[0].length ? channels : channels.map((ch) => ch.subarray(from, to));
    const n = to - from;
    const blocks = Math.ceil(n / 64);
    if (this.scratch.length < blocks) this.scratch = new Float32Array(blocks);
    else this.scratch.fill(0, 0, blocks);
    this.segments.push(views, this.scratch, 0, n);
    for (let b = 0; b < blocks; b++) if (this.scratch[b] > this.samplePeak) this.samplePeak = this.scratch[b];
    this.truePeak.push(views, 0, n);
    this.frames += n;
  }

  finish() {
    if (!this.frames || !this.segments) return loudnessFromSegments(this.sums, 0, this.sampleRate, 0, 0);
    return loudnessFromSegments(this.sums, this.count, this.sampleRate, this.truePeak.finish(), this.samplePeak);
  }
}

// The measurement from weighted energies per 10 ms segment (sums[0, count))
// and the linear peaks: shared by the measurement of consecutive samples and
// by the one a take's pieces put together from stored statistics.
export function loudnessFromSegments(sums, count, sampleRate, truePeak, samplePeak) {
  if (!count && !samplePeak) {
    return {
      integrated: -Infinity, range: 0, truePeak: -Infinity, samplePeak: -Infinity,
      momentaryMax: -Infinity, shortTermMax: -Infinity,
    };
  }
  const boundary = (k) => Math.round((k * sampleRate) / SEGMENTS_PER_SECOND);
  const framesOf = (from, to) => boundary(to) - boundary(from);
  // Both windows start on a step and span whole steps: they are summed from
  // the steps' sums, which keeps an hour's measurement to a few milliseconds.
  const stepSums = new Float64Array(Math.floor(count / BLOCK_STEP_SEGMENTS));
  for (let j = 0; j < stepSums.length; j++) stepSums[j] = windowMean(sums, j * BLOCK_STEP_SEGMENTS, (j + 1) * BLOCK_STEP_SEGMENTS, 1);
  const windows = (segments) => {
    const steps = segments / BLOCK_STEP_SEGMENTS;
    const out = [];
    for (let j = 0; j + steps <= stepSums.length; j++) {
      const k = j * BLOCK_STEP_SEGMENTS;
      out.push(windowMean(stepSums, j, j + steps, framesOf(k, k + segments)));
    }
    return out;
  };
  const blocks = windows(MOMENTARY_SEGMENTS);
  const shortTerm = windows(SHORT_TERM_SEGMENTS);
  const perSegment = sampleRate / SEGMENTS_PER_SECOND;
  return {
    integrated: integratedFrom(blocks),
    range: rangeFrom(shortTerm),
    truePeak: toDb(truePeak),
    samplePeak: toDb(samplePeak),
    momentaryMax: windowMax(sums, count, MOMENTARY_SEGMENTS, MOMENTARY_SEGMENTS * perSegment),
    shortTermMax: windowMax(sums, count, SHORT_TERM_SEGMENTS, SHORT_TERM_SEGMENTS * perSegment),
  };
}

function scaled(channels, gain) {
  return channels.map((ch) => {
    const out = new Float32Array(ch.length);
    for (let i = 0; i < ch.length; i++) out[i] = ch[i] * gain;
    return out;
  });
}

const TARGET_TOLERANCE = 0.2;
const MAX_PASSES = 8;
// Beyond this much gain reduction a limiter only produces distortion.
const MAX_LIMITING_DB = 20;

// The search for gain and ceiling when the limiter must work: limiting lowers
// the loudness a little, so both are refined pass by pass until the target and
// the peak limit hold. `gainDb` and `ceilingDb` are the next pass's; next(m)
// takes that pass's measurement and says whether another pass is worth it.
export class LimitingSearch {
  constructor(before, { target, truePeakLimit }) {
    this.target = target;
    this.truePeakLimit = truePeakLimit;
    this.gainDb = target - before.integrated;
    this.maxGainDb = this.gainDb + MAX_LIMITING_DB;
    this.ceilingDb = truePeakLimit - 0.1;
    this.passes = 0;
    this.previous = null;
  }

  next(m) {
    const { target, truePeakLimit, previous, gainDb } = this;
    this.passes++;
    const peakOk = m.truePeak <= truePeakLimit;
    if (peakOk && Math.abs(m.integrated - target) <= TARGET_TOLERANCE) return false;
    // Louder than this the take cannot get under the peak limit: more gain would only
    // squash it harder.
    if (peakOk && previous && m.integrated < target && m.integrated - previous.integrated < 0.1) return false;
    if (!peakOk) this.ceilingDb -= m.truePeak - truePeakLimit + 0.05;
    // Under heavy limiting a dB more gain brings much less than a dB more loudness:
    // step by the slope seen between the last two passes (secant), kept within 1..8.
    let slope = 1;
    if (previous && m.integrated !== previous.integrated) {
      slope = Math.min(8, Math.max(1, (gainDb - previous.gainDb) / (m.integrated - previous.integrated)));
    }
    this.previous = { gainDb, integrated: m.integrated };
    const next = Math.min(this.maxGainDb, gainDb + (target - m.integrated) * slope);
    if (peakOk && next === gainDb) return false;
    this.gainDb = next;
    return this.passes < MAX_PASSES;
  }

  // The last resort once the passes are done: a gain (linear) that trades a
  // little loudness for the peak limit, which is the hard one (1: none needed).
  trim(m) {
    return m.truePeak > this.truePeakLimit ? 10 ** ((this.truePeakLimit - m.truePeak - 0.01) / 20) : 1;
  }
}

export function normalizeLoudnessReport(channels, sampleRate, options) {
  return drain(normalizeSteps(channels, sampleRate, options));
}

export function normalizeLoudness(channels, sampleRate, options) {
  return normalizeLoudnessReport(channels, sampleRate, options).channels;
}

// Resolves with what normalizeLoudnessReport returns; `pause` and `progress` as for
// measureLoudnessInSlices.
export function normalizeLoudnessInSlices(channels, sampleRate, options = {}) {
  return drainInSlices(normalizeSteps(channels, sampleRate, options), options);
}

function* normalizeSteps(channels, sampleRate, { target = -23, truePeakLimit = -1 } = {}) {
  const before = yield* within(measureSteps(channels, sampleRate), 0, 0.2);
  if (before.integrated === -Infinity) {
    return {
      channels: channels.map((ch) => ch.slice()), gainDb: 0, limited: false, passes: 0, reached: false, measurement: before,
    };
  }
  const gainDb = target - before.integrated;
  if (before.truePeak + gainDb <= truePeakLimit) {
    const out = scaled(channels, 10 ** (gainDb / 20));
    const measurement = yield* within(measureSteps(out, sampleRate), 0.3, 1);
    return { channels: out, gainDb, limited: false, passes: 0, reached: true, measurement };
  }
  const search = new LimitingSearch(before, { target, truePeakLimit });
  // Progress: each pass takes the next share of what is left.
  let out = null;
  let m = null;
  let done = 0.2;
  do {
    const share = (1 - done) * 0.6;
    out = yield* within(limitTruePeakSteps(channels, sampleRate, {
      gain: 10 ** (search.gainDb / 20), ceiling: 10 ** (search.ceilingDb / 20), sliceFrames: SLICE_FRAMES, output: out,
    }), done, done + share * 0.6);
    m = yield* within(measureSteps(out, sampleRate), done + share * 0.6, done + share);
    done += share;
  } while (search.next(m));
  const trim = search.trim(m);
  if (trim !== 1) {
    for (const ch of out) for (let i = 0; i < ch.length; i++) ch[i] *= trim;
    m = yield* within(measureSteps(out, sampleRate), done, 1);
  }
  const reached = Math.abs(m.integrated - target) <= 0.5 && m.truePeak <= truePeakLimit;
  return { channels: out, gainDb: search.gainDb, limited: true, passes: search.passes, reached, measurement: m };
}

// Live meter: push blocks of planar samples as they are recorded or played and
// read the loudness of the last 400 ms and 3 s. Before a window has filled, the
// missing time counts as silence.
export class LoudnessMeter {
  constructor(sampleRate, channelCount) {
    this.sampleRate = sampleRate;
    this.channelCount = channelCount;
    this.reset();
  }

  reset() {
    this.ring = new Float64Array(SHORT_TERM_SEGMENTS);
    this.written = 0;
    this.scratch = new Float32Array(0);
    this.peak = 0;
    this.segments = new SegmentEnergies(this.sampleRate, this.channelCount, (e) => {
      this.ring[this.written % SHORT_TERM_SEGMENTS] = e;
      this.written++;
    });
  }

  // Also keeps `peak`, the largest |sample| of this push (linear), for the input meter.
  push(channels, from = 0, to = channels.length ? channels[0].length : 0) {
    const blocks = (to >> 6) + 1;
    if (this.scratch.length < blocks) this.scratch = new Float32Array(blocks * 2);
    else this.scratch.fill(0, (from >> 6), blocks);
    this.segments.push(channels, this.scratch, from, to);
    let peak = 0;
    for (let b = from >> 6; b < blocks; b++) if (this.scratch[b] > peak) peak = this.scratch[b];
    this.peak = peak;
  }

  window(size) {
    let e = 0;
    const n = Math.min(size, this.written);
    for (let i = 1; i <= n; i++) e += this.ring[(this.written - i) % SHORT_TERM_SEGMENTS];
    return toLufs(e / ((size * this.sampleRate) / SEGMENTS_PER_SECOND));
  }

  get momentary() {
    return this.window(MOMENTARY_SEGMENTS);
  }

  get shortTerm() {
    return this.window(SHORT_TERM_SEGMENTS);
  }
}
