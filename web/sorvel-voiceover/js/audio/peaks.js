// Waveform peaks computed once per take version, so drawing never walks the
// samples: min/max per block of frames at a few resolutions, each level
// eight times coarser than the one before.
//
// peaks = { length, channelCount, levels: [{ block, data: [Float32Array per channel] }] }
// where data[c][2k] and data[c][2k + 1] are the min and max of block k.

const FINEST_MAX_BLOCKS = 1 << 18;
const MIN_BLOCK = 16;
const LEVEL_STEP = 8;
const COARSEST_BLOCKS = 1024;

// The finest block size: a power of two, at least 16 frames, with at most
// 2^18 blocks, so a 60-minute take keeps a few MB of peaks.
export function finestBlock(length) {
  let block = MIN_BLOCK;
  while (Math.ceil(length / block) > FINEST_MAX_BLOCKS) block *= 2;
  return block;
}

// Takes consecutive frames slice by slice; finish() gives the peaks.
export class PeakBuilder {
  constructor(channelCount, length) {
    this.channelCount = channelCount;
    this.length = length;
    this.block = finestBlock(length);
    const blocks = Math.ceil(length / this.block);
    this.data = Array.from({ length: channelCount }, () => new Float32Array(2 * blocks));
    this.position = 0;
  }

  // Adds the next `count` frames (default: the whole slice) of planar channels.
  add(channels, count = channels[0].length) {
    const block = this.block;
    const start = this.position;
    const end = Math.min(this.length, start + count);
    for (let c = 0; c < this.channelCount; c++) {
      const ch = channels[c];
      const data = this.data[c];
      for (let f = start; f < end; ) {
        const k = Math.floor(f / block);
        const stop = Math.min(end, (k + 1) * block);
        // A block begun in the previous slice continues from its stored values.
        let lo = f % block ? data[2 * k] : Infinity;
        let hi = f % block ? data[2 * k + 1] : -Infinity;
        for (let i = f - start; i < stop - start; i++) {
          const v = ch[i];
          if (v < lo) lo = v;
          if (v > hi) hi = v;
        }
        data[2 * k] = lo;
        data[2 * k + 1] = hi;
        f = stop;
      }
    }
    this.position = end;
  }

  finish() {
    // NaN samples never win a comparison; a block of them reads as silence.
    for (const data of this.data) for (let i = 0; i < data.length; i++) if (!Number.isFinite(data[i])) data[i] = 0;
    const levels = [{ block: this.block, data: this.data }];
    while (Math.ceil(this.length / levels.at(-1).block) > COARSEST_BLOCKS) {
      const finer = levels.at(-1);
      const block = finer.block * LEVEL_STEP;
      const blocks = Math.ceil(this.length / block);
      const data = finer.data.map((src) => {
        const out = new Float32Array(2 * blocks);
        const srcBlocks = src.length / 2;
        for (let k = 0; k < blocks; k++) {
          let lo = Infinity;
          let hi = -Infinity;
          for (let j = k * LEVEL_STEP; j < Math.min(srcBlocks, (k + 1) * LEVEL_STEP); j++) {
            if (src[2 * j] < lo) lo = src[2 * j];
            if (src[2 * j + 1] > hi) hi = src[2 * j + 1];
          }
          out[2 * k] = lo;
          out[2 * k + 1] = hi;
        }
        return out;
      });
      levels.push({ block, data });
    }
    return { length: this.length, channelCount: this.channelCount, levels };
  }
}

export function peaksOf(channels) {
  const builder = new PeakBuilder(channels.length, channels.length ? channels[0].length : 0);
  if (channels.length) builder.add(channels);
  return builder.finish();
}

// The largest absolute sample value, exact, from the finest level.
export function peakLevel(peaks) {
  let p = 0;
  for (const data of peaks.levels[0].data) {
    for (let i = 0; i < data.length; i++) {
      const v = Math.abs(data[i]);
      if (v > p) p = v;
    }
  }
  return p;
}

// Min/max per drawing column over frames [from, to) of one channel, from the
// coarsest level that still has at least one block per column.
export function columnPeaks(peaks, channel, columns, from = 0, to = peaks.length) {
  const mins = new Float32Array(columns);
  const maxs = new Float32Array(columns);
  const span = Math.max(0, to - from);
  if (!span || !peaks.levels.length) return { mins, maxs };
  const perColumn = span / columns;
  let level = peaks.levels[0];
  for (const candidate of peaks.levels) if (candidate.block <= perColumn) level = candidate;
  const data = level.data[channel];
  const blocks = data.length / 2;
  for (let c = 0; c < columns; c++) {
    const a = from + Math.floor(c * perColumn);
    const b = Math.max(a + 1, from + Math.floor((c + 1) * perColumn));
    const ka = Math.floor(a / level.block);
    const kb = Math.min(blocks, Math.max(ka + 1, Math.ceil(b / level.block)));
    let lo = 0;
    let hi = 0;
    for (let k = ka; k < kb; k++) {
      if (data[2 * k] < lo) lo = data[2 * k];
      if (data[2 * k + 1] > hi) hi = data[2 * k + 1];
    }
    mins[c] = lo;
    maxs[c] = hi;
  }
  return { mins, maxs };
}

// Stored as one Blob (so listing takes reads none of it) plus its layout.
export function peaksToStored(peaks) {
  const parts = [];
  for (const level of peaks.levels) for (const data of level.data) parts.push(data);
  return {
    blob: new Blob(parts, { type: 'application/octet-stream' }),
    layout: { length: peaks.length, channelCount: peaks.channelCount, blocks: peaks.levels.map((l) => l.block) },
  };
}

export async function peaksFromStored(blob, layout) {
  const all = new Float32Array(await blob.arrayBuffer());
  let at = 0;
  const levels = layout.blocks.map((block) => {
    const size = 2 * Math.ceil(layout.length / block);
    const data = [];
    for (let c = 0; c < layout.channelCount; c++, at += size) data.push(all.subarray(at, at + size));
    return { block, data };
  });
  if (at !== all.length) throw new Error('Die Wellenform-Daten des Takes sind beschädigt.');
  return { length: layout.length, channelCount: layout.channelCount, levels };
}
