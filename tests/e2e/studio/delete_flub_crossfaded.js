// Imports a second of a 440 Hz tone (16-bit mono WAV), deletes 3 ms in it
// with the Delete key and saves it. Returns where the cut is, the step a hard
// splice would leave there (read without crossfade) and the saved file.
await waitForStudio();
const base = new URL('js/', document.baseURI);
const [studio, reader] = await Promise.all(['ui/studio-state.js', 'model/take-reader.js'].map((m) => import(new URL(m, base))));
const rate = 48000;
const tone = Float32Array.from({ length: rate }, (_, i) => 0.35 * Math.sin((2 * Math.PI * 440 * i) / rate));
await importPcm16('Ton', tone, rate);
const cut = 20000;
const removed = Math.round(0.003 * rate);
$('wave').focus();
studio.state.waveform.setSelection({ start: cut, end: cut + removed });
$('wave').dispatchEvent(new KeyboardEvent('keydown', { key: 'Delete', bubbles: true, cancelable: true }));
if (!(await until(() => studio.current().length === rate - removed && !studio.state.busy, 10000))) {
  throw new Error(`not deleted: ${toastTexts().join(' | ')}`);
}
const take = studio.current();
const [hard] = await reader.renderPieces(studio.state.store, take.pieces, { ...take, spliceFade: 0 }, cut - 8, cut + 8);
let hardStep = 0;
for (let i = 1; i < hard.length; i++) hardStep = Math.max(hardStep, Math.abs(hard[i] - hard[i - 1]));
const saved = await saveCurrent();
return { cut, frames: take.length, hardStep, fade: Number($('splice-fade').value), saved };
