// Region edits and their undo on a long take, against a plain copy of the
// same take measured in the same run. Prints times and ratios; not a test.
//   node bench/edits_bench.mjs [minutes]
import { deleteRange, punchIn, spliceBetween } from '../web/sorvel-voiceover/js/audio/edits.js';
import { Histories } from '../web/sorvel-voiceover/js/model/history.js';

const minutes = Number(process.argv[2] || 10);
const rate = 48000;
const length = Math.round(minutes * 60 * rate);
const take = [0, 1].map((c) => new Float32Array(length).map((_, i) => Math.sin((i + c) / 50) * 0.5));

function time(label, run, reference) {
  run(); // warm up
  const runs = 3;
  const start = process.hrtime.bigint();
  for (let i = 0; i < runs; i++) run();
  const ms = Number(process.hrtime.bigint() - start) / 1e6 / runs;
  console.log(`${label.padEnd(44)} ${ms.toFixed(1).padStart(8)} ms${reference ? `  ${(ms / reference).toFixed(2)}× copy` : ''}`);
  return ms;
}

console.log(`take: ${minutes} min stereo at ${rate} Hz, ${(2 * length * 4 / 2 ** 20).toFixed(0)} MiB`);
const copy = time('copy of the take (reference)', () => take.map((ch) => ch.slice()));
const middle = Math.floor(length / 2);
time('delete 0.1 s in the middle', () => deleteRange(take, middle, middle + rate / 10), copy);
const fresh = { channels: [new Float32Array(rate * 2).fill(0.1)], sampleRate: rate };
time('punch-in of 2 s', () => punchIn(take, rate, middle, middle + 2 * rate, fresh), copy);
const edited = deleteRange(take, middle, middle + rate / 10).channels;
time('smallest splice between two versions', () => spliceBetween(take, edited), copy);
const all = new Histories();
const h = all.of('t');
const r = deleteRange(take, middle, middle + rate / 10);
h.push({ label: 'Löschen', splices: r.splices });
let current = r.channels;
time('undo + redo of that delete', () => {
  current = h.undo(current).channels;
  current = h.redo(current).channels;
}, copy);
console.log(`history holds ${(all.bytes / 1024).toFixed(0)} KiB for the delete`);

// The take model: the same take as pieces over 16-bit blocks in memory (as
// the page keeps them in IndexedDB). Each edit is timed from the call to its
// new piece list, the waveform's columns and its length; the stored record's
// size is what the edit writes. Loudness after an edit and a WAV save are
// set against plain copies of the same bytes.
import { openSync, writeSync, fsyncSync, closeSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { MemoryStore, takeMeta } from '../web/sorvel-voiceover/js/model/store.js';
import { TakeWriter } from '../web/sorvel-voiceover/js/model/take-writer.js';
import { PieceHistories } from '../web/sorvel-voiceover/js/model/piece-history.js';
import { copyPieces, cutPieces, deletePieces, pastePieces, silencePieces, splitPieces, totalFrames } from '../web/sorvel-voiceover/js/model/pieces.js';
import { piecePeaks } from '../web/sorvel-voiceover/js/model/take-peaks.js';
import { measureTake } from '../web/sorvel-voiceover/js/model/take-measure.js';
import { blockCache, loadBlocks } from '../web/sorvel-voiceover/js/model/take-reader.js';
import { takeWavSource } from '../web/sorvel-voiceover/js/model/take-wav-source.js';
import { PCM16 } from '../web/sorvel-voiceover/js/audio/wav.js';

{
const pieceMinutes = Number(process.argv[3] || 60);
const frames60 = Math.round(pieceMinutes * 60 * rate);
console.log(`\npiece model: ${pieceMinutes} min stereo at ${rate} Hz, 16 bit, ${(frames60 * 4 / 2 ** 20).toFixed(0)} MiB`);
const store = new MemoryStore();
const writer = new TakeWriter(store, { sampleRate: rate, channelCount: 2, format: PCM16 });
let started = process.hrtime.bigint();
const chunk = 10 * rate;
for (let from = 0; from < frames60; from += chunk) {
  const n = Math.min(chunk, frames60 - from);
  const pcm = new Int16Array(2 * n);
  for (let i = 0; i < n; i++) {
    const v = Math.sin((from + i) / 50) * (0.3 + 0.2 * Math.sin((from + i) / 90000));
    pcm[2 * i] = v * 20000;
    pcm[2 * i + 1] = v * 15000;
  }
  await writer.append(new Uint8Array(pcm.buffer));
}
const stored = await writer.finish({ name: 'Kapitel' });
const writeMs = Number(process.hrtime.bigint() - started) / 1e6;
const totalBytes = frames60 * 4;
started = process.hrtime.bigint();
const plain = new Uint8Array(totalBytes);
plain.fill(1);
const plainCopy = Number(process.hrtime.bigint() - started) / 1e6;
console.log(`${'write once in blocks, with peaks and loudness statistics'.padEnd(56)} ${writeMs.toFixed(0).padStart(8)} ms  ${(writeMs / plainCopy).toFixed(1)}× a plain fill of the bytes`);
const take = { ...stored, store, length: stored.frames };
await loadBlocks(store, await store.blockIds());
const cache = blockCache(store);
const shape = { sampleRate: rate, channelCount: 2 };
// An edit as the studio does it: new list, the waveform's columns, the length.
function shown(pieces) {
  const peaks = piecePeaks(pieces, shape, (id) => cache.get(id));
  for (let c = 0; c < 2; c++) peaks.columns(c, 1200, 0, peaks.length);
  return totalFrames(pieces);
}
const mid = Math.floor(frames60 / 2);
const clip = copyPieces(take.pieces, mid, mid + rate, shape);
const history = new PieceHistories().of('t');
let pieces = take.pieces;
const edits = [
  ['delete 1 s in the middle', (p) => deletePieces(p, mid, mid + rate).pieces],
  ['cut 2 s', (p) => cutPieces(p, mid - 5 * rate, mid - 3 * rate, shape).pieces],
  ['paste 1 s near the start', (p) => pastePieces(p, rate, clip, 12345).pieces],
  ['silence 3 s', (p) => silencePieces(p, 600 * rate, 603 * rate).pieces],
  ['split at two points', (p) => splitPieces(p, [frames60 / 3, (2 * frames60) / 3])[0]],
];
const bench = (label, run) => {
  const t0 = process.hrtime.bigint();
  const result = run();
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  console.log(`${label.padEnd(56)} ${ms.toFixed(2).padStart(8)} ms  ${(ms / plainCopy).toFixed(4)}× the plain fill`);
  return result;
};
for (const [label, edit] of edits) {
  bench(`${label}, waveform and length`, () => {
    const after = edit(pieces);
    if (!label.startsWith('split')) {
      history.push({ label, before: pieces, after });
      pieces = after;
    }
    return shown(after);
  });
}
bench('undo, waveform and length', () => shown((pieces = history.undo().before)));
bench('redo, waveform and length', () => shown((pieces = history.redo().after)));
const record = JSON.stringify(takeMeta({ ...take, pieces }));
console.log(`${'stored per edit (the take record with its piece list)'.padEnd(56)} ${String(record.length).padStart(8)} bytes`);

// Loudness: the first measurement after writing, then after one more delete.
let t0 = process.hrtime.bigint();
await measureTake(store, { ...take, pieces });
const firstMs = Number(process.hrtime.bigint() - t0) / 1e6;
pieces = deletePieces(pieces, mid + 7 * rate, mid + 8 * rate).pieces;
t0 = process.hrtime.bigint();
await measureTake(store, { ...take, pieces });
const afterMs = Number(process.hrtime.bigint() - t0) / 1e6;
console.log(`${'loudness of the edited take (splices measured once)'.padEnd(56)} ${firstMs.toFixed(0).padStart(8)} ms`);
console.log(`${'loudness after one more delete'.padEnd(56)} ${afterMs.toFixed(0).padStart(8)} ms  ${(afterMs / plainCopy).toFixed(3)}× the plain fill`);

// A WAV save of the edited take: rendered and encoded slice by slice into a
// file with fsync, against writing and syncing the same number of bytes.
const dir = mkdtempSync(join(tmpdir(), 'pieces-bench-'));
try {
  const source = takeWavSource({ ...take, pieces }, { format: PCM16 });
  const writeSynced = async (path, next) => {
    const fd = openSync(path, 'w');
    for (let at = 0; at < source.size; at += 8 << 20) writeSync(fd, await next(at, Math.min(source.size, at + (8 << 20))));
    fsyncSync(fd);
    closeSync(fd);
  };
  t0 = process.hrtime.bigint();
  await writeSynced(join(dir, 'plain.bin'), async (a, b) => plain.subarray(Math.min(a, plain.length - 1), Math.min(b, plain.length)));
  const plainMs = Number(process.hrtime.bigint() - t0) / 1e6;
  t0 = process.hrtime.bigint();
  await writeSynced(join(dir, 'take.wav'), (a, b) => source.piece(a, b));
  const saveMs = Number(process.hrtime.bigint() - t0) / 1e6;
  console.log(`${'write+fsync of the same bytes (reference)'.padEnd(56)} ${plainMs.toFixed(0).padStart(8)} ms`);
  console.log(`${'WAV save of the edited take, rendered from pieces'.padEnd(56)} ${saveMs.toFixed(0).padStart(8)} ms  ratio ${(plainMs / saveMs).toFixed(2)}× (target >= 0.5)`);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
}
