// The work of an import, off the page's main thread: reading, decoding and
// writing the take's blocks with their peaks (a WAV's loudness statistics
// follow later, model/block-stats-jobs.js). Jobs:
// - a WAV file, { file } (a chosen File) or { url, size } (a dropped file's
//   address), with `name`: the whole file as a take. Without `info` the
//   worker reads the layout first and tells it ({ type: 'info' }), then goes
//   on, or stops when the file is no WAV it can read;
// - a part of a chosen WAV, { file, info, from, to, shard }: a stream of its
//   own in that block database, answered with its pieces, which the page
//   joins into one take;
// - a compressed file this worker decodes as it reads it (MP3, MP1/MP2,
//   AAC, ALAC, FLAC and Opus in MP4/M4A/MOV, Opus, Vorbis and FLAC in Ogg,
//   Matroska or WebM, MP2 in MPEG-TS, FLAC, AIFF/AIFC), a chosen
//   { file, coded: true } or a dropped file that is no WAV: it tells
//   { type: 'info', coded } first, the reader's kind or null, and stops at
//   null (the page then decodes the file with the engine);
// - decoded samples of a compressed file, { channels, sampleRate, format, name }.
// It posts { type: 'progress', frames } (or, for a compressed file,
// { type: 'progress', fraction } of its bytes) now and then, then { type: 'done',
// take } (or { pieces }) or { type: 'error', message }. { stop: true } stops
// it; what it wrote is freed and it ends itself.

import { readWavLayout } from '../audio/wav.js';
import { openStore } from '../model/store.js';
import { importWavPart, importWavTake } from '../model/wav-import.js';
import { blobSource, StreamSource } from '../platform/byte-source.js';

const UNREADABLE = 'Die Datei ist nicht mehr lesbar.';
// Progress at most this often, in frames.
const PROGRESS_STEP = 1 << 18;

const stop = new AbortController();

// The decoders and the decoded import are loaded only by a worker that needs
// them: the four that write a long WAV's parts start sooner without.
const coded = () => import('../model/coded-import.js');

// A decoder in WebAssembly, loaded once, when the first file of its kind comes.
function wasmDecoder(module, load, wasm, missing) {
  let instance = null;
  return () => (instance ||= Promise.all([import(module), fetch(new URL(wasm, import.meta.url))])
    .then(async ([code, response]) => {
      if (!response.ok) throw new Error(missing);
      return code[load](await response.arrayBuffer());
    }));
}

const opusInstance = wasmDecoder('../audio/libopus.js', 'loadOpus', '../../vendor/opus/opus.wasm', 'Der Opus-Dekodierer fehlt.');
const vorbisInstance = wasmDecoder('../audio/vorbis.js', 'loadVorbis', '../../vendor/vorbis/vorbis.wasm', 'Der Vorbis-Dekodierer fehlt.');
const mpegInstance = wasmDecoder('../audio/mpeg-layer2.js', 'loadMpeg', '../../vendor/mpeg/mpeg.wasm', 'Der MPEG-Audio-Dekodierer fehlt.');

async function openSource({ file, url, size }) {
  if (file) return blobSource(file);
  const response = await fetch(url, { signal: stop.signal });
  if (!response.ok || !response.body) throw new Error(UNREADABLE);
  return new StreamSource(response.body, Number(size) || Number(response.headers.get('Content-Length')) || 0);
}

// Progress in frames, at most every PROGRESS_STEP of them.
function progressTeller() {
  let told = 0;
  return (frames) => {
    if (frames - told < PROGRESS_STEP) return;
    told = frames;
    self.postMessage({ type: 'progress', frames });
  };
}

async function run(job) {
  const store = await openStore();
  const options = { name: job.name, onProgress: progressTeller(), signal: stop.signal };
  if (job.channels) {
    const { importDecodedTake } = await import('../model/decoded-import.js');
    return { take: await importDecodedTake(store, job.channels, job.sampleRate, { ...options, format: job.format }) };
  }
  const source = await openSource(job);
  try {
    let { info } = job;
    if (!info && !job.coded) info = await readWavLayout(source.size, (start, end) => source.read(start, end)).catch(() => null);
    if (job.coded || !info || !info.supported) {
      // Nothing is released yet, so the file's first bytes are still there.
      const { codedKind, importCodedTake } = await coded();
      const kind = codedKind(await source.read(0, 512));
      self.postMessage({ type: 'info', info, coded: kind });
      if (!kind) return null;
      // Told every thousandth of the file: an AAC track goes frame by frame.
      let told = 0;
      const onProgress = (fraction) => {
        if (fraction - told < 0.001 && fraction < 1) return;
        told = fraction;
        self.postMessage({ type: 'progress', fraction });
      };
      const reopen = job.url ? () => openSource(job) : undefined;
      const decoders = { loadOpus: opusInstance, loadVorbis: vorbisInstance, loadMpeg: mpegInstance };
      return { take: await importCodedTake(store, source, kind, { ...options, onProgress, reopen, ...decoders }) };
    }
    if (!job.info) {
      self.postMessage({ type: 'info', info });
      if (!info.frames) return null;
    }
    source.release(info.dataOffset);
    if (job.from === undefined) return { take: await importWavTake(store, source, info, options) };
    return { pieces: await importWavPart(store, source, info, { ...options, from: job.from, to: job.to, importId: job.importId, shard: job.shard }) };
  } finally {
    source.close();
  }
}

self.onmessage = async ({ data: job }) => {
  if (job.stop) {
    stop.abort();
    return;
  }
  try {
    const result = await run(job);
    if (result) self.postMessage({ type: 'done', ...result });
  } catch (error) {
    if (!stop.signal.aborted) self.postMessage({ type: 'error', message: (error && error.message) || String(error), fallback: Boolean(error && error.fallback) });
  }
  self.close();
};
