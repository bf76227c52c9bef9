// Loudness statistics of stored blocks, off the page's main thread
// (model/block-stats-jobs.js): a job { jobs: [{ stream, from, to }] } is
// answered { type: 'done' } or { type: 'error', message } once they are
// stored; then the worker ends itself.

import { analyzeBlocks } from '../model/block-stats-jobs.js';
import { openStore } from '../model/store.js';

self.onmessage = async ({ data }) => {
  try {
    const store = await openStore();
    for (const j of data.jobs) await analyzeBlocks(store, j.stream, j.from, j.to);
    self.postMessage({ type: 'done' });
  } catch (error) {
    self.postMessage({ type: 'error', message: (error && error.message) || String(error) });
  }
  self.close();
};
