// After a restart: the take as the undo left it, one piece list over the
// imported blocks; the punch-in's own audio was freed on start.
await waitForStudio();
const { state } = await import('./js/ui/studio-state.js');
const take = state.takes.find((t) => t.name === 'Einschub');
if (!take) throw new Error(`no take: ${takeNames().join(', ')}`);
const streams = new Set((await storedRecords('blocks')).map((b) => b.stream));
const samples = (await takeSamples(take))[0];
return {
  versions: streams.size,
  current: streams.size === 1 && take.pieces.length === 1 && streams.has(take.pieces[0].source),
  length: take.length,
  sum: samples.reduce((s, v, i) => s + v * ((i % 97) + 1), 0),
};
