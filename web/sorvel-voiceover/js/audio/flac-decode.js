// FLAC decoded here, exactly, frame by frame as its bytes arrive: the
// STREAMINFO block, then frames of constant, verbatim, fixed and LPC
// subframes with Rice-coded residuals and stereo decorrelation. Each frame's
// header CRC-8 and CRC-16 are checked, so bytes that only look like a frame
// (in garbage, say) are skipped. Samples come out interleaved as little-endian
// integers of 16, 24 or 32 bits (the file's depth rounded up: 8 and 12 bits
// become 16, 20 become 24, scaled to full range). No DOM.

const CRC8 = new Uint8Array(256);
const CRC16 = new Uint16Array(256);
for (let i = 0; i < 256; i++) {
  let c = i;
  for (let k = 0; k < 8; k++) c = c & 0x80 ? ((c << 1) ^ 0x07) & 0xff : (c << 1) & 0xff;
  CRC8[i] = c;
  let d = i << 8;
  for (let k = 0; k < 8; k++) d = d & 0x8000 ? ((d << 1) ^ 0x8005) & 0xffff : (d << 1) & 0xffff;
  CRC16[i] = d;
}

function crc8(b, from, to) {
  let c = 0;
  for (let i = from; i < to; i++) c = CRC8[c ^ b[i]];
  return c;
}

function crc16(b, from, to) {
  let c = 0;
  for (let i = from; i < to; i++) c = ((c << 8) & 0xffff) ^ CRC16[(c >> 8) ^ b[i]];
  return c;
}

const BLOCK_SIZES = [0, 192, 576, 1152, 2304, 4608, -8, -16, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768];
const RATES = [0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000, -1, -2, -3, -4];
const DEPTHS = [0, 8, 12, 0, 16, 20, 24, 32];

// The depth the samples of a `bits`-bit stream are handed out in.
export const outputBits = (bits) => (bits <= 16 ? 16 : bits <= 24 ? 24 : 32);

// A frame that runs past the bytes there are.
const SHORT = new Error('short');
// Bytes that are no valid frame.
const INVALID = new Error('invalid');

// An MSB-first bit reader over `b` from byte `at`, up to byte `end`.
class Bits {
  constructor(b, at, end) {
    this.b = b;
    this.i = at;
    this.bit = 0; // bits of b[i] already read
    this.end = end;
  }

  read(n) {
    // Up to 32 bits, as an unsigned number.
    let v = 0;
    while (n > 0) {
      if (this.i >= this.end) throw SHORT;
      const left = 8 - this.bit;
      const take = n < left ? n : left;
      v = v * (1 << take) + ((this.b[this.i] >> (left - take)) & ((1 << take) - 1));
      n -= take;
      this.bit += take;
      if (this.bit === 8) {
        this.bit = 0;
        this.i++;
      }
    }
    return v;
  }

  signed(n) {
    if (n === 0) return 0;
    const v = this.read(n);
    return v >= 2 ** (n - 1) ? v - 2 ** n : v;
  }

  // Zero bits before the next one bit, which is read too.
  unary() {
    let count = 0;
    for (;;) {
      if (this.i >= this.end) throw SHORT;
      const rest = (this.b[this.i] << this.bit) & 0xff;
      if (rest) {
        const z = Math.clz32(rest) - 24;
        count += z;
        this.bit += z + 1;
        if (this.bit === 8) {
          this.bit = 0;
          this.i++;
        }
        return count;
      }
      count += 8 - this.bit;
      this.bit = 0;
      this.i++;
    }
  }

  align() {
    if (this.bit) {
      this.bit = 0;
      this.i++;
    }
  }
}

// STREAMINFO's body (34 bytes): { minBlock, maxBlock, sampleRate, channels, bits, total }.
export function readStreamInfo(b, o = 0) {
  if (b.length < o + 34) return null;
  const r = new Bits(b, o, o + 34);
  const minBlock = r.read(16);
  const maxBlock = r.read(16);
  r.read(24);
  r.read(24);
  const sampleRate = r.read(20);
  const channels = r.read(3) + 1;
  const bits = r.read(5) + 1;
  const total = r.read(4) * 2 ** 32 + r.read(32);
  if (!sampleRate || bits < 4) return null;
  return { minBlock, maxBlock, sampleRate, channels, bits, total };
}

// The frame header at `o`: { blockSize, sampleRate, channels, assignment,
// bits, end } or null; throws SHORT when the bytes end inside it.
function frameHeader(b, o, end, info) {
  if (o + 2 > end) throw SHORT;
  if (b[o] !== 0xff || (b[o + 1] & 0xfe) !== 0xf8) return null;
  if (o + 5 > end) throw SHORT;
  const sizeCode = b[o + 2] >> 4;
  const rateCode = b[o + 2] & 15;
  const assignment = b[o + 3] >> 4;
  const depthCode = (b[o + 3] >> 1) & 7;
  if (sizeCode === 0 || rateCode === 15 || assignment > 10 || depthCode === 3 || b[o + 3] & 1) return null;
  // The frame or sample number, UTF-8 coded, 1 to 7 bytes.
  let at = o + 4;
  const lead = b[at++];
  let more = 0;
  if (lead >= 0xfe) more = 6;
  else if (lead >= 0xfc) more = 5;
  else if (lead >= 0xf8) more = 4;
  else if (lead >= 0xf0) more = 3;
  else if (lead >= 0xe0) more = 2;
  else if (lead >= 0xc0) more = 1;
  else if (lead >= 0x80) return null;
  if (at + more > end) throw SHORT;
  for (let k = 0; k < more; k++) if ((b[at++] & 0xc0) !== 0x80) return null;
  let blockSize = BLOCK_SIZES[sizeCode];
  if (blockSize === -8) {
    if (at + 1 > end) throw SHORT;
    blockSize = b[at++] + 1;
  } else if (blockSize === -16) {
    if (at + 2 > end) throw SHORT;
    blockSize = ((b[at] << 8) | b[at + 1]) + 1;
    at += 2;
  }
  let sampleRate = RATES[rateCode];
  if (sampleRate === 0) sampleRate = info.sampleRate;
  else if (sampleRate === -1) {
    if (at + 1 > end) throw SHORT;
    sampleRate = b[at++] * 1000;
  } else if (sampleRate < 0) {
    if (at + 2 > end) throw SHORT;
    sampleRate = ((b[at] << 8) | b[at + 1]) * (sampleRate === -2 ? 1 : 10);
    at += 2;
  }
  if (at + 1 > end) throw SHORT;
  if (crc8(b, o, at) !== b[at]) return null;
  const bits = depthCode ? DEPTHS[depthCode] : info.bits;
  const channels = assignment < 8 ? assignment + 1 : 2;
  return { blockSize, sampleRate, channels, assignment, bits, end: at + 1 };
}

function residual(r, out, blockSize, order) {
  const method = r.read(2);
  if (method > 1) throw INVALID;
  const paramBits = method ? 5 : 4;
  const escape = method ? 31 : 15;
  const partitionOrder = r.read(4);
  const partitions = 1 << partitionOrder;
  const per = blockSize >> partitionOrder;
  if (per << partitionOrder !== blockSize || per < order) throw INVALID;
  let i = order;
  for (let p = 0; p < partitions; p++) {
    const end = (p + 1) * per;
    const k = r.read(paramBits);
    if (k === escape) {
      const n = r.read(5);
      for (; i < end; i++) out[i] = r.signed(n);
      continue;
    }
    const { b } = r;
    const last = r.end - 5;
    let at = r.i;
    let bit = r.bit;
    for (; i < end; i++) {
      if (at <= last) {
        // The next 32 bits at once; most codes fit in them.
        const w = ((((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]) << bit) | (b[at + 4] >> (8 - bit))) >>> 0;
        const z = Math.clz32(w);
        if (z + 1 + k <= 32) {
          const low = k ? (w << (z + 1)) >>> (32 - k) : 0;
          const u = z * (1 << k) + low;
          out[i] = u & 1 ? -(u + 1) / 2 : u / 2;
          const pos = bit + z + 1 + k;
          at += pos >> 3;
          bit = pos & 7;
          continue;
        }
      }
      r.i = at;
      r.bit = bit;
      const q = r.unary();
      const u = q * 2 ** k + r.read(k);
      out[i] = u % 2 ? -(u + 1) / 2 : u / 2;
      at = r.i;
      bit = r.bit;
    }
    r.i = at;
    r.bit = bit;
  }
}

// LPC prediction of up to 12 coefficients (zero beyond the order) from
// sample 12 on, unrolled: this is where decoding spends most of its time.
function predict12(out, blockSize, coefs, scale) {
  const c = new Float64Array(12);
  c.set(coefs);
  const [c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11] = c;
  for (let i = 12; i < blockSize; i++) {
    const sum = c0 * out[i - 1] + c1 * out[i - 2] + c2 * out[i - 3] + c3 * out[i - 4] + c4 * out[i - 5] + c5 * out[i - 6]
      + c6 * out[i - 7] + c7 * out[i - 8] + c8 * out[i - 9] + c9 * out[i - 10] + c10 * out[i - 11] + c11 * out[i - 12];
    out[i] += Math.floor(sum * scale);
  }
}

function subframe(r, out, blockSize, bits) {
  if (r.read(1)) throw INVALID;
  const type = r.read(6);
  let wasted = 0;
  if (r.read(1)) wasted = r.unary() + 1;
  const depth = bits - wasted;
  if (depth < 1) throw INVALID;
  if (type === 0) {
    out.fill(r.signed(depth), 0, blockSize);
  } else if (type === 1) {
    for (let i = 0; i < blockSize; i++) out[i] = r.signed(depth);
  } else if (type >= 8 && type <= 12) {
    const order = type - 8;
    if (order > blockSize) throw INVALID;
    for (let i = 0; i < order; i++) out[i] = r.signed(depth);
    residual(r, out, blockSize, order);
    if (order === 1) for (let i = 1; i < blockSize; i++) out[i] += out[i - 1];
    else if (order === 2) for (let i = 2; i < blockSize; i++) out[i] += 2 * out[i - 1] - out[i - 2];
    else if (order === 3) for (let i = 3; i < blockSize; i++) out[i] += 3 * (out[i - 1] - out[i - 2]) + out[i - 3];
    else if (order === 4) for (let i = 4; i < blockSize; i++) out[i] += 4 * (out[i - 1] + out[i - 3]) - 6 * out[i - 2] - out[i - 4];
  } else if (type >= 32) {
    const order = type - 31;
    if (order > blockSize) throw INVALID;
    for (let i = 0; i < order; i++) out[i] = r.signed(depth);
    const precision = r.read(4) + 1;
    if (precision === 16) throw INVALID;
    const shift = r.signed(5);
    if (shift < 0) throw INVALID;
    const coefs = new Float64Array(order);
    for (let j = 0; j < order; j++) coefs[j] = r.signed(precision);
    residual(r, out, blockSize, order);
    const scale = 2 ** -shift;
    const unrolled = order <= 12 ? Math.min(blockSize, 12) : blockSize;
    for (let i = order; i < unrolled; i++) {
      let sum = 0;
      for (let j = 0; j < order; j++) sum += coefs[j] * out[i - 1 - j];
      out[i] += Math.floor(sum * scale);
    }
    if (order <= 12) predict12(out, blockSize, coefs, scale);
  } else {
    throw INVALID;
  }
  if (wasted) for (let i = 0; i < blockSize; i++) out[i] *= 2 ** wasted;
}

// Decodes the frame at `o` of `b` (bytes up to `end`): { frames, end, header }
// with the samples in `channels` (Float64Arrays, reused), or null when no
// valid frame starts there; throws SHORT when the bytes end inside it.
function decodeFrame(b, o, end, info, channels) {
  const h = frameHeader(b, o, end, info);
  if (!h || !h.bits || h.channels !== info.channels || h.bits !== info.bits) return null;
  const { blockSize } = h;
  for (let c = 0; c < channels.length; c++) if (channels[c].length < blockSize) channels[c] = new Float64Array(Math.max(blockSize, 4096));
  const r = new Bits(b, h.end, end);
  try {
    for (let c = 0; c < h.channels; c++) {
      // The side channel has one bit more.
      const side = (h.assignment === 8 && c === 1) || (h.assignment === 9 && c === 0) || (h.assignment === 10 && c === 1);
      subframe(r, channels[c], blockSize, h.bits + (side ? 1 : 0));
    }
    r.align();
    if (r.i + 2 > end) throw SHORT;
  } catch (error) {
    if (error === INVALID) return null;
    throw error;
  }
  if (crc16(b, o, r.i) !== ((b[r.i] << 8) | b[r.i + 1])) return null;
  const [a, s] = channels;
  if (h.assignment === 8) for (let i = 0; i < blockSize; i++) s[i] = a[i] - s[i];
  else if (h.assignment === 9) for (let i = 0; i < blockSize; i++) a[i] += s[i];
  else if (h.assignment === 10) {
    for (let i = 0; i < blockSize; i++) {
      const mid = a[i] * 2 + (s[i] & 1);
      a[i] = (mid + s[i]) / 2;
      s[i] = (mid - s[i]) / 2;
    }
  }
  return { frames: blockSize, end: r.i + 2, header: h };
}

// Interleaved little-endian integers of `width` bytes from the first `frames`
// samples of `channels`, shifted up by `shift` bits.
function pack(channels, count, frames, width, shift) {
  const out = new Uint8Array(frames * count * width);
  const scale = 2 ** shift;
  let o = 0;
  for (let i = 0; i < frames; i++) {
    for (let c = 0; c < count; c++) {
      const v = channels[c][i] * scale;
      out[o] = v & 0xff;
      out[o + 1] = (v >> 8) & 0xff;
      if (width > 2) out[o + 2] = (v >> 16) & 0xff;
      if (width > 3) out[o + 3] = (v >> 24) & 0xff;
      o += width;
    }
  }
  return out;
}

// Frames of one FLAC stream whose STREAMINFO is `info`, one after another:
// push(bytes) takes the next bytes of the frames and returns the samples of
// the frames they complete (a Uint8Array, see above); end() those of what is
// left, where a frame cut off by the file's end is dropped. A frame of another
// rate, depth or channel count than STREAMINFO's is taken as no frame.
export class FlacFrames {
  constructor(info) {
    this.info = info;
    this.width = outputBits(info.bits) / 8;
    this.shift = outputBits(info.bits) - info.bits;
    this.channels = Array.from({ length: info.channels }, () => new Float64Array(4096));
    this.pending = new Uint8Array(0);
    this.tried = 0; // bytes pending when a frame last ran past them
    this.frames = 0; // decoded so far
  }

  push(bytes) {
    const joined = new Uint8Array(this.pending.length + bytes.length);
    joined.set(this.pending);
    joined.set(bytes, this.pending.length);
    // A frame that ran past the bytes is tried again only once there are
    // clearly more, so bytes that come one at a time cost no endless retries.
    if (joined.length < this.tried + Math.min(4096, this.tried)) {
      this.pending = joined;
      return [];
    }
    return this.decode(joined, false);
  }

  end() {
    const out = this.decode(this.pending, true);
    this.pending = new Uint8Array(0);
    return out;
  }

  decode(b, last) {
    const out = [];
    let o = 0;
    this.tried = 0;
    while (o + 2 <= b.length) {
      if (b[o] !== 0xff || (b[o + 1] & 0xfe) !== 0xf8) {
        o++;
        continue;
      }
      let frame;
      try {
        frame = decodeFrame(b, o, b.length, this.info, this.channels);
      } catch (error) {
        if (error !== SHORT) throw error;
        if (last) {
          o++;
          continue;
        }
        this.tried = b.length - o;
        break;
      }
      if (!frame) {
        o++;
        continue;
      }
      out.push(pack(this.channels, this.info.channels, frame.frames, this.width, this.shift));
      this.frames += frame.frames;
      o = frame.end;
    }
    this.pending = last ? new Uint8Array(0) : b.slice(o);
    return out;
  }

  // One whole frame (an Ogg FLAC packet): its samples, or null when it is no valid frame.
  packet(bytes) {
    try {
      const frame = decodeFrame(bytes, 0, bytes.length, this.info, this.channels);
      if (!frame) return null;
      this.frames += frame.frames;
      return pack(this.channels, this.info.channels, frame.frames, this.width, this.shift);
    } catch (error) {
      if (error === SHORT) return null;
      throw error;
    }
  }
}

// The native FLAC stream header: "fLaC" and the metadata blocks. push(bytes)
// takes the file from its start and returns, once the last block is in,
// { info, rest } with `rest` the bytes after the header; null until then.
// Throws when the file is no FLAC.
export class FlacHeader {
  constructor() {
    this.pending = new Uint8Array(0);
    this.skip = 0; // bytes of an ID3v2 tag still to skip
    this.info = null;
  }

  push(bytes) {
    const joined = new Uint8Array(this.pending.length + bytes.length);
    joined.set(this.pending);
    joined.set(bytes, this.pending.length);
    this.pending = joined;
    const b = joined;
    if (b.length < 4) return null;
    let o = 0;
    // Some taggers put an ID3v2 tag before the stream.
    if (b[0] === 0x49 && b[1] === 0x44 && b[2] === 0x33) {
      if (b.length < 10) return null;
      o = 10 + (((b[6] & 0x7f) << 21) | ((b[7] & 0x7f) << 14) | ((b[8] & 0x7f) << 7) | (b[9] & 0x7f));
      if (b.length < o + 4) return null;
    }
    if (String.fromCharCode(b[o], b[o + 1], b[o + 2], b[o + 3]) !== 'fLaC') throw new Error('no FLAC');
    o += 4;
    let info = null;
    for (;;) {
      if (o + 4 > b.length) return null;
      const last = b[o] & 0x80;
      const type = b[o] & 0x7f;
      const size = (b[o + 1] << 16) | (b[o + 2] << 8) | b[o + 3];
      if (o + 4 + size > b.length) return null;
      if (type === 0) info = readStreamInfo(b, o + 4);
      o += 4 + size;
      if (last) break;
    }
    if (!info) throw new Error('no STREAMINFO');
    this.info = info;
    this.pending = new Uint8Array(0);
    return { info, rest: b.subarray(o) };
  }
}
