// Samples from MPEG audio layer I and II (MP1, MP2) as the file's bytes
// arrive, with libmpg123 compiled to WebAssembly (vendor/mpeg/mpeg.wasm,
// built by scripts/wasm/build-mpeg.sh): it finds the frames itself, past
// tags and garbage, and keeps no more than the frame it is in. No DOM: the
// caller hands in the compiled module or its bytes.

// Bytes handed over a call, so that one call's samples stay small.
const FEED = 1 << 16;

export async function loadMpeg(source) {
  const unused = () => 8; // EBADF: the decoder reads no file of its own
  const imports = { wasi_snapshot_preview1: { fd_close: unused, fd_read: unused, fd_seek: unused, fd_write: unused } };
  const made = await WebAssembly.instantiate(source, imports);
  const mpeg = (made.instance || made).exports;
  mpeg._initialize();
  return mpeg;
}

// The layer (1, 2 or 3) of an MPEG audio frame header at b[o], or 0.
export function mpegLayer(b, o = 0) {
  if (o + 4 > b.length || b[o] !== 0xff || (b[o + 1] & 0xe0) !== 0xe0) return 0;
  const version = (b[o + 1] >> 3) & 3;
  const layer = (b[o + 1] >> 1) & 3;
  const bitrate = b[o + 2] >> 4;
  const rate = (b[o + 2] >> 2) & 3;
  if (version === 1 || layer === 0 || bitrate === 15 || rate === 3) return 0;
  return 4 - layer;
}

// A decoder: push(bytes) returns the interleaved Float32Arrays of the frames
// the bytes complete (each a buffer of its own); `sampleRate` and `channels`
// are known once the first frame is decoded. A stream that changes its rate
// or channels is an error.
export function createMpegDecoder(mpeg) {
  const fail = (what) => new Error(`Der MPEG-Audio-Dekodierer meldete einen Fehler (${what}).`);
  const state = mpeg.mpeg_open();
  if (!state) throw fail(mpeg.mpeg_error());
  const input = mpeg.mpeg_malloc(FEED);
  const decoder = {
    sampleRate: 0,
    channels: 0,
    push(bytes) {
      const out = [];
      for (let o = 0; o < bytes.length; o += FEED) {
        const part = bytes.subarray(o, o + FEED);
        new Uint8Array(mpeg.memory.buffer, input, part.length).set(part);
        const frames = mpeg.mpeg_decode(state, input, part.length);
        if (frames === -2) throw fail('Format wechselt');
        if (frames < 0) throw fail(mpeg.mpeg_error());
        if (!frames) continue;
        decoder.sampleRate = mpeg.mpeg_rate(state);
        decoder.channels = mpeg.mpeg_channels(state);
        out.push(new Float32Array(mpeg.memory.buffer, mpeg.mpeg_output(state), frames * decoder.channels).slice());
      }
      return out;
    },
    free() {
      mpeg.mpeg_close(state);
      mpeg.mpeg_free(input);
    },
  };
  return decoder;
}
