// Imports generated WAV files (name → { channels, rate, format }) and waits until all are in.
async function importTones(specs) {
  const { encodeWav } = await import('./js/audio/wav.js');
  const files = [];
  const bytes = {};
  for (const [name, spec] of Object.entries(specs)) {
    bytes[name] = encodeWav(spec.channels, spec.rate, { format: spec.format });
    files.push(new File([bytes[name]], `${name}.wav`, { type: 'audio/wav' }));
  }
  // Messages go after a few seconds: on a slow machine the first may be gone
  // before the last import ends, so every one shown is counted.
  const shown = watchToasts();
  chooseFiles(files);
  const count = Object.keys(specs).length;
  const done = await until(() => shown.texts.filter((t) => t.endsWith('importiert.')).length >= count, 60000);
  shown.stop();
  if (!done) throw new Error(`import did not finish: ${shown.texts.join(' | ')}`);
  return bytes;
}
const sineOf = (seconds, rate, hz, amp) =>
  Float32Array.from({ length: Math.round(seconds * rate) }, (_, i) => amp * Math.sin((2 * Math.PI * hz * i) / rate));
async function selectTake(name) {
  const item = [...document.querySelectorAll('.take')].find((li) => li.querySelector('.take-name').textContent === name);
  if (!item) throw new Error(`no take ${name}`);
  item.click();
  if (!(await until(() => $('take-title').textContent === name))) throw new Error(`${name} not opened`);
}
async function shownLoudness(ms = 30000) {
  if (!(await until(() => $('take-loudness').dataset.state === 'measured', ms))) throw new Error('loudness not measured');
  return [$('loudness-integrated').textContent, $('loudness-range').textContent, $('loudness-truepeak').textContent];
}
