// Records a take, imports a file, then plays the imported take and the
// recorded take's selection: each must run and end by itself.
await waitForStudio();
await recordFor(1);
const { encodeWav } = await import('./js/audio/wav.js');
chooseFiles([
  new File([encodeWav([new Float32Array(24000).fill(0.1)], 48000)], 'kurz.wav'),
]);
await until(() => takeNames().includes('kurz') && $('take-title').textContent === 'kurz');
const runs = [];
for (const press of ['play', 'play']) {
  $(press).click();
  const started = await until(() => !$('stop').disabled, 5000);
  const ended = started && (await until(() => $('stop').disabled, 5000));
  runs.push({ started, ended });
}
return { runs, toasts: toastTexts() };
