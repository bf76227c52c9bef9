// The short-term meter runs while a take plays and rests after.
await waitForStudio();
const { state } = await import('./js/ui/studio-state.js');
async function playFor(name) {
  await selectTake(name);
  $('play').click();
  const started = await until(() => $('live-loudness').dataset.live === 'true', 20000);
  // The reading once the player has passed 3.5 s of the 48 kHz take, its own
  // count (the meter's 3 s window is full), or when the take ends. By the clock,
  // a loaded machine had played less and the window held silence.
  const played = () => (state.player && state.player.stream ? state.player.stream.position() / 48000 : 0);
  await until(() => played() >= 3.5 || $('live-loudness').dataset.live !== 'true', 30000);
  const during = Number($('live-loudness').dataset.shortTerm);
  const text = $('live-loudness-value').textContent;
  $('stop').click();
  await until(() => $('live-loudness').dataset.live === 'false', 5000);
  return { name, started, during, text, after: $('live-loudness').dataset.live, toasts: toastTexts() };
}
return [await playFor('Ton 24'), await playFor('Ton 16')];
