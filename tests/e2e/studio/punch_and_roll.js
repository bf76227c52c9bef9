// Punch & Roll: a 6 s tone, the cursor at 3.0 s, 1 s of pre-roll, about a
// second recorded from the fake microphone after the cursor, stopped by
// Space. The take ends with the new recording, is untouched before the
// cursor, and one Ctrl+Z brings the tone back. Mithören routes the open
// microphone to the output and is remembered.
await waitForStudio();
const { state } = await import('./js/ui/studio-state.js');
const { encodeWav } = await import('./js/audio/wav.js');
const rate = 48000;
const cursor = 3 * rate;
const tone = Float32Array.from({ length: 6 * rate }, (_, i) => 0.1 * Math.sin(i / 15));
chooseFiles([new File([encodeWav([tone], rate)], 'Vorlauf.wav', { type: 'audio/wav' })]);
if (!(await until(() => $('take-title').textContent === 'Vorlauf' && !state.busy, 30000))) throw new Error(`no take: ${toastTexts().join(' | ')}`);
const take = state.takes.find((t) => t.name === 'Vorlauf');
const samples = async () => (await takeSamples(take))[0];
const before = await samples();
const press = (key, ctrlKey = false) => document.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey, bubbles: true, cancelable: true }));

const change = (id, apply) => {
  apply($(id));
  $(id).dispatchEvent(new Event('change', { bubbles: true }));
};
change('pre-roll', (e) => (e.value = '1'));
change('monitor-input', (e) => (e.checked = true));
const rememberedOn = localStorage.getItem('sorvel.monitorInput');
state.waveform.setCursor(cursor);
const pieces = take.pieces;
const shown = watchToasts();
press('p');
if (!(await until(() => document.body.dataset.recorder === 'recording', 20000))) throw new Error(`punch & roll did not record: ${toastTexts().join(' | ')}`);
const preRollPlays = await until(() => Boolean(state.player), 5000);
const monitoredWhileRecording = Boolean(state.input && state.input.monitored);
const editsLocked = $('delete').disabled && $('undo').disabled && $('punch-roll').disabled;
// The pre-roll ends at the cursor; then about a second of new sound.
const preRollEnded = await until(() => !state.player, 5000);
await sleep(1000);
const stillRecording = document.body.dataset.recorder === 'recording';
press(' ');
const stopped = await until(() => document.body.dataset.recorder === '' && take.pieces !== pieces && !state.busy, 30000);
const after = await samples();
let energy = 0;
for (let i = cursor + 480; i < after.length - 480; i++) energy += after[i] * after[i];
const rolled = {
  stopped,
  stillRecording,
  length: after.length,
  // The 5 ms splice crossfade is centred on the cursor: 2.5 ms before it are its own.
  before: largestDifference(before, after, 0, cursor - 120),
  // Inside the new part: the microphone's sound instead of the tone.
  changed: largestDifference(before, after, cursor + 480, Math.min(after.length, before.length) - 480),
  rms: Math.sqrt(energy / Math.max(1, after.length - cursor - 960)),
  undoTitle: $('undo').title,
  toasts: shown.stop(),
};
press('z', true);
await until(() => take.pieces === pieces && !state.busy && !$('redo').disabled, 20000);
const undone = await samples();
change('monitor-input', (e) => (e.checked = false));
const monitor = {
  whileRecording: monitoredWhileRecording,
  remembered: [rememberedOn, localStorage.getItem('sorvel.monitorInput')].join(),
  offAfterUncheck: Boolean(state.input) && !state.input.monitored,
  preRollRemembered: localStorage.getItem('sorvel.preRoll'),
};
return {
  preRollPlays, preRollEnded, editsLocked, rolled, monitor,
  undone: { length: undone.length, worst: largestDifference(before, undone, 0, before.length) },
};
