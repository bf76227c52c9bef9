// The sample rate (and, for lossless FLAC, the bit depth) a compressed file
// declares in its own header, read from its first bytes, so decoding can keep
// them: { sampleRate, bits } with bits null for lossy formats, or null where
// the format is not known. Covers FLAC, Ogg (Vorbis, Opus, FLAC), MPEG audio
// (MP3) and the audio track of MP4/MOV files whose index comes first; other
// formats fall back to the caller's default. sniffCodec names the audio codec
// of an MP4/MOV or Matroska/WebM file, so a missing decoder can be named.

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

// Audio sample entries of MP4/MOV ("stsd" boxes) and the codec each names.
const MP4_CODECS = {
  mp4a: 'AAC', 'ac-3': 'AC-3', 'ec-3': 'E-AC-3', alac: 'ALAC', Opus: 'Opus', fLaC: 'FLAC', '.mp3': 'MP3',
  samr: 'AMR', dtsc: 'DTS',
};
// Matroska codec IDs, longest first where one begins another.
const MATROSKA_CODECS = [
  ['A_EAC3', 'E-AC-3'], ['A_AC3', 'AC-3'], ['A_AAC', 'AAC'], ['A_DTS', 'DTS'], ['A_TRUEHD', 'TrueHD'], ['A_OPUS', 'Opus'],
  ['A_VORBIS', 'Vorbis'], ['A_FLAC', 'FLAC'], ['A_MPEG/L3', 'MP3'], ['A_ALAC', 'ALAC'],
];

const isMp4 = (b) => b.length >= 12 && text(b, 4, 4) === 'ftyp';
const isMatroska = (b) => b.length >= 4 && b[0] === 0x1a && b[1] === 0x45 && b[2] === 0xdf && b[3] === 0xa3;

// The first audio sample entry in `b`: { codec, at } with `at` the offset of
// its format code, or null.
function mp4AudioEntry(b) {
  for (let i = 4; i + 20 <= b.length; i++) {
    if (b[i] !== 0x73 || text(b, i, 4) !== 'stsd') continue; // "s"
    // Version and flags, the entry count and the first entry's size come first.
    const code = text(b, i + 16, 4);
    if (MP4_CODECS[code]) return { codec: MP4_CODECS[code], at: i + 16 };
  }
  return null;
}

function mp4Format(b, tail) {
  const rate = (bytes) => {
    const entry = mp4AudioEntry(bytes);
    // The rate is 16.16 fixed point, 28 bytes after the format code.
    return entry && entry.at + 32 <= bytes.length ? (bytes[entry.at + 28] << 8) | bytes[entry.at + 29] : 0;
  };
  return lossy(rate(b) || rate(tail));
}

// The audio codec a container names, from its first bytes and, where its
// index sits at the end, its last bytes: 'AAC', 'AC-3', ... or null.
export function sniffCodec(head, tail = new Uint8Array(0)) {
  const h = head instanceof Uint8Array ? head : new Uint8Array(head);
  const t = tail instanceof Uint8Array ? tail : new Uint8Array(tail);
  if (isMp4(h)) return (mp4AudioEntry(h) || mp4AudioEntry(t) || {}).codec || null;
  if (isMatroska(h)) {
    const all = new TextDecoder('latin1').decode(h);
    for (const [id, codec] of MATROSKA_CODECS) if (all.includes(id)) return codec;
  }
  return null;
}

// `tail`, the file's last bytes, is read where a format keeps its index there.
export function sniffFormat(bytes, tail = new Uint8Array(0)) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  if (b.length < 32) return null;
  if (isMp4(b)) return mp4Format(b, tail instanceof Uint8Array ? tail : new Uint8Array(tail));
  if (text(b, 0, 4) === 'fLaC') return flacFormat(b, 4);
  if (text(b, 0, 4) === 'OggS') return oggFormat(b);
  if (text(b, 0, 3) === 'ID3' || (b[0] === 0xff && (b[1] & 0xe0) === 0xe0)) return mpegFormat(b);
  return null;
}
