// Recording journal: a take is written as it is recorded, in chunks of about one second,
// so that a quit, reload or crash loses at most the chunk being written.
//
// Exports:
//   CHUNK_SECONDS                       1
//   encodeChunk({ meta, seq, startFrame, channels })  → Uint8Array (one journal record)
//   decodeChunk(bytes)                  → { ok: true, meta, seq, startFrame, frames, channels }
//                                         or { ok: false, reason } for torn or damaged bytes
//   JournalWriter                       new JournalWriter(meta, onChunk, { chunkFrames });
//                                       push(channels[, from, to]) emits full chunks through
//                                       onChunk(bytes, seq); finish() emits the rest
//   splitRecords(bytes)                 records of a journal kept as one appended file:
//                                       { records: Uint8Array[], tornBytes } (a cut-off tail
//                                       is left out and counted)
//   recoverTakes(records)               → { takes: [{ meta, channels, frames, gaps, duplicates }],
//                                           rejected: [{ index, reason }] } from the surviving
//                                       records (Uint8Arrays), one take per `meta.id`
//   keptPart(take)                      → { channels, frames }: what of a rescued take is kept
//
// `meta` is the take's own description: { id, name, created, sampleRate, channelCount }, for
// a punch-in also punchInto (the punched take's name) and preRollFrames; it rides in every
// record so any surviving record identifies its take.
//
// Record layout (little endian; samples are the platform's Float32, little endian on every
// machine the app runs on):
//    0  "SVJ1"            magic
//    4  u32 headerBytes   offset of the samples (multiple of 4)
//    8  u32 seq           0, 1, 2, … per take
//   12  f64 startFrame    first frame of this record in the take
//   20  u32 frames
//   24  u16 channelCount
//   26  u16 metaBytes     UTF-8 JSON of `meta`, from offset 40
//   28  u32 sampleRate
//   32  u32 CRC-32 of the samples
//   36  u32 CRC-32 of bytes 0..35 and the meta JSON
//   40  meta JSON, zero padded to headerBytes
//   headerBytes  planar Float32 samples, channel after channel

export const CHUNK_SECONDS = 1;
const MAGIC = 0x314a5653; // "SVJ1" read as little-endian u32
const FIXED = 40;

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(bytes, from = 0, to = bytes.length, seed = 0) {
  let c = ~seed >>> 0;
  for (let i = from; i < to; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return ~c >>> 0;
}

const encoder = new TextEncoder();
const decoder = new TextDecoder('utf-8', { fatal: true });

export function encodeChunk({ meta, seq, startFrame, channels }) {
  const frames = channels.length ? channels[0].length : 0;
  const channelCount = channels.length;
  const metaJson = encoder.encode(JSON.stringify(meta));
  if (metaJson.length > 0xffff) throw new RangeError('take description too long for the journal');
  const headerBytes = Math.ceil((FIXED + metaJson.length) / 4) * 4;
  const bytes = new Uint8Array(headerBytes + frames * channelCount * 4);
  const view = new DataView(bytes.buffer);
  view.setUint32(0, MAGIC, true);
  view.setUint32(4, headerBytes, true);
  view.setUint32(8, seq, true);
  view.setFloat64(12, startFrame, true);
  view.setUint32(20, frames, true);
  view.setUint16(24, channelCount, true);
  view.setUint16(26, metaJson.length, true);
  view.setUint32(28, meta.sampleRate, true);
  bytes.set(metaJson, FIXED);
  const samples = new Float32Array(bytes.buffer, headerBytes, frames * channelCount);
  channels.forEach((ch, c) => samples.set(ch, c * frames));
  view.setUint32(32, crc32(bytes, headerBytes), true);
  const headerCrc = crc32(bytes, FIXED, FIXED + metaJson.length, crc32(bytes, 0, 36));
  view.setUint32(36, headerCrc, true);
  return bytes;
}

export function decodeChunk(input) {
  const bytes = input instanceof Uint8Array ? input : new Uint8Array(input);
  if (bytes.length < FIXED) return { ok: false, reason: 'torn header' };
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (view.getUint32(0, true) !== MAGIC) return { ok: false, reason: 'not a journal record' };
  const headerBytes = view.getUint32(4, true);
  const metaBytes = view.getUint16(26, true);
  if (bytes.length < FIXED + metaBytes) return { ok: false, reason: 'torn header' };
  const headerCrc = crc32(bytes, FIXED, FIXED + metaBytes, crc32(bytes, 0, 36));
  if (headerCrc !== view.getUint32(36, true)) return { ok: false, reason: 'damaged header' };
  const frames = view.getUint32(20, true);
  const channelCount = view.getUint16(24, true);
  const end = headerBytes + frames * channelCount * 4;
  if (bytes.length < end) return { ok: false, reason: 'torn samples' };
  if (crc32(bytes, headerBytes, end) !== view.getUint32(32, true)) return { ok: false, reason: 'damaged samples' };
  let meta;
  try {
    meta = JSON.parse(decoder.decode(bytes.subarray(FIXED, FIXED + metaBytes)));
  } catch {
    return { ok: false, reason: 'damaged header' };
  }
  // Copy so the samples are aligned and independent of the record's buffer.
  const all = new Float32Array(bytes.slice(headerBytes, end).buffer);
  const channels = [];
  for (let c = 0; c < channelCount; c++) channels.push(all.subarray(c * frames, (c + 1) * frames));
  return {
    ok: true, meta, seq: view.getUint32(8, true), startFrame: view.getFloat64(12, true), frames, channels,
  };
}

export function splitRecords(bytes) {
  const records = [];
  let at = 0;
  while (at + FIXED <= bytes.length) {
    const view = new DataView(bytes.buffer, bytes.byteOffset + at, FIXED);
    if (view.getUint32(0, true) !== MAGIC) break;
    const end = at + view.getUint32(4, true) + view.getUint32(20, true) * view.getUint16(24, true) * 4;
    if (end > bytes.length) break;
    records.push(bytes.subarray(at, end));
    at = end;
  }
  return { records, tornBytes: bytes.length - at };
}

// Collects recorded blocks and hands out one record per `chunkFrames` frames.
export class JournalWriter {
  constructor(meta, onChunk, { chunkFrames = Math.round(meta.sampleRate * CHUNK_SECONDS) } = {}) {
    this.meta = meta;
    this.onChunk = onChunk;
    this.chunkFrames = chunkFrames;
    this.pending = Array.from({ length: meta.channelCount }, () => new Float32Array(chunkFrames));
    this.filled = 0;
    this.seq = 0;
    this.startFrame = 0;
  }

  push(channels, from = 0, to = channels.length ? channels[0].length : 0) {
    let i = from;
    while (i < to) {
      const n = Math.min(to - i, this.chunkFrames - this.filled);
      for (let c = 0; c < this.pending.length; c++) this.pending[c].set(channels[c].subarray(i, i + n), this.filled);
      this.filled += n;
      i += n;
      if (this.filled === this.chunkFrames) this.emit();
    }
  }

  emit() {
    const channels = this.pending.map((p) => p.subarray(0, this.filled));
    const bytes = encodeChunk({ meta: this.meta, seq: this.seq, startFrame: this.startFrame, channels });
    this.onChunk(bytes, this.seq);
    this.seq++;
    this.startFrame += this.filled;
    this.filled = 0;
  }

  finish() {
    if (this.filled > 0) this.emit();
  }
}

// Rebuilds every take found in the surviving records. A record that is torn or damaged is
// left out (that is the last second at most, when a write was cut off); a record stored
// twice counts once; a record lost in the middle leaves silence of its length so the rest
// keeps its timing, and is listed in `gaps` as { startFrame, frames }.
export function recoverTakes(records) {
  const rejected = [];
  const byTake = new Map();
  records.forEach((bytes, index) => {
    const r = decodeChunk(bytes);
    if (!r.ok) {
      rejected.push({ index, reason: r.reason });
      return;
    }
    const id = r.meta && r.meta.id;
    const sampleRate = r.meta && r.meta.sampleRate;
    if (id === undefined || !(sampleRate > 0) || r.meta.channelCount !== r.channels.length) {
      rejected.push({ index, reason: 'damaged header' });
      return;
    }
    if (!byTake.has(id)) byTake.set(id, new Map());
    const chunks = byTake.get(id);
    if (chunks.has(r.seq)) {
      chunks.get(r.seq).duplicates++;
      return;
    }
    r.duplicates = 0;
    chunks.set(r.seq, r);
  });

  const takes = [];
  for (const chunks of byTake.values()) {
    const ordered = [...chunks.values()].sort((a, b) => a.seq - b.seq);
    const meta = ordered[0].meta;
    let frames = 0;
    for (const c of ordered) frames = Math.max(frames, c.startFrame + c.frames);
    const channels = Array.from({ length: meta.channelCount }, () => new Float32Array(frames));
    const gaps = [];
    let covered = 0;
    let duplicates = 0;
    for (const c of ordered) {
      if (c.startFrame > covered) gaps.push({ startFrame: covered, frames: c.startFrame - covered });
      c.channels.forEach((ch, k) => channels[k].set(ch, c.startFrame));
      covered = Math.max(covered, c.startFrame + c.frames);
      duplicates += c.duplicates;
    }
    takes.push({ meta, channels, frames, gaps, duplicates });
  }
  takes.sort((a, b) => (a.meta.created || 0) - (b.meta.created || 0));
  return { takes, rejected };
}

// A punch-in's recording starts with the pre-roll the narrator listened to
// (`meta.preRollFrames`): a rescue leaves it out, as the finished punch-in does.
export function keptPart(take) {
  const skip = Math.min(take.frames, Math.max(0, Math.round(Number(take.meta.preRollFrames) || 0)));
  if (!skip) return { channels: take.channels, frames: take.frames };
  return { channels: take.channels.map((c) => c.subarray(skip)), frames: take.frames - skip };
}
