// Opus packets from planar float samples at 48 kHz, and samples from Opus
// packets, with libopus compiled to WebAssembly (vendor/opus/opus.wasm). No
// DOM: the caller hands in the compiled module or its bytes, so node and a
// Worker load it alike.

export const OPUS_FRAME = 960; // 20 ms at 48 kHz

const APPLICATION_AUDIO = 2049;
const SET_BITRATE = 4002;
const SET_COMPLEXITY = 4010;
const GET_LOOKAHEAD = 4027;
const MAX_PACKET = 4000;

export async function loadOpus(source) {
  const imports = {
    wasi_snapshot_preview1: {
      fd_seek: () => 0, fd_write: () => 0, fd_close: () => 0,
      proc_exit: (code) => {
        throw new Error(`Der Opus-Kodierer brach ab (${code}).`);
      },
    },
    env: { emscripten_notify_memory_growth: () => {} },
  };
  const made = await WebAssembly.instantiate(source, imports);
  const opus = (made.instance || made).exports;
  opus._initialize();
  return opus;
}

// An encoder for { channelCount (1 or 2), kbps } at 48 kHz: variable bit
// rate, complexity 10. encode(channels) returns the packets of the whole
// 20 ms frames given so far (each its own buffer); flush() pads the rest
// with silence until every sample given is out, the encoder's look-ahead
// (`preSkip`) included.
export function createOpusEncoder(opus, { channelCount, kbps }) {
  if (channelCount !== 1 && channelCount !== 2) throw new Error('Diese Opus-Einstellung gibt es nicht.');
  const state = opus.malloc(opus.opus_encoder_get_size(channelCount));
  const check = (code) => {
    if (code < 0) throw new Error(`Der Opus-Kodierer meldete einen Fehler (${code}).`);
    return code;
  };
  check(opus.opus_encoder_init(state, 48000, channelCount, APPLICATION_AUDIO));
  check(opus.opus_encoder_ctl_set(state, SET_BITRATE, kbps * 1000));
  check(opus.opus_encoder_ctl_set(state, SET_COMPLEXITY, 10));
  const preSkip = opus.opus_encoder_ctl_get(state, GET_LOOKAHEAD);
  const input = opus.malloc(OPUS_FRAME * channelCount * 2);
  const output = opus.malloc(MAX_PACKET);
  const pending = new Int16Array(OPUS_FRAME * channelCount); // interleaved
  let filled = 0; // frames in `pending`
  const frame = () => {
    new Int16Array(opus.memory.buffer, input, pending.length).set(pending);
    const n = check(opus.opus_encode(state, input, OPUS_FRAME, output, MAX_PACKET));
    filled = 0;
    return new Uint8Array(opus.memory.buffer, output, n).slice();
  };
  let given = 0;
  const encoder = {
    preSkip,
    encode(channels) {
      const packets = [];
      const n = channels[0].length;
      for (let i = 0; i < n; ) {
        const m = Math.min(n - i, OPUS_FRAME - filled);
        for (let c = 0; c < channelCount; c++) {
          const ch = channels[c];
          for (let k = 0, j = filled * channelCount + c; k < m; k++, j += channelCount) {
            const v = Math.round(ch[i + k] * 32768);
            pending[j] = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
          }
        }
        filled += m;
        i += m;
        if (filled === OPUS_FRAME) packets.push(frame());
      }
      given += n;
      return packets;
    },
    flush() {
      const packets = [];
      const wanted = Math.ceil((given + preSkip) / OPUS_FRAME);
      let made = Math.floor(given / OPUS_FRAME);
      while (made < wanted) {
        pending.fill(0, filled * channelCount);
        packets.push(frame());
        made++;
      }
      return packets;
    },
    free() {
      opus.free(state);
      opus.free(input);
      opus.free(output);
    },
  };
  return encoder;
}

// The longest Opus packet: 120 ms at 48 kHz.
const MAX_FRAMES = 5760;

// A decoder of mono or stereo Opus packets at 48 kHz: decode(packet) returns
// its samples as interleaved 16-bit integers (a buffer of its own).
export function createOpusDecoder(opus, channelCount) {
  if (channelCount !== 1 && channelCount !== 2) throw new Error('Diese Opus-Datei hat zu viele Kanäle.');
  const state = opus.malloc(opus.opus_decoder_get_size(channelCount));
  const fail = (code) => new Error(`Der Opus-Dekodierer meldete einen Fehler (${code}).`);
  const init = opus.opus_decoder_init(state, 48000, channelCount);
  if (init < 0) {
    opus.free(state);
    throw fail(init);
  }
  let capacity = 0;
  let input = 0;
  const output = opus.malloc(MAX_FRAMES * channelCount * 2);
  return {
    state,
    decode(packet) {
      if (packet.length > capacity) {
        if (input) opus.free(input);
        capacity = Math.max(packet.length, 4096);
        input = opus.malloc(capacity);
      }
      new Uint8Array(opus.memory.buffer, input, packet.length).set(packet);
      const n = opus.opus_decode(state, input, packet.length, output, MAX_FRAMES, 0);
      if (n < 0) throw fail(n);
      return new Int16Array(opus.memory.buffer, output, n * channelCount).slice();
    },
    free() {
      opus.free(state);
      if (input) opus.free(input);
      opus.free(output);
    },
  };
}

const SET_GAIN = 4034;

// The frame lengths of a packet's "length" field at p[o]: [length, bytes it takes].
function frameLength(p, o) {
  if (o >= p.length) return null;
  if (p[o] < 252) return [p[o], 1];
  return o + 1 < p.length ? [p[o] + 4 * p[o + 1], 2] : null;
}

// A self-delimited Opus packet (every stream but the last of a multistream
// packet) at p[o]: { packet (in the standard framing opus_decode takes),
// end (where the next stream begins) }, or null when it is cut off.
export function selfDelimited(p, o) {
  const toc = p[o];
  const code = toc & 3;
  const parts = [Uint8Array.of(toc)]; // the standard packet, piece by piece
  let at = o + 1;
  const length = () => {
    const found = frameLength(p, at);
    if (!found) return null;
    at += found[1];
    return found;
  };
  let frames;
  if (code === 0 || code === 1) {
    const n = length();
    if (!n) return null;
    frames = code === 0 ? n[0] : 2 * n[0];
  } else if (code === 2) {
    const first = frameLength(p, at);
    if (!first) return null;
    parts.push(p.subarray(at, at + first[1]));
    at += first[1];
    const second = length();
    if (!second) return null;
    frames = first[0] + second[0];
  } else {
    if (at >= p.length) return null;
    const count = p[at] & 0x3f;
    const vbr = p[at] & 0x80;
    let padding = 0;
    const head = at;
    at++;
    if (p[head] & 0x40) {
      for (;;) {
        if (at >= p.length) return null;
        const v = p[at++];
        padding += v === 255 ? 254 : v;
        if (v !== 255) break;
      }
    }
    frames = padding;
    if (vbr) {
      for (let i = 0; i < count - 1; i++) {
        const n = frameLength(p, at);
        if (!n) return null;
        at += n[1];
        frames += n[0];
      }
    }
    parts.push(p.subarray(head, at));
    // The self-delimiting length, which the standard framing has not: of
    // every frame (constant size) or of the last.
    const last = length();
    if (!last || !count) return null;
    frames += vbr ? last[0] : count * last[0];
  }
  if (at + frames > p.length) return null;
  parts.push(p.subarray(at, at + frames));
  const size = parts.reduce((n, x) => n + x.length, 0);
  const packet = new Uint8Array(size);
  let w = 0;
  for (const x of parts) {
    packet.set(x, w);
    w += x.length;
  }
  return { packet, end: at + frames };
}

// Which channel of the file goes where, by channel count: mapping family 1
// orders them as Vorbis does (L C R, surrounds, LFE last), ffmpeg as WAV;
// family 255 names no order, and its channels stay as the mapping lists them.
const ORDER = [[0], [0, 1], [0, 2, 1], [0, 1, 2, 3], [0, 2, 1, 3, 4], [0, 2, 1, 5, 3, 4], [0, 2, 1, 6, 5, 3, 4], [0, 2, 1, 7, 5, 6, 3, 4]];

// A decoder for the stream an OpusHead describes, of any channel mapping and
// output gain, as ffmpeg with libopus decodes it: { channels, decode(packet)
// → interleaved 16-bit samples (a buffer of its own), free() }. Each of a
// multistream packet's streams goes to a decoder of its own; `head` is the
// OpusHead's bytes.
export function createOpusHeadDecoder(opus, head) {
  const fail = (what) => new Error(`Diese Opus-Datei lässt sich nicht dekodieren (${what}).`);
  if (head.length < 19) throw fail('Kopf');
  const channels = head[9];
  const gain = (head[16] | (head[17] << 8)) << 16 >> 16; // Q7.8 dB
  const family = head[18];
  let streams = 1;
  let coupled = channels > 1 ? 1 : 0;
  let mapping = channels > 1 ? [0, 1] : [0];
  if (family !== 0) {
    if (head.length < 21 + channels) throw fail('Kanalzuordnung');
    streams = head[19];
    coupled = head[20];
    mapping = [...head.subarray(21, 21 + channels)];
  } else if (channels > 2) {
    throw fail('Kanäle');
  }
  if (!channels || !streams || coupled > streams || mapping.some((m) => m !== 255 && m >= streams + coupled)) throw fail('Kanalzuordnung');
  const decoders = [];
  try {
    for (let s = 0; s < streams; s++) {
      const d = createOpusDecoder(opus, s < coupled ? 2 : 1);
      if (gain && opus.opus_decoder_ctl_set(d.state, SET_GAIN, gain) < 0) throw fail('Verstärkung');
      decoders.push(d);
    }
  } catch (error) {
    for (const d of decoders) d.free();
    throw error;
  }
  // Output channel c takes channel `from[c]` of the mapping.
  const order = family === 1 && channels <= 8 ? ORDER[channels - 1] : mapping.map((_, c) => c);
  const sources = order.map((c) => {
    const m = mapping[c];
    if (m === 255) return null;
    return m < 2 * coupled ? { stream: m >> 1, channel: m & 1, width: 2 } : { stream: m - coupled, channel: 0, width: 1 };
  });
  return {
    channels,
    decode(packet) {
      const decoded = [];
      let at = 0;
      for (let s = 0; s < streams; s++) {
        let part;
        if (s < streams - 1) {
          const found = selfDelimited(packet, at);
          if (!found) throw fail('Paket');
          part = found.packet;
          at = found.end;
        } else {
          part = packet.subarray(at);
        }
        decoded.push(decoders[s].decode(part));
      }
      const frames = decoded[0].length / (coupled ? 2 : 1);
      const out = new Int16Array(frames * channels);
      sources.forEach((src, c) => {
        if (!src) return;
        const from = decoded[src.stream];
        if (from.length !== frames * src.width) throw fail('Paket');
        for (let i = 0, j = c, k = src.channel; i < frames; i++, j += channels, k += src.width) out[j] = from[k];
      });
      return out;
    },
    free() {
      for (const d of decoders) d.free();
    },
  };
}
