// Samples from Vorbis packets, with libvorbis compiled to WebAssembly
// (vendor/vorbis/vorbis.wasm, built by scripts/wasm/build-vorbis.sh):
// packets from Ogg and from Matroska decode alike, one at a time, and the
// decoder holds nothing but its overlap. No DOM: the caller hands in the
// compiled module or its bytes.

export async function loadVorbis(source) {
  const imports = {
    wasi_snapshot_preview1: {
      proc_exit: (code) => {
        throw new Error(`Der Vorbis-Dekodierer brach ab (${code}).`);
      },
    },
  };
  const made = await WebAssembly.instantiate(source, imports);
  const vorbis = (made.instance || made).exports;
  vorbis._initialize();
  return vorbis;
}

// The three header packets of Matroska's Vorbis private data: a count less
// one, Xiph-laced sizes of all but the last, then the packets; or null.
export function xiphLaced(bytes) {
  if (!bytes || !bytes.length) return null;
  const count = bytes[0] + 1;
  const sizes = [];
  let o = 1;
  for (let i = 0; i < count - 1; i++) {
    let size = 0;
    while (o < bytes.length && bytes[o] === 255) size += bytes[o++];
    if (o >= bytes.length) return null;
    sizes.push(size + bytes[o++]);
  }
  const packets = [];
  for (const size of sizes) {
    if (o + size > bytes.length) return null;
    packets.push(bytes.subarray(o, o + size));
    o += size;
  }
  packets.push(bytes.subarray(o));
  return packets;
}

// A decoder for the stream whose three header packets are `headers`:
// { channels, sampleRate, decode(packet) → interleaved Float32Array of its
// samples (a buffer of its own; the first packet gives none), free() }.
export function createVorbisDecoder(vorbis, headers) {
  const fail = (what) => new Error(`Der Vorbis-Dekodierer meldete einen Fehler (${what}).`);
  if (!headers || headers.length !== 3) throw fail('Kopfdaten fehlen');
  let capacity = 0;
  let input = 0;
  const put = (bytes) => {
    if (bytes.length > capacity) {
      if (input) vorbis.vorbis_free(input);
      capacity = Math.max(bytes.length, 1 << 16);
      input = vorbis.vorbis_malloc(capacity);
      if (!input) throw fail('Speicher');
    }
    new Uint8Array(vorbis.memory.buffer, input, bytes.length).set(bytes);
  };
  const head = new Uint8Array(headers.reduce((n, h) => n + h.length, 0));
  head.set(headers[0]);
  head.set(headers[1], headers[0].length);
  head.set(headers[2], headers[0].length + headers[1].length);
  put(head);
  const state = vorbis.vorbis_open(input, ...headers.map((h) => h.length));
  if (!state) {
    if (input) vorbis.vorbis_free(input);
    throw fail(vorbis.vorbis_error());
  }
  const channels = vorbis.vorbis_channels(state);
  return {
    channels,
    sampleRate: vorbis.vorbis_rate(state),
    decode(packet) {
      put(packet);
      const frames = vorbis.vorbis_decode(state, input, packet.length);
      if (frames < 0) throw fail(vorbis.vorbis_error());
      return new Float32Array(vorbis.memory.buffer, vorbis.vorbis_output(state), frames * channels).slice();
    },
    free() {
      vorbis.vorbis_close(state);
      if (input) vorbis.vorbis_free(input);
    },
  };
}
