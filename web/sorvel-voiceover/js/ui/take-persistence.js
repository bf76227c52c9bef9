// Keeping the studio's takes in the store: edits commit one after another,
// blocks nothing reads any more are freed, records become page takes. Not a
// controller: the controllers share it instead of importing each other.

import { errorText } from './messages.js';
import { freeBlocks } from '../model/block-gc.js';
import { markersFromStored } from '../model/markers.js';
import { isStoredPieces, piecesFromStored } from '../model/pieces.js';
import { blockIdsOfPieces, loadBlocks } from '../model/take-reader.js';
import { afterFrame, state } from './studio-state.js';
import { showError } from './toast.js';

const KEEP_ONLY_HERE = 'Der Take bleibt bis zum Beenden erhalten – sichere ihn als WAV.';

// Streams this page has seen in use; only their blocks are freed while it runs.
const knownStreams = new Set();

export function noteStreams(pieces) {
  for (const p of pieces) if (p.source !== null) knownStreams.add(p.source);
}

// Commits run one after another in the order the edits were made, so the
// store always ends at the last one, however fast edits come.
let commits = Promise.resolve();
let queued = 0;

// The store's work waits for the frame that shows the edit: its transaction
// (and the storage process behind it) would compete with that frame for the
// CPU. Only the first of a burst waits; the rest follow it at once.
function enqueue(work) {
  const frame = queued === 0 ? afterFrame() : null;
  queued++;
  commits = commits.then(async () => {
    try {
      if (frame) await frame;
      await work();
    } finally {
      queued--;
    }
  });
  return commits;
}

export function commitTake(take) {
  const snapshot = { ...take };
  noteStreams(take.pieces);
  return enqueue(async () => {
    try {
      await state.store.commitTake(snapshot);
    } catch (error) {
      showError(`„${take.name}“ konnte nicht dauerhaft gespeichert werden: ${errorText(error)}. ${KEEP_ONLY_HERE}`);
    }
  });
}

// Settles once every commit made so far has ended.
export const committed = () => commits;

// Every piece list the page may still need: the takes, their undo steps
// and the clipboard.
export function liveUses() {
  const all = state.takes.map((t) => ({ pieces: t.pieces, sampleRate: t.sampleRate }));
  if (state.histories) {
    for (const t of state.takes) for (const pieces of state.histories.of(t.id).lists()) all.push({ pieces, sampleRate: t.sampleRate });
  }
  if (state.clipboard) all.push({ pieces: state.clipboard.pieces, sampleRate: state.clipboard.sampleRate });
  return all;
}

// Frees the blocks nothing reads any more, after the commits so far.
export function releaseBlocks() {
  return enqueue(() => freeBlocks(state.store, liveUses(), knownStreams).catch(() => {}));
}

// Names, saves and loudness go through the same queue as edits, so an older
// list never overwrites a newer one.
export function persistMeta(take) {
  return commitTake(take);
}

// A stored record as the page holds it.
export function takeFromRecord(record) {
  const pieces = isStoredPieces(record.pieces) ? piecesFromStored(record.pieces) : record.pieces;
  return { ...record, pieces, markers: markersFromStored(record.markers), length: record.frames };
}

// The block records (statistics) of a take, loaded before it is shown.
export function ensureBlocks(take) {
  return loadBlocks(state.store, blockIdsOfPieces(take.pieces, take.sampleRate));
}

