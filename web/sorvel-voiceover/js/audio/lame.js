// Constant bit rate MP3 from planar float samples, with the LAME encoder
// compiled to WebAssembly (vendor/lame/mp3.wasm). No DOM: the caller hands in
// the compiled module or its bytes, so node and a Worker load it alike.

export const MP3_BITRATES = [128, 160, 192, 224, 256, 320];
export const MP3_RATES = [44100, 48000];

// The frames this encoder gives for `frames` samples: one frame per 1152
// started, and one more for its delay and flush. Mp3StreamWriter checks it.
export function lameFrameCount(frames) {
  return Math.ceil(frames / 1152) + 1;
}

export async function loadLame(source) {
  const imports = {
    wasi_snapshot_preview1: { proc_exit: (code) => { throw new Error(`Der MP3-Kodierer brach ab (${code}).`); } },
    env: { emscripten_notify_memory_growth: () => {} },
  };
  const made = await WebAssembly.instantiate(source, imports);
  const lame = (made.instance || made).exports;
  lame._initialize();
  return lame;
}

// An encoder for { sampleRate, channelCount (1 or 2), kbps }. encode(channels)
// and flush() return the MP3 bytes made so far, as a copy.
export function createMp3Encoder(lame, { sampleRate, channelCount, kbps }) {
  if (!MP3_BITRATES.includes(kbps) || !MP3_RATES.includes(sampleRate) || (channelCount !== 1 && channelCount !== 2)) {
    throw new Error('Diese MP3-Einstellung gibt es nicht.');
  }
  // Parameters: channels, rate, bit rate, VBR quality (-1 for constant), output rate (0: same).
  const params = lame.malloc(20);
  const ints = new Int32Array(lame.memory.buffer, params, 5);
  ints.set([channelCount, sampleRate, kbps, 0, 0]);
  new Float32Array(lame.memory.buffer, params + 12, 1)[0] = -1;
  const ref = lame.enc_init(params);
  lame.free(params);
  if (!ref) throw new Error('Der MP3-Kodierer ließ sich nicht starten.');
  const output = (length) => {
    if (length < 0) throw new Error(`Der MP3-Kodierer meldete einen Fehler (${length}).`);
    return new Uint8Array(lame.memory.buffer, lame.enc_get_out_buf(ref), length).slice();
  };
  return {
    encode(channels, from = 0, to = channels[0].length) {
      const n = to - from;
      if (n <= 0) return new Uint8Array(0);
      const pointers = lame.enc_get_pcm(ref, n);
      if (!pointers) throw new Error('Der MP3-Kodierer bekam keinen Speicher.');
      const table = new Int32Array(lame.memory.buffer, pointers, channelCount);
      for (let c = 0; c < channelCount; c++) {
        new Float32Array(lame.memory.buffer, table[c], n).set(channels[c].subarray(from, to));
      }
      return output(lame.enc_encode(ref, n));
    },
    flush() {
      return output(lame.enc_flush(ref));
    },
    free() {
      lame.enc_free(ref);
    },
  };
}
