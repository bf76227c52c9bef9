// After a kill during edits: the take is stored exactly as one of the states
// the edits went through (never a mix), reads back as that state's samples,
// and no block is left that nothing reads.
await waitForStudio();
const { state } = await import('./js/ui/studio-state.js');
const { deletePieces, piecesToStored } = await import('./js/model/pieces.js');
const rate = 48000;
const step = 4800;
const take = state.takes.find((t) => t.name === 'Abbruch');
if (!take) throw new Error(`no take: ${takeNames().join(', ')}`);
const record = (await storedRecords('takes')).find((t) => t.id === take.id);
const stream = record.pieces[0][0];
// Every state the edits went through, as piece lists and as samples of channel 0.
let pieces = [{ source: stream, from: 0, to: 30 * rate, gain: 1, ramps: [] }];
let samples = Float32Array.from({ length: 30 * rate }, (_, i) => Math.round(Math.sin(i / 13) * 0.4 * 32767) / 32768);
let state_ = -1;
for (let k = 0; k <= 150; k++) {
  if (JSON.stringify(piecesToStored(pieces)) === JSON.stringify(record.pieces)) {
    state_ = k;
    break;
  }
  const length = samples.length;
  const at = (k * 37 * step) % (length - step);
  pieces = deletePieces(pieces, at, at + step).pieces;
  const next = new Float32Array(length - step);
  next.set(samples.subarray(0, at));
  next.set(samples.subarray(at + step), at);
  samples = next;
}
// The expected samples are spliced hard: read the take without crossfades.
(await import('./js/model/splice-fades.js')).setSpliceFade(0);
const read = state_ >= 0 ? (await takeSamples(take))[0] : new Float32Array(0);
const streams = new Set((await storedRecords('blocks')).map((b) => b.stream));
return {
  state: state_, frames: record.frames,
  samplesMatch: read.length === samples.length && read.every((v, i) => v === samples[i]),
  streams: streams.size, blocks: (await storedRecords('blocks')).length, toasts: toastTexts(),
};
