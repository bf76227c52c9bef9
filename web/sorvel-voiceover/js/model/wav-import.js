// A WAV file's samples written once, slice by slice as they are read, into a
// new take's blocks (take-writer.js), each with its waveform peaks; the
// loudness statistics follow once the take is there (block-stats-jobs.js).
// Integer data of 16 bits and more and 32-bit float are written as they are,
// so rate and bit depth survive, a block as read (slices of the file itself
// as block data were tried: the engine then writes every byte twice). 8-bit
// and 64-bit float data become 32-bit float. A long
// file is cut into parts that workers write at the same time, each as a
// stream of its own; the take's pieces then read the streams one after the
// other, each stored into a block database of its own (see store.js). No DOM.

import { blockFrames, blockPeaks, COARSE_STEP, FINE_STEP } from '../audio/block-stats.js';
import { decodeFrames } from '../audio/wav.js';
import { makePiece } from './pieces.js';
import { blockId, partStream, TakeWriter } from './take-writer.js';

// Bytes read and written per step.
const SLICE_BYTES = 8 << 20;
// Parts shorter than this are not worth a worker of their own.
const MIN_PART_SECONDS = 30;

const newId = () => crypto.randomUUID();

// The encoding the take's blocks get for a WAV's `format`.
export function blockFormat(format) {
  const keeps = (format.float && format.bits === 32) || (!format.float && format.bits >= 16);
  return keeps ? { bits: format.bits, float: format.float } : { bits: 32, float: true };
}

// Frame boundaries [0, ..., frames] of up to `count` parts, cut where a block
// of the take's streams ends, so every block but each part's last is full.
export function partBounds(info, count) {
  const { frames, sampleRate } = info;
  const block = blockFrames(sampleRate);
  const bounds = [0];
  if (count > 1 && frames >= count * MIN_PART_SECONDS * sampleRate) {
    for (let k = 1; k < count; k++) {
      const cut = Math.round((frames * k) / count / block) * block;
      if (cut > bounds.at(-1) && cut < frames) bounds.push(cut);
    }
  }
  bounds.push(frames);
  return bounds;
}

// blockPeaks of interleaved 16-bit samples, straight from the integers: a
// block of the commonest import is not turned into floats only to be
// scanned. The same numbers: scaling by 2^-15 keeps order and is exact.
export function int16Peaks(bytes, channelCount, frames) {
  const src = bytes.byteOffset % 2 ? bytes.slice(0, frames * channelCount * 2) : bytes;
  const samples = new Int16Array(src.buffer, src.byteOffset, frames * channelCount);
  const scale = 1 / 32768;
  const fineCount = Math.ceil(frames / FINE_STEP);
  const fine = new Float32Array(channelCount * fineCount * 2);
  for (let c = 0; c < channelCount; c++) {
    const base = c * fineCount * 2;
    for (let k = 0; k < fineCount; k++) {
      let lo = 0;
      let hi = 0;
      const end = Math.min(frames, (k + 1) * FINE_STEP) * channelCount;
      for (let j = k * FINE_STEP * channelCount + c; j < end; j += channelCount) {
        const v = samples[j];
        if (v < lo) lo = v;
        else if (v > hi) hi = v;
      }
      fine[base + 2 * k] = lo * scale;
      fine[base + 2 * k + 1] = hi * scale;
    }
  }
  const per = COARSE_STEP / FINE_STEP;
  const count = Math.ceil(frames / COARSE_STEP);
  const coarse = new Float32Array(channelCount * count * 2);
  for (let c = 0; c < channelCount; c++) {
    for (let k = 0; k < count; k++) {
      let lo = 0;
      let hi = 0;
      for (let j = k * per, end = Math.min(fineCount, (k + 1) * per); j < end; j++) {
        const a = fine[c * fineCount * 2 + 2 * j];
        const b = fine[c * fineCount * 2 + 2 * j + 1];
        if (a < lo) lo = a;
        if (b > hi) hi = b;
      }
      coarse[c * count * 2 + 2 * k] = lo;
      coarse[c * count * 2 + 2 * k + 1] = hi;
    }
  }
  return { fine, coarse };
}

function checkAborted(signal) {
  if (signal && signal.aborted) throw signal.reason || new DOMException('Abgebrochen', 'AbortError');
}

// Frames [from, to) of the file in `source` (see platform/byte-source.js),
// samples the blocks cannot keep as they are, handed to `writer` as 32-bit
// float, one slice at a time; onProgress(frames written).
async function writeFrames(writer, source, info, from, to, { onProgress, signal }) {
  const sliceFrames = Math.max(1, Math.floor(SLICE_BYTES / info.blockAlign));
  const n = info.channelCount;
  const planar = Array.from({ length: n }, () => new Float32Array(sliceFrames));
  const at = (f) => info.dataOffset + f * info.blockAlign;
  for (let a = from; a < to; a += sliceFrames) {
    checkAborted(signal);
    const b = Math.min(to, a + sliceFrames);
    const bytes = await source.read(at(a), at(b));
    source.release(at(b));
    const views = planar.map((ch) => ch.subarray(0, b - a));
    decodeFrames(bytes, info, views, 0);
    const floats = new Float32Array((b - a) * n);
    for (let c = 0; c < n; c++) for (let i = 0, j = c; i < b - a; i++, j += n) floats[j] = views[c][i];
    await writer.append(new Uint8Array(floats.buffer));
    if (onProgress) onProgress(b - from);
  }
}

const writerFor = (store, info, stream) =>
  new TakeWriter(store, { sampleRate: info.sampleRate, channelCount: info.channelCount, format: blockFormat(info.format), stream, stats: false });

// Whether the file's samples are stored as they are.
function keepsFormat(info) {
  const format = blockFormat(info.format);
  return format.bits === info.format.bits && format.float === info.format.float;
}

// Frames [from, to) of the file in `source` as stream `stream`, a block of
// the file's own bytes after another (the next is read while one is stored);
// resolves with the stream's pieces. A failure or a stop frees what was stored.
async function storeBlocks(store, source, info, from, to, { stream, shard = 0, onProgress, signal }) {
  const size = blockFrames(info.sampleRate);
  const n = info.channelCount;
  const at = (f) => info.dataOffset + f * info.blockAlign;
  const format = { bits: info.format.bits, float: info.format.float };
  const planar = format.bits === 16 && !format.float ? [] : Array.from({ length: n }, () => new Float32Array(size));
  const ids = [];
  let storing = Promise.resolve();
  try {
    for (let k = 0, a = from; a < to; k++, a += size) {
      checkAborted(signal);
      const b = Math.min(to, a + size);
      const bytes = await source.read(at(a), at(b));
      source.release(at(b));
      if (bytes.byteLength !== at(b) - at(a)) throw new Error('Die Datei ist nicht mehr lesbar.');
      let peaks;
      if (format.bits === 16 && !format.float) {
        peaks = int16Peaks(bytes, n, b - a);
      } else {
        const views = planar.map((ch) => ch.subarray(0, b - a));
        decodeFrames(bytes, info, views, 0);
        peaks = blockPeaks(views, b - a);
      }
      const record = {
        id: blockId(stream, k), stream, index: k, start: k * size, frames: b - a,
        sampleRate: info.sampleRate, channelCount: n, format, last: b === to, data: new Blob([bytes]), ...peaks,
      };
      await storing;
      ids.push(record.id);
      storing = store.putBlocks([record], { shard });
      if (onProgress) onProgress(b - from);
    }
    await storing;
    checkAborted(signal);
  } catch (error) {
    await storing.catch(() => {});
    await store.deleteBlocks(ids).catch(() => {});
    throw error;
  }
  return [makePiece(stream, 0, to - from)];
}

// Writes frames [from, to) with a writer and ends it with `end(writer)`; a
// failure or a stop frees what was written.
async function written(store, source, info, from, to, options, end) {
  const writer = writerFor(store, info, options.stream);
  try {
    await writeFrames(writer, source, info, from, to, options);
    checkAborted(options.signal);
    return await end(writer);
  } catch (error) {
    await writer.abort().catch(() => {});
    throw error;
  }
}

// The whole file as a stored take named `name`; resolves with its record.
export async function importWavTake(store, source, info, { name, onProgress, signal } = {}) {
  if (!keepsFormat(info)) {
    return written(store, source, info, 0, info.frames, { onProgress, signal }, (writer) =>
      writer.finish({ name, take: { format: { ...info.format } } }));
  }
  const pieces = await storeBlocks(store, source, info, 0, info.frames, { stream: newId(), onProgress, signal });
  try {
    return await commitJoinedTake(store, pieces, info, { name });
  } catch (error) {
    await store.deleteBlocks(blockIdsOfStream(pieces[0].source, info)).catch(() => {});
    throw error;
  }
}

const blockIdsOfStream = (stream, info) => Array.from({ length: Math.ceil(info.frames / blockFrames(info.sampleRate)) }, (_, k) => blockId(stream, k));

// Frames [from, to) as a stream of their own (a part of import `importId`)
// in block database `shard`; resolves with its pieces.
export function importWavPart(store, source, info, { from, to, importId, shard = 0, onProgress, signal } = {}) {
  const stream = importId ? partStream(importId, from) : newId();
  if (keepsFormat(info)) return storeBlocks(store, source, info, from, to, { stream, shard, onProgress, signal });
  return written(store, source, info, from, to, { onProgress, signal, stream }, (writer) => writer.finishStream());
}

// The take that reads the parts' pieces in order, stored in one transaction.
// Its loudness is left to the studio, which joins the streams' statistics
// once they are there and measures only around the joins again.
export async function commitJoinedTake(store, pieces, info, { name }) {
  const take = {
    id: newId(),
    created: Date.now(),
    saved: null,
    loudness: null,
    name,
    sampleRate: info.sampleRate,
    channelCount: info.channelCount,
    format: { ...info.format },
    frames: info.frames,
    length: info.frames,
    audioId: null,
    previousAudioId: null,
    pieces,
  };
  await store.commitTake(take);
  return take;
}
