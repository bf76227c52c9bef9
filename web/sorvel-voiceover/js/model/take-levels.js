// Per-10 ms values of a take put together from what its blocks keep
// (block-stats.js), so nothing is rendered: each piece's segments from its
// stream's, times the piece's gain squared, shared out by overlap onto the
// take's own 10 ms grid. No DOM.

import { segmentStart } from '../audio/block-stats.js';
import { gainAt, pieceLength, pieceStarts, slicePieces, totalFrames } from './pieces.js';

const SEGMENTS_PER_BLOCK = 2000;
const STEP_SEGMENTS = 6000; // a minute

// { sums, weights, silent, missing, count, per } of `field` ('energies',
// 'levels') for `pieces`: silent marks segments touched by silence pieces
// or zero gain, missing those whose block (or its field) is not there.
// block(id) gives a loaded block record.
export function segmentSums(pieces, sampleRate, block, field) {
  const per = Math.max(1, Math.round(sampleRate / 100));
  const starts = pieceStarts(pieces);
  const length = pieces.length ? starts.at(-1) + pieceLength(pieces.at(-1)) : 0;
  const count = Math.ceil(length / per);
  const sums = new Float64Array(count);
  const weights = new Float64Array(count);
  const silent = new Uint8Array(count);
  const missing = new Uint8Array(count);
  pieces.forEach((p, i) => {
    const P = starts[i];
    const L = pieceLength(p);
    if (p.source === null || p.gain === 0) {
      for (let s = Math.floor(P / per); s * per < P + L && s < count; s++) silent[s] = 1;
      return;
    }
    let k = Math.max(0, Math.floor((p.from * 100) / sampleRate) - 1);
    while (segmentStart(k + 1, sampleRate) <= p.from) k++;
    let b = -1;
    let values = null;
    for (; segmentStart(k, sampleRate) < p.to; k++) {
      if (Math.floor(k / SEGMENTS_PER_BLOCK) !== b) {
        b = Math.floor(k / SEGMENTS_PER_BLOCK);
        const r = block(`${p.source}:${b}`);
        values = r && r[field] ? r[field] : null;
      }
      const e = values ? values[k - b * SEGMENTS_PER_BLOCK] : undefined;
      const a0 = Math.max(p.from, segmentStart(k, sampleRate));
      const a1 = Math.min(p.to, segmentStart(k + 1, sampleRate));
      const s = Math.min(count - 1, Math.floor((P + a0 - p.from) / per));
      if (e === undefined) {
        missing[s] = 1;
        continue;
      }
      const g = p.ramps.length ? gainAt(p, Math.min(L - 1, Math.round((a0 + a1) / 2) - p.from)) : p.gain;
      sums[s] += e * g * g * (a1 - a0);
      weights[s] += a1 - a0;
    }
  });
  return { sums, weights, silent, missing, count, per };
}

// The take's level profile (audiobook-check.js) from its blocks' levels:
// silence counts as silence; null when a block it reads keeps no levels
// (blocks written before they kept them). `samplePeak`: the take's, in dBFS.
// Worked out a few minutes of the take at a time, with `pause()` awaited in
// between when given (the page's main thread gets its turn).
export async function storedLevelProfile(pieces, { sampleRate, channelCount }, block, samplePeak, pause = null) {
  const per = Math.max(1, Math.round(sampleRate / 100));
  const frames = totalFrames(pieces);
  const count = Math.ceil(frames / per);
  const meanSquares = new Float64Array(count);
  const step = STEP_SEGMENTS * per;
  for (let from = 0; from < frames; from += step) {
    const to = Math.min(frames, from + step);
    const { sums, weights, silent, missing } = segmentSums(slicePieces(pieces, from, to), sampleRate, block, 'levels');
    if (missing.some((m) => m)) return null;
    const first = from / per;
    for (let s = 0; s < sums.length; s++) {
      // Silence shares a segment with audio only at a piece's edge: its frames count as zero.
      const span = Math.min(per, to - from - s * per);
      meanSquares[first + s] = weights[s] > 0 ? sums[s] / (silent[s] ? span : weights[s]) : 0;
    }
    if (pause && to < frames) await pause();
  }
  return { sampleRate, channelCount, frames, samplePeak, segmentSeconds: per / sampleRate, meanSquares };
}
