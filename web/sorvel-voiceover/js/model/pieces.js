// A take's audio as an ordered list of pieces over immutable stored audio.
// No DOM, no storage: every function returns a new list and leaves its input
// alone, so an undo history can keep lists as they were.
//
// piece = { source, from, to, gain, ramps }
//   source  the id of a stream of stored blocks (see take-writer.js), or null
//           for silence
//   from/to frames [from, to) of that stream
//   gain    a constant factor applied when the piece is read
//   ramps   [[g0, g1], ...]: linear factors from g0 at the piece's first frame
//           to g1 at its last, multiplied in (fades). Cutting a piece keeps
//           each ramp's values at every frame, so edits never change sound
//           outside what they touch.

import { clampFrame, clampRange, EditError, EMPTY_CLIPBOARD, EMPTY_SELECTION, NOWHERE_TO_SPLIT, rateMismatch, WOULD_EMPTY_TAKE } from '../audio/edits.js';

export const pieceLength = (p) => p.to - p.from;

export function totalFrames(pieces) {
  let n = 0;
  for (const p of pieces) n += p.to - p.from;
  return n;
}

export function makePiece(source, from, to, gain = 1, ramps = []) {
  return Object.freeze({ source, from, to, gain, ramps: Object.freeze(ramps.map((r) => Object.freeze([...r]))) });
}

export const silencePiece = (frames) => makePiece(null, 0, frames);

// The ramp's value at frame i of a piece of `length` frames.
const rampAt = ([g0, g1], i, length) => (length > 1 ? g0 + ((g1 - g0) * i) / (length - 1) : g0);

// The factor at frame i of a piece (gain times every ramp).
export function gainAt(piece, i) {
  let g = piece.gain;
  const length = pieceLength(piece);
  for (const r of piece.ramps) g *= rampAt(r, i, length);
  return g;
}

// gainAt(piece, from + k) into out[at + k] for k < n, as gainAt works it
// out (the same operations in the same order), without its per-frame calls:
// readers run it on every frame of a limited take. With `times`, the ramps
// alone times `times` (the piece's gain left out).
export function fillGains(piece, from, n, out, at = 0, times = null) {
  const length = pieceLength(piece);
  const g = times === null ? piece.gain : times;
  for (let k = 0; k < n; k++) out[at + k] = g;
  for (let r = 0; r < piece.ramps.length; r++) {
    const ramp = piece.ramps[r];
    const g0 = ramp[0];
    const d = ramp[1] - g0;
    if (length > 1) {
      const m = length - 1;
      for (let k = 0, i = from; k < n; k++, i++) out[at + k] *= g0 + (d * i) / m;
    } else {
      for (let k = 0; k < n; k++) out[at + k] *= g0;
    }
  }
  return out;
}

// The product of a piece's ramps at each frame of take frames [a, b) of a
// list (1 where there are none), into a new Float64Array.
export function rampsOver(pieces, a, b) {
  const out = new Float64Array(Math.max(0, b - a));
  let at = 0;
  for (const p of slicePieces(pieces, a, b)) {
    const n = pieceLength(p);
    fillGains(p, 0, n, out, at, 1);
    at += n;
  }
  return out;
}

// Frames [a, b) of a piece (relative to the piece), ramps cut to match.
export function cutPiece(piece, a, b) {
  if (a === 0 && b === pieceLength(piece)) return piece;
  const length = pieceLength(piece);
  const ramps = piece.ramps.map((r) => [rampAt(r, a, length), rampAt(r, b - 1, length)]);
  return makePiece(piece.source, piece.from + a, piece.from + b, piece.gain, ramps);
}

// Two pieces that read as one: the second continues the first in the same
// stream with the same gain and neither is ramped.
function joinable(x, y) {
  return x.source === y.source && x.to === y.from && x.gain === y.gain && !x.ramps.length && !y.ramps.length;
}

// Drops empty pieces and joins neighbours that continue each other, so a
// list edited all day stays as short as its splices.
export function tidy(pieces) {
  const out = [];
  for (const p of pieces) {
    if (p.to <= p.from) continue;
    const last = out[out.length - 1];
    if (last && last.source === null && p.source === null) out[out.length - 1] = silencePiece(pieceLength(last) + pieceLength(p));
    else if (last && joinable(last, p)) out[out.length - 1] = makePiece(last.source, last.from, p.to, last.gain);
    else out.push(p);
  }
  return out;
}

// Piece starts of lists read many times (a limited take has thousands of
// pieces, read a chunk at a time); lists are never changed in place.
const startsOf = new WeakMap();

function cachedStarts(pieces) {
  let starts = startsOf.get(pieces);
  if (!starts || starts.length !== pieces.length + 1) {
    starts = new Float64Array(pieces.length + 1);
    for (let i = 0; i < pieces.length; i++) starts[i + 1] = starts[i] + pieceLength(pieces[i]);
    startsOf.set(pieces, starts);
  }
  return starts;
}

// The pieces that make frames [a, b) of the take.
export function slicePieces(pieces, a, b) {
  const out = [];
  if (pieces.length < 64) {
    let at = 0;
    for (const p of pieces) {
      const length = pieceLength(p);
      const start = Math.max(a, at);
      const end = Math.min(b, at + length);
      if (start < end) out.push(cutPiece(p, start - at, end - at));
      at += length;
      if (at >= b) break;
    }
    return out;
  }
  const starts = cachedStarts(pieces);
  let lo = 0;
  let hi = pieces.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= a) lo = mid;
    else hi = mid - 1;
  }
  for (let i = lo; i < pieces.length && starts[i] < b; i++) {
    const at = starts[i];
    const start = Math.max(a, at);
    const end = Math.min(b, starts[i + 1]);
    if (start < end) out.push(cutPiece(pieces[i], start - at, end - at));
  }
  return out;
}

// Frames [a, b) give way to `inserted`.
export function splicePieces(pieces, a, b, inserted = []) {
  const length = totalFrames(pieces);
  return tidy([...slicePieces(pieces, 0, a), ...inserted, ...slicePieces(pieces, b, length)]);
}

// Where pieces start in the take: starts[i] is piece i's first frame.
export function pieceStarts(pieces) {
  const starts = new Array(pieces.length);
  let at = 0;
  for (let i = 0; i < pieces.length; i++) {
    starts[i] = at;
    at += pieceLength(pieces[i]);
  }
  return starts;
}

function nonEmptyRange(start, end, length) {
  const [a, b] = clampRange(start, end, length);
  if (a === b) throw new EditError(EMPTY_SELECTION);
  return [a, b];
}

// Every edit below returns { pieces, ... }; the caller keeps the list it had
// for undo.

export function deletePieces(pieces, start, end) {
  const length = totalFrames(pieces);
  const [a, b] = nonEmptyRange(start, end, length);
  if (b - a === length) throw new EditError(WOULD_EMPTY_TAKE);
  return { pieces: splicePieces(pieces, a, b) };
}

// A clip holds pieces too: copying a minute copies a few numbers.
export function copyPieces(pieces, start, end, { sampleRate, channelCount }) {
  const [a, b] = nonEmptyRange(start, end, totalFrames(pieces));
  return { pieces: slicePieces(pieces, a, b), sampleRate, channelCount };
}

export function cutPieces(pieces, start, end, take) {
  const clip = copyPieces(pieces, start, end, take);
  return { ...deletePieces(pieces, start, end), clip };
}

// Inserts the clip at `start`, or replaces [start, end) with it.
export function pastePieces(pieces, sampleRate, clip, start, end = start) {
  if (!clip || !clip.pieces || !totalFrames(clip.pieces)) throw new EditError(EMPTY_CLIPBOARD);
  if (clip.sampleRate !== sampleRate) throw new EditError(rateMismatch(clip.sampleRate, sampleRate));
  const [a, b] = clampRange(start, end, totalFrames(pieces));
  return { pieces: splicePieces(pieces, a, b, clip.pieces), inserted: totalFrames(clip.pieces) };
}

export function silencePieces(pieces, start, end) {
  const [a, b] = nonEmptyRange(start, end, totalFrames(pieces));
  return { pieces: splicePieces(pieces, a, b, [silencePiece(b - a)]) };
}

export function trimPieces(pieces, start, end) {
  const [a, b] = nonEmptyRange(start, end, totalFrames(pieces));
  return { pieces: tidy(slicePieces(pieces, a, b)) };
}

// Each piece in [a, b) gets `change(piece, takeStart)` applied; the pieces
// are cut at a and b first.
function mapRange(pieces, a, b, change) {
  const length = totalFrames(pieces);
  const inside = slicePieces(pieces, a, b);
  const out = [];
  let at = a;
  for (const p of inside) {
    out.push(change(p, at));
    at += pieceLength(p);
  }
  return tidy([...slicePieces(pieces, 0, a), ...out, ...slicePieces(pieces, b, length)]);
}

// Multiplies frames [start, end) by `factor` (normalize, loudness match).
export function gainPieces(pieces, factor, start = 0, end = totalFrames(pieces)) {
  const [a, b] = clampRange(start, end, totalFrames(pieces));
  return { pieces: mapRange(pieces, a, b, (p) => makePiece(p.source, p.from, p.to, p.gain * factor, p.ramps)) };
}

// A linear fade over [start, end): 0 -> 1 'in', 1 -> 0 'out', as dsp.js fades.
export function fadePieces(pieces, start, end, direction) {
  const [a, b] = clampRange(start, end, totalFrames(pieces));
  const span = b - a;
  const t = (frame) => (span === 1 ? 0 : (frame - a) / (span - 1));
  const shape = direction === 'in' ? t : (frame) => 1 - t(frame);
  return {
    pieces: mapRange(pieces, a, b, (p, at) =>
      makePiece(p.source, p.from, p.to, p.gain, [...p.ramps, [shape(at), shape(at + pieceLength(p) - 1)]])),
  };
}

// The parts between the points, in order (a split makes new takes).
export function splitPieces(pieces, points) {
  const length = totalFrames(pieces);
  const cuts = [...new Set(points.map((p) => clampFrame(p, length)))].filter((p) => p > 0 && p < length).sort((x, y) => x - y);
  if (!cuts.length) throw new EditError(NOWHERE_TO_SPLIT);
  const edges = [0, ...cuts, length];
  return edges.slice(1).map((end, i) => tidy(slicePieces(pieces, edges[i], end)));
}

// The streams a list reads from, for freeing blocks: source id -> [[from, to], ...].
export function rangesBySource(lists, into = new Map()) {
  for (const pieces of lists) {
    for (const p of pieces || []) {
      if (p.source === null) continue;
      if (!into.has(p.source)) into.set(p.source, []);
      into.get(p.source).push([p.from, p.to]);
    }
  }
  return into;
}

// Pieces as stored (plain arrays keep the record small) and back. A run of
// pieces that continue each other in one stream at one gain, each with one
// ramp held exactly in 32 bits (a limiter's gain curve), is packed into
// typed arrays: a few bytes a piece instead of a few dozen.
const PACK_MIN = 8;

const packable = (p, q) => p.ramps.length === 1 && q.ramps.length === 1 && p.source !== null && p.source === q.source &&
  p.to === q.from && p.gain === q.gain && exact32(q.ramps[0]);
const exact32 = (r) => Math.fround(r[0]) === r[0] && Math.fround(r[1]) === r[1];

// The stretches of stored audio a piece list reads, { source, from, to },
// pieces that go on in one stream (a limiter's ramps) joined into one.
export function streamRuns(pieces) {
  const runs = [];
  let run = null;
  for (const p of pieces || []) {
    if (p.source === null || p.to <= p.from) continue;
    if (run && run.source === p.source && run.to === p.from) {
      run.to = p.to;
      continue;
    }
    run = { source: p.source, from: p.from, to: p.to };
    runs.push(run);
  }
  return runs;
}

export function piecesToStored(pieces) {
  const out = [];
  for (let i = 0; i < pieces.length; ) {
    let j = i + 1;
    if (pieces[i].ramps.length === 1 && exact32(pieces[i].ramps[0])) while (j < pieces.length && packable(pieces[j - 1], pieces[j])) j++;
    if (j - i >= PACK_MIN) {
      const lengths = new Uint32Array(j - i);
      const ramps = new Float32Array(2 * (j - i));
      for (let k = i; k < j; k++) {
        lengths[k - i] = pieceLength(pieces[k]);
        ramps[2 * (k - i)] = pieces[k].ramps[0][0];
        ramps[2 * (k - i) + 1] = pieces[k].ramps[0][1];
      }
      out.push({ run: pieces[i].source, from: pieces[i].from, gain: pieces[i].gain, lengths, ramps });
      i = j;
      continue;
    }
    for (; i < j; i++) {
      const p = pieces[i];
      out.push(p.ramps.length ? [p.source, p.from, p.to, p.gain, p.ramps] : [p.source, p.from, p.to, p.gain]);
    }
  }
  return out;
}

// Whether a list holds pieces as stored rather than pieces.
export const isStoredPieces = (list) => list.length > 0 && (Array.isArray(list[0]) || (list[0] && 'run' in list[0]));

const DAMAGED = 'Die Stückliste des Takes ist beschädigt.';

export function piecesFromStored(stored) {
  if (!Array.isArray(stored)) throw new Error(DAMAGED);
  const out = [];
  for (const s of stored) {
    if (s && !Array.isArray(s) && 'run' in s) {
      const { run, gain, lengths, ramps } = s;
      let from = s.from;
      if (!Number.isInteger(from) || from < 0 || !Number.isFinite(gain) || !lengths || !ramps || ramps.length !== 2 * lengths.length) throw new Error(DAMAGED);
      for (let k = 0; k < lengths.length; k++) {
        // As makePiece makes them, without its copies: tens of thousands come at once.
        const ramp = Object.freeze([Object.freeze([ramps[2 * k], ramps[2 * k + 1]])]);
        out.push(Object.freeze({ source: run, from, to: from + lengths[k], gain, ramps: ramp }));
        from += lengths[k];
      }
      continue;
    }
    const [source, from, to, gain = 1, ramps = []] = s;
    if (!(Number.isInteger(from) && Number.isInteger(to) && to >= from && from >= 0) || !Number.isFinite(gain)) {
      throw new Error(DAMAGED);
    }
    out.push(makePiece(source ?? null, from, to, gain, ramps));
  }
  return out;
}

// The pieces times a gain curve over the take (knots { at, value }, see
// audio/gain-envelope.js): each piece cut where the curve bends, each part
// ramped along it (32-bit values, so the list packs when stored). Where the
// curve stays at `unity` the part takes that as a plain gain, so stretches
// the curve leaves alone stay one piece.
export function envelopePieces(pieces, { at, value }, unity = 1) {
  const out = [];
  const near = (v) => Math.abs(v - unity) <= unity * 1e-9;
  let k = 0;
  let start = 0;
  const curve = (t) => value[k] + ((value[k + 1] - value[k]) * (t - at[k])) / (at[k + 1] - at[k]);
  for (const p of pieces) {
    const end = start + pieceLength(p);
    for (let a = start; a < end; ) {
      while (k + 2 < at.length && at[k + 1] <= a) k++;
      const b = Math.min(end, at[k + 1]);
      const part = cutPiece(p, a - start, b - start);
      if (p.source === null) out.push(part);
      else {
        const g0 = curve(a);
        const g1 = curve(b - 1);
        if (near(g0) && near(g1)) out.push(makePiece(part.source, part.from, part.to, part.gain * unity, part.ramps));
        else out.push(makePiece(part.source, part.from, part.to, part.gain, [...part.ramps, [Math.fround(g0), Math.fround(g1)]]));
      }
      a = b;
    }
    start = end;
  }
  return tidy(out);
}
