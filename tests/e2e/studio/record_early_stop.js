// The record button says "Startet …" until the take's first audio is here,
// and a stop in that moment keeps nothing: for a new take and for a
// punch-and-roll. Then a take that is let start: "Stopp" shows only once
// audio has arrived, and the take is kept.
await waitForStudio();
const [{ state }, journal] = await Promise.all(['ui/studio-state.js', 'model/journal-store.js'].map((m) => import(`./js/${m}`)));
if (!(await until(() => document.body.dataset.input === 'open', 20000))) throw new Error(`no input: ${toastTexts().join(' | ')}`);
const label = () => $('record').querySelector('.record-label').textContent;
// On the first sight of `text` on the button (once `ready` holds), `act`
// runs at once: before any message of the capture worker can arrive.
const onLabel = (text, act, ready = () => true) => new Promise((resolve) => {
  const observer = new MutationObserver(() => {
    if (label() !== text || !ready()) return;
    observer.disconnect();
    resolve(act());
  });
  observer.observe($('record'), { childList: true, subtree: true, characterData: true });
});
const stopAtOnce = () => {
  const seen = { phase: document.body.dataset.recorder, started: Boolean(state.recorder && state.recorder.started) };
  $('record').click();
  return seen;
};
const settled = () => until(() => document.body.dataset.recorder === '' && document.body.dataset.lastTake === 'abandoned' && !state.busy, 20000);
const journalled = async () => (await (await journal.openJournal()).all()).length;

const take = await importPcm16('Vorlage', Float32Array.from({ length: 4 * 48000 }, (_, i) => 0.2 * Math.sin(i / 11)), 48000);
const piecesBefore = JSON.stringify(take.pieces);
const takesBefore = state.takes.length;
const undoBefore = $('undo').title;
const results = {};
for (const [name, start] of [['take', () => $('record').click()], ['roll', () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'p', bubbles: true, cancelable: true }))]]) {
  document.body.dataset.lastTake = '';
  state.waveform.setCursor(2 * 48000);
  const shown = watchToasts();
  // The take has been asked of the capture: the input was open already.
  const seen = onLabel('Startet …', stopAtOnce, () => Boolean(state.recorder && state.recorder.take));
  start();
  const at = await seen;
  const done = await settled();
  await sleep(300);
  results[name] = { ...at, done, toasts: shown.stop(), journal: await journalled(), player: Boolean(state.player) };
}
const unchanged = JSON.stringify(take.pieces) === piecesBefore && state.takes.length === takesBefore;
const undoAfter = $('undo').title;

// Let start this time.
const shown = watchToasts();
const labels = [];
const watcher = new MutationObserver(() => labels.at(-1) !== label() && labels.push(label()));
watcher.observe($('record'), { childList: true, subtree: true, characterData: true });
const stopp = onLabel('Stopp', () => ({ started: Boolean(state.recorder && state.recorder.started), captureStart: state.recorder && state.recorder.captureStart }));
$('record').click();
const atStopp = await stopp;
await sleep(1000);
$('record').click();
const kept = await until(() => state.takes.length === takesBefore + 1 && document.body.dataset.recorder === '' && !state.busy, 20000);
watcher.disconnect();
return { results, unchanged, undoBefore, undoAfter, atStopp, labels, kept, toasts: shown.stop(), length: state.takes.at(-1).length };
