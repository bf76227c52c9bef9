// Undo and redo of audio edits, one history per take, all sharing one memory
// budget.
//
// An entry keeps the edit's splices (see edits.js): where the take changed
// and the frames that are not in the take right now, the old ones while the
// edit can be undone, the new ones while it can be redone. The other side is
// cut out of the take at the moment of undo or redo. So a deleted breath in an
// hour-long take costs the breath, not copies of the hour; only edits that
// change everything (normalize) store one whole take.
// When the stored frames exceed the budget the oldest entries go first, but
// the newest entry of a history is always kept so the last edit can be undone.
//
// Entries without splices (a split, which makes new takes) are carried too:
// undo and redo hand them back and the caller does the work.

import { splice } from '../audio/edits.js';

export const DEFAULT_LIMIT_BYTES = 512 * 1024 * 1024;

export function entryBytes(entry) {
  let bytes = entry.extraBytes || 0;
  for (const step of entry.splices || []) {
    for (const ch of step.removed || []) bytes += ch.byteLength;
    for (const ch of step.inserted || []) bytes += ch.byteLength;
  }
  return bytes;
}

const frames = (side) => (side && side.length ? side[0].length : 0);
const cutOut = (channels, at, count) => channels.map((ch) => ch.slice(at, at + count));

// Keeps the old frames of each step; the new ones are in the take.
function forUndo(step) {
  return {
    at: step.at,
    removed: step.removed,
    removedLength: frames(step.removed),
    inserted: null,
    insertedLength: frames(step.inserted),
  };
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
    if (entry.splices) stored.splices = entry.splices.map(forUndo);
    stored.bytes = entryBytes(stored);
    this.entries.length = this.position; // a new edit ends every redo
    this.entries.push(stored);
    this.position = this.entries.length;
    if (this.owner) this.owner.enforce(stored);
    return stored;
  }

  // Returns { channels, entry } with the splices undone, or null when there
  // is nothing to undo. The pointer only moves once the replay succeeded.
  undo(channels) {
    if (!this.canUndo) return null;
    const entry = this.entries[this.position - 1];
    let out = channels;
    if (entry.splices) {
      const steps = [];
      for (const step of [...entry.splices].reverse()) {
        const inserted = cutOut(out, step.at, step.insertedLength);
        out = splice(out, step.at, step.insertedLength, step.removed);
        steps.unshift({ ...step, inserted, removed: null });
      }
      entry.splices = steps;
      entry.bytes = entryBytes(entry);
    }
    this.position--;
    if (this.owner) this.owner.enforce(entry); // the new side may be larger
    return { channels: out, entry };
  }

  redo(channels) {
    if (!this.canRedo) return null;
    const entry = this.entries[this.position];
    let out = channels;
    if (entry.splices) {
      const steps = [];
      for (const step of entry.splices) {
        const removed = cutOut(out, step.at, step.removedLength);
        out = splice(out, step.at, step.removedLength, step.inserted);
        steps.push({ ...step, removed, inserted: null });
      }
      entry.splices = steps;
      entry.bytes = entryBytes(entry);
    }
    this.position++;
    if (this.owner) this.owner.enforce(entry);
    return { channels: out, entry };
  }

  clear() {
    this.entries = [];
    this.position = 0;
  }

  // The entry that may be given up first: the oldest undo, or with nothing to
  // undo, the farthest redo (dropping the nearest would strand the others).
  // The entry just pushed, undone or redone is never offered.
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
  // entry just pushed, undone or redone.
  enforce(newest) {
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
