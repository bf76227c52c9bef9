// A WAV save made by several save workers at once (workers/save-wav.js):
// each renders and encodes whole stretches of the take's frames, the page
// hands the bytes on in order (audio/stretch-join.js) as saveBytes reads
// them. Only a few stretches are made ahead of the one being written, so
// memory stays flat however long the take.

import { planStretches, StretchJoiner } from '../audio/stretch-join.js';

const FAILED = 'Der Hintergrund-Prozess zum Sichern ist ausgefallen.';

// Workers to run: one fewer than the cores, at least two, at most four.
export const wavWorkerCount = (cores) => Math.min(4, Math.max(2, (cores || 1) - 1));

function openWorker(url, open) {
  const worker = new Worker(url, { type: 'module' });
  return new Promise((resolve, reject) => {
    worker.onmessage = ({ data }) => (data.error ? reject(new Error(data.error)) : resolve({ worker, info: data }));
    worker.onerror = (e) => reject(new Error(e.message || FAILED));
    worker.postMessage({ open });
  }).catch((error) => {
    worker.terminate();
    throw error;
  });
}

// { size, piece(start, end), close(), frames, sampleRate, channelCount,
// dithered } over `count` workers given `open` (the save worker's open message).
export async function stretchWavSource(url, open, { count, stretchFrames } = {}) {
  const opened = await Promise.allSettled(Array.from({ length: count }, () => openWorker(url, open)));
  const workers = opened.filter((r) => r.status === 'fulfilled').map((r) => r.value.worker);
  if (!workers.length) throw opened[0].reason;
  const info = opened.find((r) => r.status === 'fulfilled').value.info;
  const header = info.header;
  const align = info.channelCount * (open.format.bits / 8);
  const dataBytes = info.frames * align;
  const stretches = planStretches(info.frames, stretchFrames);
  const joiner = new StretchJoiner(stretches.length);
  const ahead = 2 * workers.length; // stretches made beyond the one written
  let next = 0;
  let failure = null;
  let wake = null;
  const ready = []; // bytes in order, not yet handed out
  const notify = () => {
    const w = wake;
    wake = null;
    if (w) w();
  };
  const feed = (worker) => {
    if (next < stretches.length && next < joiner.at + ahead) {
      const id = next++;
      worker.busy = true;
      worker.postMessage({ stretch: { id, ...stretches[id] } });
    } else worker.busy = false;
  };
  for (const worker of workers) {
    worker.onmessage = ({ data }) => {
      if (data.error) failure = new Error(data.error);
      else if (data.end) {
        joiner.end(data.id);
        feed(worker);
      } else joiner.add(data.id, data.bytes);
      ready.push(...joiner.take());
      // Workers left idle by the limit on stretches ahead start again.
      for (const w of workers) if (!w.busy) feed(w);
      notify();
    };
    worker.onerror = (e) => {
      failure = new Error(e.message || FAILED);
      notify();
    };
    feed(worker);
  }

  let offset = 0;
  let turn = Promise.resolve();
  let head = 0; // bytes of ready[0] already handed out
  const fill = async (out, from, to) => {
    // Data bytes [from, to) of the file's data into out at 0.
    let at = 0;
    while (at < to - from) {
      while (!ready.length) {
        if (failure) throw failure;
        await new Promise((resolve) => (wake = resolve));
      }
      const bytes = ready[0];
      const n = Math.min(bytes.length - head, to - from - at);
      out.set(bytes.subarray(head, head + n), at);
      at += n;
      head += n;
      if (head === bytes.length) {
        ready.shift();
        head = 0;
      }
    }
  };
  const piece = (start, end) => {
    const result = turn.then(async () => {
      if (start !== offset) throw new Error('Die WAV-Datei wird nur der Reihe nach gelesen.');
      const out = new Uint8Array(end - start);
      let at = start;
      if (at < header.length) {
        const n = Math.min(end, header.length) - at;
        out.set(header.subarray(at, at + n), 0);
        at += n;
      }
      const dataEnd = header.length + dataBytes;
      if (at < end && at < dataEnd) {
        const b = Math.min(end, dataEnd);
        await fill(out.subarray(at - start), at - header.length, b - header.length);
        at = b;
      }
      // The rest is the pad byte, zero as the array starts.
      offset = end;
      return out;
    });
    turn = result.catch(() => {});
    return result;
  };
  const close = () => workers.forEach((w) => w.terminate());
  return { ...info, size: info.size, ownsPieces: true, piece, close };
}
