// Starts importing a long WAV, presses "Abbrechen" while it runs.
await waitForStudio();
const { encodeWav } = await import('./js/audio/wav.js');
const frames = 48000 * 60 * 4;
const channel = new Float32Array(frames).fill(0.25);
chooseFiles([
  new File([encodeWav([channel, channel], 48000)], 'lang.wav'),
  new File([encodeWav([channel.subarray(0, 100)], 48000)], 'danach.wav'),
]);
const shown = await until(() => !$('import-progress').hidden && $('import-bar').value > 0, 20000);
$('import-cancel').click();
await until(() => $('import-progress').hidden, 20000);
await sleep(300);
return { shown, names: takeNames(), toasts: toastTexts() };
