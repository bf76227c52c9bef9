// Records once so the inputs have names, then picks the last listed input
// and records with it.
await waitForStudio();
await recordFor(0.5);
await until(() => $('input-device').options.length > 1, 5000);
const select = $('input-device');
const options = [...select.options].map((o) => ({ id: o.value, label: o.textContent }));
select.value = options[options.length - 1].id;
select.dispatchEvent(new Event('change'));
await recordFor(0.5);
return { options, chosen: select.value, label: select.selectedOptions[0].textContent, used: document.body.dataset.captureDevice };
