// Moving an edit's edges to the nearest zero crossing of the take's audio
// (the sum of its channels), looked for in a few ms around each edge: only
// that small window is read, never the take. No DOM.

import { totalFrames } from './pieces.js';
import { renderPieces } from './take-reader.js';

export const SNAP_MS = 5;

// The index in `signal` (0 < i < length) nearest `centre` where the signal
// crosses zero between i - 1 and i (rising or falling, or touching 0 at i),
// or -1 when it never does.
export function nearestZeroCrossing(signal, centre) {
  const crosses = (i) => i > 0 && i < signal.length && (signal[i] === 0 || (signal[i - 1] < 0) !== (signal[i] < 0));
  for (let d = 0; d < signal.length; d++) {
    if (crosses(centre - d)) return centre - d;
    if (crosses(centre + d)) return centre + d;
  }
  return -1;
}

// `frame` moved to the nearest zero crossing within `ms` (unchanged at the
// take's ends or where the audio does not cross zero there).
export async function snapFrame(store, pieces, shape, frame, ms = SNAP_MS) {
  const length = totalFrames(pieces);
  if (frame <= 0 || frame >= length) return frame;
  const reach = Math.max(1, Math.round((ms * shape.sampleRate) / 1000));
  const a = Math.max(0, frame - reach);
  const b = Math.min(length, frame + reach + 1);
  const channels = await renderPieces(store, pieces, shape, a, b);
  const sum = Float32Array.from(channels[0]);
  for (let c = 1; c < channels.length; c++) for (let i = 0; i < sum.length; i++) sum[i] += channels[c][i];
  const at = nearestZeroCrossing(sum, frame - a);
  return at < 0 ? frame : a + at;
}

// [start, end] with both edges snapped; an empty range keeps one point.
export async function snapRange(store, pieces, shape, start, end, ms = SNAP_MS) {
  const a = await snapFrame(store, pieces, shape, start, ms);
  if (end === start) return [a, a];
  const b = await snapFrame(store, pieces, shape, end, ms);
  return b > a ? [a, b] : [start, end];
}
