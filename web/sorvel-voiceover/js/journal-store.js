// Where the recording journal lives: a database of its own, apart from the
// finished takes, so it works whatever way those are stored.

const DB_NAME = 'sorvel-voiceover-journal';
const SESSIONS = 'sessions';
const CHUNKS = 'chunks';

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

let opening = null;

export function openJournal() {
  if (!opening) {
    opening = new Promise((resolve, reject) => {
      if (!globalThis.indexedDB) {
        reject(new Error('Kein dauerhafter Speicher verfügbar.'));
        return;
      }
      const req = indexedDB.open(DB_NAME, 1);
      req.onupgradeneeded = () => {
        req.result.createObjectStore(SESSIONS, { keyPath: 'session' });
        req.result.createObjectStore(CHUNKS, { keyPath: ['session', 'seq'] });
      };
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

  // Each write is its own transaction: once it completes, that second is safe.
  async begin(meta) {
    const tx = this.db.transaction(SESSIONS, 'readwrite', { durability: 'strict' });
    tx.objectStore(SESSIONS).put(meta);
    await finished(tx);
  }

  async append(chunk) {
    const tx = this.db.transaction(CHUNKS, 'readwrite', { durability: 'strict' });
    tx.objectStore(CHUNKS).put(chunk);
    await finished(tx);
  }

  async sessions() {
    const tx = this.db.transaction(SESSIONS, 'readonly');
    const all = await request(tx.objectStore(SESSIONS).getAll());
    return all.sort((a, b) => a.started - b.started);
  }

  async chunks(session) {
    const tx = this.db.transaction(CHUNKS, 'readonly');
    const range = IDBKeyRange.bound([session, 0], [session, Infinity]);
    return request(tx.objectStore(CHUNKS).getAll(range));
  }

  async remove(session) {
    const tx = this.db.transaction([SESSIONS, CHUNKS], 'readwrite');
    tx.objectStore(CHUNKS).delete(IDBKeyRange.bound([session, 0], [session, Infinity]));
    tx.objectStore(SESSIONS).delete(session);
    await finished(tx);
  }
}
