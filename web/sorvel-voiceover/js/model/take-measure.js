// A take's loudness from its pieces and its blocks' statistics, with the
// splices' fresh measurements kept per take between edits. No DOM.

import { pieceLength } from './pieces.js';
import { spliceFadeMs } from './splice-fades.js';
import { loudnessOfPieces } from './take-loudness-stats.js';
import { statsReady } from './block-stats-jobs.js';
import { blockCache, blockIdsOfPieces, renderPieces } from './take-reader.js';
import { piecesKey } from './take-writer.js';

const splices = new Map(); // take id -> Map of fresh measurements

export function forgetMeasurements(takeId) {
  splices.delete(takeId);
}

// { integrated, range, truePeak, samplePeak, key, fade } of the take as it is
// now, its splices crossfaded over `fade` ms.
export async function measureTake(store, take) {
  const shape = { sampleRate: take.sampleRate, channelCount: take.channelCount, spliceFade: take.spliceFade ?? spliceFadeMs() };
  await statsReady(store, blockIdsOfPieces(take.pieces, take.sampleRate));
  const blocks = blockCache(store);
  if (!splices.has(take.id)) splices.set(take.id, new Map());
  const cache = splices.get(take.id);
  // Old splices are dropped now and then so a long session does not pile them up.
  if (cache.size > 4 * take.pieces.length + 64) cache.clear();
  const m = await loudnessOfPieces(take.pieces, {
    ...shape,
    block: (id) => blocks.get(id),
    render: (window, a, b) => renderPieces(store, window, shape, a, b),
    cache,
  });
  return { ...m, key: piecesKey(take.pieces), fade: shape.spliceFade };
}

// Whether the take's samples are still exactly those of its streams (no gain,
// no fade): then it keeps the bit depth it was written with.
export const unityGain = (pieces) => pieces.every((p) => (p.source === null || p.gain === 1) && !p.ramps.length && pieceLength(p) >= 0);
