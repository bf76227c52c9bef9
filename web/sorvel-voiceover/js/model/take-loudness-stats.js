// A take's loudness and peaks from its piece list and the statistics its
// blocks keep (block-stats.js), so an edit is measured again only around its
// splices. No DOM.
//
// Inside a piece, more than WARM frames past its start, the K filter has
// forgotten what came before it in the stream, so the stored 10 ms energies
// (times the piece's gain squared) are the take's. The stretches near each
// splice, pieces with fades and silence after audio are measured afresh from
// rendered audio, with the audio before them run through the filter first.
// Stored energies land on the take's 10 ms grid shared out by overlap; the
// fresh ones are measured in 32-frame spans and shared out the same way.
// Fresh results are kept by what was rendered (not where), so a splice
// measured once is not measured again when an edit elsewhere moves it. A
// crossfade around a splice (splice-fades.js) is always measured afresh.

import { channelWeights, loudnessFromSegments, SegmentEnergies } from '../audio/loudness.js';
import { TruePeakStream } from '../audio/true-peak.js';
import { blockFrames, segmentStart, stepStart } from '../audio/block-stats.js';
import { pieceLength, pieceStarts, piecesToStored, slicePieces } from './pieces.js';
import { spliceFadeMs, spliceHalfFrames, spliceWindows } from './splice-fades.js';

const SPAN = 32;
const LOOK_AHEAD = 16; // frames the true-peak interpolator reaches past a frame
const SEGMENTS_PER_BLOCK = 2000;
const STEPS_PER_BLOCK = 200;

const warmFrames = (rate) => Math.round(rate / 10);

// An hour of pieces takes tens of milliseconds to add up: the caller's
// thread gets a turn every few milliseconds (a page's main thread draws).
const TURN_MS = 8;
const clock = () => (globalThis.performance ? performance.now() : Date.now());
const nextTurn = () => new Promise((resolve) => setTimeout(resolve, 0));

// The first grid index whose start is at or after `frame`, and the last at
// or before it, on a grid of `perSecond` marks (10: steps, 100: segments).
function firstAtOrAfter(frame, rate, perSecond) {
  const start = perSecond === 10 ? stepStart : segmentStart;
  let k = Math.ceil((frame * perSecond) / rate);
  while (k > 0 && start(k - 1, rate) >= frame) k--;
  while (start(k, rate) < frame) k++;
  return k;
}

function lastAtOrBefore(frame, rate, perSecond) {
  const start = perSecond === 10 ? stepStart : segmentStart;
  let k = Math.max(0, Math.floor((frame * perSecond) / rate));
  while (start(k + 1, rate) <= frame) k++;
  while (k > 0 && start(k, rate) > frame) k--;
  return k;
}

class TakeGrid {
  constructor(length, rate) {
    this.rate = rate;
    let count = Math.floor((length * 100) / rate);
    while (segmentStart(count + 1, rate) <= length) count++;
    while (count > 0 && segmentStart(count, rate) > length) count--;
    this.count = count;
    this.sums = new Float64Array(count);
    this.even = rate % 100 === 0 ? rate / 100 : 0;
  }

  indexOf(t) {
    if (this.even) return Math.floor(t / this.even);
    let k = Math.floor((t * 100) / this.rate);
    while (segmentStart(k + 1, this.rate) <= t) k++;
    while (k > 0 && segmentStart(k, this.rate) > t) k--;
    return k;
  }

  // Energy e of take frames [t0, t1), shared out by overlap.
  spread(t0, t1, e) {
    if (t1 <= t0 || !(e > 0)) return;
    const even = this.even;
    if (even && t0 % even === 0 && t1 - t0 <= even) {
      const k = t0 / even;
      if (k < this.count) this.sums[k] += e * (Math.min(t1, (k + 1) * even) - t0) / (t1 - t0);
      return;
    }
    const per = e / (t1 - t0);
    let k = this.indexOf(t0);
    while (t0 < t1 && k < this.count) {
      const end = Math.min(t1, segmentStart(k + 1, this.rate));
      this.sums[k] += per * (end - t0);
      t0 = end;
      k++;
    }
  }
}

// A stretch measured afresh (a limited take's ramps reach over all of it) is
// read in parts of at most FRESH_SECONDS, cut where the stream position
// passes a multiple of that or the pieces stop going on in one stream: the
// cuts follow the audio, so after an edit only the parts it touched miss the
// cache, and no part holds more than a few megabytes.
const FRESH_SECONDS = 20;

function freshParts(pieces, starts, r0, r1, sampleRate) {
  const size = FRESH_SECONDS * sampleRate;
  const cuts = [r0];
  let i = 0;
  let top = pieces.length - 1;
  while (i < top) {
    const mid = (i + top + 1) >> 1;
    if (starts[mid] <= r0) i = mid;
    else top = mid - 1;
  }
  const cut = (t) => {
    if (t > cuts[cuts.length - 1] && t < r1) cuts.push(t);
  };
  for (; i < pieces.length && starts[i] < r1; i++) {
    const p = pieces[i];
    const q = pieces[i - 1];
    if (i > 0 && !(q.source !== null && p.source === q.source && q.to === p.from)) cut(starts[i]);
    if (p.source === null) continue;
    for (let k = Math.floor(p.from / size) + 1; k * size < p.to; k++) cut(starts[i] + k * size - p.from);
  }
  cuts.push(r1);
  const parts = [];
  for (let k = 0; k + 1 < cuts.length; k++) parts.push([cuts[k], cuts[k + 1]]);
  return parts;
}

// Fresh measurement of take frames [r0, r1), with warm-up before. The
// pieces are read with a margin around, so that every crossfade reaching
// into the stretch reads as in the whole take.
async function measureFresh(pieces, length, r0, r1, { sampleRate, channelCount, render, cache, half }) {
  const w0 = r0 - SPAN * Math.floor(Math.min(warmFrames(sampleRate), r0) / SPAN);
  const w1 = Math.min(length, r1 + LOOK_AHEAD);
  const m0 = Math.max(0, w0 - 3 * half);
  const window = slicePieces(pieces, m0, w1 + 3 * half);
  const key = `${JSON.stringify(piecesToStored(window))}|${half}|${w0 - m0}|${r0 - w0}|${r1 - r0}|${w1 === length}`;
  if (cache && cache.has(key)) return cache.get(key);
  if (!render) throw new Error('Zum Messen fehlen die Audiodaten des Takes.');
  const channels = await render(window, w0 - m0, w1 - m0);
  const energies = [];
  const filter = new SegmentEnergies(sampleRate, channelCount, (e) => energies.push(e), SPAN);
  const n = w1 - w0;
  const maxima = new Float32Array(Math.ceil(n / 64) + 1);
  filter.push(channels, maxima, 0, r1 - w0);
  if (filter.partial > 0 && (r1 - w0) % SPAN) energies.push(filter.partial);
  const skip = (r0 - w0) / SPAN;
  const peaks = new TruePeakStream(channelCount);
  const settle = Math.min(n, LOOK_AHEAD);
  peaks.push(channels, 0, settle);
  peaks.peak = 0; // the interpolator's first frames see silence before them
  peaks.push(channels, settle, n);
  if (w1 === length) peaks.finish();
  let samplePeak = 0;
  for (const ch of channels) {
    for (let i = r0 - w0; i < r1 - w0; i++) {
      const v = ch[i] < 0 ? -ch[i] : ch[i];
      if (v > samplePeak) samplePeak = v;
    }
  }
  const result = { energies: Float64Array.from(energies.slice(skip)), truePeak: Math.max(peaks.peak, samplePeak), samplePeak };
  if (cache) cache.set(key, result);
  return result;
}

// { integrated, range, truePeak, samplePeak, ... } of a piece list, as
// measureLoudness would give for its rendered audio.
//   block(id)        the block record (statistics), sync or async
//   render(pieces, a, b)  planar audio of frames [a, b) of a short piece
//                    list (for the splices), crossfaded over `spliceFade` ms
//   cache            a Map kept between calls, for the splices' results
export async function loudnessOfPieces(pieces, { sampleRate, channelCount, block, render = null, cache = null, spliceFade = spliceFadeMs() }) {
  const starts = pieceStarts(pieces);
  const half = spliceHalfFrames(spliceFade, sampleRate);
  const windows = spliceWindows(pieces, half);
  // Frames of each piece's end inside a crossfade.
  const tail = new Array(pieces.length).fill(0);
  for (const w of windows) tail[w.index - 1] = w.half;
  const length = pieces.length ? starts.at(-1) + pieceLength(pieces.at(-1)) : 0;
  const grid = new TakeGrid(length, sampleRate);
  const size = blockFrames(sampleRate);
  const warm = warmFrames(sampleRate);
  const takeWeights = channelWeights(channelCount).reduce((a, b) => a + b, 0);
  const fresh = windows.map((w) => [w.at - w.half, w.at + w.half]);
  let truePeak = 0;
  let samplePeak = 0;
  let turn = clock();
  const giveTurn = async () => {
    if (clock() - turn < TURN_MS) return;
    await nextTurn();
    turn = clock();
  };
  for (let i = 0; i < pieces.length; i++) {
    await giveTurn();
    const p = pieces[i];
    const P = starts[i];
    const L = pieceLength(p);
    if (p.source === null) {
      // The filter rings on into silence for a moment.
      if (i > 0) fresh.push([P, P + Math.min(L, warm)]);
      continue;
    }
    if (p.ramps.length || p.gain === 0) {
      if (p.gain !== 0) fresh.push([P, P + L]);
      else if (i > 0) fresh.push([P, P + Math.min(L, warm)]);
      continue;
    }
    const lastId = `${p.source}:${Math.floor((p.to - 1) / size)}`;
    const lastBlock = await block(lastId);
    if (!lastBlock) throw new Error('Die Audiodaten des Takes fehlen im Speicher.');
    // A mono stream in a take of more channels sounds in each of them; other
    // channel mappings (a mix to mono) are measured afresh.
    const spread = lastBlock.channelCount === channelCount ? 1 : lastBlock.channelCount === 1 ? takeWeights : 0;
    if (!spread) {
      fresh.push([P, P + L]);
      continue;
    }
    const streamEnd = lastBlock.last && p.to === lastBlock.start + lastBlock.frames;
    const ia = P === 0 && p.from === 0 ? 0 : stepStart(firstAtOrAfter(p.from + warm, sampleRate, 10), sampleRate);
    const ib = i === pieces.length - 1 && streamEnd ? p.to : stepStart(lastAtOrBefore(p.to - LOOK_AHEAD - tail[i], sampleRate, 10), sampleRate);
    if (ib <= ia) {
      fresh.push([P, P + L]);
      continue;
    }
    if (ia > p.from) fresh.push([P, P + ia - p.from]);
    if (ib < p.to) fresh.push([P + ib - p.from, P + L]);
    const shift = P - p.from;
    const g2 = p.gain * p.gain * spread;
    const g = Math.abs(p.gain);
    let current = null;
    let currentIndex = -1;
    const k0 = firstAtOrAfter(ia, sampleRate, 100);
    for (let k = k0; segmentStart(k, sampleRate) < ib; k++) {
      const b = Math.floor(k / SEGMENTS_PER_BLOCK);
      if (b !== currentIndex) {
        await giveTurn();
        current = await block(`${p.source}:${b}`);
        currentIndex = b;
        if (!current) throw new Error('Die Audiodaten des Takes fehlen im Speicher.');
      }
      const e = current.energies[k - b * SEGMENTS_PER_BLOCK];
      if (e === undefined) break;
      grid.spread(segmentStart(k, sampleRate) + shift, Math.min(ib, segmentStart(k + 1, sampleRate)) + shift, e * g2);
    }
    const s0 = Math.round((ia * 10) / sampleRate);
    currentIndex = -1;
    for (let s = s0; stepStart(s, sampleRate) < ib; s++) {
      const b = Math.floor(s / STEPS_PER_BLOCK);
      if (b !== currentIndex) {
        current = await block(`${p.source}:${b}`);
        currentIndex = b;
      }
      const at = s - b * STEPS_PER_BLOCK;
      if (!current || at >= current.truePeaks.length) break;
      if (current.truePeaks[at] * g > truePeak) truePeak = current.truePeaks[at] * g;
      if (current.samplePeaks[at] * g > samplePeak) samplePeak = current.samplePeaks[at] * g;
    }
  }
  fresh.sort((x, y) => x[0] - y[0]);
  const merged = [];
  for (const [a, b] of fresh) {
    const last = merged[merged.length - 1];
    if (last && a <= last[1]) last[1] = Math.max(last[1], b);
    else merged.push([a, b]);
  }
  for (const [r0, r1] of merged.flatMap(([a, b]) => freshParts(pieces, starts, a, b, sampleRate))) {
    await giveTurn();
    const m = await measureFresh(pieces, length, r0, r1, { sampleRate, channelCount, render, cache, half });
    m.energies.forEach((e, j) => grid.spread(r0 + j * SPAN, Math.min(r1, r0 + (j + 1) * SPAN), e));
    if (m.truePeak > truePeak) truePeak = m.truePeak;
    if (m.samplePeak > samplePeak) samplePeak = m.samplePeak;
  }
  return loudnessFromSegments(grid.sums, grid.count, sampleRate, truePeak, samplePeak);
}
