import assert from 'node:assert/strict';
import { afterEach, beforeEach, test } from 'node:test';

import { measureLoudness } from '../../web/sorvel-voiceover/js/audio/loudness.js';
import { decodeWavBlob, encodeWav, PCM16, readWavInfo } from '../../web/sorvel-voiceover/js/audio/wav.js';
import { freeBlocks } from '../../web/sorvel-voiceover/js/model/block-gc.js';
import { computeStatsWith } from '../../web/sorvel-voiceover/js/model/block-stats-jobs.js';
import { isStoredPieces, piecesFromStored } from '../../web/sorvel-voiceover/js/model/pieces.js';
import { BLOCK_SHARDS, openStore } from '../../web/sorvel-voiceover/js/model/store.js';
import { measureTake } from '../../web/sorvel-voiceover/js/model/take-measure.js';
import { blockIdsOfPieces, renderPieces } from '../../web/sorvel-voiceover/js/model/take-reader.js';
import { TakeWriter } from '../../web/sorvel-voiceover/js/model/take-writer.js';
import { commitJoinedTake, importWavPart, partBounds } from '../../web/sorvel-voiceover/js/model/wav-import.js';
import { blobSource } from '../../web/sorvel-voiceover/js/platform/byte-source.js';
import { fakeIndexedDB } from './support/fake-idb.mjs';
import { speechLike } from './support/audio-fixtures.mjs';

let factory;
beforeEach(() => {
  factory = fakeIndexedDB();
  globalThis.indexedDB = factory;
});
afterEach(() => {
  delete globalThis.indexedDB;
  computeStatsWith(null);
});

// Ids in object store `name` of every database, by database name.
const idsIn = (name) => Object.fromEntries([...factory.databases].map(([db, d]) => [db, [...(d.data.get(name)?.records.keys() || [])].sort()]));

// A long file's parts stored as the page's import workers store them, each
// through a connection of its own into block database k; nothing committed.
async function importParts(file, info, count, importId = 'imp') {
  const bounds = partBounds(info, count);
  const parts = await Promise.all(bounds.slice(1).map(async (to, k) => importWavPart(await openStore(), blobSource(file), info, { from: bounds[k], to, importId, shard: k })));
  return { bounds, pieces: parts.flat() };
}

async function longFile(seconds = 130, rate = 8000) {
  const channels = speechLike({ seconds, rate, channels: 2, seed: 4, level: 0.3, clicks: 20 });
  const file = new Blob([encodeWav(channels, rate, { format: PCM16 })]);
  return { file, info: await readWavInfo(file) };
}

test('the parts of a long import go to block databases of their own and read back whole from any connection, with their loudness', async () => {
  const { file, info } = await longFile();
  const { bounds, pieces } = await importParts(file, info, BLOCK_SHARDS);
  assert.equal(bounds.length - 1, BLOCK_SHARDS);
  const take = await commitJoinedTake(await openStore(), pieces, info, { name: 'Lang' });

  // Every part's blocks in one database, each part in another.
  const blocks = idsIn('blocks');
  const names = Object.keys(blocks);
  assert.equal(names.length, BLOCK_SHARDS);
  pieces.forEach((p, k) => assert.ok(blocks[names[k]].length > 0 && blocks[names[k]].every((id) => id.startsWith(`${p.source}:`)), `part ${k} in ${names[k]}`));
  // The take's record only in the main one.
  assert.deepEqual(Object.values(idsIn('takes')).map((ids) => ids.length), [1, 0, 0, 0]);

  // A connection that wrote none of it finds the blocks, and the statistics
  // it then makes are stored beside each block, where any other finds them.
  const page = await openStore();
  assert.deepEqual(await renderPieces(page, take.pieces, take, 0, take.frames), await decodeWavBlob(file, info));
  const m = await measureTake(page, take);
  const whole = measureLoudness(await decodeWavBlob(file, info), info.sampleRate);
  assert.ok(Math.abs(m.integrated - whole.integrated) < 0.05, `${m.integrated} vs ${whole.integrated}`);
  assert.ok(Math.abs(m.truePeak - whole.truePeak) < 0.05, `${m.truePeak} vs ${whole.truePeak}`);
  assert.deepEqual(idsIn('stats'), blocks);
  const ids = blockIdsOfPieces(take.pieces, take.sampleRate);
  const other = await openStore();
  assert.ok((await other.getStats(ids)).every((s) => s && s.energies.length > 0));
  assert.ok((await other.getBlocks(ids)).every((r) => r && r.energies && r.fine));

  // Told where each part went (as the page is by its import), a connection
  // reads each block from its own database only.
  const told = await openStore();
  pieces.forEach((p, k) => told.placeBlocks(blockIdsOfPieces([p], info.sampleRate), k));
  factory.transactions.length = 0;
  assert.deepEqual(await renderPieces(told, take.pieces, take, 0, take.frames), await decodeWavBlob(file, info));
  const looked = factory.transactions.filter((t) => t.names.includes('blocks')).map((t) => t.db);
  assert.deepEqual([...new Set(looked)].sort(), names.slice().sort());
  assert.equal(looked.length, new Set(looked).size, 'one look into each database');
});

test('missing blocks and statistics read as undefined in their place, wherever the others are', async () => {
  const { file, info } = await longFile();
  const { pieces } = await importParts(file, info, BLOCK_SHARDS);
  const ids = blockIdsOfPieces(pieces, info.sampleRate);
  const asked = ['gone:0', ids[0], 'gone:1', ids.at(-1)];
  for (const store of [await openStore(), await openStore()]) {
    // Once with nothing known of where the blocks are, once with it known.
    for (const round of [1, 2]) {
      const records = await store.getBlocks(asked);
      assert.equal(records.length, 4);
      assert.deepEqual(records.map((r) => (r ? r.id : 'none')), ['none', ids[0], 'none', ids.at(-1)], `round ${round}`);
      const stats = await store.getStats(asked);
      assert.deepEqual(Object.keys(stats).length, 4, 'no holes: callers go through every entry');
      assert.ok(stats.every((s) => s === undefined));
    }
  }
});

test('what a kill leaves of an unfinished import is freed from every database on start; a committed take keeps all of its blocks', async () => {
  const { file, info } = await longFile();
  // A committed take, written in parts, and a stream of the main database.
  const { pieces } = await importParts(file, info, BLOCK_SHARDS);
  const kept = await commitJoinedTake(await openStore(), pieces, info, { name: 'Fertig' });
  const writer = new TakeWriter(await openStore(), { sampleRate: info.sampleRate, channelCount: 2, format: PCM16, stats: false });
  const bytes = new Uint8Array(await file.slice(info.dataOffset, info.dataOffset + 30 * info.sampleRate * 4).arrayBuffer());
  await writer.append(bytes);
  const recorded = await writer.finish({ name: 'Aufnahme' });
  const keptIds = [...blockIdsOfPieces(kept.pieces, info.sampleRate), ...blockIdsOfPieces(recorded.pieces, info.sampleRate)].sort();
  // An import killed after its parts stored their blocks, before its take.
  const killed = await importParts(file, info, BLOCK_SHARDS, 'killed');
  const orphans = blockIdsOfPieces(killed.pieces, info.sampleRate);
  const before = await openStore();
  await before.putStats(orphans.map((id) => ({ id, energies: new Float64Array(1), levels: new Float32Array(1), samplePeaks: new Float32Array(1), truePeaks: new Float32Array(1) })));
  assert.equal(Object.values(idsIn('stats')).flat().length, orphans.length);

  // The start: a fresh connection collects against the stored takes.
  const start = await openStore();
  const uses = (await start.list()).map((t) => ({ pieces: isStoredPieces(t.pieces) ? piecesFromStored(t.pieces) : t.pieces, sampleRate: t.sampleRate }));
  const freed = await freeBlocks(start, uses);
  assert.deepEqual(freed.sort(), [...orphans].sort());
  assert.deepEqual((await (await openStore()).blockIds()).sort(), keptIds);
  assert.deepEqual(Object.values(idsIn('stats')).flat(), [], 'their statistics go with them');
  // Statistics that come for a block freed meanwhile are dropped.
  await start.putStats([{ id: orphans[0], energies: new Float64Array(1) }]);
  assert.deepEqual(Object.values(idsIn('stats')).flat(), []);
});

test('a block database that does not open leaves the store working: its part goes to another and is found there', async () => {
  const { file, info } = await longFile();
  // The page's connection opens every database; the workers' lack the second.
  const { pieces } = await importParts(file, info, BLOCK_SHARDS);
  const withFailing = fakeIndexedDB({ failing: ['sorvel-voiceover-blocks-2'] });
  withFailing.databases = factory.databases;
  globalThis.indexedDB = withFailing;
  const lacking = await openStore();
  assert.equal(lacking.shards.length, BLOCK_SHARDS - 1);
  const more = await importWavPart(lacking, blobSource(file), info, { from: 0, to: info.frames, importId: 'again', shard: 3 });
  globalThis.indexedDB = factory;
  const take = await commitJoinedTake(await openStore(), pieces, info, { name: 'Lang' });
  const page = await openStore();
  // Told the places the workers meant, the page still finds every block.
  pieces.forEach((p, k) => page.placeBlocks(blockIdsOfPieces([p], info.sampleRate), k));
  page.placeBlocks(blockIdsOfPieces(more, info.sampleRate), 3);
  const decoded = await decodeWavBlob(file, info);
  assert.deepEqual(await renderPieces(page, take.pieces, take, 0, take.frames), decoded);
  assert.deepEqual(await renderPieces(page, more, take, 0, info.frames), decoded);
});
