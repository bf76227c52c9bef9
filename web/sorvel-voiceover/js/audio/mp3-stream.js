// MP3 frames from the encoder, written as they come behind an ID3v2 tag and
// an "Info" frame that tells players the exact number of frames (so they
// show the true duration instead of estimating it). The count is known before
// the first frame: the encoder's output for a given length is fixed, and the
// writer checks at the end that the frames it passed on match it. No DOM.

import { id3v2 } from './tags.js';

const BITRATES = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320];
const RATES = [44100, 48000, 32000];
export const MP3_FRAME_SAMPLES = 1152;

// { bitrate (kbit/s), sampleRate, padding, mono, bytes } of the MPEG-1 Layer III
// frame header at `offset`, or null.
export function mp3FrameHeader(bytes, offset = 0) {
  if (offset + 4 > bytes.length || bytes[offset] !== 0xff || (bytes[offset + 1] & 0xfe) !== 0xfa) return null;
  const b2 = bytes[offset + 2];
  const bitrate = BITRATES[b2 >> 4];
  const sampleRate = RATES[(b2 >> 2) & 3];
  if (!bitrate || !sampleRate) return null;
  const padding = (b2 >> 1) & 1;
  return {
    bitrate, sampleRate, padding, mono: bytes[offset + 3] >> 6 === 3,
    bytes: Math.floor((144000 * bitrate) / sampleRate) + padding,
  };
}

// The frame that carries the frame count: same bit rate, rate and channel
// mode as the stream, no padding, empty side information, "Info" (constant
// bit rate) with only the frames field.
export function infoFrame(firstFrame, frameCount) {
  const h = mp3FrameHeader(firstFrame);
  if (!h) throw new Error('Der MP3-Kodierer lieferte keinen gültigen Rahmen.');
  const size = Math.floor((144000 * h.bitrate) / h.sampleRate);
  const out = new Uint8Array(size);
  out.set([0xff, 0xfb, firstFrame[2] & 0xfc, firstFrame[3] & 0xf0]);
  const at = 4 + (h.mono ? 17 : 32);
  out.set([0x49, 0x6e, 0x66, 0x6f], at); // "Info"
  const view = new DataView(out.buffer);
  view.setUint32(at + 4, 1, false); // frames field present
  view.setUint32(at + 8, frameCount, false);
  return out;
}

export class Mp3StreamWriter {
  // `frameCount`: the frames the encoder will give for the take.
  constructor({ frameCount, tags = [] }) {
    this.frameCount = frameCount;
    this.tag = id3v2(tags);
    this.started = false;
    this.frames = 0;
    this.left = 0; // bytes of the current frame still to come
    this.carry = new Uint8Array(0); // a header split between two pieces
  }

  // The bytes to write for the next piece of encoder output.
  push(bytes) {
    if (!bytes.length) return [];
    const out = [];
    if (!this.started) {
      out.push(this.tag, infoFrame(bytes, this.frameCount));
      this.started = true;
    }
    this.count(bytes);
    out.push(bytes);
    return out;
  }

  count(piece) {
    let bytes = piece;
    let o = 0;
    if (this.carry.length) {
      bytes = new Uint8Array(this.carry.length + piece.length);
      bytes.set(this.carry);
      bytes.set(piece, this.carry.length);
      this.carry = new Uint8Array(0);
    }
    for (;;) {
      if (this.left >= bytes.length - o) {
        this.left -= bytes.length - o;
        return;
      }
      o += this.left;
      this.left = 0;
      if (bytes.length - o < 4) {
        this.carry = bytes.slice(o);
        return;
      }
      const h = mp3FrameHeader(bytes, o);
      if (!h) throw new Error('Der MP3-Kodierer lieferte einen ungültigen Rahmen.');
      this.frames++;
      this.left = h.bytes;
    }
  }

  // Checks that the stream ended on a frame and holds the announced frames.
  finish() {
    if (this.left || this.carry.length || this.frames !== this.frameCount) {
      throw new Error(`Der MP3-Kodierer lieferte ${this.frames} statt ${this.frameCount} Rahmen.`);
    }
    return [];
  }
}
