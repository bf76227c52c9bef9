// The short-term meter runs while the take plays and rests after.
await waitForStudio();
await selectTake('Ton 24');
$('play').click();
const started = await until(() => $('live-loudness').dataset.live === 'true', 10000);
await sleep(3600);
const during = Number($('live-loudness').dataset.shortTerm);
const text = $('live-loudness-value').textContent;
$('stop').click();
await until(() => $('live-loudness').dataset.live === 'false', 5000);
return { started, during, text, after: $('live-loudness').dataset.live };
