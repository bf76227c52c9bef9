// A 3 s take with three markers set by M, the second named in the marker
// list; returns the markers as stored with the take once the name is in.
await waitForStudio();
const { state } = await import('./js/ui/studio-state.js');
const rate = 48000;
await importTones({ 'Kapitel Eins': { channels: [sineOf(3, rate, 440, 0.25)], rate } });
await selectTake('Kapitel Eins');
const take = state.takes.find((t) => t.name === 'Kapitel Eins');
for (const frame of [24000, 48000, 96000]) {
  state.waveform.setCursor(frame);
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'm', bubbles: true, cancelable: true }));
  await until(() => (take.markers || []).some((m) => m.frame === frame), 5000);
}
await until(() => $('marks-list').children.length === 3);
const input = $('marks-list').children[1].querySelector('input');
input.value = 'Zweites „Kapitel“';
input.dispatchEvent(new Event('change'));
const stored = async () => (await storedRecords('takes')).find((r) => r.id === take.id).markers;
for (let i = 0; i < 50 && !JSON.stringify(await stored()).includes('Zweites'); i++) await sleep(100);
return stored();
