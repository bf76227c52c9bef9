// The audiobook platforms' requirements, measured on a take, and the edit
// that makes a take meet them where gain, a limiter and room tone can. No DOM.
//
// A LevelProfile keeps the plain (unweighted) mean square of every 10 ms of a
// take, filled slice by slice; every level of the check is read from it, so
// the check itself never reads the take again.

import { truePeakLinear } from './true-peak.js';
import { limitTruePeak } from './true-peak-limiter.js';

export const AUDIOBOOK = Object.freeze({
  rmsMin: -23, rmsMax: -18, peakMax: -3, noiseMax: -60,
  headMin: 0.5, headMax: 1, tailMin: 1, tailMax: 5, maxSeconds: 120 * 60, rate: 44100,
});

const SEGMENTS_PER_SECOND = 100;
const NOISE_WINDOW_SECONDS = 0.5;
const toDb = (meanSquare) => (meanSquare > 0 ? 10 * Math.log10(meanSquare) : -Infinity);

export class LevelProfile {
  constructor(sampleRate, channelCount) {
    this.sampleRate = sampleRate;
    this.channelCount = channelCount;
    this.segmentFrames = Math.max(1, Math.round(sampleRate / SEGMENTS_PER_SECOND));
    this.sums = new Float64Array(1024);
    this.count = 0; // whole segments
    this.partial = 0; // sum of squares of the segment being filled
    this.partialFrames = 0;
    this.frames = 0;
    this.peak = 0;
  }

  push(channels, from = 0, to = channels[0].length) {
    const per = this.segmentFrames;
    for (let i = from; i < to; ) {
      const n = Math.min(to - i, per - this.partialFrames);
      let sum = 0;
      let peak = this.peak;
      for (const ch of channels) {
        for (let k = i; k < i + n; k++) {
          const x = ch[k];
          sum += x * x;
          if (x > peak) peak = x;
          else if (-x > peak) peak = -x;
        }
      }
      this.peak = peak;
      this.partial += sum;
      this.partialFrames += n;
      i += n;
      if (this.partialFrames === per) this.close();
    }
    this.frames += to - from;
  }

  close() {
    if (this.count === this.sums.length) {
      const grown = new Float64Array(this.sums.length * 2);
      grown.set(this.sums);
      this.sums = grown;
    }
    this.sums[this.count++] = this.partial / (this.partialFrames * this.channelCount);
    this.partial = 0;
    this.partialFrames = 0;
  }

  // { sampleRate, channelCount, frames, samplePeak (dBFS), segmentSeconds,
  // meanSquares } (a last short segment counts as a whole one).
  finish() {
    if (this.partialFrames) this.close();
    return {
      sampleRate: this.sampleRate, channelCount: this.channelCount, frames: this.frames, samplePeak: 20 * Math.log10(this.peak),
      segmentSeconds: this.segmentFrames / this.sampleRate, meanSquares: this.sums.slice(0, this.count),
    };
  }
}

export function profileOf(channels, sampleRate) {
  const p = new LevelProfile(sampleRate, channels.length);
  p.push(channels);
  return p.finish();
}

// Level in dB of the whole take (RMS re full scale).
export function rmsOf(profile) {
  const m = profile.meanSquares;
  let sum = 0;
  for (let i = 0; i < m.length; i++) sum += m[i];
  return toDb(m.length ? sum / m.length : 0);
}

// The quietest 500 ms: { db, start (segment), segments }. Segments that are
// not finite (no usable audio there) are never part of it; start is -1 when
// no window is free of them.
export function quietest(profile) {
  const m = profile.meanSquares;
  const w = Math.min(m.length, Math.max(1, Math.round(NOISE_WINDOW_SECONDS / profile.segmentSeconds)));
  if (!w) return { db: -Infinity, start: 0, segments: 0 };
  let sum = 0;
  let bad = 0;
  let best = Infinity;
  let start = -1;
  for (let i = 0; i < m.length; i++) {
    if (Number.isFinite(m[i])) sum += m[i];
    else bad++;
    if (i >= w) {
      if (Number.isFinite(m[i - w])) sum -= m[i - w];
      else bad--;
    }
    if (i >= w - 1 && !bad && sum < best) {
      best = sum;
      start = i - w + 1;
    }
  }
  if (start < 0) return { db: NaN, start, segments: w };
  return { db: toDb(Math.max(0, best) / Math.max(1, w)), start, segments: w };
}

// Where speech starts: 15 dB over the noise floor, kept between -55 and -35 dB.
function speechThreshold(noiseDb) {
  const db = Number.isFinite(noiseDb) ? noiseDb + 15 : -55;
  return 10 ** (Math.min(-35, Math.max(-55, db)) / 10);
}

// Seconds of room tone before the first and after the last speech.
function roomTone(profile, noiseDb) {
  const m = profile.meanSquares;
  const t = speechThreshold(noiseDb);
  let head = 0;
  while (head < m.length && m[head] < t) head++;
  let tail = 0;
  while (tail < m.length - head && m[m.length - 1 - tail] < t) tail++;
  const s = profile.segmentSeconds;
  return { head: Math.min(head * s, profile.frames / profile.sampleRate), tail: Math.min(tail * s, profile.frames / profile.sampleRate) };
}

// How far `value` lies outside [min, max]: 0 inside.
function outside(value, min, max) {
  if (!Number.isFinite(value)) return value < min ? Infinity : 0;
  return value < min ? min - value : value > max ? value - max : 0;
}

// The check: one line per requirement, { id, value, min, max, pass, by }
// (by: how far outside, in the value's unit). `truePeak`: dBTP of the same
// audio, as audio/loudness.js measures it.
export function audiobookCheck(profile, truePeak) {
  const rms = rmsOf(profile);
  const noise = quietest(profile).db;
  const tone = roomTone(profile, noise);
  const seconds = profile.frames / profile.sampleRate;
  const A = AUDIOBOOK;
  const line = (id, value, min, max) => {
    const by = outside(value, min, max);
    return { id, value, min, max, pass: by === 0, by };
  };
  return [
    line('rms', rms, A.rmsMin, A.rmsMax),
    line('samplePeak', profile.samplePeak, -Infinity, A.peakMax),
    line('truePeak', truePeak, -Infinity, A.peakMax),
    line('noise', noise, -Infinity, A.noiseMax),
    line('head', tone.head, A.headMin, A.headMax),
    line('tail', tone.tail, A.tailMin, A.tailMax),
    { id: 'rate', value: profile.sampleRate, min: A.rate, max: A.rate, pass: true, by: 0, convertedOnExport: profile.sampleRate !== A.rate },
    line('length', seconds, 0, A.maxSeconds),
    line('channels', profile.channelCount, 1, 2),
  ];
}

// Aims of the preparation: inside the ranges, not at their edges.
export const PREPARED = { rms: -20, truePeak: -3.5, head: 0.75, tail: 2 };

// Room tone of `frames` frames cut from the take's quietest stretch,
// repeated with short crossfades where the stretch is shorter.
function roomToneOf(channels, sampleRate, start, length, frames) {
  const fade = Math.min(Math.round(sampleRate * 0.01), Math.floor(length / 4));
  return channels.map((ch) => {
    const out = new Float32Array(frames);
    if (length < 1) return out;
    for (let at = 0; at < frames; at += length - fade) {
      for (let k = 0; k < length && at + k < frames; k++) {
        const x = ch[start + k];
        if (at > 0 && k < fade) out[at + k] = out[at + k] * (1 - k / fade) + x * (k / fade);
        else out[at + k] = x;
      }
    }
    return out;
  });
}

// Frames of room tone to cut or add at head and tail so both lie inside
// their ranges: { cutHead, addHead, cutTail, addTail }.
export function edgeEdits(profile) {
  const tone = roomTone(profile, quietest(profile).db);
  const target = (seconds) => Math.round(seconds * profile.sampleRate);
  return {
    cutHead: tone.head > AUDIOBOOK.headMax ? target(tone.head - PREPARED.head) : 0,
    addHead: tone.head < AUDIOBOOK.headMin ? target(PREPARED.head - tone.head) : 0,
    cutTail: tone.tail > AUDIOBOOK.tailMax ? target(tone.tail - PREPARED.tail) : 0,
    addTail: tone.tail < AUDIOBOOK.tailMin ? target(PREPARED.tail - tone.tail) : 0,
  };
}

function withEdges(channels, sampleRate, { cutHead, addHead, cutTail, addTail }, { toneStart, toneLength }) {
  const length = channels[0].length;
  if (!cutHead && !addHead && !cutTail && !addTail) return { channels, changed: false, shift: 0 };
  const before = addHead ? roomToneOf(channels, sampleRate, toneStart, toneLength, addHead) : null;
  const after = addTail ? roomToneOf(channels, sampleRate, toneStart, toneLength, addTail) : null;
  const keep = length - cutHead - cutTail;
  const out = channels.map((ch, c) => {
    const o = new Float32Array(addHead + keep + addTail);
    if (before) o.set(before[c]);
    o.set(ch.subarray(cutHead, cutHead + keep), addHead);
    if (after) o.set(after[c], addHead + keep);
    return o;
  });
  return { channels: out, changed: true, shift: addHead - cutHead };
}

// Makes the take pass where it can: room tone trimmed or extended from its own
// quietest stretch, gain to about -20 dB RMS, a true-peak limit at -3.5 dBFS.
// Returns { channels, fixed: [ids], unfixable: [lines still short], shift:
// frames the take's start moved by } with new channels (the input is left alone).
// `truePeak`: the take's, when known (null: measured here).
export function prepareForAudiobook(channels, sampleRate, truePeak = null) {
  const profile = profileOf(channels, sampleRate);
  const lines = audiobookCheck(profile, truePeak ?? 20 * Math.log10(truePeakLinear(channels)));
  const failing = new Set(lines.filter((l) => !l.pass).map((l) => l.id));
  const q = quietest(profile);
  const segment = Math.round(profile.segmentSeconds * sampleRate);
  const edges = withEdges(channels, sampleRate, edgeEdits(profile), {
    toneStart: q.start * segment, toneLength: Math.min(channels[0].length - q.start * segment, q.segments * segment),
  });
  const rms = rmsOf(profileOf(edges.channels, sampleRate));
  const gainDb = Number.isFinite(rms) ? PREPARED.rms - rms : 0;
  const limited = limitTruePeak(edges.channels, sampleRate, { gain: 10 ** (gainDb / 20), ceiling: 10 ** (PREPARED.truePeak / 20) });
  const after = audiobookCheck(profileOf(limited, sampleRate), 20 * Math.log10(truePeakLinear(limited)));
  const unfixable = after.filter((l) => !l.pass);
  const fixed = [...failing].filter((id) => !unfixable.some((u) => u.id === id));
  return { channels: limited, fixed, unfixable, gainDb, shift: edges.shift };
}
