// A compressed file decoded as it is read and written once into a new take's
// blocks: its bytes come slice by slice from a byte source
// (platform/byte-source.js), a container reader cuts them into coded frames,
// a decoder decodes them one by one, and the samples go to the take writer as
// they come out, trimmed to the file's own length (encoder delay and
// padding). Neither the file nor the decoded take is ever held whole. The
// decoder is WebCodecs' AudioDecoder (MP3, AAC) or one of our own that hands out samples at once: FLAC (native
// and in Ogg) decoded here exactly at its own depth, Ogg Opus by libopus in
// WebAssembly (the engine's Opus decoder keeps memory that grows with the
// file), Vorbis by libvorbis and MP1/MP2 by libmpg123 in WebAssembly, ALAC
// in MP4 decoded here exactly at its own depth, AIFF/AIFC samples turned
// little-endian. The take keeps the file's
// rate. No DOM: runs in the import worker.

import { FLOAT32, PCM16 } from '../audio/wav.js';
import { FlacFrames, FlacHeader, outputBits, readStreamInfo } from '../audio/flac-decode.js';
import { createOpusHeadDecoder } from '../audio/libopus.js';
import { createVorbisDecoder, xiphLaced } from '../audio/vorbis.js';
import { createMpegDecoder, mpegLayer } from '../audio/mpeg-layer2.js';
import { alacConfig, createAlacDecoder } from '../audio/alac.js';
import { isTransportStream, TransportAudio } from '../audio/mpeg-ts.js';
import { Mp3Frames } from '../audio/mp3-frames.js';
import { MatroskaAudio } from '../audio/matroska-audio.js';
import { ascFormat, readIndex, soundTrack } from '../audio/mp4-audio.js';
import { OggPackets } from '../audio/ogg-packets.js';
import { aiffLayout, aiffToLittleEndian } from '../audio/aiff.js';
import { concatBytes } from '../audio/wav-chunks.js';
import { TakeWriter } from './take-writer.js';

// Bytes read per step.
const SLICE_BYTES = 1 << 20;
// Chunks handed to the decoder and not yet decoded, at most.
const QUEUE = 16;
// Decoded frames waiting to be stored before decoding waits for the writer.
const WAITING_FRAMES = 1 << 18;
// Decoded frames held back where the end is known only at the end of the
// file: Ogg trims at most a page's last packet, 120 ms at 48 kHz.
const HELD_FRAMES = 1 << 14;
// How long a decoder may give nothing back while it flushes.
const STALL_MS = 15000;

export const UNDECODABLE = 'Die Datei ließ sich nicht dekodieren.';

const checkAborted = (signal) => {
  if (signal && signal.aborted) throw signal.reason || new DOMException('Abgebrochen', 'AbortError');
};

// Which container reader takes a file, by its first bytes (a transport
// stream shows in its first 377): 'mp3', 'mpeg' (layer I or II), 'mpegts',
// 'mp4', 'ogg', 'flac', 'aiff', 'matroska' or null. An MP3 that begins with
// a tag may still turn out to be layer II (see mpegKind).
export function codedKind(head) {
  const b = head;
  if (b.length < 4) return null;
  if (isTransportStream(b)) return 'mpegts';
  const tag = (o) => String.fromCharCode(...b.subarray(o, o + 4));
  if (b.length >= 8 && tag(4) === 'ftyp') return 'mp4';
  if (tag(0) === 'OggS') return 'ogg';
  if (tag(0) === 'fLaC') return 'flac';
  if (b.length >= 12 && tag(0) === 'FORM' && (tag(8) === 'AIFF' || tag(8) === 'AIFC')) return 'aiff';
  if (b[0] === 0x1a && b[1] === 0x45 && b[2] === 0xdf && b[3] === 0xa3) return 'matroska';
  if (b[0] === 0x49 && b[1] === 0x44 && b[2] === 0x33) return 'mp3'; // an ID3v2 tag comes first
  if (b[0] === 0xff && (b[1] & 0xe6) === 0xe2) return 'mp3'; // a layer III frame at once
  if (mpegLayer(b) === 1 || mpegLayer(b) === 2) return 'mpeg';
  return null;
}

// 'mpeg' where the frame after a file's ID3v2 tag is of layer I or II, else 'mp3'.
async function mpegKind(source) {
  const b = await source.read(0, 10);
  if (b.length < 10 || (b[6] | b[7] | b[8] | b[9]) & 0x80) return 'mp3';
  const at = 10 + ((b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9]) + (b[5] & 0x10 ? 10 : 0);
  if (at + 4 > source.size) return 'mp3';
  const layer = mpegLayer(await source.read(at, at + 4));
  return layer === 1 || layer === 2 ? 'mpeg' : 'mp3';
}

// A reader that takes the file from its start, slice by slice: `parse(bytes,
// last)` turns each slice into the coded frames it completes.
class SliceReader {
  constructor(source) {
    this.source = source;
    this.offset = 0;
    this.ready = [];
  }

  async readSlice() {
    if (this.offset >= this.source.size) return false;
    const end = Math.min(this.source.size, this.offset + SLICE_BYTES);
    const bytes = await this.source.read(this.offset, end);
    this.source.release(end);
    this.offset = end;
    this.ready.push(...this.parse(bytes, this.offset >= this.source.size));
    return true;
  }

  // Coded frames in order, each a Uint8Array.
  async *packets() {
    for (;;) {
      const ready = this.ready;
      this.ready = [];
      yield* ready;
      if (!(await this.readSlice())) return;
    }
  }
}

// MP3: frames of MPEG audio layer III. open() reads until the first frame
// (after any ID3v2 tag); the trim is known from then on.
export class Mp3Reader extends SliceReader {
  constructor(source) {
    super(source);
    this.frames = new Mp3Frames();
    // Frames per chunk: the decoder takes several at once, and each chunk
    // costs the engine a round trip (one frame a chunk decoded a third as fast).
    this.group = 16;
  }

  parse(bytes, last) {
    const found = this.frames.push(bytes);
    return last ? [...found, ...this.frames.end()] : found;
  }

  // { config, trim } or null when no frame is found.
  async open() {
    while (!this.frames.format && (await this.readSlice()));
    const f = this.frames.format;
    if (!f) return null;
    return { config: { codec: 'mp3', sampleRate: f.sampleRate, numberOfChannels: f.channels }, trim: this.frames.trim(), samples: f.samples };
  }
}

// MP4/M4A/MOV: the AAC, FLAC, Opus or ALAC track's frames, read where the index
// says they lie. A stream (a dropped file) whose index comes after the audio
// is read to the index and then opened again by reopen().
export class Mp4Reader {
  constructor(source, reopen, loaders = {}) {
    this.source = source;
    this.reopen = reopen;
    this.loaders = loaders;
    this.offset = 0;
    this.group = 1; // raw AAC frames carry no sync: one a chunk
  }

  async open() {
    const read = (start, end) => this.source.read(start, end);
    const index = await readIndex(this.source.size, read, (offset) => this.source.release(offset));
    const track = index && soundTrack(index.moov);
    if (!track) return null;
    this.track = track;
    const { offsets } = track.frames;
    for (let i = 1; i < offsets.length; i++) if (offsets[i] < offsets[i - 1]) return null; // not in file order
    if (this.source.stream && offsets[0] < index.at) {
      if (!this.reopen) return null;
      this.source.close();
      this.source = await this.reopen();
    }
    if (track.codec === 'aac') return { config: track.config, trim: track.trim, samples: track.samples };
    const head = track.opusHead;
    const info = track.streamInfo && readStreamInfo(track.streamInfo, 0);
    const alac = track.alacConfig && alacConfig(track.alacConfig);
    if (track.codec === 'alac' && !alac) return null;
    // Without an edit list Opus still starts after its pre-skip.
    const trim = head && !track.trim.skip && track.trim.length === null ? { skip: head[10] | (head[11] << 8), length: null } : track.trim;
    const channels = head ? head[9] : info ? info.channels : alac.channels;
    const opened = await openStream(this, { codec: track.codec, channels, opusHead: head, flacInfo: info, alacConfig: alac, skip: trim.skip }, this.loaders);
    return opened && { ...opened, trim };
  }

  samples() {
    return decodedPackets(this);
  }

  async *packets() {
    const { offsets, sizes } = this.track.frames;
    for (let i = 0; i < offsets.length;) {
      // Frames that lie one after another are read in one slice.
      let j = i + 1;
      while (j < offsets.length && offsets[j] === offsets[j - 1] + sizes[j - 1] && offsets[j] + sizes[j] - offsets[i] <= SLICE_BYTES) j++;
      const start = offsets[i];
      const end = offsets[j - 1] + sizes[j - 1];
      if (end > this.source.size) throw new Error(UNDECODABLE);
      const bytes = await this.source.read(start, end);
      this.source.release(end);
      this.offset = end;
      for (let k = i; k < j; k++) yield bytes.subarray(offsets[k] - start, offsets[k] - start + sizes[k]);
      i = j;
    }
  }
}

// How a packet stream of Opus, Vorbis, FLAC or AAC is decoded, for the
// readers of Ogg and Matroska: `stream` is { codec, channels, sampleRate,
// opusHead, headers, description, flacInfo, skip }. Opus of any channel
// mapping and gain goes to libopus (`loaders.loadOpus` resolves with its
// instance, see audio/libopus.js), as ffmpeg decodes it; Vorbis
// to libvorbis (`loaders.loadVorbis`, audio/vorbis.js), MPEG layer I/II to
// libmpg123 (`loaders.loadMpeg`); FLAC and ALAC frames, one a packet, are
// decoded here; the rest goes to WebCodecs. Sets the reader's decoder and
// returns what open() returns, or null where the file is left to the engine.
async function openStream(reader, stream, loaders) {
  const { loadOpus } = loaders;
  const { codec, channels, skip } = stream;
  if (codec === 'flac') {
    const info = stream.flacInfo;
    if (!info) return null;
    reader.flac = new FlacFrames(info);
    const format = { bits: outputBits(info.bits), float: false };
    return { pcm: { sampleRate: info.sampleRate, channelCount: info.channels, format }, trim: { skip: 0, length: null }, takeFormat: format };
  }
  // The engine's Vorbis decoder takes the configuration and every packet and
  // never gives a sample back: libvorbis in WebAssembly decodes it here.
  if (codec === 'vorbis') {
    const vorbis = stream.headers && loaders.loadVorbis ? await loaders.loadVorbis().catch(() => null) : null;
    if (!vorbis) return null;
    try {
      reader.decoder = createVorbisDecoder(vorbis, stream.headers);
    } catch {
      return null;
    }
    const { sampleRate, channels: channelCount } = reader.decoder;
    return { pcm: { sampleRate, channelCount, format: FLOAT32 }, trim: { skip: 0, length: null }, takeFormat: null };
  }
  if (codec === 'alac') {
    const config = stream.alacConfig;
    try {
      reader.alac = createAlacDecoder(config);
    } catch {
      return null;
    }
    const format = { bits: config.bitDepth, float: false };
    return { pcm: { sampleRate: config.sampleRate, channelCount: config.channels, format }, trim: { skip: 0, length: null }, takeFormat: format };
  }
  if (codec === 'mpeg') {
    const mpeg = loaders.loadMpeg ? await loaders.loadMpeg().catch(() => null) : null;
    if (!mpeg) return null;
    reader.mpeg = createMpegDecoder(mpeg);
    const rate = stream.sampleRate;
    return { pcm: { sampleRate: rate, channelCount: channels, format: FLOAT32 }, trim: { skip: 0, length: null }, takeFormat: null };
  }
  if (codec === 'aac') {
    const asc = stream.description;
    const named = ascFormat(asc);
    const config = { codec: `mp4a.40.${asc[0] >> 3}`, sampleRate: named.sampleRate || stream.sampleRate, numberOfChannels: named.channels || channels, description: asc };
    return { config, trim: { skip, length: null }, samples: 1024 };
  }
  const head = stream.opusHead;
  if (!head || head.length < 19) return null;
  if (loadOpus) {
    const opus = await loadOpus().catch(() => null);
    if (opus) {
      try {
        reader.decoder = createOpusHeadDecoder(opus, head);
        return { pcm: { sampleRate: 48000, channelCount: reader.decoder.channels, format: PCM16 }, trim: { skip, length: null }, takeFormat: null };
      } catch {
        // A channel mapping libopus has no decoder for: WebCodecs may know it.
      }
    }
  }
  // The head names the rate the file was made from, and the engine's
  // decoder would decode at that rate: Opus is 48 kHz, as ffmpeg decodes it.
  const description = head.slice();
  new DataView(description.buffer).setUint32(12, 48000, true);
  const config = { codec: 'opus', sampleRate: 48000, numberOfChannels: channels, description };
  return { config, trim: { skip, length: null }, samples: 960 };
}

// The samples our own decoders make of a reader's packets (see openStream),
// little-endian bytes, packet by packet.
async function* decodedPackets(reader) {
  try {
    for await (const packet of reader.packets()) {
      if (reader.flac) {
        const pcm = reader.flac.packet(packet);
        if (pcm) yield pcm;
      } else if (reader.alac) {
        yield reader.alac.decode(packet);
      } else if (reader.mpeg) {
        for (const pcm of reader.mpeg.push(packet)) {
          if (reader.mpeg.sampleRate !== reader.rate || reader.mpeg.channels !== reader.channels) throw new Error(UNDECODABLE);
          yield new Uint8Array(pcm.buffer, pcm.byteOffset, pcm.byteLength);
        }
      } else {
        const pcm = reader.decoder.decode(packet);
        if (!pcm.length) continue;
        yield new Uint8Array(pcm.buffer, pcm.byteOffset, pcm.byteLength);
      }
    }
  } finally {
    if (reader.decoder) reader.decoder.free();
    if (reader.mpeg) reader.mpeg.free();
    reader.decoder = null;
    reader.mpeg = null;
    reader.alac = null;
  }
}

// A reader of packets for openStream.
class PacketReader extends SliceReader {
  samples() {
    return decodedPackets(this);
  }
}

// Ogg: the first Opus, Vorbis or FLAC stream's packets. Its end is known
// only from its last page, so the decoded tail is held back until then
// (`endsLate`).
export class OggReader extends PacketReader {
  constructor(source, loaders = {}) {
    super(source);
    this.ogg = new OggPackets();
    this.loaders = loaders;
    this.group = 1; // Opus packets carry no sync: one a chunk
    this.endsLate = true;
  }

  parse(bytes) {
    return this.ogg.push(bytes);
  }

  async open() {
    const p = this.ogg;
    while (!(p.head && p.tagsSeen) && (await this.readSlice()));
    if (!p.head || !p.head.channels) return null;
    const { codec, head } = p;
    return openStream(this, {
      codec,
      channels: head.channels,
      sampleRate: head.sampleRate,
      opusHead: codec === 'opus' ? head.bytes : null,
      headers: codec === 'vorbis' ? p.headers : null,
      flacInfo: codec === 'flac' ? readStreamInfo(head.bytes, 17) : null,
      skip: head.preSkip,
    }, this.loaders);
  }

  // { skip, length } once every page is read.
  finalTrim() {
    return this.ogg.trim();
  }
}

// Matroska and WebM: the first audio track's frames (Opus, Vorbis, FLAC or AAC). Opus ends where the last block's discard
// padding says, known only at the end (`endsLate`); it starts after the
// header's pre-skip.
export class MatroskaReader extends PacketReader {
  constructor(source, loaders = {}) {
    super(source);
    this.mkv = new MatroskaAudio();
    this.loaders = loaders;
    this.group = 1;
    this.endsLate = true;
  }

  parse(bytes) {
    return this.mkv.push(bytes);
  }

  async open() {
    const m = this.mkv;
    while (!m.tracksDone && !m.broken && (await this.readSlice()));
    const t = m.track;
    if (!t) return null;
    const codec = { A_OPUS: 'opus', A_VORBIS: 'vorbis', A_FLAC: 'flac', A_AAC: 'aac', 'A_MPEG/L2': 'mpeg', 'A_MPEG/L1': 'mpeg' }[t.codec] || (t.codec && t.codec.startsWith('A_AAC') ? 'aac' : null);
    if (!codec || (!t.private && codec !== 'mpeg')) return null;
    const rate = Math.round(t.sampleRate || 0);
    const opened = await openStream(this, {
      codec,
      channels: t.channels || 1,
      sampleRate: rate,
      opusHead: codec === 'opus' ? t.private : null,
      headers: codec === 'vorbis' ? xiphLaced(t.private) : null,
      description: codec === 'aac' ? t.private : null,
      flacInfo: codec === 'flac' ? flacInfoOf(t.private) : null,
      // Opus's delay: ffmpeg takes the header's pre-skip over the track's codec delay.
      skip: codec === 'opus' && t.private.length >= 12 ? t.private[10] | (t.private[11] << 8) : 0,
    }, this.loaders);
    this.rate = opened && opened.pcm ? opened.pcm.sampleRate : opened ? opened.config.sampleRate : 0;
    this.channels = opened && opened.pcm ? opened.pcm.channelCount : 0;
    this.skip = opened ? opened.trim.skip : 0;
    return opened;
  }

  // Once every block is read, of the `decoded` frames (all the decoder
  // gave): the last block's discard padding is cut off its end.
  finalTrim(decoded) {
    const cut = Math.round((Math.max(0, this.mkv.discard) * this.rate) / 1e9);
    return { skip: this.skip, length: cut ? Math.max(0, decoded - this.skip - cut) : null };
  }
}

// STREAMINFO from Matroska's FLAC private data: "fLaC" and the metadata blocks.
function flacInfoOf(bytes) {
  if (bytes.length < 8 + 34 || String.fromCharCode(...bytes.subarray(0, 4)) !== 'fLaC' || (bytes[4] & 0x7f) !== 0) return null;
  return readStreamInfo(bytes, 8);
}

// MPEG audio of layer I or II (MP1, MP2): the file's bytes go to libmpg123
// as they are read, which finds the frames and decodes them. open() decodes
// until the first frame gives the rate and channels; what it decoded comes
// first from samples().
export class MpegReader extends SliceReader {
  constructor(source, { loadMpeg } = {}) {
    super(source);
    this.loadMpeg = loadMpeg;
    this.decoded = [];
  }

  parse(bytes) {
    return this.decoder.push(bytes);
  }

  // Whether reading on cannot find audio this reader takes.
  hopeless() {
    return false;
  }

  async open() {
    const mpeg = this.loadMpeg ? await this.loadMpeg().catch(() => null) : null;
    if (!mpeg) return null;
    this.decoder = createMpegDecoder(mpeg);
    try {
      while (!this.decoder.sampleRate && !this.hopeless() && (await this.readSlice()));
    } catch {
      this.free();
      return null;
    }
    const { sampleRate, channels } = this.decoder;
    if (!sampleRate) {
      this.free();
      return null;
    }
    this.format = { sampleRate, channels };
    return { pcm: { sampleRate, channelCount: channels, format: FLOAT32 }, trim: { skip: 0, length: null }, takeFormat: null };
  }

  free() {
    if (this.decoder) this.decoder.free();
    this.decoder = null;
  }

  async *samples() {
    try {
      for await (const pcm of this.packets()) {
        if (this.decoder.sampleRate !== this.format.sampleRate || this.decoder.channels !== this.format.channels) throw new Error(UNDECODABLE);
        yield new Uint8Array(pcm.buffer, pcm.byteOffset, pcm.byteLength);
      }
    } finally {
      this.free();
    }
  }
}

// The MPEG audio of an MPEG transport stream (broadcasts, DVB and camera
// recordings): the first program's first layer I/II stream, whose PES
// payload goes to libmpg123 as it is read.
export class TransportReader extends MpegReader {
  constructor(source, loaders) {
    super(source, loaders);
    this.ts = new TransportAudio();
  }

  parse(bytes) {
    const parts = this.ts.push(bytes);
    return parts.length ? this.decoder.push(concatBytes(parts)) : [];
  }

  // No MPEG audio in the program, or no program table in the first 32 MiB.
  hopeless() {
    return this.ts.noAudio || (this.ts.audio < 0 && this.offset >= 32 << 20);
  }
}

// Native FLAC: the header's blocks, then frames decoded as they arrive. A
// frame cut off at the end is dropped.
export class FlacReader extends SliceReader {
  constructor(source) {
    super(source);
    this.header = new FlacHeader();
    this.frames = null;
  }

  parse(bytes, last) {
    if (!this.frames) {
      const found = this.header.push(bytes);
      if (!found) return [];
      this.frames = new FlacFrames(found.info);
      bytes = found.rest;
    }
    const out = this.frames.push(bytes);
    return last ? [...out, ...this.frames.end()] : out;
  }

  async open() {
    try {
      while (!this.frames && (await this.readSlice()));
    } catch {
      return null;
    }
    if (!this.frames) return null;
    const { info } = this.frames;
    const format = { bits: outputBits(info.bits), float: false };
    return { pcm: { sampleRate: info.sampleRate, channelCount: info.channels, format }, trim: { skip: 0, length: null }, takeFormat: format };
  }

  samples() {
    return this.packets();
  }
}

// AIFF and AIFC of uncompressed samples, read like a WAV's, turned
// little-endian. A stream (a dropped file) whose COMM chunk comes after the
// sound data is read to COMM and then opened again by reopen().
export class AiffReader {
  constructor(source, reopen) {
    this.source = source;
    this.reopen = reopen;
    this.offset = 0;
  }

  async open() {
    const read = (start, end) => this.source.read(start, end);
    const layout = await aiffLayout(this.source.size, read, (offset) => this.source.release(offset)).catch(() => null);
    if (!layout) return null;
    if (layout.behind && this.source.stream) {
      if (!this.reopen) return null;
      this.source.close();
      this.source = await this.reopen();
    }
    this.layout = layout;
    const { sampleRate, channelCount, format } = layout;
    return { pcm: { sampleRate, channelCount, format }, trim: { skip: 0, length: null }, takeFormat: format };
  }

  async *samples() {
    const { dataOffset, frames, blockAlign } = this.layout;
    const step = Math.max(1, Math.floor(SLICE_BYTES / blockAlign)) * blockAlign;
    const end = dataOffset + frames * blockAlign;
    for (let at = dataOffset; at < end; at += step) {
      const to = Math.min(end, at + step);
      const bytes = await this.source.read(at, to);
      this.source.release(to);
      this.offset = to;
      yield aiffToLittleEndian(bytes, this.layout);
    }
  }
}

// Decoded samples held back until the file's end is known: at most `frames`
// of them; push(part) returns the parts that are surely kept.
export class HeldTail {
  constructor(frames, channels) {
    this.limit = frames;
    this.channels = channels;
    this.parts = [];
    this.held = 0;
  }

  push(part) {
    this.parts.push(part);
    this.held += part.length / this.channels;
    const out = [];
    while (this.parts.length && this.held - this.parts[0].length / this.channels >= this.limit) {
      const first = this.parts.shift();
      this.held -= first.length / this.channels;
      out.push(first);
    }
    return out;
  }

  // The held parts cut to `frames` in all (everything when null).
  end(frames) {
    const out = [];
    let left = frames === null ? Infinity : frames;
    for (const p of this.parts) {
      const n = Math.min(left, p.length / this.channels);
      if (n > 0) out.push(p.subarray(0, n * this.channels));
      left -= n;
    }
    this.parts = [];
    this.held = 0;
    return out;
  }
}

export function readerFor(kind, source, { reopen, loadOpus, loadVorbis, loadMpeg } = {}) {
  const loaders = { loadOpus, loadVorbis, loadMpeg };
  if (kind === 'mp3') return new Mp3Reader(source);
  if (kind === 'mpeg') return new MpegReader(source, loaders);
  if (kind === 'mpegts') return new TransportReader(source, loaders);
  if (kind === 'mp4') return new Mp4Reader(source, reopen, loaders);
  if (kind === 'ogg') return new OggReader(source, loaders);
  if (kind === 'flac') return new FlacReader(source);
  if (kind === 'aiff') return new AiffReader(source, reopen);
  if (kind === 'matroska') return new MatroskaReader(source, loaders);
  return null;
}

// A failure that the engine's own decoder may still get past: the page then
// decodes the whole file with it.
export function notStreamed() {
  const error = new Error(UNDECODABLE);
  error.fallback = true;
  return error;
}

// Interleaved float samples of a decoded AudioData. Only float output is
// taken, and always in another layout than the decoder's: the engine's
// process crashes copying samples in the layout they already have (float
// planes as planes, interleaved as interleaved, and so a single channel as
// float at all), so one channel comes as 32-bit integers (exact for every
// sample of 2^-31 and more; overshoot past full scale is clipped).
export function interleaved(data) {
  if (data.format !== 'f32' && data.format !== 'f32-planar') throw notStreamed();
  const channels = data.numberOfChannels;
  const frames = data.numberOfFrames;
  const out = new Float32Array(frames * channels);
  if (channels === 1) {
    const ints = new Int32Array(frames);
    data.copyTo(ints, { planeIndex: 0, format: 's32' });
    for (let i = 0; i < frames; i++) out[i] = ints[i] / 2147483648;
  } else if (data.format === 'f32-planar') {
    data.copyTo(out, { planeIndex: 0, format: 'f32' });
  } else {
    const plane = new Float32Array(frames);
    for (let c = 0; c < channels; c++) {
      data.copyTo(plane, { planeIndex: c, format: 'f32-planar' });
      for (let i = 0, j = c; i < frames; i++, j += channels) out[j] = plane[i];
    }
  }
  return out;
}

// Keeps decoded frames [skip, skip + length) of a stream; length null keeps
// everything after skip.
export class Trim {
  constructor({ skip, length }) {
    this.skip = skip;
    this.end = length === null ? Infinity : skip + length;
    this.at = 0;
  }

  // The decoder's rate is `ratio` times the one the trim was counted in (an
  // AAC stream whose SBR doubles the core's rate); before anything is taken.
  rescale(ratio) {
    this.skip = Math.round(this.skip * ratio);
    this.end = this.end === Infinity ? Infinity : Math.round(this.end * ratio);
  }

  // The part [from, to) of the next `frames` decoded frames that is kept.
  take(frames) {
    const a = this.at;
    this.at += frames;
    const from = Math.min(frames, Math.max(0, this.skip - a));
    const to = Math.max(from, Math.min(frames, this.end - a));
    return [from, to];
  }
}

// Samples our own decoders hand out, written as they come: `opened.pcm`
// names their encoding.
async function importSamples(store, reader, opened, { name, onProgress, signal }) {
  const { sampleRate, channelCount, format } = opened.pcm;
  const writer = new TakeWriter(store, { sampleRate, channelCount, format });
  const align = writer.blockAlign;
  const trim = new Trim(opened.trim);
  const held = reader.endsLate ? new HeldTail(HELD_FRAMES, align) : null;
  let kept = 0;
  const write = async (part) => {
    kept += part.length / align;
    await writer.append(part);
  };
  try {
    for await (const pcm of reader.samples()) {
      checkAborted(signal);
      const [from, to] = trim.take(pcm.length / align);
      if (to > from) {
        const part = pcm.subarray(from * align, to * align);
        for (const p of held ? held.push(part) : [part]) await write(p);
      }
      if (onProgress) onProgress(reader.offset / reader.source.size);
    }
    if (held) {
      const { length } = reader.finalTrim(trim.at);
      for (const p of held.end(length === null ? null : Math.max(0, length - kept))) await write(p);
    }
    checkAborted(signal);
    if (!writer.frames) {
      await writer.abort();
      return null;
    }
    if (onProgress) onProgress(1);
    return await writer.finish({ name, take: { format: opened.takeFormat ? { ...opened.takeFormat } : null } });
  } catch (error) {
    await writer.abort().catch(() => {});
    throw error;
  }
}

// A decoder's flush, which fails once the decoder has given nothing back
// (outputs() counts what it gave) for `stallMs`: a decoder that swallows
// what it is handed would never end it.
function untilFlushed(decoder, outputs, stallMs) {
  return new Promise((resolve, reject) => {
    let seen = outputs();
    let since = Date.now();
    const timer = setInterval(() => {
      if (outputs() !== seen) {
        seen = outputs();
        since = Date.now();
      } else if (Date.now() - since > stallMs) {
        clearInterval(timer);
        reject(new Error(`${UNDECODABLE} (Der Decoder antwortet nicht.)`));
      }
    }, 100);
    decoder.flush().then(resolve, reject).finally(() => clearInterval(timer));
  });
}

// Decodes the file in `source` with the container reader for `kind` and
// writes it as a take named `name`; resolves with the stored record, or null
// when it decodes to no sound. onProgress(fraction of the file read).
// `reopen` opens the file again from its start (a stream read past its
// audio); `loadOpus`, `loadVorbis` and `loadMpeg` resolve with instances of
// libopus, libvorbis and libmpg123 (audio/libopus.js, audio/vorbis.js,
// audio/mpeg-layer2.js).
export async function importCodedTake(store, source, kind, { name, onProgress, signal, reopen, loadOpus, loadVorbis, loadMpeg, stallMs = STALL_MS, Decoder = globalThis.AudioDecoder, Chunk = globalThis.EncodedAudioChunk } = {}) {
  if (kind === 'mp3' && loadMpeg) kind = await mpegKind(source);
  const reader = readerFor(kind, source, { reopen, loadOpus, loadVorbis, loadMpeg });
  const opened = reader && (await reader.open());
  // No track this reader can hand to the decoder (another codec, say): the
  // engine's own decoder may still read it, or name what is missing.
  if (!opened) throw notStreamed();
  if (opened.pcm) return importSamples(store, reader, opened, { name, onProgress, signal });
  const { config, trim: trimmed, samples } = opened;
  const supported = await Decoder.isConfigSupported(config).then((r) => r.supported, () => false);
  if (!supported) throw notStreamed();

  const trim = new Trim(trimmed);
  let writer = null;
  let failure = null;
  let stored = Promise.resolve();
  let waiting = 0; // decoded frames not yet handed to the writer
  const store1 = (data) => {
    const frames = data.numberOfFrames;
    const channels = data.numberOfChannels;
    const rate = data.sampleRate;
    let samplesOut = null;
    try {
      samplesOut = interleaved(data);
    } finally {
      data.close();
    }
    if (trim.at === 0 && rate !== config.sampleRate) trim.rescale((ratio = rate / config.sampleRate));
    const [from, to] = trim.take(frames);
    if (to <= from) return;
    if (!writer) writer = new TakeWriter(store, { sampleRate: rate, channelCount: channels, format: FLOAT32 });
    if (rate !== writer.sampleRate || channels !== writer.channelCount) throw new Error(UNDECODABLE);
    const part = samplesOut.subarray(from * channels, to * channels);
    if (reader.endsLate && !held) held = new HeldTail(HELD_FRAMES, channels);
    for (const p of held ? held.push(part) : [part]) write(p);
  };
  // Hands a part to the writer, after what was handed before.
  let kept = 0; // frames handed to the writer
  let ratio = 1; // of the decoder's rate to the one the trim was counted in
  let held = null;
  const write = (part) => {
    const frames = part.length / writer.channelCount;
    kept += frames;
    waiting += frames;
    stored = stored.then(async () => {
      await writer.append(new Uint8Array(part.buffer, part.byteOffset, part.byteLength));
      waiting -= frames;
    });
    stored.catch((error) => (failure = failure || error));
  };
  let outputs = 0;
  const decoder = new Decoder({
    output: (data) => {
      outputs++;
      if (failure) return data.close();
      try {
        store1(data);
      } catch (error) {
        failure = failure || error;
      }
    },
    error: (error) => {
      failure = failure || new Error(`${UNDECODABLE} (${(error && error.message) || error})`);
    },
  });
  const dequeued = () => new Promise((resolve) => {
    decoder.addEventListener('dequeue', resolve, { once: true });
    setTimeout(resolve, 50);
  });
  let index = 0;
  let group = [];
  const send = async () => {
    const data = group.length === 1 ? group[0] : concatBytes(group);
    const timestamp = Math.round((index * samples * 1e6) / config.sampleRate);
    index += group.length;
    group = [];
    decoder.decode(new Chunk({ type: 'key', timestamp, data }));
    while (!failure && (decoder.decodeQueueSize > QUEUE || waiting > WAITING_FRAMES)) {
      if (waiting > WAITING_FRAMES) await stored.catch(() => {});
      else await dequeued();
    }
    if (onProgress) onProgress(reader.offset / source.size);
  };
  try {
    decoder.configure(config);
    for await (const packet of reader.packets()) {
      checkAborted(signal);
      if (failure) throw failure;
      group.push(packet);
      if (group.length === reader.group) await send();
    }
    if (group.length) await send();
    checkAborted(signal);
    if (failure) throw failure;
    await untilFlushed(decoder, () => outputs, stallMs).catch((error) => {
      throw failure || error;
    });
    if (held) {
      // The last page is in: only now is the file's length known.
      const { length } = reader.finalTrim(trim.at / ratio);
      for (const p of held.end(length === null ? null : Math.max(0, Math.round(length * ratio) - kept))) write(p);
    }
    await stored;
    if (failure) throw failure;
    checkAborted(signal);
    if (!writer) return null;
    if (onProgress) onProgress(1);
    return await writer.finish({ name, take: { format: null } });
  } catch (error) {
    await stored.catch(() => {});
    if (writer) await writer.abort().catch(() => {});
    throw error;
  } finally {
    if (decoder.state !== 'closed') decoder.close();
    if (reader.source !== source) reader.source.close();
  }
}
