// A crossfade length changed with no edit after it: the waveform and the
// loudness follow at once. Half a second of a 440 Hz tone, then silence;
// the cut joins the tone at a crest to the silence, so a hard splice steps
// by the whole crest and its true peak rises above the tone's.
await waitForStudio();
const [studio, measure, text] = await Promise.all(
  ['ui/studio-state.js', 'model/take-measure.js', 'ui/loudness-text.js'].map((m) => import(`./js/${m}`)));
const rate = 48000;
const samples = Float32Array.from({ length: rate }, (_, i) => (i < rate / 2 ? 0.35 * Math.sin((2 * Math.PI * 440 * i) / rate) : 0));
const take = await importPcm16('Überblendung', samples, rate);
const cut = 19227; // a crest: 176.25 periods in
studio.state.waveform.setSelection({ start: cut, end: 28800 });
$('delete').click();
if (!(await until(() => take.length === rate - (28800 - cut), 10000))) throw new Error(`not deleted: ${toastTexts().join(' | ')}`);
const shownTruePeak = () => $('loudness-truepeak').textContent;
// What the box and the waveform show once measured, against a fresh
// measurement at `fade` ms.
async function shownAt(fade) {
  const before = studio.state.waveform.peaks;
  if (fade !== null) setOption('splice-fade', fade);
  const expected = text.loudnessParts(await measure.measureTake(studio.state.store, { ...take, spliceFade: Number($('splice-fade').value) }));
  const settled = await until(() => $('take-loudness').dataset.state === 'measured' && shownTruePeak() === expected.truePeak, 5000);
  // Just after the cut the tone's handle fades out over half the crossfade.
  const { maxs } = studio.state.waveform.peaks.columns(0, 1, cut + 300, cut + 900);
  return { fade: $('splice-fade').value, settled, truePeak: shownTruePeak(), expected: expected.truePeak, redrawn: studio.state.waveform.peaks !== before, afterCut: maxs[0] };
}
return { steps: [await shownAt(null), await shownAt(0), await shownAt(50), await shownAt(5)] };
