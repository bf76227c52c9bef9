// The next start: the remembered input is selected and used (the engine may
// have given it a new id).
await waitForStudio();
await sleep(300);
const select = $('input-device');
const before = select.selectedOptions[0].textContent;
await recordFor(0.5);
return { before, label: select.selectedOptions[0].textContent, selected: select.value,
  used: document.body.dataset.captureDevice, note: $('input-note').hidden ? '' : $('input-note').textContent };
