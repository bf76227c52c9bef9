// Imports a 30 s take and deletes 0.1 s at a time, one edit after another.
// Returns once 15 edits are on disk and goes on editing until the test
// kills the process (or 150 edits are done).
await waitForStudio();
const { state, current } = await import('./js/ui/studio-state.js');
const editor = await import('./js/ui/editor.js');
const { encodeWav, PCM16 } = await import('./js/audio/wav.js');
const rate = 48000;
const signal = (c) => Float32Array.from({ length: 30 * rate }, (_, i) => Math.round(Math.sin(i / (13 + c)) * 0.4 * 32767) / 32768);
chooseFiles([new File([encodeWav([signal(0), signal(1)], rate, { format: PCM16 })], 'Abbruch.wav', { type: 'audio/wav' })]);
if (!(await until(() => $('take-title').textContent === 'Abbruch', 60000))) throw new Error(`not imported: ${toastTexts().join(' | ')}`);
const take = current();
const step = 4800;
const deleteAt = (k, length) => ((k * 37 * step) % (length - step));
const edit = async (k) => {
  const at = deleteAt(k, take.length);
  state.waveform.setSelection({ start: at, end: at + step });
  await editor.deleteSelection();
};
for (let k = 0; k < 15; k++) await edit(k);
const stored = async () => (await storedRecords('takes')).find((t) => t.id === take.id);
let onDisk = false;
for (let i = 0; i < 200 && !onDisk; i++) {
  onDisk = (await stored()).frames === 30 * rate - 15 * step;
  if (!onDisk) await sleep(50);
}
if (!onDisk) throw new Error('the edits did not reach the store');
(async () => {
  for (let k = 15; k < 150; k++) await edit(k);
})();
return { edits: 15 };
