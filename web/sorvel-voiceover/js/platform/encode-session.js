// Runs an encoded export in the encoding worker (workers/encode-worker.js),
// which renders the take from the page's database itself; the file's bytes
// go to `sink` (a byte sink of bridge.js) in the order the worker made them.

import { spliceFadeMs } from '../model/splice-fades.js';

// job: { take (takeMeta), from, to, settings } as the worker takes it.
// progress(fraction) as the worker goes; `signal` cancels (the worker is
// stopped). Resolves once the last bytes are written to the sink (the caller
// finishes or aborts it).
export async function encodeInto(sink, { job, progress, signal }) {
  const worker = new Worker(new URL('../workers/encode-worker.js', import.meta.url), { type: 'module' });
  let writing = Promise.resolve();
  let settle = null;
  const finished = new Promise((resolve, reject) => (settle = { resolve, reject }));
  const fail = (error) => settle.reject(error);
  worker.onerror = (event) => fail(new Error(event.message || 'Der Kodierer ist ausgefallen.'));
  worker.onmessage = ({ data }) => {
    if (data.type === 'bytes') {
      writing = writing.then(async () => {
        for (const part of data.parts) await sink.write(part);
      });
      writing.catch(fail);
    } else if (data.type === 'progress') {
      if (progress) progress(data.fraction);
    } else if (data.type === 'done') {
      writing.then(() => settle.resolve(), fail);
    } else if (data.type === 'error') {
      fail(new Error(data.message));
    }
  };
  const aborted = () => fail(signal.reason instanceof Error ? signal.reason : new DOMException('Abgebrochen', 'AbortError'));
  if (signal) {
    if (signal.aborted) aborted();
    signal.addEventListener('abort', aborted, { once: true });
  }
  try {
    // The worker reads the take with the page's crossfade at splices.
    worker.postMessage({ ...job, take: { spliceFade: spliceFadeMs(), ...job.take } });
    await finished;
  } finally {
    if (signal) signal.removeEventListener('abort', aborted);
    worker.terminate();
  }
}
