// Imports a stereo 22.05 kHz WAV made here, a text file and an empty file;
// trims the WAV's take to its second half, normalizes and saves it.
await waitForStudio();
const { encodeWav } = await import('./js/audio/wav.js');
const rate = 22050;
const left = new Float32Array(rate).map((_, i) => 0.25 * Math.sin(i / 5));
const right = new Float32Array(rate).map((_, i) => 0.1 * Math.sin(i / 9));
chooseFiles([
  new File([encodeWav([left, right], rate)], 'Sprecher.wav', { type: 'audio/wav' }),
  new File(['kein Ton'], 'notiz.txt', { type: 'text/plain' }),
  new File([], 'leer.wav', { type: 'audio/wav' }),
]);
await until(() => toastTexts().length >= 3);
const imported = { names: takeNames(), meta: $('take-meta').textContent, toasts: toastTexts() };

const wave = $('wave').getBoundingClientRect();
const pointer = (type, f) => $('wave').dispatchEvent(new PointerEvent(type, {
  clientX: wave.left + wave.width * f, clientY: wave.top + 10, pointerId: 1, button: 0, bubbles: true }));
pointer('pointerdown', 0.5);
pointer('pointermove', 0.8);
pointer('pointerup', 1.0);
$('trim').click();
await until(() => !$('undo').disabled);
const trimmed = $('take-meta').textContent;
$('normalize').click();
await until(() => $('undo').title.includes('Normalisieren') && !$('save').disabled);
const saved = await saveCurrent();
return { imported, trimmed, saved };
