await waitForStudio();
await recordFor(1);
const saved = await saveCurrent();
const shown = watchToasts();
$('finalcut').click();
await until(() => shown.texts.length > 0, 20000);
return { saved, name: $('take-title').textContent, finalcut: shown.stop() };
