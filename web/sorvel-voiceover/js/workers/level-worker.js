// Loudness match and audiobook preparation off the page's main thread: the
// worker reads the take from the page's database chunk by chunk and hands
// back a new piece list (model/level-edits.js); it writes nothing. Jobs:
// { kind: 'match', take, goal }, { kind: 'prepare', take, truePeak } and
// { kind: 'profile', take } (the level profile of the audiobook check).
// It posts { type: 'progress', fraction } now and then, then { type: 'done',
// result } or { type: 'error', abort, message }, and ends itself. { stop: true }
// stops it (abort: true).

import { runLevelEdit } from '../model/level-edits.js';
import { piecesFromStored, piecesToStored } from '../model/pieces.js';
import { openStore } from '../model/store.js';
import { useStore } from '../model/take-reader.js';

const stop = new AbortController();

// Progress at most every hundredth.
function teller() {
  let told = -1;
  return (fraction) => {
    if (fraction - told < 0.01) return;
    told = fraction;
    self.postMessage({ type: 'progress', fraction });
  };
}

self.onmessage = async ({ data: job }) => {
  if (job.stop) {
    stop.abort();
    return;
  }
  try {
    const store = await openStore();
    useStore(store);
    const options = { signal: stop.signal, progress: teller() };
    // Pieces come and go as stored (typed arrays copy fast).
    const take = { ...job.take, pieces: piecesFromStored(job.take.pieces) };
    const result = await runLevelEdit(store, { ...job, take }, options);
    self.postMessage({ type: 'done', result: result.pieces ? { ...result, pieces: piecesToStored(result.pieces) } : result });
  } catch (error) {
    const abort = stop.signal.aborted || Boolean(error && error.name === 'AbortError');
    self.postMessage({ type: 'error', abort, message: (error && error.message) || String(error) });
  }
  self.close();
};
