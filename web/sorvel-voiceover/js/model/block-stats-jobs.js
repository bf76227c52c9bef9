// Loudness statistics of blocks stored without them: a WAV import stores its
// blocks with their waveform peaks only, so the take can be played and edited
// at once, and the statistics follow. Whatever measures (loudness, levels,
// room tone) first waits here until the blocks it reads have them; blocks
// nobody is computing (the page was closed or killed before) are computed
// then. A stream's blocks are analysed in order, a run of them starting with
// the end of the block before, so each block's numbers are those of reading
// the whole stream. No DOM: the page hands the work to workers
// (workers/stats-worker.js), anywhere else it runs in the caller's thread.

import { BlockAnalyzer, WARM_FRAMES } from '../audio/block-stats.js';
import { decodeFrames } from '../audio/wav.js';
import { processorCount } from '../platform/cores.js';
import { hasStats, withStats } from './store.js';
import { blockCache, loadBlocks } from './take-reader.js';
import { blockId } from './take-writer.js';

const NOT_READY = 'Die Messwerte des Takes fehlen im Speicher.';
// Statistics stored per transaction: each commit costs the database a sync,
// and several workers' commits wait for each other.
const PUT_EVERY = 8;
// A run shorter than this is not worth a worker of its own (its warm-up
// reads one more second).
const MIN_RUN = 3;

const streamOf = (id) => id.slice(0, id.lastIndexOf(':'));
const indexOf = (id) => Number(id.slice(id.lastIndexOf(':') + 1));

const layoutOf = (r) => ({ channelCount: r.channelCount, blockAlign: r.channelCount * (r.format.bits / 8), format: r.format });

async function planarOf(record, from, buffers) {
  const info = layoutOf(record);
  const bytes = new Uint8Array(await record.data.slice(from * info.blockAlign, record.frames * info.blockAlign).arrayBuffer());
  const frames = bytes.byteLength / info.blockAlign;
  const planar = buffers.map((b) => b.subarray(0, frames));
  decodeFrames(bytes, info, planar, 0);
  return { planar, frames };
}

// Computes and stores the statistics of blocks [from, to) of `stream`.
// Stops quietly at a block that is gone (its import was stopped).
export async function analyzeBlocks(store, stream, from, to, { signal } = {}) {
  let analyzer = null;
  let buffers = null;
  let made = [];
  const put = async () => {
    if (made.length) await store.putStats(made);
    made = [];
  };
  for (let k = Math.max(0, from - 1); k < to; k++) {
    if (signal && signal.aborted) return;
    const [r] = await store.getBlocks([blockId(stream, k)]);
    if (!r || !r.data) {
      if (k < from) continue;
      break;
    }
    if (!buffers || buffers[0].length < r.frames) buffers = Array.from({ length: r.channelCount }, () => new Float32Array(r.frames));
    if (k < from) {
      const warm = Math.min(r.frames, WARM_FRAMES(r.sampleRate));
      const { planar, frames } = await planarOf(r, r.frames - warm, buffers);
      analyzer = new BlockAnalyzer(r.sampleRate, r.channelCount, r.start + r.frames);
      analyzer.warm(planar, frames);
      continue;
    }
    if (!analyzer) analyzer = new BlockAnalyzer(r.sampleRate, r.channelCount, r.start);
    const { planar, frames } = await planarOf(r, 0, buffers);
    made.push({ id: r.id, ...analyzer.loudness(planar, frames, r.last) });
    if (made.length >= PUT_EVERY) await put();
  }
  await put();
}

// Jobs { stream, from, to } covering the block ids, in runs of consecutive
// blocks cut into about `count` parts of similar size.
export function statsJobs(ids, count) {
  const byStream = new Map();
  for (const id of ids) {
    const s = streamOf(id);
    if (!byStream.has(s)) byStream.set(s, []);
    byStream.get(s).push(indexOf(id));
  }
  const runs = [];
  for (const [stream, indexes] of byStream) {
    indexes.sort((a, b) => a - b);
    let start = 0;
    for (let i = 1; i <= indexes.length; i++) {
      if (i < indexes.length && indexes[i] === indexes[i - 1] + 1) continue;
      runs.push({ stream, from: indexes[start], to: indexes[i - 1] + 1 });
      start = i;
    }
  }
  const total = runs.reduce((n, r) => n + r.to - r.from, 0);
  const size = Math.max(MIN_RUN, Math.ceil(total / Math.max(1, count)));
  const jobs = [];
  for (const { stream, from, to } of runs) {
    const parts = Math.max(1, Math.round((to - from) / size));
    for (let p = 0; p < parts; p++) {
      const a = from + Math.round(((to - from) * p) / parts);
      const b = from + Math.round(((to - from) * (p + 1)) / parts);
      if (b > a) jobs.push({ stream, from: a, to: b });
    }
  }
  return jobs;
}

const inThisThread = async (store, jobs) => {
  for (const j of jobs) await analyzeBlocks(store, j.stream, j.from, j.to);
};

// The page's way: a worker per job, `count` at a time. A store in memory
// (no database) is only seen by the page itself.
export function statsInWorkers(count) {
  const url = new URL('../workers/stats-worker.js', import.meta.url);
  const one = (job) => new Promise((resolve, reject) => {
    const worker = new Worker(url, { type: 'module' });
    worker.onmessage = ({ data }) => {
      worker.terminate();
      if (data.type === 'done') resolve();
      else reject(new Error(data.message));
    };
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      reject(new Error(event.message || NOT_READY));
    };
    worker.postMessage({ jobs: [job] });
  });
  return async (store, jobs) => {
    if (!store.db) return inThisThread(store, jobs);
    const queue = [...jobs];
    const lane = async () => {
      while (queue.length) await one(queue.shift());
    };
    await Promise.all(Array.from({ length: Math.min(count, queue.length) }, lane));
  };
}

// Workers for the statistics: one core fewer than there are (the page's own
// thread keeps one to draw and take keys), up to eight. On two cores both
// measure: the listed take leaves the page's thread little to do, and one
// worker alone took longer than a plain measurement of the file.
const cores = processorCount();
export const STATS_WORKERS = Math.max(1, Math.min(8, cores > 2 ? cores - 1 : cores));

let runner = inThisThread;
let parallel = 1;

// How the statistics are computed here: run(store, jobs) resolves when they
// are stored; `count` jobs at most are made at once.
export function computeStatsWith(run, count) {
  runner = run || inThisThread;
  parallel = Math.max(1, count || 1);
}

const pending = new Map(); // block id -> the promise of the job computing it

// The ids among `ids` (cached blocks without statistics) whose statistics
// are still not in the store; the cache takes those that are.
async function stillLacking(store, ids) {
  if (!ids.length) return ids;
  const stats = await store.getStats(ids);
  const cache = blockCache(store);
  const lacking = [];
  stats.forEach((s, i) => {
    const r = cache.get(ids[i]);
    if (s && r) cache.set(ids[i], withStats({ ...r }, s));
    else lacking.push(ids[i]);
  });
  return lacking;
}

// Resolves once every block of `ids` that exists holds its statistics (in
// the block cache); rejects when they cannot be had.
export async function statsReady(store, ids) {
  const records = await loadBlocks(store, ids);
  let lacking = [...new Set(ids.filter((id, i) => records[i] && !hasStats(records[i])))];
  lacking = await stillLacking(store, lacking);
  if (!lacking.length) return;
  const waits = new Set(lacking.filter((id) => pending.has(id)).map((id) => pending.get(id)));
  const fresh = lacking.filter((id) => !pending.has(id));
  if (fresh.length) {
    const job = Promise.resolve()
      .then(() => runner(store, statsJobs(fresh, parallel)))
      .finally(() => fresh.forEach((id) => pending.get(id) === job && pending.delete(id)));
    fresh.forEach((id) => pending.set(id, job));
    waits.add(job);
  }
  await Promise.all(waits);
  if ((await stillLacking(store, lacking)).length) throw new Error(NOT_READY);
}
