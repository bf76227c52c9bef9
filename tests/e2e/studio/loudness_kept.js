// After a restart the stored loudness shows without measuring again.
await waitForStudio();
const { state } = await import('./js/ui/studio-state.js');
await selectTake('Ton 24');
const immediately = $('take-loudness').dataset.state;
const shown = await shownLoudness();
const { piecesKey } = await import('./js/model/take-writer.js');
const take = state.takes.find((t) => t.name === 'Ton 24');
return { immediately, shown, keptFor: take.loudness.key === piecesKey(take.pieces), choice: [$('export-format').value, $('export-rate').value] };
