// Reads one part of a WAV file being imported, off the page's main thread.
// Asked with { file } (a chosen File) or { url, size } (a dropped file's
// address), plus `info` and the part's frames { from, to } when the page has
// read the layout already. Without `info` it reads the layout first and tells
// it ({ type: 'info' }); the page answers nothing and the worker goes on with
// the whole file, or stops when the file is no WAV it can read.
// Then { type: 'progress', frames } now and then, and { type: 'done', part }
// or { type: 'error', message }.

import { readWavLayout } from '../audio/wav.js';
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

self.onmessage = async ({ data: job }) => {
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
    let told = 0;
    const onProgress = (frames) => {
      if (frames - told < PROGRESS_STEP) return;
      told = frames;
      self.postMessage({ type: 'progress', frames });
    };
    const part = await readWavPart(source, info, { from: job.from ?? 0, to: job.to ?? info.frames, onProgress });
    const transfer = [...part.peaks.data.map((d) => d.buffer), part.loudness.sums.buffer];
    self.postMessage({ type: 'done', info, part }, transfer);
  } catch (error) {
    self.postMessage({ type: 'error', message: (error && error.message) || String(error) });
  } finally {
    if (source) source.close();
  }
};
