// A take over a minute long through "Lautheit angleichen" (with the limiter
// at work for its clicks) and "Für Hörbuch vorbereiten", while a 10 ms timer
// on the page records the longest time the main thread kept it waiting.
await waitForStudio();
const { state } = await import('./js/ui/studio-state.js');
const { PCM24 } = await import('./js/audio/wav.js');
const { measureLoudness } = await import('./js/audio/loudness.js');
const rate = 48000;
const seconds = 75;
let seed = 5;
const noise = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 4294967296 - 0.5) * 0.0006;
const voice = Float32Array.from({ length: seconds * rate }, (_, i) =>
  noise() + (i >= 0.2 * rate && i < (seconds - 2) * rate ? 0.05 * Math.sin((2 * Math.PI * 220 * i) / rate) * (0.6 + 0.4 * Math.sin(i / 9000)) : 0));
for (let i = rate; i < (seconds - 2) * rate; i += rate / 2) voice[i] = 0.9;
await importTones({ Kapitel: { channels: [voice], rate, format: PCM24 } });
await selectTake('Kapitel');
await shownLoudness(60000);
const take = state.takes.find((t) => t.name === 'Kapitel');

// The longest gap between ticks of a 10 ms timer while `work` runs.
async function stallDuring(work) {
  let last = performance.now();
  let longest = 0;
  const timer = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  }, 10);
  const began = performance.now();
  try {
    await work();
  } finally {
    clearInterval(timer);
  }
  return { longest: Math.round(longest), seconds: Math.round(performance.now() - began) / 1000 };
}

let matched = null;
const matchStall = await stallDuring(async () => {
  $('loudness-match').click();
  $('loudness-preset').value = 'podcast';
  $('loudness-preset').dispatchEvent(new Event('change'));
  const pieces = take.pieces;
  const shown = watchToasts();
  $('loudness-apply').click();
  await until(() => take.pieces !== pieces || shown.texts.length > 0, 240000);
  await until(() => !state.busy, 240000);
  matched = { changed: take.pieces !== pieces, toasts: shown.stop() };
});
const afterMatch = measureLoudness(await takeSamples(take), rate);

$('audiobook-check').click();
await until(() => $('audiobook-lines').children.length === 9 && !$('audiobook-summary').textContent.startsWith('Wird'), 120000);
const summaryBefore = $('audiobook-summary').textContent;
let prepared = null;
const prepareStall = await stallDuring(async () => {
  const pieces = take.pieces;
  $('audiobook-prepare').click();
  await until(() => take.pieces !== pieces && !state.busy, 240000);
  prepared = { changed: take.pieces !== pieces, told: toastTexts().filter((t) => t.startsWith('Für Hörbuch')) };
});
await until(() => $('audiobook-lines').children.length === 9 && !$('audiobook-summary').textContent.startsWith('Wird'), 120000);
return {
  matched, matchStall, afterMatch: { integrated: afterMatch.integrated, truePeak: afterMatch.truePeak },
  summaryBefore, prepared, prepareStall, summaryAfter: $('audiobook-summary').textContent,
  lengthSeconds: take.pieces.reduce((n, p) => n + p.to - p.from, 0) / rate,
};
