// A 4-minute mono take whose clicks make "Lautheit angleichen" and "Für
// Hörbuch vorbereiten" run the limiter (long enough to be stopped part-way),
// imported and selected, with what the cancel checks read on window.__level.
await waitForStudio();
const base = new URL('js/', document.baseURI);
const [studio, editor, wav] = await Promise.all(
  ['ui/studio-state.js', 'ui/editor.js', 'audio/wav.js'].map((m) => import(new URL(m, base))));
const rate = 48000;
const frames = 240 * rate;
const parts = [wav.wavHeader(wav.PCM16, 1, rate, frames)];
for (let from = 0; from < frames; from += 10 * rate) {
  const n = Math.min(10 * rate, frames - from);
  const pcm = new Int16Array(n);
  for (let i = 0; i < n; i++) {
    const t = from + i;
    const click = t % (rate / 2) === 0 && t > rate;
    pcm[i] = click ? 29000 : Math.round(1600 * Math.sin((2 * Math.PI * 220 * t) / rate) * (0.6 + 0.4 * Math.sin(t / 9000)));
  }
  parts.push(pcm);
}
chooseFiles([new File(parts, 'Kapitel 7.wav', { type: 'audio/wav' })]);
if (!(await until(() => $('take-title').textContent === 'Kapitel 7', 120000))) throw new Error(`not imported: ${toastTexts().join(' | ')}`);
if (!(await until(() => $('take-loudness').dataset.state === 'measured', 60000))) throw new Error('loudness not shown');
const { piecesKey } = await import(new URL('model/take-writer.js', base));
const blockIds = async () => (await storedRecords('blocks')).map((b) => b.id).sort().join(',');
window.__studio = {
  state: studio.state,
  history: () => editor.historyOf(studio.current()),
  length: () => studio.current().length,
};
const stored = async (take) => (await storedRecords('takes')).find((t) => t.id === take.id);
window.__level = {
  // What the take is now, in the page and in the store, with every stored block.
  mark: async () => {
    const take = studio.current();
    window.__level.before = { key: piecesKey(take.pieces), stored: JSON.stringify((await stored(take)).pieces), blocks: await blockIds() };
    return window.__level.before.key;
  },
  // Whether the take is still exactly as marked, its history empty.
  unchanged: async () => {
    const take = studio.current();
    const before = window.__level.before;
    return JSON.stringify({
      pieces: piecesKey(take.pieces) === before.key,
      stored: JSON.stringify((await stored(take)).pieces) === before.stored,
      history: editor.historyOf(take).entries.length,
      blocks: (await blockIds()) === before.blocks,
    });
  },
  progress: (id) => (document.getElementById(id).hidden ? -1 : document.getElementById(id).value),
  // Texts of every message shown from now on.
  watch: () => (window.__level.shown = watchToasts()),
};
return { length: studio.current().length };
