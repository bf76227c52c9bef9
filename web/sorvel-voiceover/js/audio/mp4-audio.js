// The AAC, FLAC, Opus or ALAC track of an MP4/M4A/MOV file, for a decoder that
// takes one coded frame at a time: where each frame lies in the file, the
// decoder's configuration (AAC's AudioSpecificConfig from the track's
// "esds", FLAC's STREAMINFO from "dfLa", Opus's head from "dOps", ALAC's
// configuration from "alac"), and which
// decoded samples are the file's own (the edit list's priming and length).
// Only the index ("moov") is read whole; the frames are read where they lie.
// No DOM.

const text = (b, o, n) => String.fromCharCode(...b.subarray(o, o + n));
const u16 = (b, o) => (b[o] << 8) | b[o + 1];
const u32 = (b, o) => ((b[o] << 24) | (b[o + 1] << 16) | (b[o + 2] << 8) | b[o + 3]) >>> 0;
const u64 = (b, o) => u32(b, o) * 2 ** 32 + u32(b, o + 4);

// The index is read whole: larger ones are not taken.
const MAX_INDEX = 256 << 20;

export const NOT_AAC = 'no AAC track';

// Boxes inside b[from, to): [{ type, start (of the body), end }].
function boxes(b, from = 0, to = b.length) {
  const out = [];
  let o = from;
  while (o + 8 <= to) {
    let size = u32(b, o);
    const type = text(b, o + 4, 4);
    let body = o + 8;
    if (size === 1) {
      if (o + 16 > to) break;
      size = u64(b, o + 8);
      body = o + 16;
    } else if (size === 0) {
      size = to - o;
    }
    if (size < body - o || o + size > to) break;
    out.push({ type, start: body, end: o + size });
    o += size;
  }
  return out;
}

const child = (b, box, type) => boxes(b, box.start, box.end).find((c) => c.type === type) || null;
const path = (b, box, ...types) => types.reduce((at, type) => at && child(b, at, type), box);

// A descriptor's tag, length and body offset in an esds box.
function descriptor(b, o) {
  const tag = b[o++];
  let length = 0;
  for (let i = 0; i < 4; i++) {
    const v = b[o++];
    length = (length << 7) | (v & 0x7f);
    if (!(v & 0x80)) break;
  }
  return { tag, length, body: o };
}

// The AudioSpecificConfig of an esds box, or null.
function audioSpecificConfig(b, esds) {
  let o = esds.start + 4; // version and flags
  let d = descriptor(b, o);
  if (d.tag !== 3) return null;
  o = d.body + 2; // ES_ID
  const flags = b[o++];
  if (flags & 0x80) o += 2;
  if (flags & 0x40) o += 1 + b[o];
  if (flags & 0x20) o += 2;
  d = descriptor(b, o);
  if (d.tag !== 4 || b[d.body] !== 0x40) return null; // MPEG-4 audio
  d = descriptor(b, d.body + 13);
  if (d.tag !== 5 || d.body + d.length > esds.end) return null;
  return b.slice(d.body, d.body + d.length);
}

const ASC_RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350];
const ASC_CHANNELS = [0, 1, 2, 3, 4, 5, 6, 8];

// Rate and channels an AudioSpecificConfig names (the sample entry's own
// fields are not to be trusted: a mono track's entry may say two), 0 where
// it leaves them to the entry.
export function ascFormat(asc) {
  if (asc.length < 2) return { sampleRate: 0, channels: 0 };
  const index = ((asc[0] & 7) << 1) | (asc[1] >> 7);
  if (index === 15) {
    if (asc.length < 5) return { sampleRate: 0, channels: 0 };
    const rate = ((asc[1] & 0x7f) << 17) | (asc[2] << 9) | (asc[3] << 1) | (asc[4] >> 7);
    return { sampleRate: rate, channels: ASC_CHANNELS[(asc[4] >> 3) & 0xf] || 0 };
  }
  return { sampleRate: ASC_RATES[index] || 0, channels: ASC_CHANNELS[(asc[1] >> 3) & 0xf] || 0 };
}

// The track's frames in file order: { offsets, sizes } from stco/co64, stsc and stsz.
function frameTable(b, stbl) {
  const stsz = child(b, stbl, 'stsz');
  const stsc = child(b, stbl, 'stsc');
  const stco = child(b, stbl, 'stco') || child(b, stbl, 'co64');
  if (!stsz || !stsc || !stco) return null;
  const fixed = u32(b, stsz.start + 4);
  const count = u32(b, stsz.start + 8);
  const sizes = new Uint32Array(count);
  for (let i = 0; i < count; i++) sizes[i] = fixed || u32(b, stsz.start + 12 + 4 * i);
  const wide = stco.type === 'co64';
  const chunks = u32(b, stco.start + 4);
  const runs = u32(b, stsc.start + 4);
  const offsets = new Float64Array(count);
  let frame = 0;
  for (let r = 0; r < runs && frame < count; r++) {
    const at = stsc.start + 8 + 12 * r;
    const first = u32(b, at) - 1;
    const perChunk = u32(b, at + 4);
    const last = r + 1 < runs ? u32(b, at + 12) - 1 : chunks;
    for (let c = first; c < last && c < chunks && frame < count; c++) {
      let o = wide ? u64(b, stco.start + 8 + 8 * c) : u32(b, stco.start + 8 + 4 * c);
      for (let k = 0; k < perChunk && frame < count; k++, frame++) {
        offsets[frame] = o;
        o += sizes[frame];
      }
    }
  }
  if (frame < count) return null;
  return { offsets, sizes };
}

// The OpusHead (as Ogg carries it) of an MP4 "dOps" box: the same fields,
// big-endian there.
function opusHeadOf(b, dops) {
  const o = dops.start;
  const family = b[o + 10];
  const size = family ? 21 + b[o + 1] : 19;
  if (b[o] !== 0 || o + size - 8 > dops.end) return null;
  const head = new Uint8Array(size);
  head.set([0x4f, 0x70, 0x75, 0x73, 0x48, 0x65, 0x61, 0x64, 1, b[o + 1]]); // "OpusHead", version 1
  const view = new DataView(head.buffer);
  view.setUint16(10, u16(b, o + 2), true); // pre-skip
  view.setUint32(12, u32(b, o + 4), true); // input rate
  view.setUint16(16, u16(b, o + 8), true); // output gain
  head[18] = family;
  if (family) head.set(b.subarray(o + 11, o + 11 + 2 + b[o + 1]), 19);
  return head;
}

// The STREAMINFO block's body in an MP4 "dfLa" box (its metadata blocks
// after version and flags), or null.
function streamInfoOf(b, dfla) {
  const o = dfla.start + 4;
  if (o + 4 + 34 > dfla.end || (b[o] & 0x7f) !== 0) return null;
  return b.subarray(o + 4, o + 4 + 34);
}

// The first sound track of a parsed moov box in one of `codecs` ('aac',
// 'flac', 'opus', 'alac'): { codec, frames, trim, samples (per frame, 0
// where they vary), config (AAC's decoder configuration), streamInfo
// (FLAC's), opusHead, alacConfig (the ALACSpecificConfig) } or null.
export function soundTrack(b, codecs = ['aac', 'flac', 'opus', 'alac']) {
  const moov = { start: 0, end: b.length };
  const mvhd = child(b, moov, 'mvhd');
  const movieScale = mvhd ? u32(b, mvhd.start + (b[mvhd.start] === 1 ? 20 : 12)) : 0;
  for (const trak of boxes(b).filter((x) => x.type === 'trak')) {
    const mdia = child(b, trak, 'mdia');
    const hdlr = mdia && child(b, mdia, 'hdlr');
    if (!hdlr || text(b, hdlr.start + 8, 4) !== 'soun') continue;
    const stbl = path(b, mdia, 'minf', 'stbl');
    const stsd = stbl && child(b, stbl, 'stsd');
    if (!stsd) continue;
    const entry = boxes(b, stsd.start + 8, stsd.end)[0];
    const codec = entry && { mp4a: 'aac', fLaC: 'flac', Opus: 'opus', alac: 'alac' }[entry.type];
    if (!codec || !codecs.includes(codec)) continue;
    // A sound sample entry: version 1 and 2 (QuickTime) carry more fields.
    const version = u16(b, entry.start + 8);
    const channels = u16(b, entry.start + 16);
    const entryRate = u32(b, entry.start + 24) >>> 16;
    const extra = version === 1 ? 16 : version === 2 ? 36 : 0;
    const inner = { start: entry.start + 28 + extra, end: entry.end };
    const track = { codec, samples: 0 };
    let sampleRate = entryRate;
    if (codec === 'aac') {
      const esds = child(b, inner, 'esds') || path(b, inner, 'wave', 'esds');
      const asc = esds && audioSpecificConfig(b, esds);
      if (!asc) continue;
      const named = ascFormat(asc);
      sampleRate = named.sampleRate || entryRate;
      track.config = { codec: `mp4a.40.${asc[0] >> 3}`, sampleRate, numberOfChannels: named.channels || channels, description: asc };
      track.samples = 1024;
    } else if (codec === 'flac') {
      const dfla = child(b, inner, 'dfLa');
      track.streamInfo = dfla && streamInfoOf(b, dfla);
      if (!track.streamInfo) continue;
    } else if (codec === 'alac') {
      // The ALACSpecificConfig after the box's version and flags (in MOV inside "wave").
      const cookie = child(b, inner, 'alac') || path(b, inner, 'wave', 'alac');
      track.alacConfig = cookie && cookie.end - cookie.start >= 28 ? b.slice(cookie.start + 4, cookie.start + 28) : null;
      if (!track.alacConfig) continue;
    } else {
      const dops = child(b, inner, 'dOps');
      track.opusHead = dops && opusHeadOf(b, dops);
      if (!track.opusHead) continue;
      sampleRate = 48000;
    }
    const mdhd = child(b, mdia, 'mdhd');
    const mediaScale = mdhd ? u32(b, mdhd.start + (b[mdhd.start] === 1 ? 20 : 12)) : entryRate;
    if (!sampleRate) sampleRate = mediaScale;
    if (track.config && !track.config.sampleRate) track.config.sampleRate = sampleRate;
    track.frames = frameTable(b, stbl);
    if (!track.frames || !track.frames.sizes.length) continue;
    // The edit list: the media time it starts at is the encoder's priming,
    // its duration (in the movie's timescale) the file's length.
    track.trim = { skip: 0, length: null };
    const elst = path(b, trak, 'edts', 'elst');
    if (elst && u32(b, elst.start + 4) >= 1) {
      const wide = b[elst.start] === 1;
      const at = elst.start + 8;
      const duration = wide ? u64(b, at) : u32(b, at);
      const mediaTime = wide ? u64(b, at + 8) : u32(b, at + 4);
      const signed = !wide && mediaTime === 0xffffffff ? -1 : mediaTime;
      if (signed >= 0 && mediaScale) {
        const skip = Math.round((signed * sampleRate) / mediaScale);
        const length = movieScale && duration ? Math.round((duration * sampleRate) / movieScale) : null;
        track.trim = { skip, length };
      }
    }
    return track;
  }
  return null;
}

// The first AAC sound track of a parsed moov box: { config, frames, trim,
// samples (per frame) } or null.
export function aacTrack(b) {
  return soundTrack(b, ['aac']);
}

// Finds and reads the moov box of the file behind read(start, end) (which
// resolves with the bytes) of `size` bytes, reading only box headers on the
// way; seekTo(offset) is told before each jump forward (a stream lets go of
// what lies before). Resolves with { moov, at } or null.
export async function readIndex(size, read, seekTo = () => {}) {
  let o = 0;
  while (o + 8 <= size) {
    seekTo(o);
    const head = await read(o, Math.min(size, o + 16));
    let length = u32(head, 0);
    const type = text(head, 4, 4);
    let body = 8;
    if (length === 1) {
      length = u64(head, 8);
      body = 16;
    } else if (length === 0) {
      length = size - o;
    }
    if (length < body) return null;
    if (type === 'moov') {
      if (length > MAX_INDEX || o + length > size) return null;
      return { moov: await read(o + body, o + length), at: o };
    }
    o += length;
  }
  return null;
}
