// Plays the current take through the page's <audio> element, then its
// selection from the middle; measures how long the start and the seek take.
await waitForStudio();
if (!takeNames().length) {
  const { encodeWav, PCM24 } = await import('./js/wav.js');
  const frames = 48000 * 4;
  const ch = Float32Array.from({ length: frames }, (_, i) => 0.3 * Math.sin(i / 20));
  const files = new DataTransfer();
  files.items.add(new File([encodeWav([ch, ch], 48000, { format: PCM24 })], 'Abspielen.wav'));
  $('file-input').files = files.files;
  $('file-input').dispatchEvent(new Event('change'));
  await until(() => takeNames().includes('Abspielen') && $('take-title').textContent === 'Abspielen');
}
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
  $(press).click();
  const player = () => document.getElementById('player');
  const playing = await until(() => player() && !player().paused && player().currentTime > 0, 5000);
  const startMs = performance.now() - clicked;
  const src = player() ? player().src : '';
  const at = player() ? player().currentTime : -1;
  const ended = playing && (await until(() => $('stop').disabled, 8000));
  runs.push({ press, playing, ended, startMs, blobUrl: src.startsWith('blob:'), at });
}
// The element keeps the take's WAV loaded for the next press.
const loaded = await fetch(document.getElementById('player').src).then((r) => r.ok, () => false);
return { runs, loaded, toasts: toastTexts() };
