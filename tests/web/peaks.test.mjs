import assert from 'node:assert/strict';
import { test } from 'node:test';

import { peaksForColumns } from '../../web/sorvel-voiceover/js/audio/dsp.js';
import {
  columnPeaks, finestBlock, PeakBuilder, peakLevel, peaksFromStored, peaksOf, peaksToStored,
} from '../../web/sorvel-voiceover/js/audio/peaks.js';

const noise = (frames, seed) => {
  let s = seed;
  return Float32Array.from({ length: frames }, () => ((s = (s * 1103515245 + 12345) % 2147483648) / 2147483648) * 2 - 1);
};

test('peaks fed in uneven slices equal peaks of the whole and the true min/max per block', () => {
  const frames = 100003;
  const channels = [noise(frames, 1), noise(frames, 2)];
  const builder = new PeakBuilder(2, frames);
  for (let from = 0, step = 1; from < frames; from += step, step = step * 3 + 7) {
    const to = Math.min(frames, from + step);
    builder.add(channels.map((ch) => ch.subarray(from, to)));
  }
  const sliced = builder.finish();
  assert.deepEqual(sliced, peaksOf(channels));
  const { block, data } = sliced.levels[0];
  assert.equal(block, 16);
  for (const k of [0, 1, 777, Math.ceil(frames / block) - 1]) {
    const part = channels[1].subarray(k * block, (k + 1) * block);
    assert.deepEqual([data[1][2 * k], data[1][2 * k + 1]], [Math.min(...part), Math.max(...part)]);
  }
  // Every coarser level agrees with the samples too.
  for (const level of sliced.levels) {
    const k = Math.floor(frames / level.block / 2);
    const part = channels[0].subarray(k * level.block, (k + 1) * level.block);
    assert.deepEqual([level.data[0][2 * k], level.data[0][2 * k + 1]], [Math.min(...part), Math.max(...part)], `block ${level.block}`);
  }
  assert.equal(peakLevel(sliced), Math.max(...channels.map((ch) => Math.max(...ch.map(Math.abs)))));
});

test('a 60-minute take keeps a few MB of peaks and levels down to a screen width', () => {
  const length = 60 * 60 * 48000;
  const block = finestBlock(length);
  assert.equal(block, 1024);
  const builder = new PeakBuilder(2, length);
  builder.position = length; // no samples needed to check the layout
  const peaks = builder.finish();
  assert.deepEqual(peaks.levels.map((l) => l.block), [1024, 8192, 65536, 524288]);
  const bytes = peaks.levels.reduce((sum, l) => sum + l.data.reduce((s, d) => s + d.byteLength, 0), 0);
  assert.ok(bytes < 4e6, `${bytes} bytes`);
});

test('columns drawn from peaks match columns drawn from the samples', () => {
  const frames = 64 * 1000;
  const channel = noise(frames, 3);
  const peaks = peaksOf([channel]);
  for (const [columns, from, to] of [[1000, 0, frames], [250, 0, frames], [100, 3200, 9600], [7, 0, frames]]) {
    const fromPeaks = columnPeaks(peaks, 0, columns, from, to);
    const fromSamples = peaksForColumns(channel, columns, from, to);
    // Column edges fall on block edges here, so the two must agree exactly.
    if ((to - from) % (columns * 16) === 0) assert.deepEqual(fromPeaks, fromSamples, `${columns} columns`);
    else {
      // Otherwise a column may see up to a block more: never less than the samples show.
      for (let c = 0; c < columns; c++) {
        assert.ok(fromPeaks.maxs[c] >= fromSamples.maxs[c] && fromPeaks.mins[c] <= fromSamples.mins[c]);
      }
    }
  }
  assert.deepEqual(columnPeaks(peaksOf([new Float32Array(0)]), 0, 3), { mins: new Float32Array(3), maxs: new Float32Array(3) });
});

test('stored peaks come back the same; a wrong layout is refused', async () => {
  const peaks = peaksOf([noise(50000, 4), noise(50000, 5), noise(50000, 6)]);
  const { blob, layout } = peaksToStored(peaks);
  assert.deepEqual(await peaksFromStored(blob, layout), peaks);
  await assert.rejects(peaksFromStored(blob, { ...layout, channelCount: 2 }), /beschädigt/);
});

test('NaN samples do not poison the peaks', () => {
  const ch = Float32Array.from([0.5, NaN, -0.25, NaN]);
  const peaks = peaksOf([ch]);
  assert.deepEqual([...peaks.levels[0].data[0]], [-0.25, 0.5]);
  assert.deepEqual([...peaksOf([new Float32Array(20).fill(NaN)]).levels[0].data[0]], [0, 0, 0, 0]);
});
