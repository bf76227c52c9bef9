// The meter while the fake microphone records; the recording is left running
// (for a screenshot) and meter_clip.js goes on.
await waitForStudio();
await recordFor(1);
$('record').click();
if (!(await until(() => document.body.dataset.recorder === 'recording', 20000))) throw new Error('recording did not start');
// The fake microphone's sound may take a moment to flow on a busy machine.
await until(() => $('input-peak').textContent !== '−∞ dBFS', 10000);
await sleep(500);
const reading = () => ({
  peak: $('input-peak').textContent,
  now: Number($('input-meter').getAttribute('aria-valuenow')),
  holdShown: !$('input-meter-hold').hidden,
  clip: $('clip').classList.contains('lit'),
  marks: [...document.querySelectorAll('.input-mark')].map((m) => m.textContent),
});
return reading();
