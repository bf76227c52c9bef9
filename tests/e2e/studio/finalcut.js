await waitForStudio();
await recordFor(1);
const saved = await saveCurrent();
const toasts = toastTexts().length;
$('finalcut').click();
await until(() => toastTexts().length > toasts, 20000);
return { saved, name: $('take-title').textContent, finalcut: toastTexts().slice(toasts) };
