// Memory and time of importing a long WAV the way the studio's import worker
// does (header, then the bytes stored as they are in blocks with their
// peaks), in one part, into a store in memory, then the blocks' loudness
// statistics for the take's loudness, against a plain read of the same bytes
// in the same slices and against the take's decoded size. Uses a file-backed
// Blob from node's fs.openAsBlob. In the app up to four workers write a part
// each, and up to eight compute the statistics.
// Run: node bench/wav_import_bench.mjs [minutes]

import { openAsBlob, closeSync, openSync, rmSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { MemoryStore } from '../web/sorvel-voiceover/js/model/store.js';
import { importWavTake } from '../web/sorvel-voiceover/js/model/wav-import.js';
import { measureTake } from '../web/sorvel-voiceover/js/model/take-measure.js';
import { blobSource } from '../web/sorvel-voiceover/js/platform/byte-source.js';
import { readWavInfo, wavHeader, PCM16, WavEncoder } from '../web/sorvel-voiceover/js/audio/wav.js';

const minutes = Number(process.argv[2] || 60);
const rate = 48000;
const frames = minutes * 60 * rate;
const file = join(tmpdir(), `import-bench-${process.pid}.wav`);

// The test file, written slice by slice.
const fd = openSync(file, 'w');
writeSync(fd, wavHeader(PCM16, 2, rate, frames));
const encoder = new WavEncoder(PCM16, 2);
const slice = 1 << 20;
const channels = [new Float32Array(slice), new Float32Array(slice)];
for (let from = 0; from < frames; from += slice) {
  const n = Math.min(slice, frames - from);
  for (let i = 0; i < n; i++) {
    channels[0][i] = 0.5 * Math.sin((from + i) * 0.01);
    channels[1][i] = 0.25 * Math.sin((from + i) * 0.013);
  }
  writeSync(fd, encoder.encode(channels, 0, n));
}
closeSync(fd);
channels.length = 0;
global.gc?.();

const decodedBytes = frames * 2 * 4;
// The reference: the same bytes read in the same 8 MiB slices, nothing done with them.
const readStart = performance.now();
{
  const blob = await openAsBlob(file);
  for (let at = 0; at < blob.size; at += 8 << 20) await blob.slice(at, at + (8 << 20)).arrayBuffer();
}
const readSeconds = (performance.now() - readStart) / 1000;
const before = process.memoryUsage().rss;
let peak = before;
const sample = () => (peak = Math.max(peak, process.memoryUsage().rss));
const started = process.cpuUsage();
const wall = performance.now();
try {
  const blob = await openAsBlob(file);
  const info = await readWavInfo(blob);
  const store = new MemoryStore();
  const take = await importWavTake(store, blobSource(blob), info, { name: 'Lesung', onProgress: sample });
  const listed = performance.now();
  const stored = [...store.blocks.values()].reduce((n, b) => n + b.data.size, 0);
  sample();
  // The loudness statistics come after the take is there (here in this thread).
  const loudness = await measureTake(store, take);
  const measured = performance.now();
  sample();
  const cpu = process.cpuUsage(started);
  console.log(`${minutes} min 48 kHz stereo 16-bit WAV, ${(blob.size / 1e6).toFixed(0)} MB, decoded size ${(decodedBytes / 1e6).toFixed(0)} MB`);
  console.log(`import: ${((cpu.user + cpu.system) / 1e6).toFixed(2)} s CPU, ${((listed - wall) / 1000).toFixed(2)} s wall until the take is there, ` +
    `${((measured - listed) / 1000).toFixed(2)} s more for its loudness; ` +
    `${take.frames} frames, ${store.blocks.size} blocks of ${(stored / 1e6).toFixed(0)} MB, ${loudness.integrated.toFixed(1)} LUFS`);
  console.log(`plain read of the same bytes: ${readSeconds.toFixed(2)} s; import / read = ${((listed - wall) / 1000 / readSeconds).toFixed(2)}x (one part)`);
  console.log(`memory: RSS before ${(before / 1e6).toFixed(0)} MB, peak growth ${((peak - before) / 1e6).toFixed(0)} MB = ` +
    `${((peak - before) / decodedBytes).toFixed(3)}x the decoded size (limit about 2x)`);
} finally {
  rmSync(file, { force: true });
}
