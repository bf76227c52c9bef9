// Undo and redo of a take's edits, one history per take. An entry keeps the
// piece lists before and after its edit (a few numbers each), never audio,
// so an hour-long take undoes as fast as a short one and the history costs
// next to nothing. Entries may carry anything else the caller needs back
// (markers, the view, loudness, the takes a split made).

export const MAX_ENTRIES = 1000;

let nextSerial = 1;

export class PieceHistory {
  constructor() {
    this.entries = [];
    this.position = 0; // entries[0, position) can be undone, the rest redone
  }

  get canUndo() { return this.position > 0; }
  get canRedo() { return this.position < this.entries.length; }
  get undoLabel() { return this.canUndo ? this.entries[this.position - 1].label : null; }
  get redoLabel() { return this.canRedo ? this.entries[this.position].label : null; }

  // Names the state the take is in: equal ids mean equal audio, so a saved
  // file can be told to match again after undoing back to it.
  get stateId() { return this.position > 0 ? this.entries[this.position - 1].serial : 0; }

  // entry: { label, before, after, ... } with the piece lists around the edit.
  push(entry) {
    const stored = { ...entry, serial: nextSerial++ };
    this.entries.length = this.position; // a new edit ends every redo
    this.entries.push(stored);
    // The oldest steps go once there are very many; their blocks with them.
    if (this.entries.length > MAX_ENTRIES) this.entries.splice(0, this.entries.length - MAX_ENTRIES);
    this.position = this.entries.length;
    return stored;
  }

  // The entry undone (its `before` is the take's list now), or null.
  undo() {
    if (!this.canUndo) return null;
    return this.entries[--this.position];
  }

  redo() {
    if (!this.canRedo) return null;
    return this.entries[this.position++];
  }

  clear() {
    this.entries = [];
    this.position = 0;
  }

  // Every piece list an undo or redo could bring back.
  *lists() {
    for (const e of this.entries) {
      if (e.before) yield e.before;
      if (e.after) yield e.after;
    }
  }
}

export class PieceHistories {
  constructor() {
    this.byTake = new Map();
  }

  of(takeId) {
    let history = this.byTake.get(takeId);
    if (!history) {
      history = new PieceHistory();
      this.byTake.set(takeId, history);
    }
    return history;
  }

  forget(takeId) {
    this.byTake.delete(takeId);
  }

  *lists() {
    for (const h of this.byTake.values()) yield* h.lists();
  }
}
