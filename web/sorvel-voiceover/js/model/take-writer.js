// Writes a new take's audio once, in immutable blocks, as it arrives: the
// bytes stay in the encoding they came in (a 16-bit import stays 16-bit), and
// each block keeps its peaks and loudness statistics (block-stats.js), or,
// with `stats: false`, its peaks alone (the statistics follow, see
// block-stats-jobs.js). All blocks of one writer form a stream with one id;
// the take's first piece list is that whole stream. No DOM: usable in a Worker.
//
// Block records: { id: `${stream}:${index}`, stream, index, start, frames,
//   sampleRate, channelCount, format, last (the stream's end), data (Blob of
//   the raw samples), fine, coarse, energies, samplePeaks, truePeaks }.

import { BlockAnalyzer, blockFrames, blockPeaks } from '../audio/block-stats.js';
import { decodeFrames } from '../audio/wav.js';
import { makePiece } from './pieces.js';
import { loudnessOfPieces } from './take-loudness-stats.js';

const newId = () => (globalThis.crypto && crypto.randomUUID ? crypto.randomUUID() : `${Date.now()}-${Math.random()}`);

export const blockId = (stream, index) => `${stream}:${index}`;

// A file written in parts by several writers at once: part streams are named
// after the import and the frame they start at, so a reader knows they join
// seamlessly (no crossfade between them, see splice-fades.js).
export const partStream = (importId, from) => `${importId}@${from}`;

// { base, offset } of a stream id: where its frame 0 lies in the audio it
// was written from.
export function streamPlace(stream) {
  const at = stream.lastIndexOf('@');
  const offset = at < 0 ? NaN : Number(stream.slice(at + 1));
  return Number.isInteger(offset) ? { base: stream.slice(0, at), offset } : { base: stream, offset: 0 };
}

export function checkFormat(format) {
  const ok = format && ((format.float && format.bits === 32) || (!format.float && (format.bits === 16 || format.bits === 24 || format.bits === 32)));
  if (!ok) throw new Error('Dieses Sample-Format lässt sich nicht speichern.');
  return { bits: format.bits, float: Boolean(format.float) };
}

export class TakeWriter {
  // format: { bits: 16 | 24 | 32, float } -- the encoding of the bytes handed to append.
  constructor(store, { sampleRate, channelCount, format, stream = newId(), stats = true }) {
    if (!(Number.isInteger(sampleRate) && sampleRate > 0 && Number.isInteger(channelCount) && channelCount > 0)) {
      throw new Error('Abtastrate oder Kanalzahl des Takes sind ungültig.');
    }
    this.store = store;
    this.sampleRate = sampleRate;
    this.channelCount = channelCount;
    this.format = checkFormat(format);
    this.stream = stream;
    this.blockAlign = channelCount * (this.format.bits / 8);
    this.blockFrames = blockFrames(sampleRate);
    this.buffer = new Uint8Array(this.blockFrames * this.blockAlign);
    this.filled = 0; // bytes in `buffer`
    this.frames = 0; // frames handed over so far
    this.written = []; // ids of the blocks stored so far
    this.analyzer = stats ? new BlockAnalyzer(sampleRate, channelCount) : null;
    this.planar = Array.from({ length: channelCount }, () => new Float32Array(this.blockFrames));
    this.records = []; // the stored blocks' statistics, for the take's first loudness
    this.closed = false;
  }

  // pcm: interleaved little-endian bytes in `format`, a whole number of frames.
  async append(pcm) {
    if (this.closed) throw new Error('Der Take ist schon abgeschlossen.');
    const bytes = pcm instanceof Uint8Array ? pcm : new Uint8Array(pcm.buffer || pcm, pcm.byteOffset || 0, pcm.byteLength);
    if (bytes.byteLength % this.blockAlign) throw new Error('Die Audiodaten enden mitten in einem Frame.');
    this.frames += bytes.byteLength / this.blockAlign;
    let at = 0;
    while (at < bytes.byteLength) {
      // A full block is stored once more audio follows it: the last block
      // is always stored by finish, as the stream's end.
      if (this.filled === this.buffer.byteLength) {
        const record = this.block(false);
        await this.store.putBlocks([record]);
        this.written.push(record.id);
      }
      const n = Math.min(bytes.byteLength - at, this.buffer.byteLength - this.filled);
      this.buffer.set(bytes.subarray(at, at + n), this.filled);
      this.filled += n;
      at += n;
    }
  }

  // The current buffer as a block record; the buffer starts over.
  block(last) {
    const frames = this.filled / this.blockAlign;
    const data = this.buffer.slice(0, this.filled);
    const info = { channelCount: this.channelCount, blockAlign: this.blockAlign, format: this.format };
    const planar = this.planar.map((ch) => ch.subarray(0, frames));
    decodeFrames(data, info, planar, 0);
    const stats = this.analyzer ? this.analyzer.add(planar, frames, last) : blockPeaks(planar, frames);
    const index = this.written.length;
    const record = {
      id: blockId(this.stream, index),
      stream: this.stream,
      index,
      start: index * this.blockFrames,
      frames,
      sampleRate: this.sampleRate,
      channelCount: this.channelCount,
      format: this.format,
      last,
      data: new Blob([data]),
      ...stats,
    };
    this.filled = 0;
    this.records.push({ ...record, data: null });
    return record;
  }

  // Stores the last block, the piece list and the take's metadata in one
  // transaction; returns the stored take. `take` may carry fields of a take
  // this audio replaces (id, created, saved: a migration keeps them) and
  // `dropAudioIds` the old versions deleted in the same transaction.
  async finish({ name, take = {}, dropAudioIds = [] } = {}) {
    if (this.closed) throw new Error('Der Take ist schon abgeschlossen.');
    if (!this.frames) throw new Error('Der Take enthält keinen Ton.');
    this.closed = true;
    const blocks = [this.block(true)];
    const pieces = [makePiece(this.stream, 0, this.frames)];
    const stored = {
      id: newId(),
      created: Date.now(),
      saved: null,
      loudness: null,
      ...take,
      name,
      sampleRate: this.sampleRate,
      channelCount: this.channelCount,
      format: take.format !== undefined ? take.format : this.format,
      frames: this.frames,
      length: this.frames,
      audioId: null,
      previousAudioId: null,
      pieces,
    };
    // The loudness of audio written once comes from its blocks at no cost
    // (or is measured once their statistics are there).
    if (this.analyzer) {
      const byId = new Map([...this.records, ...blocks].map((r) => [r.id, r]));
      const m = await loudnessOfPieces(pieces, { sampleRate: this.sampleRate, channelCount: this.channelCount, block: (id) => byId.get(id) });
      stored.loudness = { key: piecesKey(pieces), integrated: m.integrated, range: m.range, truePeak: m.truePeak, samplePeak: m.samplePeak };
    }
    try {
      await this.store.commitTake(stored, { blocks, dropAudioIds });
    } catch (error) {
      await this.abort();
      throw error;
    }
    this.records = [];
    return stored;
  }

  // Stores the last block without a take: the stream is new audio for an
  // edit (a punch-in), which the edited take's next commit starts to read.
  // Until then a kill leaves only blocks, which the next start frees.
  async finishStream() {
    if (this.closed) throw new Error('Der Take ist schon abgeschlossen.');
    if (!this.frames) throw new Error('Der Take enthält keinen Ton.');
    this.closed = true;
    const record = this.block(true);
    await this.store.putBlocks([record]);
    this.written.push(record.id);
    this.records = [];
    return [makePiece(this.stream, 0, this.frames)];
  }

  // Frees every block written so far (an import cancelled or failed).
  async abort() {
    this.closed = true;
    const ids = this.written;
    this.written = [];
    this.records = [];
    await this.store.deleteBlocks(ids);
  }
}

// Names a piece list: equal keys mean equal audio (a loudness stored with a
// take belongs to the list it was measured on).
// Lists are never changed in place, and a limited take's list is long and
// asked for its key often: each list's key is worked out once.
const keys = new WeakMap();

// Every number goes in by its exact bits; two hashes of different mixing
// make a chance match of different lists negligible.
const bits = new Float64Array(1);
const words = new Uint32Array(bits.buffer);

export function piecesKey(pieces) {
  const known = keys.get(pieces);
  if (known && known.count === pieces.length) return known.key;
  let h = 2166136261;
  let k = 0x9747b28c;
  const mix = (x) => {
    h = Math.imul(h ^ x, 16777619);
    k = Math.imul(k ^ (x >>> 16), 0x85ebca6b) ^ Math.imul(x & 0xffff, 0xc2b2ae35);
  };
  const number = (v) => {
    bits[0] = v;
    mix(words[0]);
    mix(words[1]);
  };
  let source = undefined;
  for (const p of pieces) {
    if (p.source !== source) {
      source = p.source;
      const s = source === null ? '\u0000' : source;
      for (let i = 0; i < s.length; i++) mix(s.charCodeAt(i));
    }
    mix(0xffffffff);
    number(p.from);
    number(p.to);
    number(p.gain);
    mix(p.ramps.length);
    for (const r of p.ramps) {
      number(r[0]);
      number(r[1]);
    }
  }
  const key = `${pieces.length}:${(h >>> 0).toString(36)}:${(k >>> 0).toString(36)}`;
  keys.set(pieces, { count: pieces.length, key });
  return key;
}

// Planar float channels written as a new stream; resolves with its pieces.
export async function writeChannels(store, channels, sampleRate) {
  const writer = new TakeWriter(store, { sampleRate, channelCount: channels.length, format: { bits: 32, float: true } });
  const n = channels[0].length;
  const step = 1 << 16;
  for (let a = 0; a < n; a += step) {
    const b = Math.min(n, a + step);
    const out = new Float32Array((b - a) * channels.length);
    for (let c = 0; c < channels.length; c++) for (let i = a, j = c; i < b; i++, j += channels.length) out[j] = channels[c][i];
    await writer.append(new Uint8Array(out.buffer));
  }
  return writer.finishStream();
}
