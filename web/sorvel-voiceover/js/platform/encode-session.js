// Runs an encoded export: slices go to the encoding worker, at most a few at
// a time so memory stays flat, and the file's bytes go to `sink` (a byte sink
// of bridge.js) in the order the worker made them.

const SLICES_IN_FLIGHT = 2;

// settings: see workers/encode-worker.js. slices: an async iterable of planar
// Float32Array slices (transferred to the worker). progress(fraction) as the
// slices are taken in; `signal` cancels. Resolves once the last bytes are
// written to the sink (the caller finishes or aborts it).
export async function encodeInto(sink, { settings, slices, progress, signal }) {
  const worker = new Worker(new URL('../workers/encode-worker.js', import.meta.url), { type: 'module' });
  let failure = null;
  let done = null;
  let writing = Promise.resolve();
  let inFlight = 0;
  let wake = null;
  const finished = new Promise((resolve, reject) => (done = { resolve, reject }));
  finished.catch(() => {});
  const fail = (error) => {
    failure = failure || error;
    done.reject(failure);
    if (wake) wake();
  };
  worker.onerror = (event) => fail(new Error(event.message || 'Der Kodierer ist ausgefallen.'));
  worker.onmessage = ({ data }) => {
    if (data.type === 'bytes') {
      writing = writing.then(async () => {
        for (const part of data.parts) await sink.write(part);
      });
      writing.catch(fail);
    } else if (data.type === 'ack') {
      inFlight--;
      if (wake) wake();
    } else if (data.type === 'done') {
      writing.then(() => done.resolve(), fail);
    } else if (data.type === 'error') {
      fail(new Error(data.message));
    }
  };
  const aborted = () => fail(new DOMException('Abgebrochen', 'AbortError'));
  if (signal) signal.addEventListener('abort', aborted, { once: true });
  try {
    worker.postMessage({ type: 'start', settings });
    let given = 0;
    for await (const channels of slices) {
      while (inFlight >= SLICES_IN_FLIGHT && !failure) await new Promise((r) => (wake = r));
      if (failure) throw failure;
      inFlight++;
      worker.postMessage({ type: 'pcm', channels }, channels.map((c) => c.buffer));
      given += channels[0].length;
      if (progress) progress(given / Math.max(1, settings.frames));
    }
    worker.postMessage({ type: 'end' });
    await finished;
  } finally {
    if (signal) signal.removeEventListener('abort', aborted);
    worker.terminate();
  }
}
