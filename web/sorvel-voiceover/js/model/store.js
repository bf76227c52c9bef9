// Takes kept across restarts in IndexedDB, in two object stores:
// "takes" holds each take's metadata (small; renaming or noting a save writes
// only this), "audio" holds versions of a take's audio: the WAV Blob, the
// peaks as a Blob and their layout. A take names its one current version; an
// edit stores a new version and drops the old one in the same transaction
// (undo works on the page's history, not on stored versions). previousAudioId
// is only set in records from before that history: dropped with the next edit
// or with the take.
//
// Records of the first format (metadata plus one Float32 Blob per channel, in
// "takes") are converted on start by migrateOldRecords.

import { finished, openDatabase, request } from './idb.js';
import { peaksFromStored, peaksToStored } from '../audio/peaks.js';
import { audioFromOldRecord } from './take-audio.js';

const DB_NAME = 'sorvel-voiceover';
const DB_VERSION = 2;
const TAKES = 'takes';
const AUDIO = 'audio';

const META_FIELDS = ['id', 'name', 'created', 'sampleRate', 'length', 'channelCount', 'format', 'saved', 'audioId', 'previousAudioId', 'loudness', 'markers'];

export function takeMeta(take) {
  const meta = {};
  for (const key of META_FIELDS) meta[key] = take[key] ?? null;
  return meta;
}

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

export function openStore() {
  const upgrade = (db) => {
    if (!db.objectStoreNames.contains(TAKES)) db.createObjectStore(TAKES, { keyPath: 'id' });
    if (!db.objectStoreNames.contains(AUDIO)) db.createObjectStore(AUDIO, { keyPath: 'id' });
  };
  return openDatabase(DB_NAME, DB_VERSION, upgrade, {
    failed: 'Der Speicher ließ sich nicht öffnen.',
    blocked: 'Der Speicher ist blockiert.',
  }).then((db) => new TakeStore(db));
}

export class TakeStore {
  constructor(db) {
    this.db = db;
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
    const tx = this.db.transaction(AUDIO, 'readonly');
    return audioFromRecord(await request(tx.objectStore(AUDIO).get(audioId)));
  }

  async remove(take) {
    const tx = this.db.transaction([TAKES, AUDIO], 'readwrite');
    tx.objectStore(TAKES).delete(take.id);
    for (const id of [take.audioId, take.previousAudioId]) if (id) tx.objectStore(AUDIO).delete(id);
    await finished(tx);
  }
}

// The same interface in memory: used when IndexedDB cannot be opened (takes
// then last until the page closes) and in tests.
export class MemoryStore {
  constructor(records = []) {
    this.takes = new Map(records.map((r) => [r.id, r]));
    this.audio = new Map();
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

  async remove(take) {
    this.takes.delete(take.id);
    for (const id of [take.audioId, take.previousAudioId]) this.audio.delete(id);
  }
}
