// WAV encoding speed of the studio page for a 60-minute 48 kHz stereo take,
// against copying the same number of bytes in the same run.
// Run: node bench/wav_encode_bench.mjs [minutes]
// or, in the engine the page really runs in (JavaScriptCore's shell, Debian
// package libjavascriptcoregtk-4.0-bin; wall seconds, no Blob):
//   jsc -m bench/wav_encode_bench.mjs -- [minutes]

import { encodeWavBlob, FLOAT32, PCM16, PCM24, WavEncoder } from '../web/sorvel-voiceover/js/audio/wav.js';

const inNode = typeof process !== 'undefined';
const say = inNode ? console.log : print;
const minutes = Number((inNode ? process.argv[2] : globalThis.scriptArgs?.[0]) || 60);
const rate = 48000;
const frames = minutes * 60 * rate;
const channels = [0, 1].map((c) => {
  const ch = new Float32Array(frames);
  for (let i = 0; i < frames; i++) ch[i] = 0.5 * Math.sin(i * (0.01 + c * 0.003));
  return ch;
});

function cpuSeconds(run) {
  const start = inNode ? process.cpuUsage() : null;
  const wall = inNode ? performance.now() : Date.now();
  const result = run();
  return Promise.resolve(result).then((value) => {
    const seconds = ((inNode ? performance.now() : Date.now()) - wall) / 1000;
    if (!inNode) return { cpu: seconds, wall: seconds, value };
    const used = process.cpuUsage(start);
    return { cpu: (used.user + used.system) / 1e6, wall: seconds, value };
  });
}

// Reference: copying the output's byte count through the same slice buffer.
function copyReference(bytes, slice) {
  const source = new Uint8Array(channels[0].buffer);
  for (let done = 0; done < bytes; done += slice.length) {
    const n = Math.min(slice.length, bytes - done);
    const from = done % (source.length - slice.length);
    slice.set(source.subarray(from, from + n));
  }
}

// The encoder's own work: every slice into one reused buffer.
function encodeOnly(format, slice) {
  const encoder = new WavEncoder(format, channels.length);
  for (let from = 0; from < frames; from += encoder.sliceFrames) {
    encoder.encode(channels, from, Math.min(frames, from + encoder.sliceFrames), slice);
  }
}

// What the page did before: one DataView write per sample.
function oldWay(frameCount) {
  const n = channels.length;
  const view = new DataView(new ArrayBuffer(frameCount * n * 2));
  let o = 0;
  for (let i = 0; i < frameCount; i++) {
    for (let c = 0; c < n; c++) {
      const x = channels[c][i];
      const v = !(x > -1) ? (x <= -1 ? -32768 : 0) : x >= 1 ? 32767 : x < 0 ? Math.round(x * 32768) : Math.round(x * 32767);
      view.setInt16(o, v, true);
      o += 2;
    }
  }
  return view;
}

say(`take: ${minutes} min, 48 kHz stereo, ${frames} frames; ${inNode ? 'CPU seconds of this process (node)' : 'wall seconds (JavaScriptCore)'}`);
const slice = new Uint8Array(12 << 20);
for (const [label, format] of [['16-bit PCM', PCM16], ['24-bit PCM', PCM24], ['32-bit float', FLOAT32]]) {
  const bytes = frames * 2 * (format.bits / 8);
  const ref = await cpuSeconds(() => copyReference(bytes, slice));
  const enc = await cpuSeconds(() => encodeOnly(format, slice));
  say(`${label.padEnd(13)} ${(bytes / 1e6).toFixed(0)} MB: encode ${enc.cpu.toFixed(2)} s, ` +
    `copy ${ref.cpu.toFixed(2)} s, encode/copy ${(enc.cpu / ref.cpu).toFixed(1)}x`);
}
if (typeof Blob === 'undefined') {
  say('(no Blob in this shell: the Blob and one-minute comparisons run under node)');
} else {
  const blob = await cpuSeconds(() => encodeWavBlob(channels, rate, { format: PCM16 }));
  say(`16-bit PCM into Blob parts (the host copies each slice): ${blob.cpu.toFixed(2)} s, ${blob.value.size} bytes`);
  const oneMinute = Math.min(frames, 60 * rate);
  const old = await cpuSeconds(() => oldWay(oneMinute));
  const now = await cpuSeconds(() => encodeWavBlob(channels.map((ch) => ch.subarray(0, oneMinute)), rate, { format: PCM16 }));
  say(`1 min 16-bit, earlier per-sample DataView writes: ${old.cpu.toFixed(3)} s CPU; now ${now.cpu.toFixed(3)} s CPU; ` +
    `speed-up ${(old.cpu / now.cpu).toFixed(1)}x`);
}
