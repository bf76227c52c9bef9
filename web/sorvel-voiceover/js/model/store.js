// Takes kept across restarts in IndexedDB, in three object stores:
// "takes" holds each take's metadata and its piece list (small; renaming,
// noting a save or an edit writes only this), "blocks" holds the immutable
// audio the pieces read from (see take-writer.js): raw samples as a Blob plus
// the block's peaks and loudness statistics. An edit writes one "takes"
// record; blocks no take and no undo step reads any more are deleted. A block
// an import stored before its loudness statistics gets them later in "stats"
// (same id), deleted with it; reading a block adds them when they are there.
//
// Blocks may also live in further databases of their own ("blocks" and
// "stats" stores alike, see BLOCK_SHARDS): the engine stores into one
// database at a time, so writers that import parts of a long file at once
// each store into another. A take's record is committed only after all its
// blocks are, so a kill leaves at most blocks no take reads, which the start's
// collection frees from every database. Blocks a take's own transaction
// completes stay in the main one.
//
// "audio" holds what the previous format kept per take: one WAV Blob per
// version with its peaks. Such takes (they have an audioId and no pieces) are
// written into blocks on start by migrateWavTakes, each in one transaction
// with its old version's deletion. Records of the first format (metadata plus
// one Float32 Blob per channel, in "takes") are converted on start by
// migrateOldRecords into that previous format first.

import { finished, openDatabase, request } from './idb.js';
import { peaksFromStored, peaksToStored } from '../audio/peaks.js';
import { audioFromOldRecord } from './take-audio.js';
import { markersToStored } from './markers.js';
import { isStoredPieces, piecesToStored } from './pieces.js';

const DB_NAME = 'sorvel-voiceover';
const DB_VERSION = 4;
const TAKES = 'takes';
const AUDIO = 'audio';
const BLOCKS = 'blocks';
const STATS = 'stats';

// Whether a block record holds its loudness statistics.
export const hasStats = (record) => Boolean(record && record.energies);

const META_FIELDS = ['id', 'name', 'created', 'sampleRate', 'length', 'frames', 'channelCount', 'format', 'saved', 'audioId', 'previousAudioId', 'loudness', 'pieces', 'markers'];

export const withStats = (record, stats) => Object.assign(record, { energies: stats.energies, levels: stats.levels, samplePeaks: stats.samplePeaks, truePeaks: stats.truePeaks });

export function takeMeta(take) {
  const meta = {};
  for (const key of META_FIELDS) meta[key] = take[key] ?? null;
  if (meta.pieces && !isStoredPieces(meta.pieces)) meta.pieces = piecesToStored(meta.pieces);
  meta.markers = markersToStored(meta.markers);
  return meta;
}

// A take of the previous format: one WAV version, no pieces.
export const isWavTake = (record) => Boolean(record.audioId) && !record.pieces;

export const isOldRecord = (record) => Array.isArray(record.channels) && !record.audioId;

export function audioRecord(id, takeId, audio) {
  const { blob, layout } = peaksToStored(audio.peaks);
  return {
    id,
    takeId,
    wav: audio.wav,
    peaks: blob,
    peakLayout: layout,
    sampleRate: audio.sampleRate,
    length: audio.length,
    channelCount: audio.channelCount,
    format: audio.format,
  };
}

export async function audioFromRecord(record) {
  if (!record || !record.wav) throw new Error('Die Audiodaten des Takes fehlen im Speicher.');
  return {
    wav: record.wav,
    peaks: await peaksFromStored(record.peaks, record.peakLayout),
    sampleRate: record.sampleRate,
    length: record.length,
    channelCount: record.channelCount,
    format: record.format,
  };
}

// The metadata that replaces a record of the first format.
export function migratedMeta(old, audioId, audio) {
  return takeMeta({
    id: old.id,
    name: old.name,
    created: old.created,
    saved: old.saved || null,
    sampleRate: audio.sampleRate,
    length: audio.length,
    channelCount: audio.channelCount,
    format: audio.format,
    audioId,
    previousAudioId: null,
  });
}

const newId = () => crypto.randomUUID();

// Converts every record of the first format, one take per transaction, so a
// failure leaves that record as it was (it is tried again next start).
// Returns [{ name, error }] for the ones that failed.
export async function migrateOldRecords(store, { makeId = newId, onProgress } = {}) {
  const old = (await store.list()).filter(isOldRecord);
  const failed = [];
  for (let i = 0; i < old.length; i++) {
    const record = old[i];
    try {
      const audio = await audioFromOldRecord(record);
      const audioId = makeId();
      await store.commitAudio(migratedMeta(record, audioId, audio), audioId, audio);
    } catch (error) {
      failed.push({ name: record.name, error });
    }
    if (onProgress) onProgress((i + 1) / old.length);
  }
  return failed;
}

// Databases the blocks are spread over; the main one is the first.
export const BLOCK_SHARDS = 4;
const shardName = (k) => `${DB_NAME}-blocks-${k}`;

const upgradeShard = (db) => {
  if (!db.objectStoreNames.contains(BLOCKS)) db.createObjectStore(BLOCKS, { keyPath: 'id' });
  if (!db.objectStoreNames.contains(STATS)) db.createObjectStore(STATS, { keyPath: 'id' });
};

export async function openStore() {
  const upgrade = (db) => {
    if (!db.objectStoreNames.contains(TAKES)) db.createObjectStore(TAKES, { keyPath: 'id' });
    if (!db.objectStoreNames.contains(AUDIO)) db.createObjectStore(AUDIO, { keyPath: 'id' });
    upgradeShard(db);
  };
  const messages = { failed: 'Der Speicher ließ sich nicht öffnen.', blocked: 'Der Speicher ist blockiert.' };
  // A further database that does not open only costs speed: its writers
  // store into another, and blocks are looked for wherever they are.
  const dbs = await Promise.all([
    openDatabase(DB_NAME, DB_VERSION, upgrade, messages),
    ...Array.from({ length: BLOCK_SHARDS - 1 }, (_, k) => openDatabase(shardName(k + 1), 1, upgradeShard, messages).catch(() => null)),
  ]);
  return new TakeStore(dbs[0], dbs.slice(1).filter(Boolean));
}

export class TakeStore {
  // `db` the main database, `more` the further block databases.
  constructor(db, more = []) {
    this.db = db;
    this.shards = [db, ...more];
    this.where = new Map(); // block id -> index in `shards`, once known
  }

  // Metadata of every take, oldest first (records of the first format too).
  async list() {
    const tx = this.db.transaction(TAKES, 'readonly');
    const all = await request(tx.objectStore(TAKES).getAll());
    return all.sort((a, b) => a.created - b.created);
  }

  async putMeta(take) {
    const tx = this.db.transaction(TAKES, 'readwrite');
    tx.objectStore(TAKES).put(takeMeta(take));
    await finished(tx);
  }

  // In one transaction: the audio version `audioId` (unless audio is null),
  // the take's metadata, and the versions in `dropIds` deleted. Resolves with
  // the version read back, whose Blobs are then backed by the store's files
  // rather than by memory.
  async commitAudio(take, audioId, audio, dropIds = []) {
    const tx = this.db.transaction([TAKES, AUDIO], 'readwrite');
    const versions = tx.objectStore(AUDIO);
    if (audio) versions.put(audioRecord(audioId, take.id, audio));
    tx.objectStore(TAKES).put(takeMeta(take));
    for (const id of dropIds) if (id) versions.delete(id);
    await finished(tx);
    return this.loadAudio(audioId);
  }

  async loadAudio(audioId) {
    return audioFromRecord(await this.getAudio(audioId));
  }

  async getAudio(audioId) {
    const tx = this.db.transaction(AUDIO, 'readonly');
    return request(tx.objectStore(AUDIO).get(audioId));
  }

  async remove(take) {
    const tx = this.db.transaction([TAKES, AUDIO], 'readwrite');
    tx.objectStore(TAKES).delete(take.id);
    for (const id of [take.audioId, take.previousAudioId]) if (id) tx.objectStore(AUDIO).delete(id);
    await finished(tx);
  }

  // Records into the block database `shard` (0, the main one, by default).
  async putBlocks(records, { shard = 0 } = {}) {
    const k = shard % this.shards.length;
    const tx = this.shards[k].transaction(BLOCKS, 'readwrite');
    for (const r of records) tx.objectStore(BLOCKS).put(r);
    await finished(tx);
    for (const r of records) this.where.set(r.id, k);
  }

  // Notes that blocks `ids` were stored into block database `shard` through
  // another connection (an import worker's), so reading them looks there.
  placeBlocks(ids, shard) {
    for (const id of ids) this.where.set(id, shard % this.shards.length);
  }

  // `items` by the block database their id is known to be in, and those
  // whose database is not known.
  place(items, idOf = (item) => item) {
    const known = this.shards.map(() => []);
    const unknown = [];
    for (const item of items) {
      const id = idOf(item);
      (this.where.has(id) ? known[this.where.get(id)] : unknown).push(item);
    }
    return { known, unknown };
  }

  // What to address in each block database: the items known there and
  // those known nowhere.
  perShard(items, idOf) {
    const { known, unknown } = this.place(items, idOf);
    return known.map((group) => [...group, ...unknown]);
  }

  // Records of object store `name` (BLOCKS or STATS, kept beside each other)
  // by id, missing ones as undefined. An id's database is known once it was
  // read or written through this store; others are looked for in all of
  // them at once.
  async lookUp(name, ids) {
    const out = ids.map(() => undefined);
    const get = (k, indexes) => {
      if (!indexes.length) return null;
      const store = this.shards[k].transaction(name, 'readonly').objectStore(name);
      return Promise.all(indexes.map(async (i) => {
        const r = await request(store.get(ids[i]));
        if (r === undefined) return;
        out[i] = r;
        this.where.set(ids[i], k);
      }));
    };
    const { known: byShard, unknown } = this.place(ids.map((_, i) => i), (i) => ids[i]);
    await Promise.all([...byShard.map((indexes, k) => get(k, indexes)), ...this.shards.map((_, k) => get(k, unknown))]);
    // A place told by another connection may be wrong (its databases differ).
    const missed = byShard.flatMap((indexes) => indexes.filter((i) => out[i] === undefined));
    if (missed.length) await Promise.all(this.shards.map((_, k) => get(k, missed)));
    return out;
  }

  // Block records by id (missing ones as undefined), with their statistics
  // where these came later; the audio in them is a Blob backed by the store's
  // files, read only when sliced.
  async getBlocks(ids) {
    const records = await this.lookUp(BLOCKS, ids);
    const lacking = records.filter((r) => r && !hasStats(r));
    if (lacking.length) {
      const later = await this.getStats(lacking.map((r) => r.id));
      lacking.forEach((r, i) => later[i] && withStats(r, later[i]));
    }
    return records;
  }

  // The statistics stored later for blocks, by id (missing ones as undefined).
  async getStats(ids) {
    const groups = this.perShard(ids.map((_, i) => i), (i) => ids[i]);
    const out = ids.map(() => undefined);
    await Promise.all(this.shards.map(async (db, k) => {
      const indexes = groups[k];
      if (!indexes.length) return;
      const stats = db.transaction(STATS, 'readonly').objectStore(STATS);
      const found = await Promise.all(indexes.map((i) => request(stats.get(ids[i]))));
      found.forEach((r, j) => r !== undefined && (out[indexes[j]] = r));
    }));
    return out;
  }

  // Statistics of blocks stored without them, beside each block; those of a
  // block already deleted (its import stopped) are dropped, in the same
  // transaction.
  async putStats(records) {
    const groups = this.perShard(records, (r) => r.id);
    await Promise.all(this.shards.map((db, k) => {
      const group = groups[k];
      if (!group.length) return null;
      const tx = db.transaction([BLOCKS, STATS], 'readwrite');
      const blocks = tx.objectStore(BLOCKS);
      const stats = tx.objectStore(STATS);
      for (const r of group) {
        const there = blocks.count(r.id);
        there.onsuccess = () => {
          if (there.result) stats.put(r);
        };
      }
      return finished(tx);
    }));
  }

  // Ids of the blocks in every block database.
  async blockIds() {
    const all = await Promise.all(this.shards.map((db) => request(db.transaction(BLOCKS, 'readonly').objectStore(BLOCKS).getAllKeys())));
    return all.flat();
  }

  async deleteBlocks(ids) {
    if (!ids.length) return;
    const groups = this.perShard(ids);
    await Promise.all(this.shards.map((db, k) => {
      const group = groups[k];
      if (!group.length) return null;
      const tx = db.transaction([BLOCKS, STATS], 'readwrite');
      for (const id of group) {
        tx.objectStore(BLOCKS).delete(id);
        tx.objectStore(STATS).delete(id);
      }
      return finished(tx);
    }));
    for (const id of ids) this.where.delete(id);
  }

  // In one transaction: the take's metadata and piece list, the blocks that
  // complete it, and the previous format's versions it replaces.
  async commitTake(take, { blocks = [], dropAudioIds = [] } = {}) {
    const tx = this.db.transaction([TAKES, BLOCKS, AUDIO], 'readwrite');
    for (const r of blocks) tx.objectStore(BLOCKS).put(r);
    tx.objectStore(TAKES).put(takeMeta(take));
    for (const id of dropAudioIds) if (id) tx.objectStore(AUDIO).delete(id);
    await finished(tx);
    for (const r of blocks) this.where.set(r.id, 0);
  }
}

// The same interface in memory: used when IndexedDB cannot be opened (takes
// then last until the page closes) and in tests.
export class MemoryStore {
  constructor(records = []) {
    this.takes = new Map(records.map((r) => [r.id, r]));
    this.audio = new Map();
    this.blocks = new Map();
    this.stats = new Map();
  }

  async list() {
    return [...this.takes.values()].sort((a, b) => a.created - b.created);
  }

  async putMeta(take) {
    this.takes.set(take.id, takeMeta(take));
  }

  async commitAudio(take, audioId, audio, dropIds = []) {
    if (audio) this.audio.set(audioId, audioRecord(audioId, take.id, audio));
    this.takes.set(take.id, takeMeta(take));
    for (const id of dropIds) this.audio.delete(id);
    return this.loadAudio(audioId);
  }

  async loadAudio(audioId) {
    return audioFromRecord(this.audio.get(audioId));
  }

  async getAudio(audioId) {
    return this.audio.get(audioId);
  }

  async remove(take) {
    this.takes.delete(take.id);
    for (const id of [take.audioId, take.previousAudioId]) this.audio.delete(id);
  }

  async putBlocks(records) {
    for (const r of records) this.blocks.set(r.id, r);
  }

  async getBlocks(ids) {
    return ids.map((id) => {
      const r = this.blocks.get(id);
      if (!r || hasStats(r) || !this.stats.has(id)) return r;
      return withStats({ ...r }, this.stats.get(id));
    });
  }

  async getStats(ids) {
    return ids.map((id) => this.stats.get(id));
  }

  async putStats(records) {
    for (const r of records) if (this.blocks.has(r.id)) this.stats.set(r.id, r);
  }

  async blockIds() {
    return [...this.blocks.keys()];
  }

  async deleteBlocks(ids) {
    for (const id of ids) {
      this.blocks.delete(id);
      this.stats.delete(id);
    }
  }

  async commitTake(take, { blocks = [], dropAudioIds = [] } = {}) {
    for (const r of blocks) this.blocks.set(r.id, r);
    this.takes.set(take.id, takeMeta(take));
    for (const id of dropAudioIds) if (id) this.audio.delete(id);
  }
}
