// Reading a take's audio from its piece list: the blocks each piece points
// into are sliced and decoded only for the frames asked for, gains and fades
// applied on the way. Playback, saving, exporting and measuring all read
// through here; no whole-take buffer is ever built. No DOM: usable in a Worker.

import { blockFrames } from '../audio/block-stats.js';
import { decodeFrames } from '../audio/wav.js';
import { fillGains, isStoredPieces, makePiece, pieceLength, piecesFromStored, slicePieces, streamRuns } from './pieces.js';
import { incomingParts, mixWindow, outgoingParts, spliceFadeMs, spliceHalfFrames, spliceWindows } from './splice-fades.js';
import { openStore } from './store.js';
import { blockId } from './take-writer.js';

const MISSING = 'Die Audiodaten des Takes fehlen im Speicher.';

// Frees a typed array's memory now: the engine frees a dropped buffer only at
// its next collection, and a level job or a save drops a take's worth of them
// every pass.
export function release(view) {
  const buffer = view && view.buffer;
  if (!buffer || typeof buffer.transfer !== 'function' || buffer.detached) return;
  try {
    buffer.transfer(0);
  } catch {
    // Not transferable (a wasm memory): left to the collector.
  }
}

// Block records per store, kept once read (their audio stays in the store's
// files until sliced; the statistics are small).
const caches = new WeakMap();

export function blockCache(store) {
  if (!caches.has(store)) caches.set(store, new Map());
  return caches.get(store);
}

export async function loadBlocks(store, ids) {
  const cache = blockCache(store);
  const wanted = [...new Set(ids)].filter((id) => !cache.has(id));
  if (wanted.length) {
    const records = await store.getBlocks(wanted);
    records.forEach((r, i) => {
      if (r) cache.set(wanted[i], r);
    });
  }
  return ids.map((id) => cache.get(id));
}

// Ids of the blocks frames [from, to) of a stream lie in.
export function blockIdsOf(stream, from, to, sampleRate) {
  const size = blockFrames(sampleRate);
  const ids = [];
  for (let k = Math.floor(from / size); k * size < to; k++) ids.push(blockId(stream, k));
  return ids;
}

// Every block a piece list reads.
export function blockIdsOfPieces(pieces, sampleRate) {
  const ids = [];
  for (const run of streamRuns(pieces)) for (const id of blockIdsOf(run.source, run.from, run.to, sampleRate)) ids.push(id);
  return ids;
}

let defaultStore = null;

// The store renderTake reads from when the take names none (a Worker opens
// its own connection to the page's database).
export function useStore(store) {
  defaultStore = Promise.resolve(store);
}

export function storeOf(take) {
  if (take.store) return Promise.resolve(take.store);
  if (!defaultStore) defaultStore = openStore();
  return defaultStore;
}

const piecesOf = (take) => (isStoredPieces(take.pieces) ? piecesFromStored(take.pieces) : take.pieces);

// The stored bytes of frames [lo, hi) of block record r.
async function sliceBytes(r, lo, hi) {
  const align = r.channelCount * (r.format.bits / 8);
  return new Uint8Array(await r.data.slice((lo - r.start) * align, (hi - r.start) * align).arrayBuffer());
}

// Reads of stored bytes started ahead of their use, in large slices: the
// store answers each read after a wait of its own, so a read of a few
// megabytes costs little more than one of a few hundred kilobytes. A
// renderer that goes through a take in order plans the frames it reads
// next (plan) while it works on those before; renderPieces takes its bytes
// from there (bytes) when they are planned, else reads them itself.
export class ReadAhead {
  constructor(store, pieces, sampleRate) {
    this.store = store;
    this.pieces = pieces;
    this.sampleRate = sampleRate;
    this.windows = []; // { end (take frame), spans: [{ id, lo, hi, bytes: Promise<Uint8Array | null> }] }
  }

  // Starts the reads of what take frames [a, b) read, a slice per block.
  plan(a, b) {
    const size = blockFrames(this.sampleRate);
    const spans = [];
    for (const run of streamRuns(slicePieces(this.pieces, a, b))) {
      const ids = blockIdsOf(run.source, run.from, run.to, this.sampleRate);
      const records = loadBlocks(this.store, ids);
      ids.forEach((id, i) => {
        const k = Math.floor(run.from / size) + i;
        const lo = Math.max(run.from, k * size);
        const hi = Math.min(run.to, (k + 1) * size);
        const bytes = records.then((rs) => {
          const r = rs[i];
          return r && r.data && r.start === k * size && hi <= r.start + r.frames ? sliceBytes(r, lo, hi) : null;
        });
        bytes.catch(() => {}); // the render's own read reports a failure
        spans.push({ id, lo, hi, bytes });
      });
    }
    this.windows.push({ end: b, spans });
  }

  // The planned bytes of block `id`'s frames [lo, hi) (a view into a larger
  // read, not to be released), or null.
  bytes(id, lo, hi) {
    for (const w of this.windows) {
      for (const s of w.spans) {
        if (s.id !== id || lo < s.lo || hi > s.hi) continue;
        return s.bytes.then((b) => {
          if (!b) return null;
          const align = b.length / (s.hi - s.lo);
          return b.subarray((lo - s.lo) * align, (hi - s.lo) * align);
        }, () => null);
      }
    }
    return null;
  }

  // Frees what was planned for take frames before `frame` (the renderer is past them).
  forget(frame) {
    const kept = [];
    for (const w of this.windows) (w.end <= frame ? dropSpans(w.spans) : kept.push(w));
    this.windows = kept;
  }

  clear() {
    for (const w of this.windows) dropSpans(w.spans);
    this.windows = [];
  }
}

function dropSpans(spans) {
  for (const s of spans) s.bytes.then(release, () => {});
}

// How far ahead an in-order reader reads: 2 MB of 16-bit stereo, a read
// the store answers at full speed.
export const READ_AHEAD_FRAMES = 1 << 19;

// Scratch for the gains of a piece, kept between reads: a limited take
// has tens of thousands of pieces, each read on its own. A read of many
// minutes at once gets one of its own, not kept.
const KEPT_GAINS = 1 << 17;
let gainScratch = new Float64Array(0);
function gainsFor(n) {
  if (n > KEPT_GAINS) return new Float64Array(n);
  if (gainScratch.length < n) gainScratch = new Float64Array(Math.min(KEPT_GAINS, Math.max(n, 2 * gainScratch.length)));
  return gainScratch;
}

// The per-sample work of a read, kept out of the async functions around it:
// the engine leaves loops inside an async function at its slower tiers.

function scaleFrames(out, from, n, g) {
  for (let c = 0; c < out.length; c++) {
    const ch = out[c];
    for (let j = from; j < from + n; j++) ch[j] *= g;
  }
}

function gainFrames(out, from, n, gains) {
  for (let c = 0; c < out.length; c++) {
    const ch = out[c];
    for (let f = 0, j = from; f < n; f++, j++) ch[j] *= gains[f];
  }
}

// The stream's channels onto the take's, times g or gains[j]; see readStream.
function mapChannels(src, out, into, g, gains) {
  const frames = src[0].length;
  const mixed = out.length === 1 && src.length > 1 ? average(src) : null;
  for (let c = 0; c < out.length; c++) {
    const s = mixed || src[c % src.length];
    const ch = out[c];
    // Pieces never overlap: each frame is written once (a -0 stays -0).
    if (gains) for (let j = 0; j < frames; j++) ch[into + j] = s[j] * gains[j];
    else for (let j = 0; j < frames; j++) ch[into + j] = s[j] * g;
  }
}

function average(channels) {
  const out = new Float32Array(channels[0].length);
  for (const x of channels) for (let j = 0; j < out.length; j++) out[j] += x[j];
  for (let j = 0; j < out.length; j++) out[j] /= channels.length;
  return out;
}

// A run's frames [lo, hi) of its stream from 16-bit samples of as many
// channels as out, straight into out at `into`, each times its piece's
// gains: the very products decodeFrames and applyRunGains make (a sample
// over 32768 is exact in float), in one pass instead of three.
function decodeRun16(bytes, out, into, list, i, j, lo, hi) {
  const n = out.length;
  const samples = new Int16Array(bytes.buffer, bytes.byteOffset, (hi - lo) * n);
  let k = i;
  while (k < j && list[k].to <= lo) k++;
  for (let f = lo; f < hi && k < j; k++) {
    const p = list[k];
    const e = Math.min(hi, p.to);
    gainSegment16(samples, (f - lo) * n, out, into + (f - lo), e - f, p, f - p.from);
    f = e;
  }
}

// Frames [q, q + count) of piece p from samples at s0, into out at o.
function gainSegment16(samples, s0, out, o, count, p, q) {
  const n = out.length;
  const scale = 1 / 32768;
  const length = pieceLength(p);
  if (p.ramps.length === 1 && length > 1) {
    const g = p.gain;
    const g0 = p.ramps[0][0];
    const d = p.ramps[0][1] - g0;
    const m = length - 1;
    if (n === 2) {
      const l = out[0];
      const r = out[1];
      for (let t = 0, s = s0, i = q; t < count; t++, s += 2, i++) {
        const gain = g * (g0 + (d * i) / m);
        l[o + t] = samples[s] * scale * gain;
        r[o + t] = samples[s + 1] * scale * gain;
      }
      return;
    }
    for (let t = 0, s = s0, i = q; t < count; t++, s += n, i++) {
      const gain = g * (g0 + (d * i) / m);
      for (let c = 0; c < n; c++) out[c][o + t] = samples[s + c] * scale * gain;
    }
    return;
  }
  const gains = p.ramps.length ? fillGains(p, q, count, gainsFor(count)) : null;
  for (let c = 0; c < n; c++) {
    const ch = out[c];
    if (gains) for (let t = 0, s = s0 + c; t < count; t++, s += n) ch[o + t] = samples[s] * scale * gains[t];
    else for (let t = 0, s = s0 + c; t < count; t++, s += n) ch[o + t] = samples[s] * scale * p.gain;
  }
}

// Each piece of list[i, j) times its gains, in place where they lie in out
// from `at`; with lo, hi only on the frames of the stream's [lo, hi).
function applyRunGains(list, i, j, out, at, lo = -Infinity, hi = Infinity) {
  let o = at;
  for (let k = i; k < j; k++) {
    const p = list[k];
    const a = Math.max(p.from, lo);
    const b = Math.min(p.to, hi);
    if (b > a) {
      const n = b - a;
      const from = o + (a - p.from);
      if (p.ramps.length) gainFrames(out, from, n, fillGains(p, a - p.from, n, gainsFor(n)));
      else if (p.gain !== 1) scaleFrames(out, from, n, p.gain);
    }
    o += pieceLength(p);
  }
}

// Writes frames [a, b) of one stream, times the piece's gains, into `out` at
// `at` (planar, the take's channel count). A handle (audio read past a
// piece's end for a crossfade) reads silence where its stream has none. The stream's channels map onto
// the take's as a paste maps them: mono into every channel, several into
// mono averaged, else channel c from channel c of the stream (wrapping).
// With `run` ({ list, i, j }, the pieces `piece` joins), 16-bit records of
// the take's channel count get the run's gains as they are decoded; the
// answer says whether all did.
async function readStream(store, piece, out, at, sampleRate, handle = false, ahead = null, run = null) {
  const ids = blockIdsOf(piece.source, piece.from, piece.to, sampleRate);
  const records = await loadBlocks(store, ids);
  const flat = !piece.ramps.length;
  const fused = Boolean(run) && flat && records.every((r) => r && r.channelCount === out.length && r.format.bits === 16 && !r.format.float);
  for (let i = 0; i < records.length; i++) {
    const r = records[i];
    if (handle && !r) continue;
    if (!r || !r.data) throw new Error(MISSING);
    const lo = Math.max(piece.from, r.start);
    const hi = Math.min(piece.to, r.start + r.frames);
    if (hi <= lo) continue;
    const align = r.channelCount * (r.format.bits / 8);
    const planned = ahead && ahead.bytes(ids[i], lo, hi);
    let bytes = planned && (await planned);
    const owned = !bytes;
    if (owned) bytes = await sliceBytes(r, lo, hi);
    if (bytes.byteLength !== (hi - lo) * align) throw new Error(MISSING);
    const info = { channelCount: r.channelCount, blockAlign: align, format: r.format };
    const into = at + (lo - piece.from);
    const first = lo - piece.from; // frame within the piece
    if (fused && bytes.byteOffset % 2 === 0) {
      decodeRun16(bytes, out, into, run.list, run.i, run.j, lo, hi);
      if (owned) release(bytes);
      continue;
    }
    if (fused) {
      // Unaligned: decoded as any other, the run's gains on these frames after.
      decodeFrames(bytes, info, out, into);
      if (owned) release(bytes);
      applyRunGains(run.list, run.i, run.j, out, at, lo, hi);
      continue;
    }
    if (flat && r.channelCount === out.length) {
      // Channel for channel: decoded straight into place, no copy to make.
      decodeFrames(bytes, info, out, into);
      if (owned) release(bytes);
      if (piece.gain !== 1) scaleFrames(out, into, hi - lo, piece.gain);
      continue;
    }
    const src = Array.from({ length: r.channelCount }, () => new Float32Array(hi - lo));
    decodeFrames(bytes, info, src, 0);
    if (owned) release(bytes);
    mapChannels(src, out, into, piece.gain, flat ? null : fillGains(piece, first, hi - lo, gainsFor(hi - lo)));
  }
  return fused;
}

// Pieces list[i, j) of one stream, each going on where the one before ends:
// their frames read in one go, then each piece's gains applied in place.
async function readRun(store, list, i, j, out, at, sampleRate, ahead) {
  const joined = makePiece(list[i].source, list[i].from, list[j - 1].to);
  if (!(await readStream(store, joined, out, at, sampleRate, false, ahead, { list, i, j }))) applyRunGains(list, i, j, out, at);
}

// Frames [start, end) of a piece list as planar float, its splices
// crossfaded over `spliceFade` ms (the page's setting when not given).
// `ahead`: a ReadAhead over the same list whose planned reads it takes.
export async function renderPieces(store, pieces, { sampleRate, channelCount, spliceFade = spliceFadeMs() }, start, end, ahead = null) {
  const out = Array.from({ length: channelCount }, () => new Float32Array(Math.max(0, end - start)));
  const list = slicePieces(pieces, start, end);
  let at = 0;
  for (let i = 0; i < list.length; ) {
    // Pieces that go on in the same stream (a limiter's ramps) are read at once.
    let j = i + 1;
    const p = list[i];
    if (p.source !== null) while (j < list.length && list[j].source === p.source && list[j].from === list[j - 1].to) j++;
    if (j - i > 1) await readRun(store, list, i, j, out, at, sampleRate, ahead);
    else if (p.source !== null) await readStream(store, p, out, at, sampleRate, false, ahead);
    for (; i < j; i++) at += pieceLength(list[i]);
  }
  const half = spliceHalfFrames(spliceFade, sampleRate);
  if (half > 0 && end > start) await fadeSplices(store, pieces, { sampleRate, channelCount }, half, out, start, end);
  return out;
}

// Replaces the frames of [start, end) that lie in a splice's window with the
// crossfade of the two sides.
async function fadeSplices(store, pieces, { sampleRate, channelCount }, half, out, start, end) {
  for (const w of spliceWindows(pieces, half)) {
    const w0 = w.at - w.half;
    if (w0 >= end) break;
    if (w.at + w.half <= start) continue;
    const side = async (parts) => {
      const channels = Array.from({ length: channelCount }, () => new Float32Array(2 * w.half));
      for (const { piece, offset, handle } of parts) await readStream(store, piece, channels, offset, sampleRate, handle);
      return channels;
    };
    const outgoing = await side(outgoingParts(pieces[w.index - 1], w.half));
    const incoming = await side(incomingParts(pieces[w.index], w.half));
    mixWindow(outgoing, incoming, w.half, out, Math.max(0, start - w0), Math.min(2 * w.half, end - w0), w0 - start);
  }
}

function checkAborted(signal) {
  if (signal && signal.aborted) throw signal.reason || new DOMException('Abgebrochen', 'AbortError');
}

// Frames [start, end) of a take's piece list as planar float, gains/fades
// applied, in chunks: yields { channels: Float32Array[], frames }.
export async function* renderTake(take, { start = 0, end = take.frames ?? take.length, chunkFrames = 1 << 16, signal } = {}) {
  const store = await storeOf(take);
  const pieces = piecesOf(take);
  const shape = { sampleRate: take.sampleRate, channelCount: take.channelCount, spliceFade: take.spliceFade ?? spliceFadeMs() };
  // Stored bytes are read in windows of whole chunks, one window ahead.
  const ahead = new ReadAhead(store, pieces, take.sampleRate);
  const window = Math.max(1, Math.round(READ_AHEAD_FRAMES / chunkFrames)) * chunkFrames;
  let planned = start;
  try {
    for (let a = start; a < end; a += chunkFrames) {
      checkAborted(signal);
      const b = Math.min(end, a + chunkFrames);
      ahead.forget(a);
      for (; planned < Math.min(end, a + 2 * window); planned = Math.min(end, planned + window)) ahead.plan(planned, Math.min(end, planned + window));
      yield { channels: await renderPieces(store, pieces, shape, a, b, ahead), frames: b - a };
    }
  } finally {
    ahead.clear();
  }
}

// A take seen as a 32-bit float WAV without header, for readers of WAV
// layouts (the stream player): { info, read(_, startByte, endByte) }.
export function takeAsWav(take, store) {
  const n = take.channelCount;
  const info = {
    sampleRate: take.sampleRate, channelCount: n, format: { bits: 32, float: true }, validBits: 32,
    blockAlign: 4 * n, dataOffset: 0, dataBytes: 4 * n * take.length, frames: take.length, supported: true,
  };
  const pieces = take.pieces;
  const read = async (_, start, end) => {
    const a = Math.floor(start / info.blockAlign);
    const b = Math.min(take.length, Math.floor(end / info.blockAlign));
    const channels = await renderPieces(store, pieces, take, a, b);
    const out = new Float32Array((b - a) * n);
    for (let c = 0; c < n; c++) for (let i = 0, j = c; i < b - a; i++, j += n) out[j] = channels[c][i];
    return new Uint8Array(out.buffer);
  };
  return { info, read };
}
