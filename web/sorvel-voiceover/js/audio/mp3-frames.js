// MPEG audio layer III frames found in bytes that arrive slice by slice, for
// a decoder that takes one frame at a time. Tags (ID3v2 at the start, ID3v1
// and APE at the end) and anything else between frames are skipped; a header
// counts only when the next frame's header follows where it says, so stray
// sync bytes in garbage are not taken for audio. The first frame's Xing/Info
// tag is read, not decoded: with a LAME tag it gives the encoder's delay and
// padding, from which `trim` says which decoded samples are the file's own.
// No DOM.

const BITRATES = {
  // kbit/s by index, MPEG-1 and MPEG-2/2.5 layer III
  1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
  2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
};
const RATES = { 3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000] };
// The decoder's own delay in samples: its output lags the input by this much.
export const DECODER_DELAY = 529;

// The frame header at b[o], or null: { sampleRate, channels, length, samples, mpeg1 }.
export function frameHeader(b, o) {
  if (o + 4 > b.length || b[o] !== 0xff || (b[o + 1] & 0xe0) !== 0xe0) return null;
  const version = (b[o + 1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const layer = (b[o + 1] >> 1) & 3; // 1: layer III
  const bitrateIndex = b[o + 2] >> 4;
  const rateIndex = (b[o + 2] >> 2) & 3;
  if (version === 1 || layer !== 1 || bitrateIndex === 0 || bitrateIndex === 15 || rateIndex === 3) return null;
  const mpeg1 = version === 3;
  const sampleRate = RATES[version][rateIndex];
  const kbps = BITRATES[mpeg1 ? 1 : 2][bitrateIndex];
  const samples = mpeg1 ? 1152 : 576;
  const padding = (b[o + 2] >> 1) & 1;
  const length = Math.floor(((samples / 8) * kbps * 1000) / sampleRate) + padding;
  const channels = b[o + 3] >> 6 === 3 ? 1 : 2;
  return { sampleRate, channels, length, samples, mpeg1, crc: !(b[o + 1] & 1) };
}

const same = (a, b) => a.sampleRate === b.sampleRate && a.channels === b.channels && a.mpeg1 === b.mpeg1;

// Size of an ID3v2 tag at b[o] (header, body and footer), or 0.
function id3v2Size(b, o) {
  if (o + 10 > b.length || b[o] !== 0x49 || b[o + 1] !== 0x44 || b[o + 2] !== 0x33) return 0;
  if ((b[o + 6] | b[o + 7] | b[o + 8] | b[o + 9]) & 0x80) return 0;
  const size = (b[o + 6] << 21) | (b[o + 7] << 14) | (b[o + 8] << 7) | b[o + 9];
  return 10 + size + (b[o + 5] & 0x10 ? 10 : 0);
}

const u32 = (b, o) => ((b[o] << 24) | (b[o + 1] << 16) | (b[o + 2] << 8) | b[o + 3]) >>> 0;
const text = (b, o, n) => String.fromCharCode(...b.subarray(o, o + n));

// The Xing/Info tag of a frame, or null: { frames (audio frames after it,
// or null), delay, padding (null without a LAME tag) }.
export function xingTag(frame, header) {
  const side = header.mpeg1 ? (header.channels === 1 ? 17 : 32) : header.channels === 1 ? 9 : 17;
  let o = 4 + (header.crc ? 2 : 0) + side;
  const id = text(frame, o, 4);
  if (id !== 'Xing' && id !== 'Info') return null;
  const flags = u32(frame, o + 4);
  o += 8;
  let frames = null;
  if (flags & 1) {
    frames = u32(frame, o);
    o += 4;
  }
  if (flags & 2) o += 4;
  if (flags & 4) o += 100;
  if (flags & 8) o += 4;
  let delay = null;
  let padding = null;
  // The encoder's name, then 12 bytes of settings, then 12 bits each of delay and padding.
  if (o + 24 <= frame.length && ['LAME', 'Lavf', 'Lavc'].includes(text(frame, o, 4))) {
    const v = (frame[o + 21] << 16) | (frame[o + 22] << 8) | frame[o + 23];
    delay = v >> 12;
    padding = v & 0xfff;
  }
  return { frames, delay, padding };
}

// What may follow the last frame: trailing tags.
const TRAILERS = ['TAG', 'APETAGEX', 'LYRICS', 'ID3'];
const trailerAt = (b, o) => TRAILERS.some((t) => o + t.length <= b.length && text(b, o, t.length) === t);

export class Mp3Frames {
  constructor() {
    this.pending = new Uint8Array(0); // bytes not yet taken
    this.skip = 0; // bytes of a leading tag still to come
    this.format = null; // { sampleRate, channels, samples, mpeg1 } of the first frame
    this.tag = null; // the Xing/Info tag, when the first frame is one
    this.frameCount = 0; // audio frames handed out
    this.started = false; // past the leading ID3v2 tags
    this.inSync = false; // the pending bytes start where the last frame ended
  }

  // Takes the next slice of the file; returns the whole frames found so far
  // (Uint8Arrays of their own), in order.
  push(bytes) {
    if (this.skip) {
      const n = Math.min(this.skip, bytes.length);
      this.skip -= n;
      bytes = bytes.subarray(n);
    }
    const joined = new Uint8Array(this.pending.length + bytes.length);
    joined.set(this.pending);
    joined.set(bytes, this.pending.length);
    return this.scan(joined, false);
  }

  // The frames left at the end of the file; a last frame cut short is dropped.
  end() {
    const out = this.scan(this.pending, true);
    this.pending = new Uint8Array(0);
    return out;
  }

  scan(b, last) {
    const out = [];
    let o = 0;
    while (!this.started) {
      if (b.length - o < 10 && !last) break;
      const tag = id3v2Size(b, o);
      if (!tag) {
        this.started = true;
        break;
      }
      if (o + tag > b.length) {
        // Skipped as it arrives, never kept whole.
        this.skip = o + tag - b.length;
        o = b.length;
        break;
      }
      o += tag;
    }
    while (this.started) {
      const h = frameHeader(b, o);
      if (!h || (this.format && !same(h, this.format))) {
        if (o + 4 > b.length) break;
        this.inSync = false;
        o++;
        continue;
      }
      const next = o + h.length;
      if (next > b.length) break; // the rest is still to come, or the file ends in a cut frame
      // A frame right after the last one is taken as it is. After garbage, a
      // sync word is taken only when the next header follows where this one
      // says, or the file or its trailing tags start there.
      if (!this.inSync) {
        if (next + 4 > b.length && !last) break;
        const n = frameHeader(b, next);
        const followed = n ? same(n, h) : next === b.length || (this.format && trailerAt(b, next));
        if (!followed) {
          o++;
          continue;
        }
      }
      this.inSync = true;
      const frame = b.slice(o, next);
      // The first frame may be the Xing/Info tag, which holds no audio.
      const first = !this.format;
      if (first) {
        this.format = { sampleRate: h.sampleRate, channels: h.channels, samples: h.samples, mpeg1: h.mpeg1 };
        this.tag = xingTag(frame, h);
      }
      if (!first || !this.tag) {
        out.push(frame);
        this.frameCount++;
      }
      o = next;
    }
    this.pending = b.slice(o);
    return out;
  }

  // Which decoded samples belong to the file: { skip, length } with length
  // null when unknown (then all after skip are kept). As ffmpeg reads a LAME
  // tag: the encoder's delay plus the decoder's own is skipped, and the
  // padding is cut from the end.
  trim() {
    const t = this.tag;
    if (!t || t.delay === null) return { skip: 0, length: null };
    const frames = t.frames !== null ? t.frames : this.frameCount;
    return { skip: t.delay + DECODER_DELAY, length: Math.max(0, frames * this.format.samples - t.delay - t.padding) };
  }
}
