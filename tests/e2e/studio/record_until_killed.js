// Records until the clock shows 4 s and leaves the recording running: the
// test then kills the process.
const seconds = (text) => { const [m, s] = text.split(':'); return Number(m) * 60 + Number(s); };
await waitForStudio();
$('record').click();
if (!(await until(() => document.body.dataset.recorder === 'recording', 20000))) {
  throw new Error(`recording did not start: ${toastTexts().join(' | ')}`);
}
if (!(await until(() => seconds($('rec-time').textContent) >= 4, 20000))) throw new Error('the clock stands still');
return { recorded: seconds($('rec-time').textContent), rate: Number(document.body.dataset.captureRate) };
