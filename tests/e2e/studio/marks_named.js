// A 3 s take with three markers set by M, the second named in the marker
// list; the name goes through a deletion before it, its undo, the rename's
// own undo and its redo. Returns the markers at each step and as stored with
// the take once the name is in.
await waitForStudio();
const { state } = await import('./js/ui/studio-state.js');
const rate = 48000;
await importTones({ 'Kapitel Eins': { channels: [sineOf(3, rate, 440, 0.25)], rate } });
await selectTake('Kapitel Eins');
const take = state.takes.find((t) => t.name === 'Kapitel Eins');
const press = (key, ctrlKey = false) => document.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey, bubbles: true, cancelable: true }));
const shown = () => take.markers.map((m) => `${m.frame}:${m.name}`).join();
for (const frame of [24000, 48000, 96000]) {
  state.waveform.setCursor(frame);
  press('m');
  await until(() => (take.markers || []).some((m) => m.frame === frame), 5000);
}
await until(() => $('marks-list').children.length === 3);
const input = $('marks-list').children[1].querySelector('input');
input.value = 'Zweites „Kapitel“';
input.dispatchEvent(new Event('change'));
const steps = [shown()];
// Deleting the first 0.25 s moves every marker and its name.
state.waveform.setSelection({ start: 0, end: 12000 });
press('Delete');
await until(() => take.length === 132000);
steps.push(shown());
const messages = watchToasts();
for (const [key, ctrl, label] of [['z', true, 'undo delete'], ['z', true, 'undo rename'], ['Z', true, 'redo rename']]) {
  const before = shown();
  document.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey: ctrl, shiftKey: label.startsWith('redo'), bubbles: true, cancelable: true }));
  if (!(await until(() => shown() !== before, 5000))) throw new Error(`${label}: nothing changed`);
  steps.push(shown());
}
const listed = [...$('marks-list').querySelectorAll('li input')].map((i) => i.value).join();
// A step's message comes once its commit is queued; the store has caught up
// once the commits queued so far have landed. (Polling the store for the last
// state ends early on a loaded machine: the rename's own commit, still
// landing, stores the same markers as the redo.)
if (!(await until(() => messages.texts.filter((t) => /^(Widerrufen|Wiederholt): /.test(t)).length === 3))) {
  throw new Error(`messages: ${messages.texts.join(' | ')}`);
}
messages.stop();
await storeCaughtUp();
const stored = (await storedRecords('takes')).find((r) => r.id === take.id).markers;
return { steps, listed, stored };
