// "Lautheit angleichen": a quiet sine with sparse loud clicks needs the
// limiter to reach −20 LUFS under −3 dBTP; a preset and a custom target are
// applied, the result measured in the page; undo and redo step through both.
await waitForStudio();
const { state } = await import('./js/ui/studio-state.js');
const { PCM24 } = await import('./js/audio/wav.js');
const { piecesToStored } = await import('./js/model/pieces.js');
const { measureLoudness } = await import('./js/audio/loudness.js');
const rate = 48000;
const voice = sineOf(12, rate, 220, 0.05).map((x, i) => x * (0.6 + 0.4 * Math.sin(i / 9000)));
for (let i = 2000; i < voice.length; i += 24000) voice[i] = 0.9;
await importTones({ Sprecher: { channels: [voice], rate, format: PCM24 } });
await selectTake('Sprecher');
const before = await shownLoudness();
const take = state.takes.find((t) => t.name === 'Sprecher');
const measured = async () => {
  const m = measureLoudness(await takeSamples(take), rate);
  return { integrated: m.integrated, truePeak: m.truePeak };
};

async function match(preset, target, peak) {
  if ($('loudness-panel').hidden) $('loudness-match').click();
  $('loudness-preset').value = preset;
  $('loudness-preset').dispatchEvent(new Event('change'));
  if (target !== undefined) {
    $('loudness-target').value = target;
    $('loudness-peak').value = peak;
  }
  const pieces = take.pieces;
  const shown = watchToasts();
  $('loudness-apply').click();
  await until(() => take.pieces !== pieces || $('loudness-error').textContent || shown.texts.length > 0, 60000);
  await until(() => !state.busy, 60000);
  // A match that changed the take reports it once the edit is stored.
  if (take.pieces !== pieces) await until(() => shown.texts.length > 0, 20000);
  return { error: $('loudness-error').textContent, toasts: shown.stop(), changed: take.pieces !== pieces };
}

const presets = [...$('loudness-preset').options].map((o) => o.textContent);
const podcast = await match('podcast');
const afterPodcast = { shown: await shownLoudness(), ...(await measured()) };
const invalid = await match('custom', '-50', '-1');
const invalidPeak = await match('custom', '-20', '2');
const audiobook = await match('custom', '−20', '−3');
const afterCustom = { shown: await shownLoudness(), ...(await measured()) };
// Both matches are entries of the take's history: undo steps back one at a
// time, redo forward again; the store holds the piece list the take shows.
async function step(button) {
  const pieces = take.pieces;
  const label = $(button).title;
  $(button).click();
  await until(() => take.pieces !== pieces && !state.busy, 20000);
  return { label, shown: await shownLoudness(), ...(await measured()) };
}
const storedVersions = async () => {
  const shown = JSON.stringify(piecesToStored(take.pieces));
  // Once the commits queued so far have landed (polling for the shown pieces
  // would end at an earlier commit of the same pieces).
  await storeCaughtUp();
  const same = JSON.stringify((await storedRecords('takes')).find((t) => t.id === take.id).pieces) === shown;
  const audio = await storedRecords('audio');
  return { versions: audio.length, current: audio.length === 0 && same };
};
const afterUndo = await step('undo');
const afterSecondUndo = await step('undo');
const undoneAll = $('undo').disabled;
const afterRedo = await step('redo');
const afterSecondRedo = await step('redo');
const stored = await storedVersions();
return {
  before, presets, podcast, afterPodcast, invalid, invalidPeak, audiobook, afterCustom,
  afterUndo, afterSecondUndo, undoneAll, afterRedo, afterSecondRedo, stored,
};
