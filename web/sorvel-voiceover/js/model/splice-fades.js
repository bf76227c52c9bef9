// Where a take's pieces meet and the audio jumps (a splice), the two sides are
// crossfaded as the take is read, never in stored audio: equal power (cos/sin),
// centred on the splice. The outgoing piece runs on past its end and the
// incoming one starts before its start (handles from the same streams), each
// at the gain of its edge. Boundaries inside one stream that only change gain
// or ramps (fades, normalize) are not splices and read as before. No DOM.

import { cutPiece, gainAt, makePiece, pieceLength } from './pieces.js';
import { streamPlace } from './take-writer.js';

export const DEFAULT_SPLICE_FADE_MS = 5;
export const MAX_SPLICE_FADE_MS = 50;

// A length in ms as the reader takes it: 0 (off) up to the maximum.
export function clampSpliceFade(ms) {
  const v = Number(ms);
  if (!Number.isFinite(v) || v <= 0) return 0;
  return Math.min(MAX_SPLICE_FADE_MS, v);
}

// The length the page's readers use unless a take brings its own (a Worker
// gets it with the take: it cannot read the page's settings).
let current = DEFAULT_SPLICE_FADE_MS;

export function setSpliceFade(ms) {
  current = clampSpliceFade(ms);
}

export const spliceFadeMs = () => current;

// Frames each side of the splice for a crossfade of `ms`.
export const spliceHalfFrames = (ms, sampleRate) => Math.round((clampSpliceFade(ms) * sampleRate) / 2000);

// The most any setting reads past a piece's ends (for keeping blocks).
export const maxHandleFrames = (sampleRate) => spliceHalfFrames(MAX_SPLICE_FADE_MS, sampleRate);

// Whether b does not simply continue a's audio: same stream (or the next
// part of the same file) at the very next frame.
export function isSplice(a, b) {
  if (a.source === null || b.source === null) return true;
  if (a.source === b.source) return a.to !== b.from;
  const x = streamPlace(a.source);
  const y = streamPlace(b.source);
  return x.base !== y.base || x.offset + a.to !== y.offset + b.from;
}

// The splices of a piece list with their half-lengths (never more than half
// of either neighbour, so windows never overlap):
// [{ index, at, half }], pieces[index - 1] | pieces[index] meet at take frame `at`.
const windowsOf = new WeakMap(); // pieces -> Map(half -> windows): lists are never changed in place

export function spliceWindows(pieces, halfFrames) {
  if (!(halfFrames > 0)) return [];
  let known = windowsOf.get(pieces);
  if (!known) windowsOf.set(pieces, (known = new Map()));
  const kept = known.get(halfFrames);
  if (kept && kept.count === pieces.length) return kept.windows;
  const windows = findSpliceWindows(pieces, halfFrames);
  known.set(halfFrames, { count: pieces.length, windows });
  return windows;
}

function findSpliceWindows(pieces, halfFrames) {
  const out = [];
  let at = pieces.length ? pieceLength(pieces[0]) : 0;
  for (let i = 1; i < pieces.length; i++) {
    const a = pieces[i - 1];
    const b = pieces[i];
    const half = Math.min(halfFrames, Math.floor(pieceLength(a) / 2), Math.floor(pieceLength(b) / 2));
    if (half > 0 && isSplice(a, b)) out.push({ index: i, at, half });
    at += pieceLength(b);
  }
  return out;
}

// The outgoing side over the window: its last `half` frames, then its stream
// on past `to` at the gain of its last frame. Pieces for a reader, each with
// the offset into the window it fills: [{ piece, offset, handle }].
export function outgoingParts(piece, half) {
  const length = pieceLength(piece);
  if (piece.source === null) return [];
  const inside = { piece: cutPiece(piece, length - half, length), offset: 0, handle: false };
  const tail = makePiece(piece.source, piece.to, piece.to + half, gainAt(piece, length - 1));
  return [inside, { piece: tail, offset: half, handle: true }];
}

// The incoming side: its stream before `from` (none before the stream's
// start) at the gain of its first frame, then its first `half` frames.
export function incomingParts(piece, half) {
  if (piece.source === null) return [];
  const from = Math.max(0, piece.from - half);
  const parts = [];
  if (from < piece.from) parts.push({ piece: makePiece(piece.source, from, piece.from, gainAt(piece, 0)), offset: half - (piece.from - from), handle: true });
  parts.push({ piece: cutPiece(piece, 0, half), offset: half, handle: false });
  return parts;
}

// Mixes the two sides of one window (planar, 2 * half frames each) into
// `out` (planar) for window frames [lo, hi); window frame j lands at j + shift.
export function mixWindow(outgoing, incoming, half, out, lo, hi, shift) {
  const n = 2 * half;
  for (let c = 0; c < out.length; c++) {
    const a = outgoing[c];
    const b = incoming[c];
    const ch = out[c];
    for (let j = lo; j < hi; j++) {
      const theta = (Math.PI / 2) * ((j + 0.5) / n);
      ch[j + shift] = a[j] * Math.cos(theta) + b[j] * Math.sin(theta);
    }
  }
}
