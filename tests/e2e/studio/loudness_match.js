// "Lautheit angleichen": a quiet sine with sparse loud clicks needs the
// limiter to reach −20 LUFS under −3 dBTP; a preset and a custom target are
// applied, the result measured in the page; undo brings the take back.
await waitForStudio();
const { state } = await import('./js/studio-state.js');
const { PCM24, readWavInfo, decodeWavBlob } = await import('./js/wav.js');
const { measureLoudness } = await import('./js/loudness.js');
const rate = 48000;
const voice = sineOf(12, rate, 220, 0.05).map((x, i) => x * (0.6 + 0.4 * Math.sin(i / 9000)));
for (let i = 2000; i < voice.length; i += 24000) voice[i] = 0.9;
await importTones({ Sprecher: { channels: [voice], rate, format: PCM24 } });
await selectTake('Sprecher');
const before = await shownLoudness();
const take = state.takes.find((t) => t.name === 'Sprecher');
const measured = async () => {
  const m = measureLoudness(await decodeWavBlob(take.audio, await readWavInfo(take.audio)), rate);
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
  const audioId = take.audioId;
  const toasts = toastTexts().length;
  $('loudness-apply').click();
  await until(() => take.audioId !== audioId || $('loudness-error').textContent || toastTexts().length > toasts, 60000);
  await until(() => !state.busy, 60000);
  return { error: $('loudness-error').textContent, toasts: toastTexts().slice(toasts), changed: take.audioId !== audioId };
}

const presets = [...$('loudness-preset').options].map((o) => o.textContent);
const online = await match('online');
const afterOnline = { shown: await shownLoudness(), ...(await measured()) };
const invalid = await match('custom', '-50', '-1');
const invalidPeak = await match('custom', '-20', '2');
const audiobook = await match('custom', '−20', '−3');
const afterCustom = { shown: await shownLoudness(), ...(await measured()) };
$('undo').click();
await until(() => !state.busy && $('undo').disabled, 20000);
const afterUndo = { shown: await shownLoudness(), ...(await measured()) };
return { before, presets, online, afterOnline, invalid, invalidPeak, audiobook, afterCustom, afterUndo };
