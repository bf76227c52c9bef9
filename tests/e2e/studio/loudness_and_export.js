// A 997 Hz sine at −23 dBFS in both channels is −23 LUFS with no range and a
// −23 dBTP peak (the first EBU case); imported as 24-bit, 16-bit and float,
// its loudness is shown, kept, and its exports hold what they should.
await waitForStudio();
const { state } = await import('./js/ui/studio-state.js');
const { exportSource } = await import('./js/ui/export.js');
const { PCM16, PCM24, FLOAT32, readWavInfo, decodeWavBlob } = await import('./js/audio/wav.js');
const { piecesKey } = await import('./js/model/take-writer.js');
const { measureLoudness } = await import('./js/audio/loudness.js');
const rate = 48000;
const l = sineOf(10, rate, 997, 10 ** (-23 / 20));
const bytes = await importTones({
  'Ton 24': { channels: [l, l], rate, format: PCM24 },
  'Ton 16': { channels: [l, l], rate, format: PCM16 },
  'Ton Float': { channels: [sineOf(3, 44100, 440, 0.6)], rate: 44100, format: FLOAT32 },
});
const take = (name) => state.takes.find((t) => t.name === name);
const arr = async (blob) => new Uint8Array(await blob.arrayBuffer());
const same = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);

await selectTake('Ton 24');
const shown = await shownLoudness();
const meta = $('take-meta').textContent;
// What the module measures on the same samples.
const t24 = take('Ton 24');
const reference = measureLoudness(await takeSamples(t24), rate);
// What the take's stored metadata holds, read back from IndexedDB.
await until(() => t24.loudness && t24.loudness.key === piecesKey(t24.pieces));
await sleep(300);
const record = (await storedRecords('takes')).find((r) => r.id === t24.id);
const stored = record.loudness;
const storedFor = record.loudness && record.loudness.key === piecesKey(t24.pieces);

// Exports: the same format copies, fewer bits dither, and only then.
async function exportOf(name, format, rateChoice = 'take') {
  // What the save writes: the rendered file, read slice by slice as saveBytes reads it.
  const out = await exportSource(take(name), { choice: { format, rate: rateChoice } });
  const parts = [];
  for (let at = 0; at < out.size; at += 1 << 20) parts.push(await out.piece(at, Math.min(out.size, at + (1 << 20))));
  if (out.close) out.close();
  out.blob = new Blob(parts);
  return { out, info: await readWavInfo(out.blob), bytes: await arr(out.blob) };
}
const e24 = await exportOf('Ton 24', 'pcm24');
const e16from16 = await exportOf('Ton 16', 'pcm16');
// Error against the source's exact value, in 16-bit steps, and how many samples
// differ from plain rounding.
async function reduction(name) {
  const t = take(name);
  const source = await takeSamples(t);
  const e = await exportOf(name, 'pcm16');
  const out = await decodeWavBlob(e.out.blob, e.info);
  let worst = 0;
  let differs = 0;
  let n = 0;
  source.forEach((ch, c) => ch.forEach((x, i) => {
    const got = out[c][i] * 32768;
    worst = Math.max(worst, Math.abs(got - x * 32768));
    if (got !== Math.round(x * 32768)) differs++;
    n++;
  }));
  return { dithered: e.out.dithered, bits: e.info.format.bits, worst, differsShare: differs / n };
}
const from24 = await reduction('Ton 24');
const fromFloat = await reduction('Ton Float');
const resampled = await exportOf('Ton Float', 'float32', '48000');

// The choice is remembered and explained.
await selectTake('Ton Float');
$('export-format').value = 'pcm24';
$('export-format').dispatchEvent(new Event('change'));
$('export-rate').value = '48000';
$('export-rate').dispatchEvent(new Event('change'));
await until(() => $('export-note').textContent.includes('umgerechnet'));
const note = $('export-note').textContent;
const remembered = localStorage.getItem('sorvel.exportChoice');

return {
  shown, meta, stored, storedFor, reference: [reference.integrated, reference.range, reference.truePeak],
  same24: same(e24.bytes, bytes['Ton 24']), dithered24: e24.out.dithered,
  same16: same(e16from16.bytes, bytes['Ton 16']), dithered16: e16from16.out.dithered,
  from24, fromFloat, note, remembered,
  resampled: [resampled.info.sampleRate, resampled.info.frames, resampled.out.sampleRate, resampled.out.channelCount],
  toasts: toastTexts(),
};
