// Undo and redo of audio edits, one history per take, all sharing one memory
// budget.
//
// An entry keeps the edit's splices (see edits.js): the frames removed at a
// position and the frames put in their place. Undo and redo replay them, so a
// deleted breath in an hour-long take costs the breath, not two copies of the
// hour; only edits that change everything (normalize) store the whole take.
// When the stored frames exceed the budget the oldest entries go first, but
// the newest entry of a history is always kept so the last edit can be undone.
//
// Entries without splices (a split, which makes new takes) are carried too:
// undo and redo hand them back and the caller does the work.

import { applySplices } from './edits.js';

export const DEFAULT_LIMIT_BYTES = 512 * 1024 * 1024;

export function entryBytes(entry) {
  let bytes = entry.extraBytes || 0;
  for (const step of entry.splices || []) {
    for (const ch of step.removed) bytes += ch.byteLength;
    for (const ch of step.inserted) bytes += ch.byteLength;
  }
  return bytes;
}

let nextSerial = 1;

export class History {
  constructor(owner = null) {
    this.owner = owner; // the Histories that keeps the budget, if any
    this.entries = [];
    this.position = 0; // entries[0, position) can be undone, the rest redone
  }

  get canUndo() { return this.position > 0; }
  get canRedo() { return this.position < this.entries.length; }
  get undoLabel() { return this.canUndo ? this.entries[this.position - 1].label : null; }
  get redoLabel() { return this.canRedo ? this.entries[this.position].label : null; }
  get bytes() { return this.entries.reduce((sum, e) => sum + e.bytes, 0); }

  // Names the state the take is in: equal ids mean equal audio, so a saved
  // file can be told to match again after undoing back to it.
  get stateId() { return this.position > 0 ? this.entries[this.position - 1].serial : 0; }

  // entry: { label, splices?, ...anything the caller needs back }.
  push(entry) {
    const stored = { ...entry, serial: nextSerial++ };
    stored.bytes = entryBytes(stored);
    this.entries.length = this.position; // a new edit ends every redo
    this.entries.push(stored);
    this.position = this.entries.length;
    if (this.owner) this.owner.enforce(this);
    return stored;
  }

  // Returns { channels, entry } with the splices undone, or null when there
  // is nothing to undo. The pointer only moves once the replay succeeded.
  undo(channels) {
    if (!this.canUndo) return null;
    const entry = this.entries[this.position - 1];
    const out = entry.splices ? applySplices(channels, entry.splices, 'backward') : channels;
    this.position--;
    return { channels: out, entry };
  }

  redo(channels) {
    if (!this.canRedo) return null;
    const entry = this.entries[this.position];
    const out = entry.splices ? applySplices(channels, entry.splices, 'forward') : channels;
    this.position++;
    return { channels: out, entry };
  }

  clear() {
    this.entries = [];
    this.position = 0;
  }

  // The entry that may be given up first: the oldest undo, or with nothing to
  // undo, the farthest redo (dropping the nearest would strand the others).
  // The one just pushed (position at the end, single undo) is never offered.
  evictable(protectedEntry) {
    const candidate = this.position > 0 ? this.entries[0] : this.entries[this.entries.length - 1];
    if (!candidate || candidate === protectedEntry) return null;
    return candidate;
  }

  evict(entry) {
    const index = this.entries.indexOf(entry);
    if (index < 0) return;
    this.entries.splice(index, 1);
    if (index < this.position) this.position--;
  }
}

// All takes' histories under one budget in bytes.
export class Histories {
  constructor({ limitBytes = DEFAULT_LIMIT_BYTES } = {}) {
    this.limitBytes = limitBytes;
    this.byTake = new Map();
  }

  of(takeId) {
    let history = this.byTake.get(takeId);
    if (!history) {
      history = new History(this);
      this.byTake.set(takeId, history);
    }
    return history;
  }

  forget(takeId) {
    this.byTake.delete(takeId);
  }

  get bytes() {
    let sum = 0;
    for (const h of this.byTake.values()) sum += h.bytes;
    return sum;
  }

  // Drops the oldest entries of any take until the budget holds, sparing the
  // entry just pushed.
  enforce(pushedTo) {
    const newest = pushedTo.entries[pushedTo.position - 1];
    let total = this.bytes;
    while (total > this.limitBytes) {
      let oldest = null;
      let from = null;
      for (const h of this.byTake.values()) {
        const candidate = h.evictable(newest);
        if (candidate && (!oldest || candidate.serial < oldest.serial)) {
          oldest = candidate;
          from = h;
        }
      }
      if (!oldest) break;
      from.evict(oldest);
      total -= oldest.bytes;
    }
  }
}
