// FLAC frames from the encoder, written as they come behind a stream header
// of our own: STREAMINFO with the take's exact length (the encoder cannot
// know it while streaming) and a VORBIS_COMMENT block with the tags. The
// encoder's own header blocks are read for the block sizes and bit depth and
// not passed on; frames beyond the take's end (its padding) are dropped. No DOM.

import { vorbisComment } from './tags.js';

const STREAMINFO = 0;
const VORBIS_COMMENT = 4;

function metadataBlock(type, body, last) {
  const out = new Uint8Array(4 + body.length);
  out[0] = (last ? 0x80 : 0) | type;
  out[1] = (body.length >> 16) & 0xff;
  out[2] = (body.length >> 8) & 0xff;
  out[3] = body.length & 0xff;
  out.set(body, 4);
  return out;
}

// { minBlock, maxBlock, sampleRate, channelCount, bits } of a STREAMINFO body.
export function readStreamInfo(body) {
  const view = new DataView(body.buffer, body.byteOffset, body.byteLength);
  const packed = view.getUint32(10, false);
  return {
    minBlock: view.getUint16(0, false),
    maxBlock: view.getUint16(2, false),
    sampleRate: packed >>> 12,
    channelCount: ((packed >>> 9) & 7) + 1,
    bits: ((packed >>> 4) & 31) + 1,
  };
}

// A STREAMINFO body; frame sizes and MD5 unknown (0), which the format allows.
export function streamInfo({ minBlock, maxBlock, sampleRate, channelCount, bits, frames }) {
  const body = new Uint8Array(34);
  const view = new DataView(body.buffer);
  view.setUint16(0, minBlock, false);
  view.setUint16(2, maxBlock, false);
  const high = Math.floor(frames / 2 ** 32) & 0xf;
  view.setUint32(10, ((sampleRate << 12) | ((channelCount - 1) << 9) | ((bits - 1) << 4) | high) >>> 0, false);
  view.setUint32(14, frames >>> 0, false);
  return body;
}

const FIXED_SIZES = [0, 192, 576, 1152, 2304, 4608];

// Samples in the FLAC frame starting at bytes[0], from its header.
export function flacFrameSamples(frame) {
  if (frame[0] !== 0xff || (frame[1] & 0xfe) !== 0xf8) throw new Error('Der FLAC-Kodierer lieferte einen ungültigen Rahmen.');
  const code = frame[2] >> 4;
  if (code >= 1 && code <= 5) return FIXED_SIZES[code];
  if (code >= 8) return 256 << (code - 8);
  // Sizes 6 and 7 follow the UTF-8 coded frame number.
  let o = 4;
  const lead = frame[o];
  let extra = 0;
  for (let mask = 0x80; lead & mask && mask > 1; mask >>= 1) extra++;
  o += extra ? extra : 1;
  if (code === 6) return frame[o] + 1;
  if (code === 7) return ((frame[o] << 8) | frame[o + 1]) + 1;
  throw new Error('Der FLAC-Kodierer lieferte einen ungültigen Rahmen.');
}

export class FlacStreamWriter {
  // `frames`: the take's length in samples per channel.
  constructor({ frames, tags = [] }) {
    this.frames = frames;
    this.tags = tags;
    this.head = new Uint8Array(0); // the encoder's header, until it is complete
    this.info = null;
    this.written = 0; // samples in the frames passed on
  }

  // The bytes to write for the next piece of encoder output.
  push(bytes) {
    if (!this.info) return this.readHeader(bytes);
    if (this.written >= this.frames) return [];
    this.written += flacFrameSamples(bytes);
    return [bytes];
  }

  readHeader(bytes) {
    const head = new Uint8Array(this.head.length + bytes.length);
    head.set(this.head);
    head.set(bytes, this.head.length);
    this.head = head;
    if (head.length < 4) return [];
    if (String.fromCharCode(...head.subarray(0, 4)) !== 'fLaC') throw new Error('Der FLAC-Kodierer lieferte keinen Datenstrom.');
    let o = 4;
    let info = null;
    for (;;) {
      if (o + 4 > head.length) return [];
      const last = head[o] & 0x80;
      const type = head[o] & 0x7f;
      const length = (head[o + 1] << 16) | (head[o + 2] << 8) | head[o + 3];
      if (o + 4 + length > head.length) return [];
      if (type === STREAMINFO) info = readStreamInfo(head.subarray(o + 4, o + 4 + length));
      o += 4 + length;
      if (last) break;
    }
    if (!info) throw new Error('Der FLAC-Kodierer lieferte keinen Datenstrom.');
    this.info = info;
    const rest = head.subarray(o);
    this.head = null;
    const out = [
      Uint8Array.of(0x66, 0x4c, 0x61, 0x43), // "fLaC"
      metadataBlock(STREAMINFO, streamInfo({ ...info, frames: this.frames }), false),
      metadataBlock(VORBIS_COMMENT, vorbisComment(this.tags), true),
    ];
    if (rest.length) out.push(...this.push(rest.slice()));
    return out;
  }

  // Checks that the frames passed on cover the take.
  finish() {
    if (!this.info || this.written < this.frames) throw new Error('Der FLAC-Kodierer lieferte zu wenig Daten.');
    return [];
  }
}
