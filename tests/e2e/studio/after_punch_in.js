// After a restart: the take as the undo left it, stored as one audio version.
await waitForStudio();
const { state } = await import('./js/ui/studio-state.js');
const { readWavInfo, decodeWavBlob } = await import('./js/audio/wav.js');
const take = state.takes.find((t) => t.name === 'Einschub');
if (!take) throw new Error(`no take: ${takeNames().join(', ')}`);
const all = await new Promise((resolve, reject) => {
  const r = state.store.db.transaction('audio', 'readonly').objectStore('audio').getAll();
  r.onsuccess = () => resolve(r.result);
  r.onerror = () => reject(r.error);
});
const versions = all.filter((v) => v.takeId === take.id);
const wav = versions.length ? versions[0].wav : null;
const samples = wav ? (await decodeWavBlob(wav, await readWavInfo(wav)))[0] : new Float32Array(0);
return {
  versions: versions.length,
  current: versions.length === 1 && versions[0].id === take.audioId,
  length: take.length,
  sum: samples.reduce((s, v, i) => s + v * ((i % 97) + 1), 0),
};
