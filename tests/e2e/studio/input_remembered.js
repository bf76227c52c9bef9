// The next start: the remembered input is selected and used.
await waitForStudio();
await sleep(300);
const selected = $('input-device').value;
await recordFor(0.5);
return { selected, used: document.body.dataset.captureDevice, note: $('input-note').hidden ? '' : $('input-note').textContent };
