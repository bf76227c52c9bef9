// A take rendered as a WAV file, produced slice by slice as the save reads
// it: { size, piece(start, end) } for saveBytes, so no whole-take buffer is
// built. The export format, rate and dither rules are export-wav.js's. No
// DOM: runs in the save worker (workers/save-wav.js) or on the page.

import { ditheringReducer, exportDithers } from '../audio/export-wav.js';
import { Resampler } from '../audio/resample.js';
import { FLOAT32, roundToBits, WavEncoder, wavByteLength, wavHeader } from '../audio/wav.js';
import { cutPiece, isStoredPieces, pieceLength, piecesFromStored } from './pieces.js';
import { spliceFadeMs, spliceHalfFrames, spliceWindows } from './splice-fades.js';
import { unityGain } from './take-measure.js';
import { blockIdsOf, loadBlocks, READ_AHEAD_FRAMES, ReadAhead, release, renderPieces, renderTake, storeOf } from './take-reader.js';

const CHUNK_FRAMES = 1 << 16;
// Stored audio is read in windows of this many frames, the next while the
// one before is worked out.
const READ_FRAMES = READ_AHEAD_FRAMES;

// The take's own format counts only while its samples are untouched; a gain
// or fade makes them floats between the steps.
export function sourceFormatOf(take, pieces) {
  return take.format && unityGain(pieces) ? take.format : FLOAT32;
}

// `extra`: whole chunks for the header (wav-chunks.js).
export function takeWavSource(take, { format, rate = null, seed = 1, signal, extra = null } = {}) {
  const pieces = isStoredPieces(take.pieces) ? piecesFromStored(take.pieces) : take.pieces;
  const frames = pieces.reduce((n, p) => n + p.to - p.from, 0);
  const outRate = rate || take.sampleRate;
  const resampled = outRate !== take.sampleRate;
  const outFrames = resampled ? Math.round((frames * outRate) / take.sampleRate) : frames;
  const dithered = exportDithers(sourceFormatOf(take, pieces), format, resampled);
  const encoder = new WavEncoder(format, take.channelCount, { reduce: dithered ? ditheringReducer(seed) : roundToBits });
  const header = wavHeader(format, take.channelCount, outRate, outFrames, extra);
  // The data and its pad byte, whatever chunks the header carries.
  const dataBytes = wavByteLength(format, take.channelCount, outFrames) - wavHeader(format, take.channelCount, outRate, 0).byteLength;
  const size = header.byteLength + dataBytes;

  const sameFormat = (f) => f.bits === format.bits && Boolean(f.float) === Boolean(format.float);

  // Where nothing is resampled or dithered, a piece of a stream in the
  // export's own format with no gain is its stored bytes, copied as they
  // are; the rest, and the crossfade around each splice, is rendered and
  // encoded.
  const shape = { sampleRate: take.sampleRate, channelCount: take.channelCount, spliceFade: take.spliceFade ?? spliceFadeMs() };
  // The data bytes of take frames [from, to), without resampling, through
  // `coder`: stored bytes copied where they may be, the frames between
  // rendered from the whole list (crossfades, gains and ramps applied there).
  async function* copied(from = 0, to = frames, coder = encoder) {
    const store = await storeOf(take);
    const align = take.channelCount * (format.bits / 8);
    // Frames of each piece in a crossfade at its start and at its end.
    const head = new Array(pieces.length).fill(0);
    const tail = new Array(pieces.length).fill(0);
    for (const w of spliceWindows(pieces, spliceHalfFrames(shape.spliceFade, take.sampleRate))) {
      tail[w.index - 1] = w.half;
      head[w.index] = w.half;
    }
    const ahead = new ReadAhead(store, pieces, take.sampleRate);
    const rendered = async function* (a, b) {
      // Stored bytes are read a window ahead of the chunk worked out.
      let planned = a;
      for (let x = a; x < b; x += CHUNK_FRAMES) {
        if (signal && signal.aborted) throw signal.reason || new DOMException('Abgebrochen', 'AbortError');
        const y = Math.min(b, x + CHUNK_FRAMES);
        ahead.forget(x);
        while (planned < Math.min(b, x + 2 * READ_FRAMES)) {
          const end = Math.min(b, planned + READ_FRAMES);
          ahead.plan(planned, end);
          planned = end;
        }
        const channels = await renderPieces(store, pieces, shape, x, y, ahead);
        const bytes = coder.encode(channels, 0, y - x);
        channels.forEach(release);
        yield bytes;
      }
    };
    try {
      yield* parts(store, align, head, tail, rendered, from, to);
    } finally {
      ahead.clear();
    }
  }

  async function* parts(store, align, head, tail, rendered, from, to) {
    let pending = from; // frames from here up to the next copied part are rendered
    let at = 0; // the piece's first frame in the take
    for (let i = 0; i < pieces.length && at < to; i++) {
      const whole = pieces[i];
      const length = pieceLength(whole);
      const m0 = Math.max(from, at + head[i]);
      const m1 = Math.min(to, at + length - tail[i]);
      at += length;
      if (m1 <= m0 || dithered) continue;
      const p = cutPiece(whole, m0 - (at - length), m1 - (at - length));
      if (p.source !== null && (p.gain !== 1 || p.ramps.length)) continue;
      const records = p.source === null ? [] : await loadBlocks(store, blockIdsOf(p.source, p.from, p.to, take.sampleRate));
      if (!records.every((r) => r && r.data && r.channelCount === take.channelCount && sameFormat(r.format))) continue;
      yield* rendered(pending, m0);
      pending = m1;
      if (p.source === null) {
        for (let left = pieceLength(p); left > 0; left -= CHUNK_FRAMES) yield new Uint8Array(Math.min(left, CHUNK_FRAMES) * align);
        continue;
      }
      // Each slice is read while the one before is handed on.
      const slices = [];
      for (const r of records) {
        const lo = Math.max(p.from, r.start);
        const hi = Math.min(p.to, r.start + r.frames);
        for (let a = lo; a < hi; a += READ_FRAMES) slices.push([r, a, Math.min(hi, a + READ_FRAMES)]);
      }
      const read = ([r, a, b]) => {
        const bytes = r.data.slice((a - r.start) * align, (b - r.start) * align).arrayBuffer();
        bytes.catch(() => {}); // awaited in turn
        return bytes;
      };
      let next = slices.length ? read(slices[0]) : null;
      for (let k = 0; k < slices.length; k++) {
        const bytes = new Uint8Array(await next);
        next = k + 1 < slices.length ? read(slices[k + 1]) : null;
        yield bytes;
      }
    }
    yield* rendered(pending, to);
  }

  // The data bytes of frames [from, to) alone, exactly as the whole file
  // holds them (the dither goes on from where the frames before it leave
  // it), for stretches made side by side. Not for a resampled file.
  function stretch(from, to) {
    if (resampled) throw new Error('Umgerechnete Dateien entstehen nur am Stück.');
    const reduce = dithered ? ditheringReducer(seed, from * take.channelCount) : roundToBits;
    return copied(from, to, new WavEncoder(format, take.channelCount, { reduce }));
  }

  async function* produce() {
    yield header;
    if (!resampled) {
      yield* copied();
      // RIFF chunks are of even length.
      if ((outFrames * encoder.channelCount * encoder.bytesPerSample) & 1) yield new Uint8Array(1);
      return;
    }
    const resampler = resampled ? new Resampler(take.sampleRate, outRate, take.channelCount) : null;
    let written = 0;
    const encode = (channels) => {
      const n = Math.min(channels[0].length, outFrames - written);
      if (n <= 0) return null;
      written += n;
      return encoder.encode(channels, 0, n);
    };
    for await (const { channels } of renderTake({ ...take, pieces, spliceFade: shape.spliceFade }, { chunkFrames: CHUNK_FRAMES, signal })) {
      const bytes = encode(resampler ? resampler.push(channels) : channels);
      if (bytes) yield bytes;
    }
    if (resampler) {
      const bytes = encode(resampler.finish());
      if (bytes) yield bytes;
    }
    // The header holds: silence covers a resampler's shortfall.
    if (written < outFrames) yield encode(Array.from({ length: take.channelCount }, () => new Float32Array(outFrames - written)));
    const pad = size - header.byteLength - written * encoder.channelCount * encoder.bytesPerSample;
    if (pad > 0) yield new Uint8Array(pad);
  }

  const source = produce();
  let held = new Uint8Array(0);
  let offset = 0; // bytes handed out so far
  let turn = Promise.resolve();
  // Pieces are asked for in order (the save reads ahead, so calls overlap);
  // each waits for the one before.
  const piece = (start, end) => {
    const next = turn.then(async () => {
      if (start !== offset) throw new Error('Die WAV-Datei wird nur der Reihe nach gelesen.');
      const out = new Uint8Array(end - start);
      let at = 0;
      while (at < out.length) {
        if (!held.length) {
          const r = await source.next();
          if (r.done) throw new Error('Die WAV-Datei endet zu früh.');
          held = r.value;
        }
        const n = Math.min(held.length, out.length - at);
        out.set(held.subarray(0, n), at);
        held = held.subarray(n);
        at += n;
      }
      offset = end;
      return out;
    });
    turn = next.catch(() => {});
    return next;
  };
  return {
    size, ownsPieces: true, piece, stretch, header, frames: outFrames, sampleRate: outRate, channelCount: take.channelCount, format, dithered,
  };
}
