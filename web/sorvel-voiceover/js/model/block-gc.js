// Freeing blocks no take, no undo step and no clipboard reads any more.
//
// Only blocks of streams this page has seen in use are freed while it runs:
// a writer in a Worker may be filling a stream no take names yet. On start,
// before any writer runs, every block outside the stored takes goes (what a
// kill left of an unfinished import or of an edit's old audio).

import { streamRuns } from './pieces.js';
import { maxHandleFrames } from './splice-fades.js';
import { blockCache, blockIdsOf } from './take-reader.js';

const streamOf = (id) => id.slice(0, id.lastIndexOf(':'));

// uses: [{ pieces, sampleRate }] -> the set of block ids they read, with
// the handles a crossfade of any length may read past each piece's ends.
export function liveBlocks(uses) {
  const live = new Set();
  for (const { pieces, sampleRate } of uses) {
    const handle = maxHandleFrames(sampleRate);
    for (const run of streamRuns(pieces)) {
      for (const id of blockIdsOf(run.source, Math.max(0, run.from - handle), run.to + handle, sampleRate)) live.add(id);
    }
  }
  return live;
}

// Ids in `all` no use reads; with `known`, only those of known streams.
export function unusedBlocks(all, uses, known = null) {
  const live = liveBlocks(uses);
  return all.filter((id) => !live.has(id) && (!known || known.has(streamOf(id))));
}

export async function freeBlocks(store, uses, known = null) {
  const unused = unusedBlocks(await store.blockIds(), uses, known);
  await store.deleteBlocks(unused);
  const cache = blockCache(store);
  for (const id of unused) cache.delete(id);
  return unused;
}
