// A WAV file's samples written once, slice by slice as they are read, into a
// new take's blocks (take-writer.js), which keep the peaks and loudness
// statistics. Integer data of 16 bits and more and 32-bit float are written
// as they are, so rate and bit depth survive; 8-bit and 64-bit float data
// become 32-bit float. A long file is cut into parts that workers write at
// the same time, each as a stream of its own; the take's pieces then read
// the streams one after the other. No DOM.

import { blockFrames } from '../audio/block-stats.js';
import { decodeFrames } from '../audio/wav.js';
import { partStream, TakeWriter } from './take-writer.js';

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

function checkAborted(signal) {
  if (signal && signal.aborted) throw signal.reason || new DOMException('Abgebrochen', 'AbortError');
}

// Frames [from, to) of the file in `source` (see platform/byte-source.js)
// handed to `writer`, one slice at a time; onProgress(frames written).
async function writeFrames(writer, source, info, from, to, { onProgress, signal }) {
  const keeps = writer.format.bits === info.format.bits && writer.format.float === info.format.float;
  const sliceFrames = Math.max(1, Math.floor(SLICE_BYTES / info.blockAlign));
  const n = info.channelCount;
  const planar = keeps ? null : Array.from({ length: n }, () => new Float32Array(sliceFrames));
  const at = (f) => info.dataOffset + f * info.blockAlign;
  for (let a = from; a < to; a += sliceFrames) {
    checkAborted(signal);
    const b = Math.min(to, a + sliceFrames);
    const bytes = await source.read(at(a), at(b));
    source.release(at(b));
    if (keeps) {
      await writer.append(bytes);
    } else {
      const views = planar.map((ch) => ch.subarray(0, b - a));
      decodeFrames(bytes, info, views, 0);
      const floats = new Float32Array((b - a) * n);
      for (let c = 0; c < n; c++) for (let i = 0, j = c; i < b - a; i++, j += n) floats[j] = views[c][i];
      await writer.append(new Uint8Array(floats.buffer));
    }
    if (onProgress) onProgress(b - from);
  }
}

const writerFor = (store, info, stream) =>
  new TakeWriter(store, { sampleRate: info.sampleRate, channelCount: info.channelCount, format: blockFormat(info.format), stream });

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
export function importWavTake(store, source, info, { name, onProgress, signal } = {}) {
  return written(store, source, info, 0, info.frames, { onProgress, signal }, (writer) =>
    writer.finish({ name, take: { format: { ...info.format } } }));
}

// Frames [from, to) as a stream of their own (a part of import `importId`);
// resolves with its pieces.
export function importWavPart(store, source, info, { from, to, importId, onProgress, signal } = {}) {
  const stream = importId ? partStream(importId, from) : undefined;
  return written(store, source, info, from, to, { onProgress, signal, stream }, (writer) => writer.finishStream());
}

// The take that reads the parts' pieces in order, stored in one transaction.
// Its loudness is left to the studio, which joins the streams' statistics and
// measures only around the joins again.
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
