// A WAV file's audio read once, slice by slice, for a new take: its data bytes
// as they are (the take keeps the file's own rate and encoding), its waveform
// peaks and its loudness. A long file is cut into parts that workers read at
// the same time; each part's peaks and loudness join exactly into the whole's.

import { joinLoudnessParts, LoudnessMeasurement } from '../audio/loudness.js';
import { finestBlock, PeakBuilder } from '../audio/peaks.js';
import { decodeFrames, wavHeader } from '../audio/wav.js';

// Bytes read and decoded per step.
const SLICE_BYTES = 8 << 20;
// Parts shorter than this are not worth a worker of their own.
const MIN_PART_SECONDS = 30;
// A part after the first measures this much of the audio before it only to
// settle the loudness filters (their slowest pole has died out long before)
// and to give the true-peak windows at its start the audio before them.
const SETTLE_SECONDS = 1;

const gcd = (a, b) => (b ? gcd(b, a % b) : a);

// Frame boundaries [0, ..., frames] of up to `count` parts. Each cut falls on
// a peak block and on a whole 10 ms loudness segment of the file, so the
// parts' peaks and segment energies are the whole file's, cut apart.
export function partBounds(info, count) {
  const { frames, sampleRate } = info;
  const segment = sampleRate / gcd(sampleRate, 100);
  const block = finestBlock(frames);
  const step = (block / gcd(block, segment)) * segment;
  const bounds = [0];
  if (count > 1 && frames >= count * MIN_PART_SECONDS * sampleRate) {
    for (let k = 1; k < count; k++) {
      const cut = Math.round((frames * k) / count / step) * step;
      const last = bounds.at(-1);
      if (cut - last >= MIN_PART_SECONDS * sampleRate && frames - cut >= MIN_PART_SECONDS * sampleRate) bounds.push(cut);
    }
  }
  bounds.push(frames);
  return bounds;
}

function checkAborted(signal) {
  if (signal && signal.aborted) throw signal.reason || new DOMException('Abgebrochen', 'AbortError');
}

// Frames [from, to) of the file in `source` (see platform/byte-source.js),
// whose layout `info` came from readWavLayout; `from` is one of partBounds.
// Resolves with { from, to, data: Blob, peaks: { offset, data }, loudness }.
export async function readWavPart(source, info, { from = 0, to = info.frames, onProgress, signal } = {}) {
  const n = info.channelCount;
  const sliceFrames = Math.max(1, Math.floor(SLICE_BYTES / info.blockAlign));
  const channels = Array.from({ length: n }, () => new Float32Array(sliceFrames));
  const frameBytes = (f) => info.dataOffset + f * info.blockAlign;
  const read = async (a, b) => {
    checkAborted(signal);
    const bytes = await source.read(frameBytes(a), frameBytes(b));
    source.release(frameBytes(b));
    const views = b - a === sliceFrames ? channels : channels.map((ch) => ch.subarray(0, b - a));
    decodeFrames(bytes, info, views, 0);
    return { bytes, views };
  };

  const loudness = new LoudnessMeasurement(info.sampleRate, n);
  const settle = from > 0 ? Math.min(from, SETTLE_SECONDS * info.sampleRate) : 0;
  for (let a = from - settle; a < from; a += sliceFrames) loudness.push((await read(a, Math.min(from, a + sliceFrames))).views);
  loudness.beginPart();

  const builder = new PeakBuilder(n, info.frames);
  builder.position = from;
  const parts = [];
  for (let a = from; a < to; a += sliceFrames) {
    const b = Math.min(to, a + sliceFrames);
    const { bytes, views } = await read(a, b);
    builder.add(views);
    loudness.push(views);
    parts.push(new Blob([bytes]));
    if (onProgress) onProgress(b - from);
  }

  const first = from / builder.block;
  const end = Math.ceil(to / builder.block);
  return {
    from,
    to,
    data: new Blob(parts),
    peaks: { offset: 2 * first, data: builder.data.map((d) => d.slice(2 * first, 2 * end)) },
    loudness: loudness.part({ last: to === info.frames }),
  };
}

// The take's audio (as take-audio.js makes it) from all parts of the file, in
// order, plus its loudness.
export function joinWavParts(info, parts) {
  const { format, channelCount, sampleRate, frames } = info;
  const blobs = [wavHeader(format, channelCount, sampleRate, frames), ...parts.map((p) => p.data)];
  if ((frames * info.blockAlign) & 1) blobs.push(new Uint8Array(1));
  const builder = new PeakBuilder(channelCount, frames);
  for (const p of parts) p.peaks.data.forEach((d, c) => builder.data[c].set(d, p.peaks.offset));
  builder.position = frames;
  return {
    wav: new Blob(blobs, { type: 'audio/wav' }),
    peaks: builder.finish(),
    sampleRate,
    length: frames,
    channelCount,
    format: { ...format },
    loudness: joinLoudnessParts(sampleRate, parts.map((p) => p.loudness)),
  };
}
