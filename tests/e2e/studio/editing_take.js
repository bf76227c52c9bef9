// A one-second mono take of a known ramp, selected, with the page's modules
// on window.__studio for the keys test to look into.
await waitForStudio();
const base = new URL('js/', document.baseURI);
const [takes, audio, studio, editor] = await Promise.all(
  ['ui/takes-list.js', 'model/take-audio.js', 'ui/studio-state.js', 'ui/editor.js'].map((m) => import(new URL(m, base))));
const samples = new Float32Array(48000);
for (let i = 0; i < samples.length; i++) samples[i] = Math.sin(i / 20) * 0.5 * (i / samples.length);
await takes.addTake('Tastentest', await audio.audioFromChannels([samples], 48000));
const sum = (ch) => ch.reduce((s, v, i) => s + v * ((i % 97) + 1), 0);
window.__studio = {
  state: studio.state,
  history: () => editor.historyOf(studio.current()),
  length: () => studio.current().length,
  // A checksum of the current samples, decoded from what is stored.
  checksum: async () => sum((await takeSamples(studio.current()))[0]),
};
window.__studio.original = await window.__studio.checksum();
return { length: window.__studio.length() };
