// Turning audio and video files into takes.
//
// A WAV file is read once, slice by slice, by workers (workers/import-worker.js)
// that write the take's blocks as the bytes arrive (model/wav-import.js): a
// long chosen file in up to four parts at once, a dropped one from the start
// of the window's stream of it. The blocks keep the file's own data bytes, so
// rate and bit depth stay as they were; the main thread only shows progress.
// The take is listed once its blocks and waveform peaks are stored; its
// loudness statistics are made afterwards (model/block-stats-jobs.js).
// Compressed files (MP3, MP1/MP2, AAC, ALAC, FLAC and Opus in MP4/M4A/MOV,
// Opus, Vorbis and FLAC in Ogg, Matroska or WebM, FLAC, AIFF/AIFC) are read
// the same way by a worker that decodes them frame by frame and writes the
// samples as they come (model/coded-import.js), MP2 also in MPEG-TS. Other
// formats (AC-3, MP2 in DVD video, MP4 with its index in a form the reader
// does not take,
// ...), and files that worker
// cannot decode, go through the engine's decodeAudioData, which needs the
// whole file in memory plus the decoded float samples at the decoding
// context's rate (the rate is read from the file's own header where it can
// be, see sniff-format.js); a worker writes the samples into blocks. A FLAC
// left to the engine keeps its bit depth where its samples fall on its steps.

import { audioContext } from '../platform/audio.js';
import { processorCount } from '../platform/cores.js';
import { errorText, nextTakeName } from './messages.js';
import { $, newId, state } from './studio-state.js';
import { commitJoinedTake, partBounds } from '../model/wav-import.js';
import { blockIdsOfPieces } from '../model/take-reader.js';
import { addTake } from './takes-list.js';
import { showError, showToast } from './toast.js';
import { readWavInfo } from '../audio/wav.js';
import { sniffCodec, sniffFormat } from '../audio/sniff-format.js';

const queue = [];
let running = null;
let controller = null;

// Imports each file as a take; problems are shown per file and never stop the
// rest. Files handed in while an import runs join it. Resolves when done.
export function importFiles(files) {
  queue.push(...files);
  if (!running) running = run().finally(() => (running = null));
  return running;
}

export function cancelImport() {
  if (controller) controller.abort();
}

function aborted() {
  return new DOMException('Import abgebrochen', 'AbortError');
}

async function run() {
  controller = new AbortController();
  const { signal } = controller;
  showProgress(true);
  let done = 0;
  try {
    while (queue.length) {
      let file = queue.shift();
      const total = done + 1 + queue.length;
      const label = `„${file.name}“ (${done + 1} von ${total})`;
      done++;
      setProgress(`Importiere ${label}`, 0);
      await importOne(file, signal);
      if (signal.aborted) break;
    }
  } finally {
    if (signal.aborted) {
      const skipped = queue.splice(0).length;
      showToast(skipped ? `Import abgebrochen; ${skipped} weitere Datei(en) nicht importiert.` : 'Import abgebrochen.');
    }
    controller = null;
    showProgress(false);
  }
}

async function importOne(file, signal) {
  const label = `„${file.name}“`;
  if (!file.size) {
    showError(`${label} ist leer.`);
    return;
  }
  const name = file.name.replace(/\.[^.]+$/, '') || nextTakeName(state.takes.map((t) => t.name));
  let take;
  try {
    take = await importWav(file, name, signal);
    // A chosen MP3 is decoded by a worker as it is read; a dropped one
    // already was, by the worker that found it is no WAV.
    if (take === NO_WAV && typeof file.read !== 'function') take = await importCoded(file, name, signal);
    if (take === NO_WAV) {
      // A dropped file is read from the window first; the bar shows how far.
      if (typeof file.read === 'function') {
        setProgress(null, 0);
        file = await file.read(signal, (f) => setProgress(null, f)).catch((error) => {
          if (signal.aborted) throw aborted();
          throw new Error(`Die Datei konnte nicht übernommen werden: ${errorText(error)}`);
        });
      }
      take = await decodeWithEngine(file, name, signal);
    }
    if (!take) {
      showError(`${label} enthält keinen Ton.`);
      return;
    }
  } catch (error) {
    if (signal.aborted) return;
    if (error && error.readable === false) showError(`${label} ist keine lesbare Audio- oder Videodatei.`);
    else showError(`${label} ließ sich nicht importieren: ${errorText(error)}`);
    return;
  }
  if (signal.aborted) return;
  await addTake(name, take);
  performance.mark('import:listed');
  showToast(`${label} importiert.`, 'ok');
}

const NO_WAV = Symbol('no WAV');
// Writers at once for a long chosen WAV, each into a block database of its
// own: the engine stores into one database at a time, into four at once
// about 1.6 times as fast.
const IMPORT_PARTS = 4;
const WORKER_URL = new URL('../workers/import-worker.js', import.meta.url);

// Runs `job` in an import worker (see workers/import-worker.js); resolves
// with its answer ({ take } or { pieces }), or with what onInfo returns when
// that is not undefined. When the signal aborts, the worker is told to stop
// (it frees what it wrote and ends itself) and the promise rejects at once.
function inWorker(job, { signal, onProgress, onInfo, transfer = [] }) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(WORKER_URL, { type: 'module' });
    const end = (settle, value) => {
      signal.removeEventListener('abort', abort);
      settle(value);
    };
    const abort = () => {
      worker.postMessage({ stop: true });
      end(reject, aborted());
    };
    signal.addEventListener('abort', abort);
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      end(reject, new Error(event.message || 'Der Import brach ab.'));
    };
    worker.onmessage = ({ data }) => {
      if (data.type === 'info') {
        const answer = onInfo(data.info, data.coded);
        if (answer !== undefined) end(resolve, answer);
      } else if (data.type === 'progress') {
        onProgress(data.frames, data.fraction);
      } else if (data.type === 'done') {
        end(resolve, data);
      } else if (data.type === 'error') {
        end(reject, Object.assign(new Error(data.message), { fallback: data.fallback }));
      }
    };
    worker.postMessage(job, transfer);
  });
}

// A WAV file as a stored take through the import workers, NO_WAV for any
// other file, null for a WAV without frames. A chosen file's layout is read
// here and, when it is long, its parts go to one worker each and their
// streams are joined into the take; a dropped file's worker reads the layout
// from the stream itself and goes on from there.
async function importWav(file, name, signal) {
  const dropped = typeof file.read === 'function';
  let info = null;
  let jobs;
  if (dropped) {
    jobs = [{ url: file.url, size: file.size, name }];
  } else {
    info = await readWavInfo(file).catch(() => null);
    if (!info || !info.supported) return NO_WAV;
    if (!info.frames) return null;
    const bounds = partBounds(info, Math.min(IMPORT_PARTS, processorCount()));
    const importId = newId();
    jobs = bounds.length > 2 ? bounds.slice(1).map((to, k) => ({ file, info, from: bounds[k], to, importId, shard: k })) : [{ file, info, name }];
  }
  const progress = jobs.map(() => 0);
  const onInfo = (told, coded) => {
    info = told;
    if (coded) return undefined;
    if (!info || !info.supported) return NO_WAV;
    if (!info.frames) return null;
    return undefined;
  };
  // A part that fails stops the others.
  const parts = new AbortController();
  const stopParts = () => parts.abort();
  signal.addEventListener('abort', stopParts);
  const running = jobs.map((job, k) => inWorker(job, {
    signal: parts.signal,
    onInfo,
    onProgress: (frames, fraction) => {
      if (fraction !== undefined) return setProgress(null, fraction);
      progress[k] = frames;
      if (info) setProgress(null, progress.reduce((a, b) => a + b, 0) / info.frames);
    },
  }).catch((error) => {
    parts.abort();
    throw error;
  }));
  const answers = await Promise.allSettled(running);
  // Where an import's time goes, for the benchmarks.
  performance.mark('wav-import:stored');
  signal.removeEventListener('abort', stopParts);
  const failures = answers.filter((a) => a.status === 'rejected').map((a) => a.reason);
  if (failures.length) {
    // Streams of parts that did finish belong to no take: free them.
    const done = answers.filter((a) => a.status === 'fulfilled' && a.value && a.value.pieces);
    const ids = done.flatMap((a) => blockIdsOfPieces(a.value.pieces, info.sampleRate));
    if (ids.length) await state.store.deleteBlocks(ids).catch(() => {});
    if (dropped && failures[0].fallback) return NO_WAV;
    throw failures.find((e) => !e || e.name !== 'AbortError') || failures[0];
  }
  const first = answers[0].value;
  if (first === NO_WAV || first === null) return first;
  if ('take' in first) return first.take;
  if (state.store.placeBlocks) jobs.forEach((job, k) => state.store.placeBlocks(blockIdsOfPieces(answers[k].value.pieces, info.sampleRate), job.shard));
  const take = await commitJoinedTake(state.store, answers.flatMap((a) => a.value.pieces), info, { name });
  performance.mark('wav-import:committed');
  return take;
}

// A compressed file as a stored take, decoded and written by an import
// worker as it reads the file (see model/coded-import.js); NO_WAV when the
// worker has no reader for its format, null when it holds no sound.
async function importCoded(file, name, signal) {
  const answer = await inWorker({ file, name, coded: true }, {
    signal,
    onInfo: (info, coded) => (coded ? undefined : NO_WAV),
    onProgress: (frames, fraction) => setProgress(null, fraction),
  }).catch((error) => {
    if (error && error.fallback) return NO_WAV;
    throw error;
  });
  return answer === NO_WAV ? NO_WAV : answer.take;
}

async function decodeWithEngine(file, name, signal) {
  setProgress(null, null);
  let decoded;
  let declared = null;
  let codec = null;
  try {
    // Start the shared context before any decode (see audio.js).
    await audioContext().catch(() => {});
    const bytes = await file.arrayBuffer();
    if (signal.aborted) throw aborted();
    // decodeAudioData resamples to its context's rate: use the file's own.
    const head = new Uint8Array(bytes, 0, Math.min(bytes.byteLength, 1 << 20));
    const tail = new Uint8Array(bytes, Math.max(0, bytes.byteLength - (1 << 20)));
    declared = sniffFormat(head, tail);
    // Read now: decoding takes the bytes away.
    codec = sniffCodec(head, tail);
    const context = new OfflineAudioContext(1, 1, declared ? declared.sampleRate : 48000);
    decoded = await context.decodeAudioData(bytes);
  } catch (error) {
    if (signal.aborted) throw aborted();
    // A container whose audio codec has no decoder here is readable, only not
    // its sound: say which codec is missing.
    if (codec) throw new Error(`Für den Audio-Codec ${codec} ist kein Decoder installiert.`);
    const unreadable = new Error(errorText(error));
    unreadable.readable = false;
    throw unreadable;
  }
  if (signal.aborted) throw aborted();
  if (!decoded.length) return null;
  // The samples go to a worker that writes the take's blocks; the decoded
  // buffer is let go of once they are copied out.
  const channels = [];
  for (let c = 0; c < decoded.numberOfChannels; c++) channels.push(decoded.getChannelData(c).slice());
  const { sampleRate, length } = decoded;
  decoded = null;
  const bits = declared ? declared.bits : null;
  const format = bits === 16 || bits === 24 ? { bits, float: false } : null;
  setProgress(null, 0);
  const { take } = await inWorker({ channels, sampleRate, format, name }, {
    signal,
    transfer: channels.map((ch) => ch.buffer),
    onProgress: (frames) => setProgress(null, frames / length),
  });
  return take;
}

function showProgress(shown) {
  $('import-progress').hidden = !shown;
}

// `fraction` null shows the bar as busy without a known end.
function setProgress(text, fraction) {
  if (text !== null) $('import-label').textContent = text;
  const bar = $('import-bar');
  if (fraction === null) bar.removeAttribute('value');
  else bar.value = fraction;
}
