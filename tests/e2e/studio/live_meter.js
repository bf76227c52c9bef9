// The short-term meter runs while a take plays and rests after.
await waitForStudio();
async function playFor(name) {
  await selectTake(name);
  $('play').click();
  const started = await until(() => $('live-loudness').dataset.live === 'true', 10000);
  let peak = 0;
  const watch = setInterval(() => {}, 50);
  await sleep(3600);
  clearInterval(watch);
  const during = Number($('live-loudness').dataset.shortTerm);
  const text = $('live-loudness-value').textContent;
  $('stop').click();
  await until(() => $('live-loudness').dataset.live === 'false', 5000);
  return { name, started, during, text, after: $('live-loudness').dataset.live, peak };
}
return [await playFor('Ton 24'), await playFor('Ton 16')];
