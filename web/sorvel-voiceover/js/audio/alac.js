// Apple Lossless (ALAC) frames decoded here, one a call, exactly: the
// adaptive Golomb-Rice residuals, the sign-adapting predictor, the stereo
// unmixing and the shifted-out low bytes, as Apple's reference decoder does
// them. Mono and stereo of 16 or 24 bits; a take keeps that depth. No DOM.

const ID_SCE = 0;
const ID_CPE = 1;
const ID_LFE = 3;
const ID_DSE = 4;
const ID_FIL = 6;
const ID_END = 7;

const QBSHIFT = 9;
const QB = 1 << QBSHIFT;
const MMULSHIFT = 2;
const MDENSHIFT = QBSHIFT - MMULSHIFT - 1;
const MOFF = 1 << (MDENSHIFT - 2);
const BITOFF = 24;
const MAX_PREFIX = 9;
const MAX_RUN_BITS = 16;
const MEAN_CLAMP = 0xffff;

const lead = (x) => Math.clz32(x);
const lg3a = (x) => 31 - lead(x + 3);

// The ALACSpecificConfig ("magic cookie"): { frameLength, bitDepth, pb, mb,
// kb, channels, maxRun, sampleRate } or null.
export function alacConfig(b, o = 0) {
  if (b.length < o + 24) return null;
  const u32 = (i) => ((b[o + i] << 24) | (b[o + i + 1] << 16) | (b[o + i + 2] << 8) | b[o + i + 3]) >>> 0;
  const config = {
    frameLength: u32(0), bitDepth: b[o + 5], pb: b[o + 6], mb: b[o + 7], kb: b[o + 8], channels: b[o + 9],
    maxRun: (b[o + 10] << 8) | b[o + 11], sampleRate: u32(20),
  };
  if (!config.frameLength || config.frameLength > 1 << 16 || !config.sampleRate || config.kb > 31) return null;
  return config;
}

class Bits {
  constructor(b) {
    this.b = b;
    this.pos = 0;
  }

  // The 32 bits from bit `pos` on (zeros past the end).
  peek32(pos = this.pos) {
    const b = this.b;
    const i = pos >> 3;
    const hi = ((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]) >>> 0;
    const s = pos & 7;
    return s ? ((hi << s) | (b[i + 4] >> (8 - s))) >>> 0 : hi;
  }

  read(n) {
    if (!n) return 0;
    if (this.pos + n > this.b.length * 8) throw new Error('ALAC-Rahmen zu kurz');
    const v = n === 32 ? this.peek32() : this.peek32() >>> (32 - n);
    this.pos += n;
    return v;
  }

  signed(n) {
    const v = this.read(n);
    return n === 32 ? v | 0 : (v << (32 - n)) >> (32 - n);
  }
}

// A zero run's length (16-bit escape).
function runLength(bits, m, k) {
  const word = bits.peek32();
  const pre = lead(~word >>> 0);
  if (pre >= MAX_PREFIX) {
    bits.pos += MAX_PREFIX;
    return bits.read(MAX_RUN_BITS);
  }
  const v = ((word << (pre + 1)) >>> 0) >>> (32 - k);
  bits.pos += pre + 1 + k;
  let result = pre * m + v - 1;
  if (v < 2) {
    result -= v - 1;
    bits.pos -= 1;
  }
  return result;
}

// A residual's code (escape: `maxBits` raw bits).
function residualCode(bits, m, k, maxBits) {
  const word = bits.peek32();
  let result = lead(~word >>> 0);
  if (result >= MAX_PREFIX) {
    bits.pos += MAX_PREFIX;
    return bits.read(maxBits);
  }
  bits.pos += result + 1;
  if (k !== 1) {
    const v = ((word << (result + 1)) >>> 0) >>> (32 - k);
    bits.pos += k - 1;
    result *= m;
    if (v >= 2) {
      result += v - 1;
      bits.pos += 1;
    }
  }
  return result;
}

// The adaptive Golomb-Rice residuals of one channel into `out`.
function residuals(bits, out, n, { mb: mb0, kb }, pb, maxBits) {
  const wb = (1 << kb) - 1;
  let mb = mb0;
  let zmode = 0;
  for (let c = 0; c < n; ) {
    let k = Math.min(lg3a(mb >>> QBSHIFT), kb);
    let m = (1 << k) - 1;
    const code = residualCode(bits, m, k, maxBits);
    const nd = code + zmode;
    out[c++] = nd & 1 ? -((nd + 1) >>> 1) : (nd + 1) >>> 1;
    mb = (pb * (code + zmode) + mb - ((pb * mb) >>> QBSHIFT)) >>> 0;
    if (code > MEAN_CLAMP) mb = MEAN_CLAMP;
    zmode = 0;
    if (mb << MMULSHIFT < QB && c < n) {
      zmode = 1;
      k = lead(mb) - BITOFF + ((mb + MOFF) >> MDENSHIFT);
      m = ((1 << k) - 1) & wb;
      const run = runLength(bits, m, k);
      if (c + run > n) throw new Error('ALAC-Rahmen kaputt');
      out.fill(0, c, c + run);
      c += run;
      if (run >= 65535) zmode = 0;
      mb = 0;
    }
  }
}

const sign = (x) => (x > 0 ? 1 : x < 0 ? -1 : 0);

// The predictor run backwards over residuals `pc` into `out` (which may be `pc`).
function unpredict(pc, out, n, coefs, active, chanBits, denShift) {
  const shift = 32 - chanBits;
  const wrap = (x) => (x << shift) >> shift;
  out[0] = pc[0];
  if (active === 0) {
    if (out !== pc) out.set(pc.subarray(1, n), 1);
    return;
  }
  if (active === 31) {
    let prev = out[0];
    for (let j = 1; j < n; j++) {
      prev = wrap(pc[j] + prev);
      out[j] = prev;
    }
    return;
  }
  const half = 1 << (denShift - 1);
  for (let j = 1; j <= active && j < n; j++) out[j] = wrap(pc[j] + out[j - 1]);
  const lim = active + 1;
  for (let j = lim; j < n; j++) {
    let sum = 0;
    const top = out[j - lim];
    for (let k = 0; k < active; k++) sum = (sum + Math.imul(coefs[k], (out[j - 1 - k] - top) | 0)) | 0;
    let del = pc[j];
    let del0 = del;
    const sg = sign(del);
    del = (del + top + ((sum + half) >> denShift)) | 0;
    out[j] = wrap(del);
    if (sg > 0) {
      for (let k = active - 1; k >= 0; k--) {
        const dd = (top - out[j - 1 - k]) | 0;
        const s = sign(dd);
        coefs[k] -= s;
        del0 -= (active - k) * ((s * dd) >> denShift);
        if (del0 <= 0) break;
      }
    } else if (sg < 0) {
      for (let k = active - 1; k >= 0; k--) {
        const dd = (top - out[j - 1 - k]) | 0;
        const s = sign(dd);
        coefs[k] += s;
        del0 -= (active - k) * ((-s * dd) >> denShift);
        if (del0 >= 0) break;
      }
    }
  }
}

// A decoder for `config`: decode(frame) returns the frame's samples as
// interleaved little-endian bytes of config.bitDepth bits.
export function createAlacDecoder(config) {
  const { frameLength, bitDepth, channels } = config;
  if ((bitDepth !== 16 && bitDepth !== 24) || (channels !== 1 && channels !== 2)) throw new Error('Diese ALAC-Datei wird nicht unterstützt.');
  const predictor = new Int32Array(frameLength);
  const mix = [new Int32Array(frameLength), new Int32Array(frameLength)];
  const shifted = new Uint16Array(frameLength * 2);
  const width = bitDepth / 8;
  const fail = () => new Error('ALAC-Rahmen kaputt');

  // One SCE or CPE element's samples: [u, v (or null)], the shift and its count.
  const element = (bits, pair) => {
    bits.read(4); // element instance
    if (bits.read(12)) throw fail();
    const head = bits.read(4);
    const partial = head >> 3;
    const bytesShifted = (head >> 1) & 3;
    const escape = head & 1;
    const count = pair ? 2 : 1;
    const chanBits = bitDepth - bytesShifted * 8 + (pair ? 1 : 0);
    const n = partial ? bits.read(32) : frameLength;
    if (n > frameLength || bytesShifted === 3) throw fail();
    let mixBits = 0;
    let mixRes = 0;
    let shiftAt = -1;
    if (!escape) {
      mixBits = bits.read(8);
      mixRes = bits.signed(8);
      const params = [];
      for (let c = 0; c < count; c++) {
        const a = bits.read(8);
        const b = bits.read(8);
        const coefs = new Int16Array(b & 31);
        for (let i = 0; i < coefs.length; i++) coefs[i] = bits.signed(16);
        params.push({ mode: a >> 4, denShift: a & 15, pbFactor: b >> 5, coefs });
      }
      if (bytesShifted) {
        shiftAt = bits.pos;
        bits.pos += bytesShifted * 8 * count * n;
      }
      for (let c = 0; c < count; c++) {
        const p = params[c];
        residuals(bits, predictor, n, config, (config.pb * p.pbFactor) >> 2, chanBits);
        if (p.mode === 0) {
          unpredict(predictor, mix[c], n, p.coefs, p.coefs.length, chanBits, p.denShift);
        } else {
          unpredict(predictor, predictor, n, null, 31, chanBits, 0);
          unpredict(predictor, mix[c], n, p.coefs, p.coefs.length, chanBits, p.denShift);
        }
      }
    } else {
      const shift = 32 - bitDepth;
      for (let i = 0; i < n; i++) {
        for (let c = 0; c < count; c++) {
          if (bitDepth <= 16) mix[c][i] = (bits.read(bitDepth) << shift) >> shift;
          else mix[c][i] = ((bits.read(16) << 16) >> shift) | bits.read(bitDepth - 16);
        }
      }
    }
    let shift = 0;
    if (bytesShifted && shiftAt >= 0) {
      shift = bytesShifted * 8;
      const end = bits.pos;
      bits.pos = shiftAt;
      for (let i = 0; i < n * count; i++) shifted[i] = bits.read(shift);
      bits.pos = end;
    }
    return { n, count, mixBits, mixRes, shift };
  };

  return {
    decode(frame) {
      const bits = new Bits(frame);
      let out = null;
      for (;;) {
        const tag = bits.read(3);
        if (tag === ID_END) break;
        if (tag === ID_SCE || tag === ID_LFE || tag === ID_CPE) {
          if (out) throw fail(); // one element of audio a frame: mono or stereo
          const pair = tag === ID_CPE;
          if (pair !== (channels === 2)) throw fail();
          const { n, mixBits, mixRes, shift } = element(bits, pair);
          out = new Uint8Array(n * channels * width);
          const view = new DataView(out.buffer);
          const [u, v] = mix;
          for (let i = 0, o = 0; i < n; i++) {
            let l = u[i];
            let r = 0;
            if (pair) {
              if (mixRes) {
                l = (u[i] + v[i] - (Math.imul(mixRes, v[i]) >> mixBits)) | 0;
                r = (l - v[i]) | 0;
              } else {
                r = v[i];
              }
            }
            if (shift) {
              l = (l << shift) | shifted[pair ? 2 * i : i];
              if (pair) r = (r << shift) | shifted[2 * i + 1];
            }
            for (const s of pair ? [l, r] : [l]) {
              if (width === 2) view.setInt16(o, s, true);
              else {
                out[o] = s & 255;
                out[o + 1] = (s >> 8) & 255;
                out[o + 2] = (s >> 16) & 255;
              }
              o += width;
            }
          }
        } else if (tag === ID_DSE) {
          bits.read(4);
          const align = bits.read(1);
          let count = bits.read(8);
          if (count === 255) count += bits.read(8);
          if (align) bits.pos = (bits.pos + 7) & ~7;
          bits.pos += count * 8;
        } else if (tag === ID_FIL) {
          let count = bits.read(4);
          if (count === 15) count += bits.read(8) - 1;
          bits.pos += count * 8;
        } else {
          throw fail();
        }
      }
      return out || new Uint8Array(0);
    },
    free() {},
  };
}
