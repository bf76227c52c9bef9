// An in-memory stand-in for the parts of IndexedDB the studio's stores use:
// databases with versions and upgrades, object stores with a key path,
// requests answered on a later turn in the order they were made, and
// transactions that complete once their last request was answered. Records
// are kept as shallow copies, as a clone would keep them.

const later = (fn) => setTimeout(fn, 0);

class Request {
  constructor() {
    this.result = undefined;
    this.error = null;
    this.onsuccess = null;
    this.onerror = null;
  }
}

class Transaction {
  constructor(db, names, mode) {
    this.db = db;
    this.names = new Set(Array.isArray(names) ? names : [names]);
    this.mode = mode;
    this.queue = [];
    this.oncomplete = null;
    this.onerror = null;
    this.onabort = null;
    this.error = null;
    this.done = false;
    db.factory.transactions.push({ db: db.name, names: [...this.names], mode });
    later(() => this.step());
  }

  objectStore(name) {
    if (!this.names.has(name)) throw new Error(`${name} is not in this transaction`);
    const records = this.db.data.get(name).records;
    const keyPath = this.db.data.get(name).keyPath;
    const ask = (run) => {
      if (this.done) throw new Error('the transaction has finished');
      const req = new Request();
      this.queue.push(() => {
        req.result = run();
        if (req.onsuccess) req.onsuccess();
      });
      return req;
    };
    const writable = () => {
      if (this.mode !== 'readwrite') throw new Error('read-only transaction');
    };
    return {
      put: (value) => (writable(), ask(() => (records.set(value[keyPath], { ...value }), value[keyPath]))),
      delete: (key) => (writable(), ask(() => void records.delete(key))),
      clear: () => (writable(), ask(() => void records.clear())),
      get: (key) => ask(() => (records.has(key) ? { ...records.get(key) } : undefined)),
      count: (key) => ask(() => (key === undefined ? records.size : Number(records.has(key)))),
      getAll: () => ask(() => [...records.values()].map((r) => ({ ...r }))),
      getAllKeys: () => ask(() => [...records.keys()]),
    };
  }

  step() {
    if (this.queue.length) {
      this.queue.shift()();
      later(() => this.step());
      return;
    }
    this.done = true;
    if (this.oncomplete) this.oncomplete();
  }
}

class Database {
  constructor(factory, name) {
    this.factory = factory;
    this.name = name;
    this.version = 0;
    this.data = new Map(); // store name -> { keyPath, records }
  }

  get objectStoreNames() {
    return { contains: (n) => this.data.has(n) };
  }

  createObjectStore(name, { keyPath }) {
    this.data.set(name, { keyPath, records: new Map() });
  }

  transaction(names, mode = 'readonly') {
    return new Transaction(this, names, mode);
  }

  close() {}
}

// A factory of databases that live as long as it does; `transactions`
// notes every transaction opened: { db, names, mode }. Opening one of the
// `failing` names fails.
export function fakeIndexedDB({ failing = [] } = {}) {
  const factory = {
    databases: new Map(),
    transactions: [],
    open(name, version = 1) {
      const req = new Request();
      later(() => {
        if (failing.includes(name)) {
          req.error = new Error(`${name} cannot be opened`);
          if (req.onerror) req.onerror();
          return;
        }
        let db = factory.databases.get(name);
        if (!db) factory.databases.set(name, (db = new Database(factory, name)));
        req.result = db;
        if (version > db.version) {
          db.version = version;
          if (req.onupgradeneeded) req.onupgradeneeded();
        }
        if (req.onsuccess) req.onsuccess();
      });
      return req;
    },
  };
  return factory;
}
