// Takes kept across restarts in IndexedDB: metadata plus each channel's PCM
// as a Blob of Float32 samples.

const DB_NAME = 'sorvel-voiceover';
const STORE = 'takes';

function request(req) {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

export function openStore() {
  return new Promise((resolve, reject) => {
    if (!globalThis.indexedDB) {
      reject(new Error('Kein dauerhafter Speicher verfügbar.'));
      return;
    }
    const req = indexedDB.open(DB_NAME, 1);
    req.onupgradeneeded = () => req.result.createObjectStore(STORE, { keyPath: 'id' });
    req.onsuccess = () => resolve(new TakeStore(req.result));
    req.onerror = () => reject(req.error || new Error('Der Speicher ließ sich nicht öffnen.'));
    req.onblocked = () => reject(new Error('Der Speicher ist blockiert.'));
  });
}

function finished(tx) {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error || new Error('Der Speichervorgang wurde abgebrochen.'));
  });
}

export class TakeStore {
  constructor(db) {
    this.db = db;
  }

  // Records without their samples' bytes read yet (Blobs are handles).
  async list() {
    const tx = this.db.transaction(STORE, 'readonly');
    const all = await request(tx.objectStore(STORE).getAll());
    return all.sort((a, b) => a.created - b.created);
  }

  async put(take) {
    const record = {
      id: take.id,
      name: take.name,
      created: take.created,
      sampleRate: take.sampleRate,
      length: take.channels[0].length,
      channelCount: take.channels.length,
      saved: take.saved || null,
      channels: take.channels.map((ch) => new Blob([ch], { type: 'application/octet-stream' })),
    };
    const tx = this.db.transaction(STORE, 'readwrite');
    tx.objectStore(STORE).put(record);
    await finished(tx);
  }

  async remove(id) {
    const tx = this.db.transaction(STORE, 'readwrite');
    tx.objectStore(STORE).delete(id);
    await finished(tx);
  }
}

export async function readChannels(record) {
  const buffers = await Promise.all(record.channels.map((blob) => blob.arrayBuffer()));
  return buffers.map((b) => new Float32Array(b));
}
