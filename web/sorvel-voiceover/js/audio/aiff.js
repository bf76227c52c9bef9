// AIFF and AIFC files of uncompressed samples: the layout from their
// chunks, and their sample bytes turned into the little-endian encodings a
// take's blocks keep. Big-endian integers ('NONE', 'twos', 'in24', 'in32'),
// little-endian ones ('sowt') and big-endian floats ('fl32', 'fl64') are
// read; 8-bit samples become 16-bit and 64-bit floats 32-bit. No DOM.

const tag = (b, o) => String.fromCharCode(b[o], b[o + 1], b[o + 2], b[o + 3]);
const u32be = (b, o) => ((b[o] << 24) | (b[o + 1] << 16) | (b[o + 2] << 8) | b[o + 3]) >>> 0;

// An 80-bit IEEE extended number (the COMM chunk's rate).
function extended(b, o) {
  const exponent = ((b[o] & 0x7f) << 8) | b[o + 1];
  const mantissa = u32be(b, o + 2) * 2 ** 32 + u32be(b, o + 6);
  if (!exponent && !mantissa) return 0;
  return (b[o] & 0x80 ? -1 : 1) * mantissa * 2 ** (exponent - 16383 - 63);
}

// Encodings by compression type: sample order and the encoding kept.
const TYPES = {
  NONE: { little: false, float: false },
  twos: { little: false, float: false },
  in24: { little: false, float: false },
  in32: { little: false, float: false },
  sowt: { little: true, float: false },
  fl32: { little: false, float: true },
  FL32: { little: false, float: true },
  fl64: { little: false, float: true },
  FL64: { little: false, float: true },
};

// { sampleRate, channelCount, bits (in the file), width (bytes a sample),
// little, float, format (the blocks' encoding), blockAlign (in the file),
// dataOffset, frames, behind } from a source of `size` bytes read with
// `read(start, end)` in increasing order; skipTo(offset) is told before each
// jump to a chunk further on (a stream lets go of what lies before). Sound
// data before the COMM chunk is passed over: `behind` says the layout was
// found past it. Null when it is no AIFF this reads (a compressed AIFC).
export async function aiffLayout(size, read, skipTo = () => {}) {
  if (size < 12) return null;
  const head = await read(0, Math.min(size, 65536));
  if (tag(head, 0) !== 'FORM' || (tag(head, 8) !== 'AIFF' && tag(head, 8) !== 'AIFC')) return null;
  const aifc = tag(head, 8) === 'AIFC';
  let comm = null;
  let ssnd = null; // { at, size } of sound data that came before COMM
  const layout = (o, chunkSize, s, behind) => {
    const dataOffset = o + 16 + u32be(s, 0);
    const blockAlign = comm.channelCount * comm.width;
    const available = Math.max(0, Math.min(size, o + 8 + chunkSize) - dataOffset);
    const frames = Math.min(comm.frames, Math.floor(available / blockAlign));
    const format = comm.float ? { bits: 32, float: true } : { bits: comm.width === 1 ? 16 : comm.width * 8, float: false };
    return { ...comm, format, blockAlign, dataOffset, frames, behind };
  };
  for (let o = 12; o + 8 <= size; ) {
    if (o >= head.length) skipTo(o);
    const chunk = o + 8 <= head.length ? head.subarray(o, o + 8) : await read(o, o + 8);
    const id = tag(chunk, 0);
    const chunkSize = u32be(chunk, 4);
    if (id === 'COMM') {
      const end = o + 8 + Math.min(chunkSize, 64);
      const c = end <= head.length ? head.subarray(o + 8, end) : await read(o + 8, end);
      if (c.length < 18) return null;
      const type = aifc && c.length >= 22 ? tag(c, 18) : 'NONE';
      const encoding = TYPES[type];
      if (!encoding) return null;
      const bits = (c[6] << 8) | c[7];
      const width = type === 'fl64' || type === 'FL64' ? 8 : encoding.float ? 4 : Math.ceil(bits / 8);
      comm = { channelCount: (c[0] << 8) | c[1], frames: u32be(c, 2), bits, width, sampleRate: Math.round(extended(c, 8)), ...encoding };
      if (!comm.channelCount || !comm.sampleRate || ![1, 2, 3, 4, 8].includes(width) || (width === 8 && !comm.float)) return null;
      if (ssnd) return layout(ssnd.at, ssnd.size, ssnd.offsets, true);
    } else if (id === 'SSND' && !ssnd) {
      const s = o + 16 <= head.length ? head.subarray(o + 8, o + 16) : await read(o + 8, o + 16);
      if (comm) return layout(o, chunkSize, s, false);
      ssnd = { at: o, size: chunkSize, offsets: s.slice() };
    }
    o += 8 + chunkSize + (chunkSize & 1);
  }
  return null;
}

// Whole frames of sound data in the layout's encoding as `layout.format`'s
// little-endian bytes.
export function aiffToLittleEndian(bytes, layout) {
  const { width, little, float } = layout;
  const count = Math.floor(bytes.length / layout.blockAlign) * layout.channelCount;
  if (width === 1) {
    const out = new Uint8Array(count * 2);
    for (let i = 0; i < count; i++) out[2 * i + 1] = bytes[i];
    return out;
  }
  if (float && width === 8) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, count * 8);
    const out = new Float32Array(count);
    for (let i = 0; i < count; i++) out[i] = view.getFloat64(8 * i, false);
    return new Uint8Array(out.buffer);
  }
  const n = count * width;
  if (little) return bytes.slice(0, n);
  const out = new Uint8Array(n);
  if (width === 2) {
    for (let o = 0; o < n; o += 2) {
      out[o] = bytes[o + 1];
      out[o + 1] = bytes[o];
    }
  } else if (width === 3) {
    for (let o = 0; o < n; o += 3) {
      out[o] = bytes[o + 2];
      out[o + 1] = bytes[o + 1];
      out[o + 2] = bytes[o];
    }
  } else {
    for (let o = 0; o < n; o += 4) {
      out[o] = bytes[o + 3];
      out[o + 1] = bytes[o + 2];
      out[o + 2] = bytes[o + 1];
      out[o + 3] = bytes[o];
    }
  }
  return out;
}
