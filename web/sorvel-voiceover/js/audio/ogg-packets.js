// The audio packets of an Ogg file (Opus, Vorbis or FLAC), found in bytes
// that arrive slice by slice, for a decoder that takes one packet at a time.
// Pages of other logical streams (a video's, say) are skipped, and so is
// anything between pages. The first audio stream is taken: its header
// packets (`headers`) come first, then its audio packets. The OpusHead gives
// the channels and the pre-skip; the last page's granule position says where
// the file's audio ends, which is known only once the last page has arrived.
// No DOM.

import { concatBytes } from './wav-chunks.js';

const CAPTURE = [0x4f, 0x67, 0x67, 0x53]; // "OggS"

const text = (b, o, n) => String.fromCharCode(...b.subarray(o, o + n));
const u16le = (b, o) => b[o] | (b[o + 1] << 8);
const u32le = (b, o) => (b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (b[o + 3] << 24)) >>> 0;

// The codec of a stream's first packet: 'opus', 'vorbis', 'flac' or null.
function codecOf(b, body) {
  if (text(b, body, 8) === 'OpusHead') return 'opus';
  if (b[body] === 1 && text(b, body + 1, 6) === 'vorbis') return 'vorbis';
  if (text(b, body, 5) === '\x7fFLAC') return 'flac';
  return null;
}

export class OggPackets {
  // codecs: those taken, in any order.
  constructor(codecs = ['opus', 'vorbis', 'flac']) {
    this.codecs = codecs;
    this.codec = null;
    this.headers = []; // the stream's header packets
    this.headerCount = 0; // how many there are, once known
    this.pending = new Uint8Array(0);
    this.serial = null; // the audio stream's
    this.head = null; // { channels, preSkip, bytes } from the first header
    this.tagsSeen = false;
    this.partial = []; // segments of a packet continued on the next page
    this.granule = -1; // of the audio stream's last page read so far
    this.ended = false; // its last page has been read
  }

  // Takes the next slice; returns the audio packets found so far (Uint8Arrays).
  push(bytes) {
    const joined = new Uint8Array(this.pending.length + bytes.length);
    joined.set(this.pending);
    joined.set(bytes, this.pending.length);
    const out = [];
    let o = 0;
    for (;;) {
      if (o + 27 > joined.length) break;
      if (!CAPTURE.every((c, i) => joined[o + i] === c) || joined[o + 4] !== 0) {
        o++;
        continue;
      }
      const segments = joined[o + 26];
      if (o + 27 + segments > joined.length) break;
      let size = 0;
      for (let i = 0; i < segments; i++) size += joined[o + 27 + i];
      const end = o + 27 + segments + size;
      if (end > joined.length) break;
      this.page(joined, o, segments, out);
      o = end;
    }
    this.pending = joined.slice(o);
    return out;
  }

  page(b, o, segments, out) {
    const flags = b[o + 5];
    const serial = u32le(b, o + 14);
    const body = o + 27 + segments;
    if (this.serial === null) {
      // A stream's first page holds only its first header: that of the first
      // stream of a codec taken is the one.
      const codec = flags & 2 && segments >= 1 ? codecOf(b, body) : null;
      if (!codec || !this.codecs.includes(codec)) return;
      this.serial = serial;
      this.codec = codec;
    } else if (serial !== this.serial) {
      return;
    }
    if (this.ended) return;
    // Granule positions are 64 bits; 2^53 samples at 48 kHz are six thousand years.
    const low = u32le(b, o + 6);
    const high = u32le(b, o + 10);
    if (!(low === 0xffffffff && high === 0xffffffff)) this.granule = high * 2 ** 32 + low;
    let at = body;
    for (let i = 0; i < segments; i++) {
      const n = b[o + 27 + i];
      this.partial.push(b.subarray(at, at + n));
      at += n;
      if (n === 255) continue;
      const packet = this.partial.length === 1 ? this.partial[0].slice() : concatBytes(this.partial);
      this.partial = [];
      this.packet(packet, out);
    }
    if (flags & 4) this.ended = true;
  }

  packet(p, out) {
    if (this.codec === 'opus') {
      if (!this.head) {
        if (p.length < 19) return;
        this.head = { channels: p[9], preSkip: u16le(p, 10), bytes: p };
        this.headers.push(p);
      } else if (!this.tagsSeen) {
        this.tagsSeen = true; // OpusTags
        this.headers.push(p);
      } else if (p.length) {
        out.push(p);
      }
      return;
    }
    if (!p.length) return;
    if (!this.headers.length) {
      // Vorbis has three headers; Ogg FLAC's metadata packets follow its first
      // until the first frame.
      if (this.codec === 'vorbis') {
        if (p.length < 30) return;
        this.head = { channels: p[11], sampleRate: u32le(p, 12), preSkip: 0, bytes: p };
        this.headerCount = 3;
      } else {
        if (p.length < 13 + 38) return;
        this.head = { channels: ((p[17 + 12] >> 1) & 7) + 1, preSkip: 0, bytes: p };
        this.headerCount = Infinity;
      }
      this.headers.push(p);
    } else if (this.codec === 'flac' ? p[0] !== 0xff : this.headers.length < this.headerCount) {
      // FLAC metadata packets never begin as a frame does.
      this.headers.push(p);
    } else {
      out.push(p);
    }
    this.tagsSeen = this.headers.length >= this.headerCount || (this.codec === 'flac' && out.length > 0);
  }

  // Which decoded samples belong to the file, once the last page is in:
  // { skip, length }.
  trim() {
    const skip = this.head ? this.head.preSkip : 0;
    return { skip, length: this.granule >= 0 ? Math.max(0, this.granule - skip) : null };
  }
}
