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
  // What the element itself reports: where its last seek landed and when it
  // began to play. Polling its position instead is no use on a desktop without
  // a sound card, where playback runs many times faster than real time.
  const player = () => document.getElementById('player');
  await until(() => player(), 5000);
  const seen = { seekedAt: null, playingMs: null };
  let clicked = 0;
  const onSeeked = () => (seen.seekedAt = player().currentTime);
  const onPlaying = () => (seen.playingMs ??= performance.now() - clicked);
  // A position moving counts as playing too, should the event come late.
  const onTime = () => !player().paused && onPlaying();
  if (player()) {
    player().addEventListener('seeked', onSeeked);
    player().addEventListener('playing', onPlaying);
    player().addEventListener('timeupdate', onTime);
  }
  clicked = performance.now();
  $(press).click();
  const playing = await until(() => seen.playingMs !== null, 5000);
  const src = player() ? player().src : '';
  const ended = playing && (await until(() => $('stop').disabled, 8000));
  if (player()) {
    player().removeEventListener('seeked', onSeeked);
    player().removeEventListener('playing', onPlaying);
    player().removeEventListener('timeupdate', onTime);
  }
  runs.push({ press, playing, ended, startMs: seen.playingMs, blobUrl: src.startsWith('blob:'), at: seen.seekedAt });
}
// The element keeps the take's WAV loaded for the next press.
const loaded = await fetch(document.getElementById('player').src).then((r) => r.ok, () => false);
return { runs, loaded, toasts: toastTexts() };
