// After the start: the old take is listed, its samples are intact in the new
// format, and the old record's channel Blobs are gone.
await waitForStudio();
const { readWavInfo, decodeWavBlob } = await import('./js/audio/wav.js');
const rate = 44100;
const left = Float32Array.from({ length: rate }, (_, i) => 0.5 * Math.sin(i / 7));
const right = Float32Array.from({ length: rate }, (_, i) => -0.25 * Math.sin(i / 11));
const take = (await storedRecords('takes')).find((t) => t.id === 'alt-1');
const version = (await storedRecords('audio')).find((a) => a.id === take.audioId);
const info = await readWavInfo(version.wav);
const [l, r] = await decodeWavBlob(version.wav, info);
const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
return {
  names: takeNames(), meta: $('take-meta').textContent, saved: $('saved-path').textContent,
  oldChannelsGone: !('channels' in take), format: [info.sampleRate, info.format.bits, info.format.float],
  samplesIntact: same(l, left) && same(r, right), toasts: toastTexts(),
};
