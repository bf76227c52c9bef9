// Promises over IndexedDB's event callbacks, shared by the take store and the
// recording journal. No DOM: the database factory comes from globalThis.

// Settles with the request's result or error.
export function request(req) {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

// Settles once the transaction is committed, or rejects when it fails or aborts.
export function finished(tx) {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error || new Error('Der Speichervorgang wurde abgebrochen.'));
  });
}

// Opens (and if needed upgrades) a database; `failed` and `blocked` are the
// messages for an open that fails without an error of its own or is blocked.
export function openDatabase(name, version, upgrade, { failed, blocked }) {
  return new Promise((resolve, reject) => {
    if (!globalThis.indexedDB) {
      reject(new Error('Kein dauerhafter Speicher verfügbar.'));
      return;
    }
    const req = globalThis.indexedDB.open(name, version);
    req.onupgradeneeded = () => upgrade(req.result);
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error || new Error(failed));
    req.onblocked = () => reject(new Error(blocked));
  });
}
