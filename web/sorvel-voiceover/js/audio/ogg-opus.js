// Opus packets in an Ogg stream, written as they come: the OpusHead and
// OpusTags pages, then audio pages of about a second whose granule positions
// count 48 kHz samples from the stream's start (pre-skip included); the last
// page's position ends the audio at exactly the take's length. No DOM.

import { vorbisComment } from './tags.js';

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let i = 0; i < 256; i++) {
    let r = i << 24;
    for (let k = 0; k < 8; k++) r = r & 0x80000000 ? (r << 1) ^ 0x04c11db7 : r << 1;
    t[i] = r >>> 0;
  }
  return t;
})();

export function oggCrc(bytes) {
  let crc = 0;
  for (let i = 0; i < bytes.length; i++) crc = ((crc << 8) ^ CRC_TABLE[((crc >>> 24) ^ bytes[i]) & 0xff]) >>> 0;
  return crc;
}

const FIRST = 2;
const LAST = 4;

// One Ogg page holding whole packets (each under 255 * 255 bytes together).
export function oggPage({ packets, granule, serial, sequence, flags = 0 }) {
  const lacing = [];
  for (const p of packets) {
    let n = p.length;
    while (n >= 255) {
      lacing.push(255);
      n -= 255;
    }
    lacing.push(n);
  }
  if (lacing.length > 255) throw new Error('Ogg-Seite zu groß');
  const body = packets.reduce((n, p) => n + p.length, 0);
  const page = new Uint8Array(27 + lacing.length + body);
  const view = new DataView(page.buffer);
  page.set([0x4f, 0x67, 0x67, 0x53]); // "OggS", version 0
  page[5] = flags;
  view.setBigInt64(6, BigInt(granule), true);
  view.setUint32(14, serial, true);
  view.setUint32(18, sequence, true);
  page[26] = lacing.length;
  page.set(lacing, 27);
  let o = 27 + lacing.length;
  for (const p of packets) {
    page.set(p, o);
    o += p.length;
  }
  view.setUint32(22, oggCrc(page), true);
  return page;
}

export const OPUS_RATE = 48000;

// The identification header: channel mapping 0 (mono or stereo).
export function opusHead({ channelCount, preSkip, inputRate }) {
  const head = new Uint8Array(19);
  const view = new DataView(head.buffer);
  head.set([0x4f, 0x70, 0x75, 0x73, 0x48, 0x65, 0x61, 0x64, 1, channelCount]); // "OpusHead"
  view.setUint16(10, preSkip, true);
  view.setUint32(12, inputRate, true);
  return head;
}

export function opusTags(tags) {
  const comment = vorbisComment(tags);
  const out = new Uint8Array(8 + comment.length);
  out.set([0x4f, 0x70, 0x75, 0x73, 0x54, 0x61, 0x67, 0x73]); // "OpusTags"
  out.set(comment, 8);
  return out;
}

// Samples (at 48 kHz) one Opus packet decodes to, from its TOC byte and frame count.
export function opusPacketSamples(packet) {
  const toc = packet[0];
  const config = toc >> 3;
  let frame;
  if (config < 12) frame = [480, 960, 1920, 2880][config & 3];
  else if (config < 16) frame = config & 1 ? 960 : 480;
  else frame = [120, 240, 480, 960][config & 3];
  const code = toc & 3;
  const count = code === 0 ? 1 : code === 3 ? packet[1] & 0x3f : 2;
  return frame * count;
}

// Collects packets into pages. `frames`: the take's length in 48 kHz samples,
// so that the decoder drops the encoder's padding at the end.
export class OggOpusWriter {
  constructor({ channelCount, preSkip, inputRate, frames, tags = [], serial = 0x536f7276 }) {
    Object.assign(this, { preSkip, frames, serial, sequence: 0, granule: 0, packets: [], bytes: 0, done: false });
    this.end = preSkip + frames;
    this.header = [
      oggPage({ packets: [opusHead({ channelCount, preSkip, inputRate })], granule: 0, serial, sequence: this.sequence++, flags: FIRST }),
      oggPage({ packets: [opusTags(tags)], granule: 0, serial, sequence: this.sequence++ }),
    ];
  }

  // The pages so far complete, for the next encoded packet; packets past the
  // take's end (the encoder's flush) are dropped.
  push(packet) {
    if (this.done) return [];
    const out = this.header.splice(0);
    this.granule += opusPacketSamples(packet);
    this.packets.push(packet);
    this.bytes += packet.length;
    if (this.granule >= this.end) {
      out.push(this.page(LAST, this.end));
      this.done = true;
    } else if (this.packets.length >= 50 || this.bytes > 60000) {
      out.push(this.page(0, this.granule));
    }
    return out;
  }

  // The last pages; a stream whose packets did not reach the end is an error.
  finish() {
    if (!this.done) throw new Error('Der Opus-Kodierer hat zu wenig Daten geliefert.');
    return this.header.splice(0);
  }

  page(flags, granule) {
    const page = oggPage({ packets: this.packets, granule, serial: this.serial, sequence: this.sequence++, flags });
    this.packets = [];
    this.bytes = 0;
    return page;
  }
}
