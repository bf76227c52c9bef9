// A round trip typed by hand is what a punch leaves out; "Latenz messen"
// over the fake microphone (no way back from the output) finds nothing and
// keeps the typed figure; cleared, the engine's own figures count again.
await waitForStudio();
const { state } = await import('./js/ui/studio-state.js');
if (!(await until(() => document.body.dataset.input === 'open', 20000))) throw new Error(`no input: ${toastTexts().join(' | ')}`);
const rate = 48000;
const take = await importPcm16('Von Hand', Float32Array.from({ length: 4 * rate }, (_, i) => 0.2 * Math.sin(i / 13)), rate);
setOption('pre-roll', 0.5);
const press = (key) => document.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
async function punch() {
  delete document.body.dataset.punchLatency;
  const pieces = take.pieces;
  state.waveform.setCursor(2 * rate);
  press('p');
  if (!(await until(() => document.body.dataset.recorder === 'recording', 20000))) throw new Error(`no punch: ${toastTexts().join(' | ')}`);
  await sleep(2000);
  press(' ');
  if (!(await until(() => document.body.dataset.recorder === '' && take.pieces !== pieces && !state.busy, 30000))) throw new Error(`not punched: ${toastTexts().join(' | ')}`);
  return Number(document.body.dataset.punchLatency);
}
const shown = () => ({ field: $('round-trip').value, note: $('round-trip-note').textContent, kept: document.body.dataset.roundTrip });
setOption('round-trip', '400.4');
const typed = shown();
const withFigure = await punch();
const toasts = watchToasts();
$('round-trip-measure').click();
await until(() => document.body.dataset.roundTripCheck === 'running', 5000);
const measuring = { record: $('record').disabled, roll: $('punch-roll').disabled };
if (!(await until(() => document.body.dataset.roundTripCheck === 'done', 30000))) throw new Error('the measurement never ended');
const failed = { ...shown(), error: document.body.dataset.roundTripError, toasts: toasts.stop(), record: $('record').disabled };
setOption('round-trip', '');
const cleared = shown();
const without = await punch();
return { typed, withFigure, measuring, failed, cleared, without, outputLatency: state.input.outputLatency };
