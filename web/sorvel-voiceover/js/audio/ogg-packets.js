// The Opus packets of an Ogg file, found in bytes that arrive slice by slice,
// for a decoder that takes one packet at a time. Pages of other logical
// streams (a video's, say) are skipped, and so is anything between pages.
// The OpusHead gives the channels and the pre-skip; the last page's granule
// position says where the file's audio ends, which is known only once the
// last page has arrived. No DOM.

import { concatBytes } from './wav-chunks.js';

const CAPTURE = [0x4f, 0x67, 0x67, 0x53]; // "OggS"

const text = (b, o, n) => String.fromCharCode(...b.subarray(o, o + n));
const u16le = (b, o) => b[o] | (b[o + 1] << 8);
const u32le = (b, o) => (b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (b[o + 3] << 24)) >>> 0;

export class OggOpusPackets {
  constructor() {
    this.pending = new Uint8Array(0);
    this.serial = null; // the Opus stream's
    this.head = null; // { channels, preSkip, bytes }
    this.tagsSeen = false;
    this.partial = []; // segments of a packet continued on the next page
    this.granule = -1; // of the last page of the Opus stream read so far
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
      // A stream's first page holds only its header: the Opus one is taken.
      if (!(flags & 2) || segments < 1 || text(b, body, 8) !== 'OpusHead') return;
      this.serial = serial;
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
    if (!this.head) {
      if (p.length < 19) return;
      this.head = { channels: p[9], preSkip: u16le(p, 10), bytes: p };
    } else if (!this.tagsSeen) {
      this.tagsSeen = true; // OpusTags
    } else if (p.length) {
      out.push(p);
    }
  }

  // Which decoded samples belong to the file, once the last page is in:
  // { skip, length }.
  trim() {
    const skip = this.head ? this.head.preSkip : 0;
    return { skip, length: this.granule >= 0 ? Math.max(0, this.granule - skip) : null };
  }
}
