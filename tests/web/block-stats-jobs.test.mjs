import assert from 'node:assert/strict';
import { afterEach, test } from 'node:test';

import { measureLoudness } from '../../web/sorvel-voiceover/js/audio/loudness.js';
import { decodeWavBlob, encodeWav, FLOAT32, PCM16, PCM24, readWavInfo } from '../../web/sorvel-voiceover/js/audio/wav.js';
import { analyzeBlocks, computeStatsWith, statsJobs, statsReady } from '../../web/sorvel-voiceover/js/model/block-stats-jobs.js';
import { deletePieces, gainPieces, pastePieces, copyPieces, totalFrames } from '../../web/sorvel-voiceover/js/model/pieces.js';
import { hasStats, MemoryStore } from '../../web/sorvel-voiceover/js/model/store.js';
import { measureTake } from '../../web/sorvel-voiceover/js/model/take-measure.js';
import { blockIdsOfPieces, renderPieces } from '../../web/sorvel-voiceover/js/model/take-reader.js';
import { TakeWriter } from '../../web/sorvel-voiceover/js/model/take-writer.js';
import { commitJoinedTake, importWavPart, partBounds } from '../../web/sorvel-voiceover/js/model/wav-import.js';
import { blobSource } from '../../web/sorvel-voiceover/js/platform/byte-source.js';
import { speechLike } from './support/audio-fixtures.mjs';

afterEach(() => computeStatsWith(null));

const FIELDS = ['energies', 'levels', 'samplePeaks', 'truePeaks'];

async function interleaved(channels, rate, format) {
  const bytes = encodeWav(channels, rate, { format });
  const info = await readWavInfo(new Blob([bytes]));
  return bytes.subarray(info.dataOffset, info.dataOffset + info.dataBytes);
}

// The same audio written twice as one stream: with its statistics as it is
// written, and with its peaks alone.
async function twice(channels, rate, format) {
  const pcm = await interleaved(channels, rate, format);
  const stores = [new MemoryStore(), new MemoryStore()];
  const streams = [];
  for (const [i, stats] of [[0, true], [1, false]]) {
    const writer = new TakeWriter(stores[i], { sampleRate: rate, channelCount: channels.length, format, stats });
    const step = 7919 * channels.length * (format.bits / 8);
    for (let a = 0; a < pcm.length; a += step) await writer.append(pcm.slice(a, Math.min(pcm.length, a + step)));
    streams.push((await writer.finishStream())[0].source);
  }
  return { stores, streams, blocks: stores[0].blocks.size };
}

test('statistics made later, in runs of any size and order, are those of the stream read whole', async () => {
  const cases = [
    { rate: 48000, channels: 2, format: PCM16, seconds: 130.5 },
    { rate: 44100, channels: 1, format: PCM24, seconds: 101 },
    { rate: 22050, channels: 2, format: FLOAT32, seconds: 81.3 },
  ];
  const splits = (n) => [
    [[0, n]],
    [[0, 2], [2, n]],
    Array.from({ length: n }, (_, k) => [k, k + 1]).reverse(),
    [[n - 1, n], [1, n - 1], [0, 1]],
  ];
  for (const { rate, channels: count, format, seconds } of cases) {
    const channels = speechLike({ seconds, rate, channels: count, seed: 9, level: 0.4, clicks: 30 });
    const { stores, streams, blocks } = await twice(channels, rate, format);
    const [whole, later] = stores;
    const ids = [...later.blocks.keys()];
    assert.ok(ids.every((id) => !hasStats(later.blocks.get(id))), 'written with peaks alone');
    for (const split of splits(blocks)) {
      later.stats.clear();
      for (const [from, to] of split) await analyzeBlocks(later, streams[1], from, to);
      const label = `${rate} Hz ${count} ch ${format.bits} bit, runs ${JSON.stringify(split)}`;
      const got = await later.getBlocks(ids);
      const want = await whole.getBlocks([...whole.blocks.keys()]);
      for (let k = 0; k < blocks; k++) {
        for (const f of ['levels', 'samplePeaks', 'truePeaks']) assert.deepEqual(got[k][f], want[k][f], `${label}: block ${k} ${f}`);
        assert.equal(got[k].energies.length, want[k].energies.length, `${label}: block ${k}`);
        got[k].energies.forEach((e, i) => {
          const w = want[k].energies[i];
          assert.ok(Math.abs(e - w) <= 1e-9 * w + 1e-30, `${label}: block ${k} energy ${i}: ${e} vs ${w}`);
        });
      }
    }
  }
});

test('jobs cover each block once, in runs of consecutive blocks spread over the workers', () => {
  const ids = (stream, ks) => ks.map((k) => `${stream}:${k}`);
  const cases = [
    { ids: ids('a', [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]), count: 4, jobs: 4 },
    { ids: ids('a', [3, 1, 2, 0]), count: 8, jobs: 1 }, // too few to share
    { ids: [...ids('a', [0, 1, 2, 3, 4, 5]), ...ids('b@960000', [0, 1, 2, 3, 4, 5])], count: 2, jobs: 2 },
    { ids: ids('a', [0, 1, 2, 7, 8, 9, 20]), count: 1, jobs: 3 }, // gaps make runs of their own
  ];
  for (const c of cases) {
    const jobs = statsJobs(c.ids, c.count);
    assert.equal(jobs.length, c.jobs, JSON.stringify(c));
    const covered = jobs.flatMap((j) => Array.from({ length: j.to - j.from }, (_, i) => `${j.stream}:${j.from + i}`));
    assert.deepEqual(covered.sort(), [...c.ids].sort(), JSON.stringify(c));
  }
});

// A runner held back until release(): the statistics are "being computed".
function heldRunner() {
  let release;
  const gate = new Promise((resolve) => (release = resolve));
  const runs = [];
  const run = async (store, jobs) => {
    runs.push(jobs);
    await gate;
    for (const j of jobs) await analyzeBlocks(store, j.stream, j.from, j.to);
  };
  return { run, runs, release };
}

test('a take edited, measured and read before its statistics are there gets the numbers of its audio', async () => {
  const rate = 48000;
  const channels = speechLike({ seconds: 95, rate, channels: 2, seed: 4, level: 0.35, clicks: 20 });
  const file = new Blob([encodeWav(channels, rate, { format: PCM16 })]);
  const info = await readWavInfo(file);
  const store = new MemoryStore();
  const bounds = partBounds(info, 2);
  const pieces = [];
  for (let k = 0; k + 1 < bounds.length; k++) {
    pieces.push(...(await importWavPart(store, blobSource(file), info, { from: bounds[k], to: bounds[k + 1], importId: 'imp' })));
  }
  const take = await commitJoinedTake(store, pieces, info, { name: 'Kapitel' });
  assert.ok([...store.blocks.values()].every((b) => b.data instanceof Blob && !hasStats(b) && b.fine && b.coarse), 'stored with their peaks only');

  const held = heldRunner();
  computeStatsWith(held.run, 3);
  // Readable at once (playing, saving): every sample of the file.
  assert.deepEqual(await renderPieces(store, take.pieces, take, 0, take.frames), await decodeWavBlob(file, info));

  // Edits before the statistics: a cut across the parts' join, a paste and a gain.
  let edited = deletePieces(take.pieces, 30 * rate, 50 * rate).pieces;
  const clip = copyPieces(edited, 5 * rate, 9 * rate, take);
  edited = pastePieces(edited, rate, clip, 70 * rate).pieces;
  edited = gainPieces(edited, 0.5, 10 * rate, 20 * rate).pieces;
  const editedTake = { ...take, pieces: edited, length: totalFrames(edited) };
  let settled = false;
  const measuring = measureTake(store, editedTake).then((m) => ((settled = true), m));
  const again = measureTake(store, take);
  await new Promise((resolve) => setTimeout(resolve, 20));
  assert.equal(settled, false, 'the measurement waits for the statistics');
  assert.equal(held.runs.length, 1, 'one computation, both measurements wait for it');
  assert.equal(held.runs[0].reduce((n, j) => n + j.to - j.from, 0), store.blocks.size, 'every block of both parts');
  held.release();
  const m = await measuring;
  await again;
  assert.ok([...store.blocks.keys()].every((id) => store.stats.has(id)));

  const audio = await renderPieces(store, edited, take, 0, totalFrames(edited));
  const full = measureLoudness(audio, rate);
  assert.ok(Math.abs(m.integrated - full.integrated) < 0.1, `integrated ${m.integrated} vs ${full.integrated}`);
  assert.ok(Math.abs(m.range - full.range) < 1, `range ${m.range} vs ${full.range}`);
  assert.ok(Math.abs(m.truePeak - full.truePeak) < 0.05, `true peak ${m.truePeak} vs ${full.truePeak}`);
  assert.ok(Math.abs(m.samplePeak - full.samplePeak) < 1e-6, `sample peak ${m.samplePeak} vs ${full.samplePeak}`);
});

test('statistics of blocks freed meanwhile are not kept, and a missing computation is made by whoever waits', async () => {
  const rate = 8000;
  const channels = speechLike({ seconds: 70, rate, channels: 1, seed: 2 });
  const file = new Blob([encodeWav(channels, rate, { format: PCM16 })]);
  const info = await readWavInfo(file);
  const store = new MemoryStore();
  const pieces = await importWavPart(store, blobSource(file), info, { from: 0, to: info.frames });
  const ids = blockIdsOfPieces(pieces, rate);
  assert.equal(ids.length, 4);

  // Freed while its statistics are made (the import was stopped).
  const held = heldRunner();
  computeStatsWith(held.run, 2);
  const waiting = statsReady(store, ids);
  await store.deleteBlocks(ids.slice(2));
  held.release();
  await assert.rejects(waiting, /Messwerte/, 'no numbers for audio that is gone');
  assert.deepEqual([...store.stats.keys()].sort(), ids.slice(0, 2));

  // Nobody is computing (the page was closed): the one who waits does.
  computeStatsWith(null);
  const fresh = new MemoryStore();
  const again = await importWavPart(fresh, blobSource(file), info, { from: 0, to: info.frames });
  const m = await measureTake(fresh, { id: 'x', pieces: again, sampleRate: rate, channelCount: 1 });
  const whole = measureLoudness(await decodeWavBlob(file, info), rate);
  assert.ok(Math.abs(m.integrated - whole.integrated) < 0.1, `${m.integrated} vs ${whole.integrated}`);
});
