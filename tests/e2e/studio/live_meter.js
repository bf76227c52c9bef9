// The short-term meter runs while a take plays and rests after.
await waitForStudio();
async function playFor(name) {
  await selectTake(name);
  $('play').click();
  const started = await until(() => $('live-loudness').dataset.live === 'true', 20000);
  // The last reading while the meter runs, after 3.6 s or when the take ends.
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
  return { name, started, during, text, after: $('live-loudness').dataset.live, toasts: toastTexts() };
}
return [await playFor('Ton 24'), await playFor('Ton 16')];
