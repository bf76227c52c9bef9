// Plays the current take, then its selection from the middle; reports where
// each playback began and ended, how far the output clock had moved by then,
// and how long it took to start.
await waitForStudio();
if (!takeNames().length) {
  const { encodeWav, PCM24 } = await import('./js/audio/wav.js');
  const frames = 48000 * 4;
  const ch = Float32Array.from({ length: frames }, (_, i) => 0.3 * Math.sin(i / 20));
  chooseFiles([
    new File([encodeWav([ch, ch], 48000, { format: PCM24 })], 'Abspielen.wav'),
  ]);
  await until(() => takeNames().includes('Abspielen') && $('take-title').textContent === 'Abspielen');
}
const { state } = await import('./js/ui/studio-state.js');
const { audioContext } = await import('./js/platform/audio.js');
const output = await audioContext();
const runs = [];
const wave = $('wave').getBoundingClientRect();
const pointer = (type, f) => $('wave').dispatchEvent(new PointerEvent(type, {
  clientX: wave.left + wave.width * f, clientY: wave.top + 10, pointerId: 1, button: 0, bubbles: true }));
for (const press of ['play', 'play-selection']) {
  if (press === 'play-selection') {
    pointer('pointerdown', 0.5);
    pointer('pointermove', 0.6);
    pointer('pointerup', 0.75);
  }
  const clicked = performance.now();
  const clickedAt = output.currentTime;
  $(press).click();
  const started = await until(() => state.player && state.player.stream, 5000);
  const startMs = performance.now() - clicked;
  const stream = started ? state.player.stream : null;
  const first = stream ? stream.position() : null;
  // The output cannot have played more than its clock moved since the click:
  // in the take's frames (48 kHz).
  const firstAfterFrames = (output.currentTime - clickedAt) * 48000;
  // The position moves with the output clock and stops at the end of the range.
  const moved = started && (await until(() => stream.position() > first, 3000));
  const ended = started && (await until(() => $('stop').disabled, 8000));
  runs.push({ press, started, moved, ended, startMs, first, firstAfterFrames, last: stream ? stream.position() : null });
}
return { runs, toasts: toastTexts() };
