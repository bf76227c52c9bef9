// After the start: the old take is listed, its samples are intact in the
// take model (pieces over blocks), and the old record's channel Blobs and
// its intermediate WAV version are gone.
await waitForStudio();
const rate = 44100;
const left = Float32Array.from({ length: rate }, (_, i) => 0.5 * Math.sin(i / 7));
const right = Float32Array.from({ length: rate }, (_, i) => -0.25 * Math.sin(i / 11));
const { state } = await import('./js/ui/studio-state.js');
const take = (await storedRecords('takes')).find((t) => t.id === 'alt-1');
const shown = state.takes.find((t) => t.id === 'alt-1');
const [l, r] = await takeSamples(shown);
const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
return {
  names: takeNames(), meta: $('take-meta').textContent, saved: $('saved-path').textContent,
  oldChannelsGone: !('channels' in take) && (await storedRecords('audio')).length === 0,
  format: [take.sampleRate, take.format.bits, take.format.float],
  samplesIntact: same(l, left) && same(r, right), toasts: toastTexts(),
};
