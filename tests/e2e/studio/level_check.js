// The studio just opened, the microphone allowed earlier: the input is open for the level
// check without a recording, the meter and the short-term loudness move, and the input
// list names the devices.
await waitForStudio();
if (!(await until(() => document.body.dataset.input === 'open', 20000))) {
  throw new Error(`no level check: ${toastTexts().join(' | ')}`);
}
const moved = await until(() => $('input-peak').textContent !== '−∞ dBFS', 10000);
// The short-term window fills over its first seconds: a loaded machine opens
// the input with a moment of silence, which reads far below -60 at first.
await until(() => Number($('live-loudness').dataset.shortTerm) > -60, 10000);
return {
  recorder: document.body.dataset.recorder || '',
  moved,
  peak: $('input-peak').textContent,
  live: $('live-loudness').dataset.live,
  shortTerm: Number($('live-loudness').dataset.shortTerm),
  levelCheckHidden: $('level-check').hidden,
  options: [...$('input-device').options].map((o) => ({ id: o.value, label: o.textContent })),
  takes: takeNames().length,
};
