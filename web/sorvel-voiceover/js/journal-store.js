// Where the recording journal lives: a database of its own, apart from the
// finished takes, so it works whatever way those are stored. Each record is
// one chunk as recovery.js encodes it, keyed by its take and number.

const DB_NAME = 'sorvel-voiceover-journal';
const RECORDS = 'records';

function request(req) {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function finished(tx) {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error || new Error('Der Speichervorgang wurde abgebrochen.'));
  });
}

const takeRange = (take) => IDBKeyRange.bound([take, 0], [take, Infinity]);

let opening = null;

export function openJournal() {
  if (!opening) {
    opening = new Promise((resolve, reject) => {
      if (!globalThis.indexedDB) {
        reject(new Error('Kein dauerhafter Speicher verfügbar.'));
        return;
      }
      const req = indexedDB.open(DB_NAME, 1);
      req.onupgradeneeded = () => req.result.createObjectStore(RECORDS, { keyPath: ['take', 'seq'] });
      req.onsuccess = () => resolve(new JournalStore(req.result));
      req.onerror = () => reject(req.error || new Error('Das Aufnahme-Journal ließ sich nicht öffnen.'));
      req.onblocked = () => reject(new Error('Das Aufnahme-Journal ist blockiert.'));
    });
    opening.catch(() => (opening = null));
  }
  return opening;
}

export class JournalStore {
  constructor(db) {
    this.db = db;
  }

  // One transaction per record: once it completes, that second is on disk.
  async append(take, seq, bytes) {
    const tx = this.db.transaction(RECORDS, 'readwrite', { durability: 'strict' });
    tx.objectStore(RECORDS).put({ take, seq, bytes: bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) });
    await finished(tx);
  }

  // Every record left behind: { take, seq, bytes (ArrayBuffer) }.
  async all() {
    const tx = this.db.transaction(RECORDS, 'readonly');
    return request(tx.objectStore(RECORDS).getAll());
  }

  async remove(take) {
    const tx = this.db.transaction(RECORDS, 'readwrite');
    tx.objectStore(RECORDS).delete(takeRange(take));
    await finished(tx);
  }
}
