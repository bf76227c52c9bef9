// Writes takes the way the previous storage format kept them (metadata in
// "takes", one WAV version per take in "audio", database version 2), built
// by the studio's own record makers: a 24-bit import and a float recording.
const [{ audioFromChannels, audioFromWavFile }, { audioRecord, takeMeta }, wav] = await Promise.all(
  ['./js/model/take-audio.js', './js/model/store.js', './js/audio/wav.js'].map((m) => import(m)));
const rate = 48000;
const step = (v) => Math.round(v * 8388607) / 8388608;
const imported = [0, 1].map((c) => Float32Array.from({ length: 3 * rate }, (_, i) => step(0.6 * Math.sin(i / (9 + c)))));
const recorded = [Float32Array.from({ length: rate + 7 }, (_, i) => 0.3 * Math.sin(i / 5) + 1e-7 * (i % 3))];
const file = new Blob([wav.encodeWav(imported, rate, { format: wav.PCM24 })]);
const takes = [
  ['alt-import', 'Importierter Take', await audioFromWavFile(file, await wav.readWavInfo(file)), { path: '/tmp/Importierter Take.wav', dur: 3, ch: 2, rate }],
  ['alt-aufnahme', 'Aufnahme 1', await audioFromChannels(recorded, rate), null],
];
const db = await new Promise((resolve, reject) => {
  const req = indexedDB.open('sorvel-voiceover', 2);
  req.onupgradeneeded = () => {
    req.result.createObjectStore('takes', { keyPath: 'id' });
    req.result.createObjectStore('audio', { keyPath: 'id' });
  };
  req.onsuccess = () => resolve(req.result);
  req.onerror = () => reject(req.error);
});
const tx = db.transaction(['takes', 'audio'], 'readwrite');
takes.forEach(([id, name, audio, saved], i) => {
  const meta = takeMeta({ id, name, created: i + 1, saved, ...audio, audioId: `v-${id}`, previousAudioId: null });
  delete meta.pieces;
  delete meta.frames;
  tx.objectStore('takes').put(meta);
  tx.objectStore('audio').put(audioRecord(`v-${id}`, id, audio));
});
await new Promise((resolve, reject) => { tx.oncomplete = resolve; tx.onerror = () => reject(tx.error); });
db.close();
return true;
