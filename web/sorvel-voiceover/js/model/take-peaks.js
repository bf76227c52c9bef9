// The waveform of a piece list at any zoom, from the min/max peaks its blocks
// keep (block-stats.js): no audio is read or decoded to draw. A column wider
// than the coarse step reads the coarse peaks, else the fine ones. After an
// edit only the columns around what changed are read again: the others are
// taken from the columns drawn before it.

import { blockFrames, COARSE_STEP, FINE_STEP } from '../audio/block-stats.js';
import { gainAt, pieceLength, pieceStarts } from './pieces.js';
import { incomingParts, outgoingParts, spliceFadeMs, spliceHalfFrames, spliceWindows } from './splice-fades.js';

// Min and max of source channel `c` (or of all, `c` < 0) over frames
// [a, b) of one block's stored peaks.
function blockRange(record, c, a, b, useCoarse) {
  const step = useCoarse ? COARSE_STEP : FINE_STEP;
  const data = useCoarse ? record.coarse : record.fine;
  const count = Math.ceil(record.frames / step);
  const k0 = Math.floor(a / step);
  const k1 = Math.min(count, Math.max(k0 + 1, Math.ceil(b / step)));
  let lo = 0;
  let hi = 0;
  const first = c < 0 ? 0 : c % record.channelCount;
  const last = c < 0 ? record.channelCount - 1 : first;
  for (let ch = first; ch <= last; ch++) {
    const base = ch * count * 2;
    for (let k = k0; k < k1; k++) {
      if (data[base + 2 * k] < lo) lo = data[base + 2 * k];
      if (data[base + 2 * k + 1] > hi) hi = data[base + 2 * k + 1];
    }
  }
  return [lo, hi];
}

// A peaks object for the waveform view: { length, channelCount,
// columns(channel, columns, from, to) -> { mins, maxs } }. `block(id)` gives
// a loaded block record synchronously.
export function piecePeaks(pieces, { sampleRate, channelCount, spliceFade = spliceFadeMs() }, block) {
  const starts = pieceStarts(pieces);
  const half = spliceHalfFrames(spliceFade, sampleRate);
  const windows = spliceWindows(pieces, half);
  const length = pieces.length ? starts.at(-1) + pieceLength(pieces.at(-1)) : 0;
  const size = blockFrames(sampleRate);

  // Min/max of take channel `channel` over take frames [a, b).
  function range(channel, a, b, useCoarse) {
    let lo = 0;
    let hi = 0;
    // The last piece starting at or before a.
    let i = 0;
    let top = pieces.length - 1;
    while (i < top) {
      const mid = (i + top + 1) >> 1;
      if (starts[mid] <= a) i = mid;
      else top = mid - 1;
    }
    // Pieces that go on in one stream with gains of one sign (a limiter's
    // ramps) are looked up as one range at the largest of their gains.
    let run = null;
    const flush = () => {
      if (run) [lo, hi] = streamRange(run.source, run.from, run.to, run.g, channel, useCoarse, [lo, hi]);
      run = null;
    };
    for (; i < pieces.length && starts[i] < b; i++) {
      const p = pieces[i];
      if (p.source === null) continue;
      const pa = Math.max(a, starts[i]) - starts[i];
      const pb = Math.min(b, starts[i] + pieceLength(p)) - starts[i];
      if (pb <= pa) continue;
      const g = p.ramps.length ? Math.max(Math.abs(gainAt(p, pa)), Math.abs(gainAt(p, pb - 1))) * Math.sign(p.gain) : p.gain;
      if (run && run.source === p.source && run.to === p.from + pa && Math.sign(run.g) === Math.sign(g)) {
        run.to = p.from + pb;
        if (Math.abs(g) > Math.abs(run.g)) run.g = g;
        continue;
      }
      flush();
      run = { source: p.source, from: p.from + pa, to: p.from + pb, g };
    }
    flush();
    // A crossfade mixes both sides of a splice, handles included: its
    // samples stay within the sides' peaks times sqrt(2) (cos + sin).
    for (const w of windows) {
      if (w.at - w.half >= b) break;
      if (w.at + w.half <= a) continue;
      let side = [0, 0];
      for (const part of [...outgoingParts(pieces[w.index - 1], w.half), ...incomingParts(pieces[w.index], w.half)]) {
        const q = part.piece;
        const g = q.ramps.length ? Math.max(Math.abs(gainAt(q, 0)), Math.abs(gainAt(q, pieceLength(q) - 1))) * Math.sign(q.gain) : q.gain;
        side = streamRange(q.source, q.from, q.to, g, channel, useCoarse, side);
      }
      lo = Math.min(lo, Math.SQRT2 * side[0]);
      hi = Math.max(hi, Math.SQRT2 * side[1]);
    }
    return [lo, hi];
  }

  // Block records by stream and index, looked up once per peaks object.
  const records = new Map();
  function record(source, k) {
    let list = records.get(source);
    if (!list) records.set(source, (list = []));
    // One not loaded yet is looked up again next time.
    if (!list[k]) list[k] = block(`${source}:${k}`);
    return list[k];
  }

  // [lo, hi] widened by stream frames [sa, sb) times g.
  function streamRange(source, sa, sb, g, channel, useCoarse, [lo, hi]) {
    for (let k = Math.floor(sa / size); k * size < sb; k++) {
      const r = record(source, k);
      if (!r) continue;
      const c = channelCount === 1 && r.channelCount > 1 ? -1 : channel;
      const ra = Math.max(sa, r.start) - r.start;
      const rb = Math.min(sb, r.start + r.frames) - r.start;
      if (rb <= ra) continue;
      let [l, h] = blockRange(r, c, ra, rb, useCoarse);
      if (g < 0) [l, h] = [-h, -l];
      const gg = Math.abs(g);
      if (l * gg < lo) lo = l * gg;
      if (h * gg > hi) hi = h * gg;
    }
    return [lo, hi];
  }

  const peaks = {
    length,
    channelCount,
    pieces,
    half,
    block,
    range,
    // previous: { peaks, from, to, mins, maxs } of the same channel, drawn
    // before; its columns that show frames this list shares with it are kept.
    columns(channel, columns, from = 0, to = length, previous = null) {
      const mins = new Float32Array(columns);
      const maxs = new Float32Array(columns);
      const span = Math.max(0, to - from);
      if (!span) return { mins, maxs };
      const perColumn = span / columns;
      const useCoarse = perColumn >= COARSE_STEP;
      const kept = previous && previous.mins.length === columns && previous.to - previous.from === span
        ? sharedFrames(previous.peaks, peaks)
        : null;
      // Columns before `head` read as before at the same place; columns from
      // `tail` on read as before `shift` frames earlier.
      const sameHead = kept && previous.from === from;
      const sameTail = kept && previous.from === from - kept.shift;
      for (let c = 0; c < columns; c++) {
        const a = from + Math.floor(c * perColumn);
        const b = Math.min(Math.max(a + 1, from + Math.floor((c + 1) * perColumn)), length);
        if ((sameHead && b <= kept.head) || (sameTail && a >= kept.tail)) {
          mins[c] = previous.mins[c];
          maxs[c] = previous.maxs[c];
        } else {
          [mins[c], maxs[c]] = range(channel, a, b, useCoarse);
        }
      }
      return { mins, maxs };
    },
  };
  return peaks;
}

const samePiece = (x, y) =>
  x === y ||
  (x.source === y.source && x.from === y.from && x.to === y.to && x.gain === y.gain &&
    x.ramps.length === y.ramps.length && x.ramps.every((r, i) => r[0] === y.ramps[i][0] && r[1] === y.ramps[i][1]));

// What two piece lists over the same blocks draw alike: frames [0, head)
// of both, and frames from `tail` on of `after` as `shift` frames earlier in
// `before`. A splice's crossfade reads up to `half` frames into either
// neighbour, so the frames that close to a changed piece are not shared.
// Null when the two do not read the same blocks the same way.
export function sharedFrames(before, after) {
  if (!before || !after || before.half !== after.half || before.block !== after.block ||
      before.channelCount !== after.channelCount) return null;
  const x = before.pieces;
  const y = after.pieces;
  const n = Math.min(x.length, y.length);
  let head = 0;
  let same = 0;
  while (same < n && samePiece(x[same], y[same])) head += pieceLength(y[same++]);
  if (same === x.length && same === y.length) return { head: after.length, tail: 0, shift: 0 };
  let tailFrames = 0;
  let back = 0;
  while (back < n - same && samePiece(x[x.length - 1 - back], y[y.length - 1 - back])) tailFrames += pieceLength(y[y.length - 1 - back++]);
  // The first and last pieces that differ may still begin (or end) alike:
  // an edit inside a piece cuts it in two. Only while the crossfade at that
  // end stays as long: a piece's length bounds its splices' crossfades.
  const half = after.half;
  const plain = (p, q) => p && q && p.source !== null && p.source === q.source && p.gain === q.gain && !p.ramps.length && !q.ramps.length &&
    Math.min(half, Math.floor(pieceLength(p) / 2)) === Math.min(half, Math.floor(pieceLength(q) / 2));
  const p = x[same];
  const q = y[same];
  if (plain(p, q) && p.from === q.from) head += Math.min(p.to, q.to) - p.from;
  const r = x[x.length - 1 - back];
  const t = y[y.length - 1 - back];
  if (back < n - same && plain(r, t) && r.to === t.to) tailFrames += r.to - Math.max(r.from, t.from);
  return { head: Math.max(0, head - half), tail: after.length - tailFrames + half, shift: after.length - before.length };
}
