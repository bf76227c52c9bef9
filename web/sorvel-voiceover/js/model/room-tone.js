// "Stille" as room tone: a range filled with the take's quietest stretch of
// real audio, repeated as pieces (each joint is a splice, crossfaded as the
// take is read). The stretch is found from the energies the blocks keep
// (block-stats.js), so nothing is rendered to find it. No DOM.

import { quietest } from '../audio/audiobook-check.js';
import { slicePieces, splicePieces } from './pieces.js';
import { maxHandleFrames } from './splice-fades.js';
import { segmentSums } from './take-levels.js';

// The take's energy per 10 ms (as a level profile of audiobook-check.js):
// NaN where there is no real audio (silence pieces, zero gain, digital zero)
// or where `skip` = [a, b) lies. block(id) gives a loaded block record.
export function takeEnergyProfile(pieces, { sampleRate }, block, skip = null) {
  const { sums, weights, silent, missing, count, per } = segmentSums(pieces, sampleRate, block, 'energies');
  if (skip) for (let s = Math.max(0, Math.floor(skip[0] / per)); s * per < skip[1] && s < count; s++) silent[s] = 1;
  const meanSquares = Float64Array.from(sums, (x, s) => (silent[s] || missing[s] || !(weights[s] > 0) || !(x > 0) ? NaN : x / weights[s]));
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
