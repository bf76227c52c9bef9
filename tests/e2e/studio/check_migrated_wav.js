// After the start: both takes of the previous format are listed with their
// names, formats and saves, their samples read back exactly from pieces over
// blocks, and the old WAV versions are gone.
await waitForStudio();
const { state } = await import('./js/ui/studio-state.js');
const rate = 48000;
const step = (v) => Math.round(v * 8388607) / 8388608;
const expected = {
  'alt-import': [0, 1].map((c) => Float32Array.from({ length: 3 * rate }, (_, i) => step(0.6 * Math.sin(i / (9 + c))))),
  'alt-aufnahme': [Float32Array.from({ length: rate + 7 }, (_, i) => 0.3 * Math.sin(i / 5) + 1e-7 * (i % 3))],
};
const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
const takes = [];
for (const take of state.takes) {
  const samples = await takeSamples(take);
  takes.push({
    id: take.id, name: take.name, format: take.format, saved: take.saved && take.saved.path,
    intact: samples.length === expected[take.id].length && samples.every((ch, c) => same(ch, expected[take.id][c])),
  });
}
return {
  takes, meta: $('take-meta').textContent, audioLeft: (await storedRecords('audio')).length,
  blocks: (await storedRecords('blocks')).length, toasts: toastTexts(),
};
