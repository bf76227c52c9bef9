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
