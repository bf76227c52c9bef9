// WAV (RIFF, PCM 16-bit little endian) encoding of planar float channels.
// Encoding runs in slices so the caller can yield to the page between them.

export const WAV_HEADER_BYTES = 44;

function writeAscii(view, offset, text) {
  for (let i = 0; i < text.length; i++) view.setUint8(offset + i, text.charCodeAt(i));
}

export function wavByteLength(frames, channelCount) {
  return WAV_HEADER_BYTES + frames * channelCount * 2;
}

export function writeWavHeader(view, frames, channelCount, sampleRate) {
  const dataBytes = frames * channelCount * 2;
  const rate = Math.round(sampleRate);
  writeAscii(view, 0, 'RIFF');
  view.setUint32(4, 36 + dataBytes, true);
  writeAscii(view, 8, 'WAVE');
  writeAscii(view, 12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, channelCount, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * channelCount * 2, true);
  view.setUint16(32, channelCount * 2, true);
  view.setUint16(34, 16, true);
  writeAscii(view, 36, 'data');
  view.setUint32(40, dataBytes, true);
}

// Float in [-1, 1] to signed 16-bit; out-of-range and NaN samples are clipped
// rather than wrapped, which would turn a loud peak into a loud click.
export function floatToPcm16(x) {
  if (!(x > -1)) return x < -1 || x === -1 ? -32768 : 0;
  if (x >= 1) return 32767;
  return x < 0 ? Math.round(x * 32768) : Math.round(x * 32767);
}

// Interleaves frames [from, to) of the channels into the WAV data area.
export function writeWavFrames(view, channels, from, to) {
  const n = channels.length;
  let offset = WAV_HEADER_BYTES + from * n * 2;
  for (let i = from; i < to; i++) {
    for (let c = 0; c < n; c++) {
      view.setInt16(offset, floatToPcm16(channels[c][i]), true);
      offset += 2;
    }
  }
}

export function encodeWav(channels, sampleRate) {
  const frames = channels.length ? channels[0].length : 0;
  const bytes = new Uint8Array(wavByteLength(frames, channels.length));
  const view = new DataView(bytes.buffer);
  writeWavHeader(view, frames, channels.length, sampleRate);
  writeWavFrames(view, channels, 0, frames);
  return bytes;
}

// Same result as encodeWav, in slices of `slice` frames with `pause()` awaited
// between them and `progress(fraction)` reported.
export async function encodeWavInSlices(channels, sampleRate, { slice = 65536, pause, progress } = {}) {
  const frames = channels.length ? channels[0].length : 0;
  const bytes = new Uint8Array(wavByteLength(frames, channels.length));
  const view = new DataView(bytes.buffer);
  writeWavHeader(view, frames, channels.length, sampleRate);
  for (let from = 0; from < frames; from += slice) {
    const to = Math.min(frames, from + slice);
    writeWavFrames(view, channels, from, to);
    if (progress) progress(to / frames);
    if (pause) await pause();
  }
  return bytes;
}

// Sample rate of a RIFF/WAVE file, or null when the bytes are not one. Used
// so an imported WAV keeps its own rate instead of the decoder's default.
export function wavSampleRate(buffer) {
  const bytes = buffer instanceof Uint8Array ? buffer : new Uint8Array(buffer);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tag = (o) => String.fromCharCode(bytes[o], bytes[o + 1], bytes[o + 2], bytes[o + 3]);
  if (bytes.length < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE') return null;
  for (let o = 12; o + 8 <= bytes.length; ) {
    const size = view.getUint32(o + 4, true);
    if (tag(o) === 'fmt ') {
      if (size < 16 || o + 16 > bytes.length) return null;
      const rate = view.getUint32(o + 12, true);
      return rate >= 3000 && rate <= 768000 ? rate : null;
    }
    o += 8 + size + (size & 1);
  }
  return null;
}
