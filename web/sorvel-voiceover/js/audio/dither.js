// Quantization of float samples to 16/24-bit integers, with TPDF dither where bits are lost.
//
// Exports:
//   needsDither(sourceBits, sourceIsFloat, targetBits, targetIsFloat)
//       true only when the target keeps fewer bits than the source: float → 16/24,
//       24 → 16, 32 → 24/16; never into float, never at equal or more bits.
//   createRng(seed)  fast seedable PRNG (mulberry32), () => uniform in [0, 1)
//   createQuantizer(bits, { dither, seed })
//       { bits, dither, min, max, sample(x) → integer,
//         into(src, from, to, out, offset, stride) writes src[from..to) quantized to
//         out[offset], out[offset + stride], … (stride = channel count for interleaving) }
//   quantizeChannels(channels, bits, { dither, seed })  planar Int16Array / Int32Array copies
//
// Scale: x · 2^(bits−1), clipped to [−2^(bits−1), 2^(bits−1) − 1]; NaN becomes 0. The dither
// is the difference of two uniform values: triangular over ±1 LSB, so the error is
// independent of the signal and quiet detail survives as noise instead of distortion.

export function needsDither(sourceBits, sourceIsFloat, targetBits, targetIsFloat) {
  if (targetIsFloat) return false;
  if (sourceIsFloat) return true;
  return sourceBits > targetBits;
}

// `skip`: draws to go past, as if made already (the state only ever grows by
// one step, so any point of the sequence is reached at once).
export function createRng(seed = 1, skip = 0) {
  let s = (seed + Math.imul((skip % 4294967296) >>> 0, 0x6d2b79f5)) | 0;
  return () => {
    s = (s + 0x6d2b79f5) | 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// `position`: samples quantized before this one's first. Each sample's
// triangular noise is the difference of the two 16-bit halves of one draw
// (finer steps than a sample's least bit needs), so where a sample's noise
// lies in the sequence follows from its position alone, and `into`, which
// quantizes every sample of a save, keeps the generator's state in a local.
export function createQuantizer(bits, { dither = true, seed = 1, position = 0 } = {}) {
  if (bits !== 16 && bits !== 24) throw new RangeError(`unsupported integer depth: ${bits}`);
  const scale = 2 ** (bits - 1);
  const min = -scale;
  const max = scale - 1;
  const HALF = 1 / 65536;
  let s = (seed + Math.imul(((dither ? position : 0) % 4294967296) >>> 0, 0x6d2b79f5)) | 0;
  const noise = () => {
    s = (s + 0x6d2b79f5) | 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    const u = (t ^ (t >>> 14)) >>> 0;
    return ((u & 0xffff) - (u >>> 16)) * HALF;
  };
  const sample = (x) => {
    const n = dither ? noise() : 0;
    if (!(x === x)) return 0; // NaN
    const v = Math.round(x * scale + n);
    return v < min ? min : v > max ? max : v;
  };
  const into = (src, from, to, out, offset = 0, stride = 1) => {
    let o = offset;
    if (!dither) {
      for (let i = from; i < to; i++, o += stride) out[o] = sample(src[i]);
      return out;
    }
    let state = s;
    for (let i = from; i < to; i++, o += stride) {
      // noise(), written out.
      state = (state + 0x6d2b79f5) | 0;
      let t = state;
      t = Math.imul(t ^ (t >>> 15), t | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      const u = (t ^ (t >>> 14)) >>> 0;
      const x = src[i];
      if (!(x === x)) {
        out[o] = 0;
        continue;
      }
      // floor(v + 0.5): Math.round here made the loop three times slower
      // (it differs only a hair under a half, which the noise makes moot).
      const v = Math.floor(x * scale + ((u & 0xffff) - (u >>> 16)) * HALF + 0.5);
      out[o] = v < min ? min : v > max ? max : v;
    }
    s = state;
    return out;
  };
  // into() over planar channels' frames [a, b), interleaved into out from 0,
  // without an interleaved copy to make first: the same samples in the same
  // order, so the same noise and the same integers.
  const intoPlanar = (channels, a, b, out) => {
    if (!dither) {
      for (let i = a, o = 0; i < b; i++) for (let c = 0; c < channels.length; c++, o++) out[o] = sample(channels[c][i]);
      return out;
    }
    const n = channels.length;
    let state = s;
    let o = 0;
    for (let i = a; i < b; i++) {
      for (let c = 0; c < n; c++, o++) {
        state = (state + 0x6d2b79f5) | 0;
        let t = state;
        t = Math.imul(t ^ (t >>> 15), t | 1);
        t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
        const u = (t ^ (t >>> 14)) >>> 0;
        const x = channels[c][i];
        if (!(x === x)) {
          out[o] = 0;
          continue;
        }
        const v = Math.floor(x * scale + ((u & 0xffff) - (u >>> 16)) * HALF + 0.5);
        out[o] = v < min ? min : v > max ? max : v;
      }
    }
    s = state;
    return out;
  };
  return { bits, dither, min, max, sample, into, intoPlanar };
}

export function quantizeChannels(channels, bits, { dither = true, seed = 1 } = {}) {
  // One generator across the channels: a per-channel seed would make the noise of
  // the channels identical and thus correlated.
  const q = createQuantizer(bits, { dither, seed });
  return channels.map((ch) => q.into(ch, 0, ch.length, bits === 16 ? new Int16Array(ch.length) : new Int32Array(ch.length)));
}
