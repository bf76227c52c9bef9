// A 5-minute 48 kHz stereo 16-bit take, imported as a user would, selected,
// with the page's modules on window.__studio for the keys test.
await waitForStudio();
const base = new URL('js/', document.baseURI);
const [studio, editor, wav] = await Promise.all(
  ['ui/studio-state.js', 'ui/editor.js', 'audio/wav.js'].map((m) => import(new URL(m, base))));
const rate = 48000;
const frames = 5 * 60 * rate;
// The file in 10 s parts, so the page never holds the take as floats.
const parts = [wav.wavHeader(wav.PCM16, 2, rate, frames)];
for (let from = 0; from < frames; from += 10 * rate) {
  const n = Math.min(10 * rate, frames - from);
  const pcm = new Int16Array(2 * n);
  for (let i = 0; i < n; i++) {
    const t = from + i;
    const v = Math.sin(t / 17) * (0.2 + 0.15 * Math.sin(t / 40000));
    pcm[2 * i] = Math.round(v * 20000);
    pcm[2 * i + 1] = Math.round(v * 12000);
  }
  parts.push(pcm);
}
chooseFiles([new File(parts, 'Kapitel 3.wav', { type: 'audio/wav' })]);
if (!(await until(() => $('take-title').textContent === 'Kapitel 3', 160000))) throw new Error(`not imported: ${toastTexts().join(' | ')}`);
const sum = (ch) => ch.reduce((s, v, i) => s + v * ((i % 97) + 1), 0);
window.__studio = {
  state: studio.state,
  history: () => editor.historyOf(studio.current()),
  length: () => studio.current().length,
  // A checksum of the first two seconds as the piece list reads now.
  checksum: async () => {
    const take = studio.current();
    const reader = await import(new URL('model/take-reader.js', base));
    return sum((await reader.renderPieces(studio.state.store, take.pieces, take, 0, 2 * rate))[0]);
  },
  savedFrames: async () => {
    const take = studio.current();
    return take.saved ? Math.round(take.saved.dur * take.saved.rate) : null;
  },
};
window.__studio.original = await window.__studio.checksum();
return { length: window.__studio.length() };
