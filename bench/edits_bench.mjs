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
