// Runs a loudness match or an audiobook preparation (model/level-edits.js)
// in workers/level-worker.js, which reads the take from the page's database
// itself, so the page stays responsive however long the take. A take kept
// only in memory (no database) is worked on here, chunk by chunk.

import { makePiece } from '../model/pieces.js';
import { matchTakeLoudness, prepareTakeForAudiobook } from '../model/level-edits.js';
import { spliceFadeMs } from '../model/splice-fades.js';
import { MemoryStore } from '../model/store.js';
import { state } from './studio-state.js';

const shapeOf = (take) => ({
  id: take.id, pieces: take.pieces, sampleRate: take.sampleRate, channelCount: take.channelCount, spliceFade: spliceFadeMs(),
});

// Pieces as they come back from the worker, frozen as the page keeps them.
const revive = (result) => (result.pieces ? { ...result, pieces: result.pieces.map((p) => makePiece(p.source, p.from, p.to, p.gain, p.ramps)) } : result);

function inPage(job, progress) {
  const take = shapeOf(job.take);
  const options = { progress };
  return job.kind === 'match'
    ? matchTakeLoudness(state.store, take, job.goal, options)
    : prepareTakeForAudiobook(state.store, take, { ...options, truePeak: job.truePeak });
}

// job: { kind: 'match', take, goal } | { kind: 'prepare', take, truePeak }.
export async function runLevelJob(job, progress = () => {}) {
  if (state.store instanceof MemoryStore) return inPage(job, progress);
  const worker = new Worker(new URL('../workers/level-worker.js', import.meta.url), { type: 'module' });
  try {
    return await new Promise((resolve, reject) => {
      worker.onerror = (event) => reject(new Error(event.message || 'Die Bearbeitung ist ausgefallen.'));
      worker.onmessage = ({ data }) => {
        if (data.type === 'progress') progress(data.fraction);
        else if (data.type === 'done') resolve(revive(data.result));
        else if (data.type === 'error') reject(new Error(data.message));
      };
      worker.postMessage({ ...job, take: shapeOf(job.take) });
    });
  } finally {
    worker.terminate();
  }
}
