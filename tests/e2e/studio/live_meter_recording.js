// The short-term meter while the fake microphone records, then the take's own
// measured loudness for comparison, and the rates it was recorded at.
await waitForStudio();
const lufs = (text) => Number(text.replace('−', '-').replace(',', '.').replace(/[^\d.+-]/g, ''));
const before = takeNames().length;
$('record').click();
if (!(await until(() => document.body.dataset.recorder === 'recording', 20000))) {
  throw new Error(`recording did not start: ${toastTexts().join(' | ')}`);
}
const started = await until(() => $('live-loudness').dataset.live === 'true', 5000);
// The fake microphone's sound may take a moment to flow; then fill the 3 s window.
await until(() => Number.isFinite(Number($('live-loudness').dataset.shortTerm)), 10000);
await sleep(3500);
const during = Number($('live-loudness').dataset.shortTerm);
const text = $('live-loudness-value').textContent;
const inputRate = $('input-rate').textContent;
const { audioContext } = await import(new URL('js/platform/audio.js', location.href).href);
const graphRate = (await audioContext()).sampleRate;
$('record').click();
if (!(await until(() => takeNames().length > before, 30000))) throw new Error(`no take: ${toastTexts().join(' | ')}`);
const after = $('live-loudness').dataset.live;
if (!(await until(() => $('take-loudness').dataset.state === 'measured', 30000))) throw new Error('take not measured');
return { started, during, text, after, integrated: lufs($('loudness-integrated').textContent), inputRate, graphRate, meta: $('take-meta').textContent };
