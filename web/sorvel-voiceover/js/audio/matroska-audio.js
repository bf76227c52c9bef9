// The first audio track of a Matroska or WebM file, read from bytes that
// arrive slice by slice: the track's codec, its private data and delay, and
// the frames of its SimpleBlocks and Blocks (Xiph, EBML and fixed lacing
// undone). Everything else (video blocks, cues, attachments) is skipped as
// it passes without being held, so memory stays within one audio block and
// the header. No DOM.

const ID = {
  SEGMENT: 0x18538067,
  INFO: 0x1549a966,
  TRACKS: 0x1654ae6b,
  TRACK_ENTRY: 0xae,
  AUDIO: 0xe1,
  CLUSTER: 0x1f43b675,
  BLOCK_GROUP: 0xa0,
  TRACK_NUMBER: 0xd7,
  TRACK_TYPE: 0x83,
  CODEC_ID: 0x86,
  CODEC_PRIVATE: 0x63a2,
  CODEC_DELAY: 0x56aa,
  SAMPLING_FREQUENCY: 0xb5,
  CHANNELS: 0x9f,
  BIT_DEPTH: 0x6264,
  SIMPLE_BLOCK: 0xa3,
  BLOCK: 0xa1,
  DISCARD_PADDING: 0x75a2,
};

// Masters whose children are read; every other master is skipped whole.
const MASTERS = new Set([ID.SEGMENT, ID.INFO, ID.TRACKS, ID.TRACK_ENTRY, ID.AUDIO, ID.CLUSTER, ID.BLOCK_GROUP]);
// Children of a track entry that are kept.
const TRACK_FIELDS = new Set([ID.TRACK_NUMBER, ID.TRACK_TYPE, ID.CODEC_ID, ID.CODEC_PRIVATE, ID.CODEC_DELAY, ID.SAMPLING_FREQUENCY, ID.CHANNELS, ID.BIT_DEPTH]);
// Larger than any header field or audio block is taken as damage.
const MAX_HELD = 16 << 20;

const UNKNOWN = -1;

// An EBML variable-length number at `o`: { value, length } (value UNKNOWN
// for a size of all ones), or null when the bytes end first; `keep` keeps the
// length marker (element IDs).
function vint(b, o, keep = false) {
  if (o >= b.length) return null;
  const first = b[o];
  if (!first) return { value: NaN, length: 1 };
  const length = Math.clz32(first) - 23;
  if (o + length > b.length) return null;
  let value = keep ? first : first & (0xff >> length);
  let ones = value === 0xff >> length;
  for (let i = 1; i < length; i++) {
    value = value * 256 + b[o + i];
    if (b[o + i] !== 0xff) ones = false;
  }
  return { value: !keep && ones ? UNKNOWN : value, length };
}

const uint = (b, o, n) => {
  let v = 0;
  for (let i = 0; i < n; i++) v = v * 256 + b[o + i];
  return v;
};

const sint = (b, o, n) => {
  const v = uint(b, o, n);
  return n && b[o] & 0x80 ? v - 2 ** (8 * n) : v;
};

function float(b, o, n) {
  const view = new DataView(b.buffer, b.byteOffset + o, n);
  return n === 4 ? view.getFloat32(0) : n === 8 ? view.getFloat64(0) : 0;
}

// The frames of a (Simple)Block's body after its track number, time code and
// flags, at `o` of `b`, ending at `end`; null when the lacing is damaged.
export function blockFrames(b, o, end) {
  const flags = b[o + 2];
  let at = o + 3;
  const lacing = (flags >> 1) & 3;
  if (!lacing) return [b.slice(at, end)];
  const count = b[at++] + 1;
  const sizes = [];
  if (lacing === 1) {
    for (let k = 0; k < count - 1; k++) {
      let n = 0;
      for (;;) {
        if (at >= end) return null;
        const v = b[at++];
        n += v;
        if (v < 255) break;
      }
      sizes.push(n);
    }
  } else if (lacing === 3) {
    const first = vint(b, at);
    if (!first) return null;
    at += first.length;
    sizes.push(first.value);
    for (let k = 1; k < count - 1; k++) {
      const d = vint(b, at);
      if (!d) return null;
      at += d.length;
      // Signed: the raw value less half its range.
      sizes.push(sizes[k - 1] + d.value - (2 ** (7 * d.length - 1) - 1));
    }
  } else {
    const each = (end - at) / count;
    if (!Number.isInteger(each)) return null;
    for (let k = 0; k < count - 1; k++) sizes.push(each);
  }
  const used = sizes.reduce((a, n) => a + n, 0);
  if (used > end - at || sizes.some((n) => n < 0)) return null;
  sizes.push(end - at - used);
  const frames = [];
  for (const n of sizes) {
    frames.push(b.slice(at, at + n));
    at += n;
  }
  return frames;
}

export class MatroskaAudio {
  constructor() {
    this.pending = new Uint8Array(0);
    this.skip = 0; // bytes still to pass over without keeping them
    this.entries = []; // track entries read so far
    this.entry = null;
    this.track = null; // the chosen audio track, once the first cluster begins
    this.tracksDone = false;
    this.discard = 0; // the last block's discard padding, in nanoseconds
    this.broken = false;
  }

  // Takes the next slice; returns the audio track's frames found so far.
  push(bytes) {
    if (this.broken) return [];
    if (this.skip >= bytes.length) {
      this.skip -= bytes.length;
      return [];
    }
    bytes = bytes.subarray(this.skip);
    this.skip = 0;
    const b = new Uint8Array(this.pending.length + bytes.length);
    b.set(this.pending);
    b.set(bytes, this.pending.length);
    const out = [];
    let o = 0;
    while (o < b.length) {
      const id = vint(b, o, true);
      if (!id) break;
      const size = vint(b, o + id.length);
      if (!size) break;
      const body = o + id.length + size.length;
      if (Number.isNaN(id.value) || Number.isNaN(size.value)) {
        this.broken = true;
        return out;
      }
      if (MASTERS.has(id.value)) {
        this.enter(id.value);
        o = body;
        continue;
      }
      if (size.value === UNKNOWN) {
        this.broken = true;
        return out;
      }
      const wanted = this.wanted(id.value, b, body);
      if (wanted === null) break; // the block's head is not in yet
      if (!wanted) {
        // Passed over, here or in slices still to come.
        if (body + size.value > b.length) {
          this.skip = body + size.value - b.length;
          o = b.length;
          break;
        }
        o = body + size.value;
        continue;
      }
      if (size.value > MAX_HELD) {
        this.broken = true;
        return out;
      }
      if (body + size.value > b.length) break;
      this.element(id.value, b, body, body + size.value, out);
      o = body + size.value;
    }
    this.pending = b.slice(o);
    return out;
  }

  enter(id) {
    if (id === ID.TRACK_ENTRY) {
      this.entry = {};
      this.entries.push(this.entry);
    } else if (id === ID.CLUSTER && !this.tracksDone) {
      this.tracksDone = true;
      this.track = this.entries.find((e) => e.type === 2 && e.number !== undefined) || null;
    }
  }

  // Whether the element is read (true), passed over (false) or cannot tell
  // yet (null: a block whose track number has not arrived).
  wanted(id, b, body) {
    if (TRACK_FIELDS.has(id)) return Boolean(this.entry) && !this.tracksDone;
    if (id === ID.SIMPLE_BLOCK || id === ID.BLOCK) {
      if (!this.track) return false;
      const n = vint(b, body);
      if (!n) return null;
      return n.value === this.track.number;
    }
    return id === ID.DISCARD_PADDING && Boolean(this.track);
  }

  element(id, b, o, end, out) {
    const n = end - o;
    const e = this.entry;
    switch (id) {
      case ID.TRACK_NUMBER: e.number = uint(b, o, n); break;
      case ID.TRACK_TYPE: e.type = uint(b, o, n); break;
      case ID.CODEC_ID: e.codec = String.fromCharCode(...b.subarray(o, end)).replace(/\0+$/, ''); break;
      case ID.CODEC_PRIVATE: e.private = b.slice(o, end); break;
      case ID.CODEC_DELAY: e.delay = uint(b, o, n); break;
      case ID.SAMPLING_FREQUENCY: e.sampleRate = float(b, o, n); break;
      case ID.CHANNELS: e.channels = uint(b, o, n); break;
      case ID.BIT_DEPTH: e.bits = uint(b, o, n); break;
      case ID.DISCARD_PADDING: this.discard = sint(b, o, n); break;
      default: {
        const track = vint(b, o);
        const frames = blockFrames(b, o + track.length, end);
        if (!frames) {
          this.broken = true;
          return;
        }
        this.discard = 0;
        out.push(...frames);
      }
    }
  }
}
