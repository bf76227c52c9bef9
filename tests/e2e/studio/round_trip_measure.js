// "Latenz messen" once, as a user would: the input opens by itself, the
// button is clicked, and the studio answers with a figure or an error.
// globalThis.sorvelRoundTripCleared: forget any figure first.
await waitForStudio();
const { state } = await import('./js/ui/studio-state.js');
if (!(await until(() => document.body.dataset.input === 'open', 20000))) throw new Error(`no input: ${toastTexts().join(' | ')}`);
if (globalThis.sorvelRoundTripCleared) setOption('round-trip', '');
const before = document.body.dataset.roundTrip;
const shown = watchToasts();
$('round-trip-measure').click();
const started = await until(() => document.body.dataset.roundTripCheck === 'running', 5000);
const done = await until(() => document.body.dataset.roundTripCheck === 'done', 20000);
return {
  started, done, before, after: document.body.dataset.roundTrip, field: $('round-trip').value,
  note: $('round-trip-note').textContent, error: document.body.dataset.roundTripError || '', toasts: shown.stop(),
  recorder: document.body.dataset.recorder || '', monitor: $('monitor-input').checked,
  monitored: Boolean(state.input && state.input.monitored),
};
