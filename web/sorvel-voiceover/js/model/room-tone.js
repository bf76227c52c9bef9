// "Stille" as room tone: a range filled with the take's quietest stretch of
// real audio, repeated as pieces (each joint is a splice, crossfaded as the
// take is read). The stretch is found from the energies the blocks keep
// (block-stats.js), so nothing is rendered to find it. No DOM.

import { quietest } from '../audio/audiobook-check.js';
import { segmentStart } from '../audio/block-stats.js';
import { gainAt, pieceLength, pieceStarts, slicePieces, splicePieces } from './pieces.js';
import { maxHandleFrames } from './splice-fades.js';

const SEGMENTS_PER_BLOCK = 2000;

// The take's energy per 10 ms (as a level profile of audiobook-check.js):
// NaN where there is no real audio (silence pieces, zero gain, digital zero)
// or where `skip` = [a, b) lies. block(id) gives a loaded block record.
export function takeEnergyProfile(pieces, { sampleRate }, block, skip = null) {
  const per = Math.max(1, Math.round(sampleRate / 100));
  const starts = pieceStarts(pieces);
  const length = pieces.length ? starts.at(-1) + pieceLength(pieces.at(-1)) : 0;
  const count = Math.ceil(length / per);
  const sums = new Float64Array(count);
  const weights = new Float64Array(count);
  const bad = new Uint8Array(count);
  pieces.forEach((p, i) => {
    const P = starts[i];
    const L = pieceLength(p);
    const silent = p.source === null || p.gain === 0;
    for (let s = Math.floor(P / per); s * per < P + L && s < count && silent; s++) bad[s] = 1;
    if (silent) return;
    let k = Math.max(0, Math.floor((p.from * 100) / sampleRate) - 1);
    while (segmentStart(k + 1, sampleRate) <= p.from) k++;
    for (; segmentStart(k, sampleRate) < p.to; k++) {
      const b = Math.floor(k / SEGMENTS_PER_BLOCK);
      const r = block(`${p.source}:${b}`);
      const e = r && r.energies ? r.energies[k - b * SEGMENTS_PER_BLOCK] : undefined;
      const a0 = Math.max(p.from, segmentStart(k, sampleRate));
      const a1 = Math.min(p.to, segmentStart(k + 1, sampleRate));
      const at = P + a0 - p.from;
      const s = Math.min(count - 1, Math.floor(at / per));
      if (e === undefined) {
        bad[s] = 1;
        continue;
      }
      const g = gainAt(p, Math.min(L - 1, Math.round((a0 + a1) / 2) - p.from));
      sums[s] += e * g * g * (a1 - a0);
      weights[s] += a1 - a0;
    }
  });
  if (skip) for (let s = Math.max(0, Math.floor(skip[0] / per)); s * per < skip[1] && s < count; s++) bad[s] = 1;
  const meanSquares = Float64Array.from(sums, (x, s) => (bad[s] || !(weights[s] > 0) || !(x > 0) ? NaN : x / weights[s]));
  return { meanSquares, segmentSeconds: per / sampleRate, segmentFrames: per };
}

// Frames [a, b) of the take's quietest stretch of about 500 ms outside
// `skip`, or null when the take has none.
export function quietestStretch(pieces, shape, block, skip = null) {
  const profile = takeEnergyProfile(pieces, shape, block, skip);
  const q = quietest(profile);
  const wanted = Math.round(0.5 / profile.segmentSeconds);
  if (q.start < 0 || q.segments < wanted) return null;
  // Kept inside by the longest crossfade's reach, so the joints' handles
  // read the quiet room too, not the words around it.
  const margin = maxHandleFrames(shape.sampleRate);
  return [q.start * profile.segmentFrames + margin, (q.start + q.segments) * profile.segmentFrames - margin];
}

// Pieces of exactly `frames` frames: the stretch [a, b) of the take over and over.
export function toneFill(pieces, [a, b], frames) {
  const tone = slicePieces(pieces, a, b);
  const out = [];
  for (let left = frames; left > 0; left -= b - a) out.push(...slicePieces(tone, 0, Math.min(left, b - a)));
  return out;
}

// The edit: [start, end) replaced by room tone, or null when the take has
// no usable quiet stretch outside the range.
export function roomTonePieces(pieces, shape, block, start, end) {
  const stretch = quietestStretch(pieces, shape, block, [start, end]);
  if (!stretch) return null;
  return { pieces: splicePieces(pieces, start, end, toneFill(pieces, stretch, end - start)), stretch };
}
