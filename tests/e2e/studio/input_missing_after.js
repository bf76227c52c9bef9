await waitForStudio();
await sleep(300);
await recordFor(0.5);
return { note: $('input-note').hidden ? '' : $('input-note').textContent, used: document.body.dataset.captureDevice,
  selected: $('input-device').value, takes: takeNames().length, toasts: toastTexts() };
