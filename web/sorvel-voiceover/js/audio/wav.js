// WAV (RIFF/WAVE) writing and reading at memory speed, without the DOM.
//
// Writing: planar float channels become interleaved 16-bit PCM, 24-bit PCM or
// 32-bit float in typed arrays, a bounded slice at a time, each slice turned
// into a Blob part at once so a long take never exists twice in memory.
// Reading: the header is parsed from the first bytes of a Blob and frames are
// decoded from Blob slices, so a file is never read whole.
// Sample arrays are read and written through typed-array views in the host's
// byte order, which is little endian on every machine the studio runs on.

export const PCM16 = Object.freeze({ bits: 16, float: false });
export const PCM24 = Object.freeze({ bits: 24, float: false });
export const FLOAT32 = Object.freeze({ bits: 32, float: true });

const TAG_PCM = 1;
const TAG_FLOAT = 3;
const TAG_EXTENSIBLE = 0xfffe;
// The GUID tail shared by the KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT subformats.
const GUID_TAIL = [0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71];
const MAX_RIFF_BYTES = 0xffffffff;

export const TOO_LONG = 'Der Take ist zu lang für eine WAV-Datei (mehr als 4 GB).';

// Encoded slices are about this big: large enough for speed, small enough
// that the slice in flight is a small part of a long take.
const SLICE_BYTES = 8 << 20;
// Frames interleaved per inner step, so the scratch stays in the cache.
const BLOCK_FRAMES = 8192;

function ascii(bytes, offset, text) {
  for (let i = 0; i < text.length; i++) bytes[offset + i] = text.charCodeAt(i);
}

function usesExtensible(format, channelCount) {
  return channelCount > 2 || (!format.float && format.bits > 16);
}

// Header bytes (up to and including the "data" chunk's size) for `frames` frames.
// Plain PCM for up to 16 bits and two channels; IEEE float with its "fact"
// chunk; WAVE_FORMAT_EXTENSIBLE for more bits or more channels. `extra`: whole
// chunks (even sizes) placed before the data, such as wav-chunks.js makes.
export function wavHeader(format, channelCount, sampleRate, frames, extra = null) {
  const extensible = usesExtensible(format, channelCount);
  const fmtSize = extensible ? 40 : format.float ? 18 : 16;
  const fact = format.float || extensible ? 12 : 0;
  const extraBytes = extra ? extra.length : 0;
  const headerBytes = 12 + 8 + fmtSize + fact + extraBytes + 8;
  const blockAlign = channelCount * (format.bits / 8);
  const dataBytes = frames * blockAlign;
  const pad = dataBytes & 1;
  if (headerBytes - 8 + dataBytes + pad > MAX_RIFF_BYTES) throw new Error(TOO_LONG);
  const bytes = new Uint8Array(headerBytes);
  const view = new DataView(bytes.buffer);
  const rate = Math.round(sampleRate);
  ascii(bytes, 0, 'RIFF');
  view.setUint32(4, headerBytes - 8 + dataBytes + pad, true);
  ascii(bytes, 8, 'WAVE');
  ascii(bytes, 12, 'fmt ');
  view.setUint32(16, fmtSize, true);
  const tag = format.float ? TAG_FLOAT : TAG_PCM;
  view.setUint16(20, extensible ? TAG_EXTENSIBLE : tag, true);
  view.setUint16(22, channelCount, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * blockAlign, true);
  view.setUint16(32, blockAlign, true);
  view.setUint16(34, format.bits, true);
  let o = 36;
  if (fmtSize > 16) {
    view.setUint16(36, fmtSize - 18, true);
    o = 38;
  }
  if (extensible) {
    view.setUint16(38, format.bits, true); // valid bits
    view.setUint32(40, channelCount === 1 ? 0x4 : channelCount === 2 ? 0x3 : 0, true);
    view.setUint16(44, tag, true);
    bytes.set(GUID_TAIL, 46);
    o = 60;
  }
  if (fact) {
    ascii(bytes, o, 'fact');
    view.setUint32(o + 4, 4, true);
    view.setUint32(o + 8, Math.min(frames, MAX_RIFF_BYTES), true);
    o += 12;
  }
  if (extra) {
    bytes.set(extra, o);
    o += extraBytes;
  }
  ascii(bytes, o, 'data');
  view.setUint32(o + 4, dataBytes, true);
  return bytes;
}

export function wavByteLength(format, channelCount, frames) {
  const dataBytes = frames * channelCount * (format.bits / 8);
  return wavHeader(format, channelCount, 8000, 0).length + dataBytes + (dataBytes & 1);
}

// The step where float samples become integers of `bits` bits: `input` holds
// floats in [-1, 1], `output` receives integers (an Int16Array or Int32Array
// of the same length). This one rounds and clips; a dithering reducer with
// the same signature can be passed to the encoder as `reduce`. NaN becomes 0.
export function roundToBits(input, output, bits) {
  const scale = 2 ** (bits - 1);
  // Shifted to be positive, so truncation by `| 0` rounds half up like Math.round, faster.
  const offset = scale + 0.5;
  const top = scale - 1 + offset;
  for (let i = 0; i < input.length; i++) {
    let x = input[i] * scale + offset;
    if (x >= top) x = top;
    else if (!(x >= 0.5)) x = x < 0.5 ? 0.5 : offset; // below range, or NaN
    output[i] = (x | 0) - scale;
  }
}

// Single-sample form of the 16-bit rounding: symmetric scaling by 32768, so
// 16-bit samples read in as v / 32768 come back out unchanged.
export function floatToPcm16(x) {
  const out = new Int16Array(1);
  roundToBits(Float32Array.of(x), out, 16);
  return out[0];
}

// Interleaved bytes for frames [from, to) of planar float channels, a slice
// at a time. One encoder keeps its scratch arrays across slices.
export class WavEncoder {
  constructor(format, channelCount, { reduce = roundToBits } = {}) {
    if (![16, 24, 32].includes(format.bits) || (format.float && format.bits !== 32)) {
      throw new Error(`WAV mit ${format.bits} Bit${format.float ? ' Float' : ''} wird nicht geschrieben.`);
    }
    this.format = format;
    this.channelCount = channelCount;
    this.reduce = reduce;
    this.bytesPerSample = format.bits / 8;
    this.mix = new Float32Array(BLOCK_FRAMES * channelCount);
    this.ints = format.float ? null : format.bits === 16 ? new Int16Array(this.mix.length) : new Int32Array(this.mix.length);
  }

  // Frames per slice that keep a slice near SLICE_BYTES.
  get sliceFrames() {
    return Math.max(BLOCK_FRAMES, Math.floor(SLICE_BYTES / (this.channelCount * this.bytesPerSample) / BLOCK_FRAMES) * BLOCK_FRAMES);
  }

  // Returns a Uint8Array of (to - from) * blockAlign bytes. `out`, when big
  // enough, is written into instead of a new array.
  encode(channels, from, to, out) {
    const n = this.channelCount;
    const bytes = (to - from) * n * this.bytesPerSample;
    const target = out && out.length >= bytes ? out.subarray(0, bytes) : new Uint8Array(bytes);
    for (let a = from; a < to; a += BLOCK_FRAMES) {
      const b = Math.min(to, a + BLOCK_FRAMES);
      this.encodeBlock(channels, a, b, target, (a - from) * n * this.bytesPerSample);
    }
    return target;
  }

  encodeBlock(channels, a, b, target, offset) {
    const n = this.channelCount;
    const count = (b - a) * n;
    const { bits, float } = this.format;
    const at = target.byteOffset + offset;
    if (float) {
      // Float output needs no scratch when the target is aligned.
      const direct = at % 4 === 0;
      const mix = direct ? new Float32Array(target.buffer, at, count) : this.mix.subarray(0, count);
      interleave(channels, a, b, mix);
      if (!direct) target.set(new Uint8Array(mix.buffer, mix.byteOffset, count * 4), offset);
      return;
    }
    if (this.reduce === roundToBits) {
      // The usual case in one pass: interleave and round straight into the output.
      if (bits === 16 && at % 2 === 0) roundInterleaved16(channels, a, b, new Int16Array(target.buffer, at, count));
      else if (bits === 24) roundInterleaved24(channels, a, b, target, offset);
      else {
        roundInterleaved16(channels, a, b, this.ints.subarray(0, count));
        target.set(new Uint8Array(this.ints.buffer, 0, count * 2), offset);
      }
      return;
    }
    if (this.reduce.planar && bits === 16 && at % 2 === 0) {
      // Dithered 16-bit straight into the output, no interleaved copy first.
      this.reduce.planar(channels, a, b, new Int16Array(target.buffer, at, count), bits);
      return;
    }
    const mix = this.mix.subarray(0, count);
    interleave(channels, a, b, mix);
    const ints = this.ints.subarray(0, count);
    this.reduce(mix, ints, bits);
    if (bits === 16) {
      target.set(new Uint8Array(ints.buffer, 0, count * 2), offset);
      return;
    }
    for (let i = 0, o = offset; i < count; i++, o += 3) {
      const v = ints[i];
      target[o] = v;
      target[o + 1] = v >> 8;
      target[o + 2] = v >> 16;
    }
  }
}

function interleave(channels, a, b, mix) {
  const n = channels.length;
  if (n === 1) {
    mix.set(channels[0].subarray(a, b));
    return;
  }
  for (let c = 0; c < n; c++) {
    const ch = channels[c];
    for (let i = a, j = c; i < b; i++, j += n) mix[j] = ch[i];
  }
}

// roundToBits fused with interleaving, for 16 and 24 bits.
function roundInterleaved16(channels, a, b, out) {
  const n = channels.length;
  const scale = 32768;
  const offset = scale + 0.5;
  const top = scale - 1 + offset;
  for (let c = 0; c < n; c++) {
    const ch = channels[c];
    for (let i = a, j = c; i < b; i++, j += n) {
      let x = ch[i] * scale + offset;
      if (x >= top) x = top;
      else if (!(x >= 0.5)) x = x < 0.5 ? 0.5 : offset;
      out[j] = (x | 0) - scale;
    }
  }
}

function roundInterleaved24(channels, a, b, target, start) {
  const n = channels.length;
  const scale = 8388608;
  const offset = scale + 0.5;
  const top = scale - 1 + offset;
  for (let c = 0; c < n; c++) {
    const ch = channels[c];
    for (let i = a, o = start + 3 * c; i < b; i++, o += 3 * n) {
      let x = ch[i] * scale + offset;
      if (x >= top) x = top;
      else if (!(x >= 0.5)) x = x < 0.5 ? 0.5 : offset;
      const v = (x | 0) - scale;
      target[o] = v;
      target[o + 1] = v >> 8;
      target[o + 2] = v >> 16;
    }
  }
}

function frameCount(channels) {
  return channels.length ? channels[0].length : 0;
}

// A whole WAV file in one array; for short takes and tests.
export function encodeWav(channels, sampleRate, { format = PCM16, reduce } = {}) {
  const frames = frameCount(channels);
  const header = wavHeader(format, channels.length, sampleRate, frames);
  const data = frames * channels.length * (format.bits / 8);
  const bytes = new Uint8Array(header.length + data + (data & 1));
  bytes.set(header);
  new WavEncoder(format, channels.length, { reduce }).encode(channels, 0, frames, bytes.subarray(header.length));
  return bytes;
}

function checkAborted(signal) {
  if (signal && signal.aborted) throw signal.reason || new DOMException('Abgebrochen', 'AbortError');
}

// A WAV Blob of the channels, encoded in slices that each become a Blob part
// at once; `pause()` is awaited between slices and `progress(fraction)` told.
export async function encodeWavBlob(channels, sampleRate, { format = PCM16, reduce, pause, progress, signal, sliceFrames } = {}) {
  const frames = frameCount(channels);
  const encoder = new WavEncoder(format, channels.length, { reduce });
  const parts = [wavHeader(format, channels.length, sampleRate, frames)];
  const step = sliceFrames || encoder.sliceFrames;
  let scratch = null;
  for (let from = 0; from < frames; from += step) {
    checkAborted(signal);
    const to = Math.min(frames, from + step);
    scratch = encoder.encode(channels, from, to, scratch);
    parts.push(new Blob([scratch])); // the Blob copies the bytes, so the scratch is reused
    if (progress) progress(to / frames);
    if (pause) await pause();
  }
  if ((frames * channels.length * encoder.bytesPerSample) & 1) parts.push(new Uint8Array(1));
  return new Blob(parts, { type: 'audio/wav' });
}

// ---------------------------------------------------------------- reading

const tagAt = (bytes, o) => String.fromCharCode(bytes[o], bytes[o + 1], bytes[o + 2], bytes[o + 3]);

// The bytes [start, end) of a Blob.
export async function bytesOf(blob, start, end) {
  return new Uint8Array(await blob.slice(start, end).arrayBuffer());
}

function parseFmt(fmt) {
  const view = new DataView(fmt.buffer, fmt.byteOffset, fmt.byteLength);
  let tag = view.getUint16(0, true);
  const channelCount = view.getUint16(2, true);
  const sampleRate = view.getUint32(4, true);
  const bits = view.getUint16(14, true);
  let validBits = bits;
  if (tag === TAG_EXTENSIBLE && fmt.length >= 40) {
    validBits = view.getUint16(18, true) || bits;
    const sub = view.getUint16(24, true);
    const tailMatches = GUID_TAIL.every((b, i) => fmt[26 + i] === b);
    tag = tailMatches && view.getUint16(26, true) === 0 ? sub : -1;
  }
  const float = tag === TAG_FLOAT;
  const supported =
    channelCount > 0 &&
    sampleRate >= 1000 &&
    sampleRate <= 1536000 &&
    ((tag === TAG_PCM && [8, 16, 24, 32].includes(bits)) || (float && (bits === 32 || bits === 64)));
  return { tag, channelCount, sampleRate, format: { bits, float }, validBits, supported };
}

// The layout of a WAV Blob: { sampleRate, channelCount, format: { bits, float },
// validBits, blockAlign, dataOffset, dataBytes, frames, supported }, or null
// when the Blob is no RIFF/WAVE file with a "fmt " and a "data" chunk.
// `supported` is false for encodings this reader cannot decode (ADPCM, ...).
// A data size of 0 or beyond the end (as left by an interrupted writer)
// counts as "up to the end of the file".
export function readWavInfo(blob) {
  return readWavLayout(blob.size, (start, end) => bytesOf(blob, start, end));
}

// The same from any source of `size` bytes that `read(start, end)` returns as
// a Uint8Array; it asks for the header's bytes only, in increasing order of
// their end, so a stream read from its start serves it too.
export async function readWavLayout(size, read) {
  if (size < 12) return null;
  const head = await read(0, Math.min(size, 65536));
  if (tagAt(head, 0) !== 'RIFF' || tagAt(head, 8) !== 'WAVE') return null;
  let fmt = null;
  for (let o = 12; o + 8 <= size; ) {
    // Chunks past the first bytes (a big "LIST" or "JUNK" first) are read on their own.
    const chunk = o + 8 <= head.length ? head.subarray(o, o + 8) : await read(o, o + 8);
    const id = tagAt(chunk, 0);
    const chunkSize = new DataView(chunk.buffer, chunk.byteOffset, 8).getUint32(4, true);
    if (id === 'fmt ') {
      if (chunkSize < 16) return null;
      const end = o + 8 + Math.min(chunkSize, 64);
      fmt = parseFmt(end <= head.length ? head.subarray(o + 8, end) : await read(o + 8, end));
    } else if (id === 'data') {
      if (!fmt) return null;
      const dataOffset = o + 8;
      const available = size - dataOffset;
      const dataBytes = chunkSize === 0 || chunkSize > available ? available : chunkSize;
      const blockAlign = fmt.channelCount * Math.ceil(fmt.format.bits / 8);
      return {
        ...fmt,
        blockAlign,
        dataOffset,
        dataBytes,
        frames: blockAlign ? Math.floor(dataBytes / blockAlign) : 0,
      };
    }
    o += 8 + chunkSize + (chunkSize & 1);
  }
  return null;
}

// Decodes whole frames of `bytes` (interleaved, in the format of `info`) into
// the planar float channels `out`, starting at frame `at`. Returns the number
// of frames decoded.
export function decodeFrames(bytes, info, out, at = 0) {
  const n = info.channelCount;
  const frames = Math.floor(bytes.byteLength / info.blockAlign);
  const count = frames * n;
  const { bits, float } = info.format;
  const width = bits / 8;
  let src = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  if (width > 1 && width !== 3 && src.byteOffset % width) src = src.slice(0, count * width);
  let samples;
  let scale = 1;
  if (float) samples = bits === 32 ? new Float32Array(src.buffer, src.byteOffset, count) : new Float64Array(src.buffer, src.byteOffset, count);
  else if (bits === 16) {
    samples = new Int16Array(src.buffer, src.byteOffset, count);
    scale = 1 / 32768;
  } else if (bits === 32) {
    samples = new Int32Array(src.buffer, src.byteOffset, count);
    scale = 1 / 2147483648;
  }
  for (let c = 0; c < n; c++) {
    const ch = out[c];
    if (samples) {
      if (scale === 1) for (let i = 0, j = c; i < frames; i++, j += n) ch[at + i] = samples[j];
      else for (let i = 0, j = c; i < frames; i++, j += n) ch[at + i] = samples[j] * scale;
    } else if (bits === 24) {
      for (let i = 0, o = c * 3; i < frames; i++, o += 3 * n) {
        ch[at + i] = (((src[o] | (src[o + 1] << 8) | (src[o + 2] << 16)) << 8) >> 8) / 8388608;
      }
    } else {
      for (let i = 0, o = c; i < frames; i++, o += n) ch[at + i] = (src[o] - 128) / 128;
    }
  }
  return frames;
}

// Frames of a WAV Blob, slice by slice: yields { from, to, channels, bytes }
// where `channels` are reused between slices (copy what must be kept) and
// `bytes` are the slice's raw data.
export async function* wavSlices(blob, info, { sliceFrames = 1 << 18, from = 0, to = info.frames, signal } = {}) {
  const channels = Array.from({ length: info.channelCount }, () => new Float32Array(Math.min(sliceFrames, Math.max(0, to - from))));
  for (let a = from; a < to; a += sliceFrames) {
    checkAborted(signal);
    const b = Math.min(to, a + sliceFrames);
    const start = info.dataOffset + a * info.blockAlign;
    const bytes = await bytesOf(blob, start, start + (b - a) * info.blockAlign);
    const views = b - a === channels[0].length ? channels : channels.map((ch) => ch.subarray(0, b - a));
    decodeFrames(bytes, info, views, 0);
    yield { from: a, to: b, channels: views, bytes };
  }
}

// All frames of a WAV Blob as planar float channels.
export async function decodeWavBlob(blob, info, { signal, progress } = {}) {
  const out = Array.from({ length: info.channelCount }, () => new Float32Array(info.frames));
  for await (const { from, to, channels } of wavSlices(blob, info, { signal })) {
    channels.forEach((ch, c) => out[c].set(ch, from));
    if (progress) progress(to / info.frames);
  }
  return out;
}

// The same audio in another sample format, read and written slice by slice.
// Where the format already matches, the data is reused as is; otherwise
// `reduce` (see roundToBits) turns floats into integers.
export async function transcodeWav(blob, info, format, { reduce, pause, progress, signal, extra = null } = {}) {
  const header = wavHeader(format, info.channelCount, info.sampleRate, info.frames, extra);
  const dataBytes = info.frames * info.blockAlign;
  if (info.format.bits === format.bits && info.format.float === format.float) {
    const data = blob.slice(info.dataOffset, info.dataOffset + dataBytes);
    if (progress) progress(1);
    return new Blob(dataBytes & 1 ? [header, data, new Uint8Array(1)] : [header, data], { type: 'audio/wav' });
  }
  const encoder = new WavEncoder(format, info.channelCount, { reduce });
  const parts = [header];
  let scratch = null;
  for await (const { from, to, channels } of wavSlices(blob, info, { sliceFrames: encoder.sliceFrames, signal })) {
    scratch = encoder.encode(channels, 0, to - from, scratch);
    parts.push(new Blob([scratch]));
    if (progress) progress(to / info.frames);
    if (pause) await pause();
  }
  if ((info.frames * info.channelCount * encoder.bytesPerSample) & 1) parts.push(new Uint8Array(1));
  return new Blob(parts, { type: 'audio/wav' });
}

// Sample rate of a RIFF/WAVE file's bytes, or null when they are not one.
export function wavSampleRate(buffer) {
  const bytes = buffer instanceof Uint8Array ? buffer : new Uint8Array(buffer);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length < 12 || tagAt(bytes, 0) !== 'RIFF' || tagAt(bytes, 8) !== 'WAVE') return null;
  for (let o = 12; o + 8 <= bytes.length; ) {
    const size = view.getUint32(o + 4, true);
    if (tagAt(bytes, o) === 'fmt ') {
      if (size < 16 || o + 16 > bytes.length) return null;
      const rate = view.getUint32(o + 12, true);
      return rate >= 3000 && rate <= 768000 ? rate : null;
    }
    o += 8 + size + (size & 1);
  }
  return null;
}
