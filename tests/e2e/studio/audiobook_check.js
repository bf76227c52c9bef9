// "Hörbuch-Prüfung" on a quiet 48 kHz take that starts at once: the panel's
// lines, then "Für Hörbuch vorbereiten" and its undo.
await waitForStudio();
const { state } = await import('./js/ui/studio-state.js');
const { PCM24 } = await import('./js/audio/wav.js');
const rate = 48000;
// 0.2 s of faint noise, 6 s of a tone at -30 dB RMS, 2 s of faint noise.
let seed = 3;
const noise = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 4294967296 - 0.5) * 0.0006;
const voice = Float32Array.from({ length: 8.2 * rate }, (_, i) =>
  noise() + (i >= 0.2 * rate && i < 6.2 * rate ? 0.0447 * Math.sin((2 * Math.PI * 220 * i) / rate) : 0));
await importTones({ Hoerprobe: { channels: [voice], rate, format: PCM24 } });
await selectTake('Hoerprobe');
await shownLoudness();
const take = state.takes.find((t) => t.name === 'Hoerprobe');
const lines = () => [...document.querySelectorAll('#audiobook-lines li')].map((li) =>
  [li.dataset.id, li.dataset.pass, ...[...li.children].map((s) => s.textContent)].join('|'));
$('audiobook-check').click();
await until(() => $('audiobook-lines').children.length === 9, 30000);
const before = lines();
const summaryBefore = $('audiobook-summary').textContent;
const piecesBefore = take.pieces;
$('audiobook-prepare').click();
await until(() => take.pieces !== piecesBefore && !state.busy, 60000);
await until(() => $('audiobook-lines').children.length === 9 && !$('audiobook-summary').textContent.startsWith('Wird'), 30000);
const after = lines();
const summaryAfter = $('audiobook-summary').textContent;
const told = toastTexts().filter((t) => t.startsWith('Für Hörbuch'));
const undoLabel = $('undo').title;
const piecesAfter = take.pieces;
$('undo').click();
await until(() => take.pieces !== piecesAfter, 30000);
await until(() => $('audiobook-lines').children.length === 9 && !$('audiobook-summary').textContent.startsWith('Wird'), 30000);
return { before, summaryBefore, after, summaryAfter, told, undoLabel, undone: lines().join() === before.join() };
