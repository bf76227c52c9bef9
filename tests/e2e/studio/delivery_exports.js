// A 3 s stereo take at 48 kHz/24 bit with two markers, named in the marker
// list (one by its field, one by F2 at the cursor), is exported through the
// export choice in every delivery format (Opus also at a chosen bit rate),
// then split at its markers as MP3; the test reads the files with ffprobe and
// ffmpeg.
await waitForStudio();
const { state } = await import('./js/ui/studio-state.js');
const { updateButtons } = await import('./js/ui/editor.js');
const { renderExportNote } = await import('./js/ui/export.js');
const { PCM24 } = await import('./js/audio/wav.js');
const rate = 48000;
await importTones({ 'Kapitel Eins': { channels: [sineOf(3, rate, 440, 0.25), sineOf(3, rate, 660, 0.1)], rate, format: PCM24 } });
await selectTake('Kapitel Eins');
await shownLoudness();
const take = state.takes.find((t) => t.name === 'Kapitel Eins');
const defaultName = $('export-name').value;
// The markers as M sets them, at the cursor.
const press = (key, target = document) => target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
for (const frame of [48000, 96000]) {
  state.waveform.setCursor(frame);
  press('m');
  await until(() => (take.markers || []).some((m) => m.frame === frame), 5000);
}
updateButtons();
const marksShown = () => [...$('marks-list').querySelectorAll('li')].map((li) => `${li.querySelector('button').textContent}|${li.querySelector('input').value}|${li.querySelector('input').placeholder}`);
const unnamed = { summary: $('marks-summary').textContent, rows: marksShown() };
// The first by its field in the list, a name with characters no file name may hold.
$('marks').open = true;
const first = $('marks-list').querySelector('li input');
first.value = '  Teil 1/2: Über  ';
first.dispatchEvent(new Event('change'));
// The second by F2 with the cursor near it: its field gets the focus.
state.waveform.setCursor(95000);
press('F2');
await until(() => document.activeElement && document.activeElement.classList.contains('mark-name'), 5000);
const focusedAt = document.activeElement.closest('li').querySelector('button').textContent;
document.activeElement.value = 'Schluss';
press('Enter', document.activeElement);
await until(() => take.markers[1].name === 'Schluss', 5000);
// The list is drawn again with the new name; the focus stays in that field.
const keptFocus = document.activeElement.classList.contains('mark-name') && document.activeElement.value === 'Schluss';
const named = { focusedAt, keptFocus, rows: marksShown(), markers: take.markers.map((m) => `${m.frame}:${m.name}`) };

const set = (id, value) => {
  $(id).value = value;
  $(id).dispatchEvent(new Event('change'));
};
set('export-artist', 'Jana Sprecherin');
set('export-album', 'Hörbuch Probe');
set('export-track', '2');

async function exportAs(name, choose) {
  choose();
  await renderExportNote();
  $('export-name').value = name;
  const note = $('export-note').textContent;
  const saved = await saveCurrent();
  return { ...saved, note, button: $('save').textContent };
}
const files = {};
files.wav = await exportAs('Lieferung WAV', () => { set('export-format', 'pcm24'); set('export-rate', 'take'); });
files.wav44 = await exportAs('Lieferung WAV 44', () => { set('export-format', 'pcm16'); set('export-rate', '44100'); });
files.mp3 = await exportAs('Lieferung MP3', () => $('export-audiobook').click());
files.mp3stereo48 = await exportAs('Lieferung MP3 320', () => {
  set('export-format', 'mp3'); set('export-rate', '48000'); set('export-bitrate', '320'); set('export-channels', '1');
});
files.flac16 = await exportAs('Lieferung FLAC 16', () => { set('export-format', 'flac16'); set('export-rate', '44100'); });
files.flac24 = await exportAs('Lieferung FLAC 24', () => { set('export-format', 'flac24'); set('export-rate', 'take'); });
files.opus = await exportAs('Lieferung Opus', () => set('export-format', 'opus'));
files.opus48 = await exportAs('Lieferung Opus 48', () => { set('export-format', 'opus'); set('export-opus-bitrate', '48'); });
const opusFieldShown = !$('export-opus-bitrate-field').hidden;

// Split at the markers, as MP3 for the audiobook.
$('export-audiobook').click();
$('export-name').value = 'Buch';
$('save-split').click();
const splitToast = () => toastTexts().filter((t) => t.includes('Dateien gesichert'));
await until(() => splitToast().length && !state.busy, 60000);
const split = splitToast();

// Markers are kept with the take in storage.
await sleep(300);
const record = (await storedRecords('takes')).find((r) => r.id === take.id);
return { defaultName, files, opusFieldShown, unnamed, named, split, storedMarkers: record.markers };
