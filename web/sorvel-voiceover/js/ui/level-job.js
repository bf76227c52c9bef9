// Runs a loudness match, an audiobook preparation or the audiobook check's
// measurement (model/level-edits.js) in workers/level-worker.js, which reads
// the take from the page's database itself, so the page stays responsive
// however long the take. A take kept only in memory (no database) is worked
// on here, chunk by chunk.
//
// One job runs at a time, and cancelLevelJob() (Escape, "Abbrechen") stops
// it: the job then rejects with an AbortError and the take stays as it was.
// Jobs write no audio, so nothing is left to free.

import { emit } from './events.js';
import { piecesFromStored, piecesToStored } from '../model/pieces.js';
import { runLevelEdit } from '../model/level-edits.js';
import { spliceFadeMs } from '../model/splice-fades.js';
import { MemoryStore } from '../model/store.js';
import { statsReady } from '../model/block-stats-jobs.js';
import { blockIdsOfPieces } from '../model/take-reader.js';
import { pause, state } from './studio-state.js';

const shapeOf = (take) => ({
  id: take.id, pieces: take.pieces, sampleRate: take.sampleRate, channelCount: take.channelCount, spliceFade: spliceFadeMs(),
});

// Pieces cross to the worker and back as stored: a limited take has tens of
// thousands, which as objects took the page a tenth of a second to copy.
const revive = (result) => (result.pieces ? { ...result, pieces: piecesFromStored(result.pieces) } : result);

const aborted = () => new DOMException('Abgebrochen', 'AbortError');

export const isCancel = (error) => Boolean(error && error.name === 'AbortError');

let running = null; // the AbortController of the job that runs

export const levelJobRunning = () => running !== null;

// Stops the running job; false when none runs.
export function cancelLevelJob() {
  if (!running || running.signal.aborted) return false;
  running.abort();
  return true;
}

const inPage = (job, progress, signal) => runLevelEdit(state.store, { ...job, take: shapeOf(job.take) }, { progress, signal });

// The worker is told to stop and is waited for.
function inWorker(job, progress, signal) {
  const worker = new Worker(new URL('../workers/level-worker.js', import.meta.url), { type: 'module' });
  const stop = () => worker.postMessage({ stop: true });
  signal.addEventListener('abort', stop, { once: true });
  return new Promise((resolve, reject) => {
    worker.onerror = (event) => reject(new Error(event.message || 'Die Bearbeitung ist ausgefallen.'));
    worker.onmessage = ({ data }) => {
      if (data.type === 'progress') progress(data.fraction);
      else if (data.type === 'done') resolve(data.result);
      else if (data.type === 'error') reject(data.abort ? aborted() : new Error(data.message));
    };
    const take = shapeOf(job.take);
    worker.postMessage({ ...job, take: { ...take, pieces: piecesToStored(take.pieces) } });
  }).finally(() => {
    signal.removeEventListener('abort', stop);
    worker.terminate();
  }).then(async (result) => {
    // Unpacking tens of thousands of pieces is a task of its own, not part
    // of the one that took the worker's answer.
    await pause();
    return revive(result);
  });
}

// Statistics an import left to come later are made first, by the page's
// workers side by side, rather than in the level worker alone.
async function run(job, progress, signal) {
  await statsReady(state.store, blockIdsOfPieces(job.take.pieces, job.take.sampleRate));
  return (state.store instanceof MemoryStore ? inPage : inWorker)(job, progress, signal);
}

// The level profile of the take's pieces: { profile }.
export const measureLevels = (take, progress = () => {}) => run({ kind: 'profile', take }, progress, new AbortController().signal);

// job: { kind: 'match', take, goal } | { kind: 'prepare', take, truePeak }.
export async function runLevelJob(job, progress = () => {}) {
  const control = new AbortController();
  running = control;
  emit('state');
  try {
    const result = await run(job, progress, control.signal);
    if (control.signal.aborted) {
      // Finished before the stop arrived: its result is dropped.
      throw aborted();
    }
    return result;
  } catch (error) {
    throw control.signal.aborted ? aborted() : error;
  } finally {
    if (running === control) running = null;
    emit('state');
  }
}
