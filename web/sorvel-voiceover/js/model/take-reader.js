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

// Writes frames [a, b) of one stream, times the piece's gains, into `out` at
// `at` (planar, the take's channel count). A handle (audio read past a
// piece's end for a crossfade) reads silence where its stream has none. The stream's channels map onto
// the take's as a paste maps them: mono into every channel, several into
// mono averaged, else channel c from channel c of the stream (wrapping).
async function readStream(store, piece, out, at, sampleRate, handle = false) {
  const ids = blockIdsOf(piece.source, piece.from, piece.to, sampleRate);
  const records = await loadBlocks(store, ids);
  const flat = !piece.ramps.length;
  for (let i = 0; i < records.length; i++) {
    const r = records[i];
    if (handle && !r) continue;
    if (!r || !r.data) throw new Error(MISSING);
    const lo = Math.max(piece.from, r.start);
    const hi = Math.min(piece.to, r.start + r.frames);
    if (hi <= lo) continue;
    const align = r.channelCount * (r.format.bits / 8);
    const bytes = new Uint8Array(await r.data.slice((lo - r.start) * align, (hi - r.start) * align).arrayBuffer());
    if (bytes.byteLength !== (hi - lo) * align) throw new Error(MISSING);
    const info = { channelCount: r.channelCount, blockAlign: align, format: r.format };
    const into = at + (lo - piece.from);
    const first = lo - piece.from; // frame within the piece
    if (flat && r.channelCount === out.length) {
      // Channel for channel: decoded straight into place, no copy to make.
      decodeFrames(bytes, info, out, into);
      release(bytes);
      const g = piece.gain;
      if (g !== 1) for (const ch of out) for (let j = into; j < into + hi - lo; j++) ch[j] *= g;
      continue;
    }
    const src = Array.from({ length: r.channelCount }, () => new Float32Array(hi - lo));
    decodeFrames(bytes, info, src, 0);
    release(bytes);
    const gains = flat ? null : fillGains(piece, first, hi - lo, new Float64Array(hi - lo));
    out.forEach((ch, c) => {
      const s = out.length === 1 && src.length > 1 ? average(src) : src[c % src.length];
      // Pieces never overlap: each frame is written once (a -0 stays -0).
      if (flat) {
        const g = piece.gain;
        for (let j = 0; j < s.length; j++) ch[into + j] = s[j] * g;
      } else {
        for (let j = 0; j < s.length; j++) ch[into + j] = s[j] * gains[j];
      }
    });
  }
}

// Pieces list[i, j) of one stream, each going on where the one before ends:
// their frames read in one go, then each piece's gains applied in place.
async function readRun(store, list, i, j, out, at, sampleRate) {
  await readStream(store, makePiece(list[i].source, list[i].from, list[j - 1].to), out, at, sampleRate);
  let scratch = new Float64Array(0);
  let o = at;
  for (let k = i; k < j; k++) {
    const p = list[k];
    const n = pieceLength(p);
    if (p.ramps.length) {
      if (scratch.length < n) scratch = new Float64Array(n);
      const g = fillGains(p, 0, n, scratch);
      for (const ch of out) for (let f = 0; f < n; f++) ch[o + f] *= g[f];
    } else if (p.gain !== 1) {
      for (const ch of out) for (let f = o; f < o + n; f++) ch[f] *= p.gain;
    }
    o += n;
  }
}

function average(channels) {
  const out = new Float32Array(channels[0].length);
  for (const x of channels) for (let j = 0; j < out.length; j++) out[j] += x[j];
  for (let j = 0; j < out.length; j++) out[j] /= channels.length;
  return out;
}

// Frames [start, end) of a piece list as planar float, its splices
// crossfaded over `spliceFade` ms (the page's setting when not given).
export async function renderPieces(store, pieces, { sampleRate, channelCount, spliceFade = spliceFadeMs() }, start, end) {
  const out = Array.from({ length: channelCount }, () => new Float32Array(Math.max(0, end - start)));
  const list = slicePieces(pieces, start, end);
  let at = 0;
  for (let i = 0; i < list.length; ) {
    // Pieces that go on in the same stream (a limiter's ramps) are read at once.
    let j = i + 1;
    const p = list[i];
    if (p.source !== null) while (j < list.length && list[j].source === p.source && list[j].from === list[j - 1].to) j++;
    if (j - i > 1) await readRun(store, list, i, j, out, at, sampleRate);
    else if (p.source !== null) await readStream(store, p, out, at, sampleRate);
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
  for (let a = start; a < end; a += chunkFrames) {
    checkAborted(signal);
    const b = Math.min(end, a + chunkFrames);
    yield { channels: await renderPieces(store, pieces, shape, a, b), frames: b - a };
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
