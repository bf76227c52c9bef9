// Imports a 150-second 48 kHz stereo WAV of speech-like noise (long enough to
// be written in parts) while its blocks' loudness statistics are held back;
// deletes a stretch across the first parts' join and saves before they come,
// then lets them come. Reports what the loudness box showed meanwhile, how
// far the save got, the saved file and the loudness shown at the end.
await waitForStudio();
const { encodeWav, PCM16 } = await import('./js/audio/wav.js');
const jobs = await import('./js/model/block-stats-jobs.js');
const { state } = await import('./js/ui/studio-state.js');
const rate = 48000;
const frames = rate * 150;
let seed = 1;
let lp = 0;
const random = () => ((seed = (seed * 1664525 + 1013904223) >>> 0) / 4294967296);
const left = new Float32Array(frames);
const right = new Float32Array(frames);
for (let i = 0; i < frames; i++) {
  const t = i / rate;
  const envelope = Math.max(0, Math.sin(t * 2.1) * Math.sin(t * 0.37));
  lp += 0.25 * (random() * 2 - 1 - lp);
  left[i] = 0.6 * envelope * lp;
  right[i] = 0.45 * envelope * lp;
}
// The page's own workers compute them, once let through.
let release;
const gate = new Promise((resolve) => (release = resolve));
const inWorkers = jobs.statsInWorkers(jobs.STATS_WORKERS);
let asked = 0;
jobs.computeStatsWith(async (store, list) => {
  asked++;
  await gate;
  return inWorkers(store, list);
}, jobs.STATS_WORKERS);
const seen = new Set();
const watch = setInterval(() => {
  if ($('take-loudness')) seen.add(`${$('take-loudness').dataset.state}:${$('loudness-integrated').textContent}`);
}, 5);
const shown = watchToasts();
chooseFiles([new File([encodeWav([left, right], rate, { format: PCM16 })], 'Kapitel.wav', { type: 'audio/wav' })]);
await until(() => shown.texts.some((t) => t.endsWith('importiert.')), 60000);
shown.stop();
const take = state.takes.find((t) => t.name === 'Kapitel');
const parts = new Set(take.pieces.map((p) => p.source)).size;
const join = take.pieces[0].to - take.pieces[0].from;
state.waveform.setSelection({ start: join - 3 * rate, end: join + 2 * rate });
$('wave').focus();
$('delete').click();
await until(() => !$('undo').disabled);
const edited = take.length;
$('saved-path').textContent = '';
$('save').click();
await sleep(1500);
const whileHeld = { asked, seen: [...seen], savedPath: $('saved-path').textContent };
clearInterval(watch);
release();
await until(() => $('saved-path').textContent !== '', 60000);
await until(() => $('take-loudness').dataset.state === 'measured', 60000);
return {
  parts, edited, whileHeld, path: $('saved-path').textContent,
  integrated: take.loudness.integrated, shown: $('loudness-integrated').textContent, toasts: toastTexts(),
};
