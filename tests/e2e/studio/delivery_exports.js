// A 3 s stereo take at 48 kHz/24 bit with two markers is exported through the
// export choice in every delivery format, then split at its markers as MP3;
// the test reads the files with ffprobe and ffmpeg.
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
take.markers = [48000, 96000];
updateButtons();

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
return { defaultName, files, split, storedMarkers: record.markers };
