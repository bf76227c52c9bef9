// Punch-in: a 6 s tone, its range 3.0–4.0 s re-recorded from the fake
// microphone with pre-roll. Only that range changes, the length stays, the
// recording stops by itself, and undo brings the tone back.
await waitForStudio();
const { state } = await import('./js/ui/studio-state.js');
const { encodeWav } = await import('./js/audio/wav.js');
const rate = 48000;
const tone = Float32Array.from({ length: 6 * rate }, (_, i) => 0.1 * Math.sin(i / 15));
chooseFiles([
  new File([encodeWav([tone], rate)], 'Einschub.wav', { type: 'audio/wav' }),
]);
if (!(await until(() => $('take-title').textContent === 'Einschub' && !state.busy, 30000))) throw new Error(`no take: ${toastTexts().join(' | ')}`);
const take = state.takes.find((t) => t.name === 'Einschub');
const samples = async () => (await takeSamples(take))[0];
const before = await samples();
const disabledWithout = $('punch-in').disabled;
state.waveform.setSelection({ start: 3 * rate, end: 4 * rate });
const enabledWith = !$('punch-in').disabled;

const pieces = take.pieces;
const shown = watchToasts();
$('punch-in').click();
if (!(await until(() => document.body.dataset.recorder === 'recording', 20000))) throw new Error(`punch-in did not record: ${toastTexts().join(' | ')}`);
const preRollPlays = await until(() => Boolean(state.player), 5000);
const editsLocked = $('delete').disabled && $('undo').disabled;
// No press of the record button: it stops after pre-roll and range.
const stopped = await until(() => document.body.dataset.recorder === '' && take.pieces !== pieces && !state.busy, 30000);
const after = await samples();
const punched = {
  stopped,
  length: after.length,
  // The 5 ms crossfades are centred on the range's edges: 2.5 ms outside are theirs.
  outside: Math.max(largestDifference(before, after, 0, 3 * rate - 120), largestDifference(before, after, 4 * rate + 120, 6 * rate)),
  inside: largestDifference(before, after, 3 * rate + 480, 4 * rate - 480),
  undoTitle: $('undo').title,
  toasts: shown.stop(),
};
$('undo').click();
await until(() => take.pieces === pieces && !state.busy && !$('redo').disabled, 20000);
const undone = await samples();
return {
  disabledWithout, enabledWith, preRollPlays, editsLocked, punched,
  undone: { length: undone.length, worst: largestDifference(before, undone, 0, before.length) },
  sum: before.reduce((s, v, i) => s + v * ((i % 97) + 1), 0),
};
