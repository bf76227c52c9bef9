// After a restart: the take as the undo left it, one piece list over the
// imported blocks; the punch-in's own audio was freed on start, and its
// journal went when it was stored: nothing is offered for rescue.
await waitForStudio();
await until(() => document.body.dataset.recovery === 'done' || document.body.dataset.recovery === 'asking');
const { state } = await import('./js/ui/studio-state.js');
const take = state.takes.find((t) => t.name === 'Einschub');
if (!take) throw new Error(`no take: ${takeNames().join(', ')}`);
const streams = new Set((await storedRecords('blocks')).map((b) => b.stream));
const samples = (await takeSamples(take))[0];
return {
  versions: streams.size,
  current: streams.size === 1 && take.pieces.length === 1 && streams.has(take.pieces[0].source),
  length: take.length,
  recovery: document.body.dataset.recovery,
  sum: samples.reduce((s, v, i) => s + v * ((i % 97) + 1), 0),
};
