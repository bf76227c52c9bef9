// The short-term meter runs while a take plays and rests after.
await waitForStudio();
async function playFor(name) {
  await selectTake(name);
  $('play').click();
  const started = await until(() => $('live-loudness').dataset.live === 'true', 20000);
  // The last reading while the meter runs, after 3.6 s or when the take ends:
  // without a sound card the engine may play faster than real time.
  let during = null;
  let text = '';
  const end = Date.now() + 3600;
  while (Date.now() < end && $('live-loudness').dataset.live === 'true') {
    during = Number($('live-loudness').dataset.shortTerm);
    text = $('live-loudness-value').textContent;
    await sleep(50);
  }
  $('stop').click();
  await until(() => $('live-loudness').dataset.live === 'false', 5000);
  const p = document.getElementById('player');
  const player = p ? { readyState: p.readyState, paused: p.paused, error: p.error && p.error.code, time: p.currentTime } : null;
  return { name, started, during, text, after: $('live-loudness').dataset.live, player, toasts: toastTexts() };
}
return [await playFor('Ton 24'), await playFor('Ton 16')];
