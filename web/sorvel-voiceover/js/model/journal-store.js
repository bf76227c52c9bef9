// Where the recording journal lives: a database of its own, apart from the
// finished takes, so it works whatever way those are stored. Each record is
// one chunk as recovery.js encodes it, keyed by its take and number.

import { finished, openDatabase, request } from './idb.js';

const DB_NAME = 'sorvel-voiceover-journal';
const RECORDS = 'records';

const takeRange = (take) => IDBKeyRange.bound([take, 0], [take, Infinity]);

let opening = null;

export function openJournal() {
  if (!opening) {
    opening = openDatabase(DB_NAME, 1, (db) => db.createObjectStore(RECORDS, { keyPath: ['take', 'seq'] }), {
      failed: 'Das Aufnahme-Journal ließ sich nicht öffnen.',
      blocked: 'Das Aufnahme-Journal ist blockiert.',
    }).then((db) => new JournalStore(db));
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
