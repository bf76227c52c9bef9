// Writes a take the way the first storage format kept it (metadata plus one
// Float32 Blob per channel), as an earlier version of the studio left it.
const rate = 44100;
const left = Float32Array.from({ length: rate }, (_, i) => 0.5 * Math.sin(i / 7));
const right = Float32Array.from({ length: rate }, (_, i) => -0.25 * Math.sin(i / 11));
const db = await new Promise((resolve, reject) => {
  const req = indexedDB.open('sorvel-voiceover', 1);
  req.onupgradeneeded = () => req.result.createObjectStore('takes', { keyPath: 'id' });
  req.onsuccess = () => resolve(req.result);
  req.onerror = () => reject(req.error);
});
const tx = db.transaction('takes', 'readwrite');
tx.objectStore('takes').put({
  id: 'alt-1', name: 'Alter Take', created: 1, sampleRate: rate, length: rate, channelCount: 2,
  saved: { path: '/tmp/Alter Take.wav', dur: 1, ch: 2, rate },
  channels: [new Blob([left]), new Blob([right])],
});
await new Promise((resolve, reject) => { tx.oncomplete = resolve; tx.onerror = () => reject(tx.error); });
db.close();
return true;
