// The work of an import, off the page's main thread. Two kinds of job:
// - one part of a WAV file: { file } (a chosen File) or { url, size } (a
//   dropped file's address), plus `info` and the part's frames { from, to }
//   when the page has read the layout already. Without `info` the worker reads
//   the layout first and tells it ({ type: 'info' }), then goes on with the
//   whole file, or stops when the file is no WAV it can read;
// - decoded samples of a compressed file: { channels, sampleRate, format },
//   stored as a take's audio (take-audio.js) with its peaks and loudness.
// It posts { type: 'progress', frames } now and then, and { type: 'done',
// part } or { type: 'error', message }.

import { LoudnessMeasurement } from '../audio/loudness.js';
import { readWavLayout } from '../audio/wav.js';
import { audioFromChannels } from '../model/take-audio.js';
import { readWavPart } from '../model/wav-import.js';
import { blobSource, StreamSource } from '../platform/byte-source.js';

const UNREADABLE = 'Die Datei ist nicht mehr lesbar.';
// Progress at most this often, in frames.
const PROGRESS_STEP = 1 << 18;

async function openSource({ file, url, size }) {
  if (file) return blobSource(file);
  const response = await fetch(url);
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

const fail = (error) => self.postMessage({ type: 'error', message: (error && error.message) || String(error) });

// Progress runs over the frames twice: measuring, then storing.
async function storeChannels({ channels, sampleRate, format }) {
  const length = channels[0].length;
  const tell = progressTeller();
  const loudness = new LoudnessMeasurement(sampleRate, channels.length);
  for (let at = 0; at < length; at += 1 << 20) {
    const to = Math.min(length, at + (1 << 20));
    loudness.push(channels, at, to);
    tell(Math.round(to / 2));
  }
  const audio = await audioFromChannels(channels, sampleRate, { format, progress: (f) => tell(Math.round((length * (1 + f)) / 2)) });
  return { ...audio, loudness: loudness.finish() };
}

self.onmessage = async ({ data: job }) => {
  if (job.channels) {
    await storeChannels(job).then((part) => self.postMessage({ type: 'done', part }), fail);
    return;
  }
  let source = null;
  try {
    source = await openSource(job);
    let { info } = job;
    if (!info) {
      info = await readWavLayout(source.size, (start, end) => source.read(start, end)).catch(() => null);
      self.postMessage({ type: 'info', info });
      if (!info || !info.supported || !info.frames) return;
    }
    source.release(info.dataOffset);
    const part = await readWavPart(source, info, { from: job.from ?? 0, to: job.to ?? info.frames, onProgress: progressTeller() });
    const transfer = [...part.peaks.data.map((d) => d.buffer), part.loudness.sums.buffer];
    self.postMessage({ type: 'done', info, part }, transfer);
  } catch (error) {
    fail(error);
  } finally {
    if (source) source.close();
  }
};
