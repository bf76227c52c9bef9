// The sample rate (and, for lossless FLAC, the bit depth) a compressed file
// declares in its own header, read from its first bytes, so decoding can keep
// them: { sampleRate, bits } with bits null for lossy formats, or null where
// the format is not known. Covers FLAC, Ogg (Vorbis, Opus, FLAC) and MPEG
// audio (MP3); other formats fall back to the caller's default.

const MPEG_RATES = { 3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000] };

const text = (b, o, n) => String.fromCharCode(...b.subarray(o, o + n));

const lossy = (sampleRate) => (sampleRate ? { sampleRate, bits: null } : null);

function flacFormat(b, o) {
  // STREAMINFO after 10 bytes of block sizes: 20 bits of sample rate, 3 of
  // channels, 5 of bits per sample less one.
  if (o + 8 + 13 > b.length) return null;
  const at = o + 4 + 10;
  const sampleRate = (b[at] << 12) | (b[at + 1] << 4) | (b[at + 2] >> 4);
  const bits = (((b[at + 2] & 1) << 4) | (b[at + 3] >> 4)) + 1;
  return sampleRate ? { sampleRate, bits } : null;
}

function oggFormat(b) {
  // The first page's packet: Vorbis identification, OpusHead or Ogg FLAC.
  const segments = b[26];
  const start = 27 + segments;
  if (text(b, start + 1, 6) === 'vorbis') {
    return lossy(new DataView(b.buffer, b.byteOffset + start + 12, 4).getUint32(0, true));
  }
  if (text(b, start, 8) === 'OpusHead') return lossy(48000); // Opus always decodes at 48 kHz
  if (text(b, start, 5) === '\x7fFLAC') return flacFormat(b, start + 9 + 4);
  return null;
}

function mpegFormat(b) {
  let o = 0;
  if (text(b, 0, 3) === 'ID3' && b.length > 10) {
    o = 10 + ((b[6] & 0x7f) << 21 | (b[7] & 0x7f) << 14 | (b[8] & 0x7f) << 7 | (b[9] & 0x7f));
  }
  // Two consecutive-looking frame headers are not checked; one valid header at
  // the expected place (after the tag) or within the first bytes is taken.
  for (let i = o; i + 4 <= Math.min(b.length, o + 4096); i++) {
    if (b[i] !== 0xff || (b[i + 1] & 0xe0) !== 0xe0) continue;
    const version = (b[i + 1] >> 3) & 3;
    const layer = (b[i + 1] >> 1) & 3;
    const rateIndex = (b[i + 2] >> 2) & 3;
    const bitrate = b[i + 2] >> 4;
    if (version === 1 || layer === 0 || rateIndex === 3 || bitrate === 15 || bitrate === 0) continue;
    return lossy(MPEG_RATES[version][rateIndex]);
  }
  return null;
}

export function sniffFormat(bytes) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  if (b.length < 32) return null;
  if (text(b, 0, 4) === 'fLaC') return flacFormat(b, 4);
  if (text(b, 0, 4) === 'OggS') return oggFormat(b);
  if (text(b, 0, 3) === 'ID3' || (b[0] === 0xff && (b[1] & 0xe0) === 0xe0)) return mpegFormat(b);
  return null;
}
