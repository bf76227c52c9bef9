// Runs an encoded export in encoding workers (workers/encode-worker.js),
// which render the take from the page's database themselves; the file's
// bytes go to `sink` (a byte sink of bridge.js) in the order of the file.
// MP3 and Opus are cut into stretches that several workers encode side by
// side (audio/encode-plan.js); their frames are joined here into one stream
// behind the container's headers as they come.

import { encoderCount, planSegments, SEGMENT_CODECS } from '../audio/encode-plan.js';
import { processorCount } from './cores.js';
import { lameFrameCount } from '../audio/lame.js';
import { mp3SeamOptions } from '../audio/mp3-seam.js';
import { Mp3StreamWriter } from '../audio/mp3-stream.js';
import { OggOpusWriter } from '../audio/ogg-opus.js';
import { SegmentJoiner } from '../audio/segment-join.js';
import { spliceFadeMs } from '../model/splice-fades.js';

const newWorker = () => new Worker(new URL('../workers/encode-worker.js', import.meta.url), { type: 'module' });

// A promise `finished` settled by resolve() or fail(error), and failed when
// `signal` aborts; close() stops listening to the signal.
function settlement(signal) {
  let settle = null;
  const finished = new Promise((resolve, reject) => (settle = { resolve, reject }));
  const fail = (error) => settle.reject(error);
  const aborted = () => fail(signal.reason instanceof Error ? signal.reason : new DOMException('Abgebrochen', 'AbortError'));
  if (signal) {
    if (signal.aborted) aborted();
    signal.addEventListener('abort', aborted, { once: true });
  }
  return { finished, fail, resolve: () => settle.resolve(), close: () => signal && signal.removeEventListener('abort', aborted) };
}

// job: { take (takeMeta), from, to, settings } as the worker takes it.
// progress(fraction) as the workers go; `signal` cancels (the workers are
// stopped). Resolves once the last bytes are written to the sink (the caller
// finishes or aborts it).
export async function encodeInto(sink, { job, progress, signal, workers = encoderCount(processorCount()) }) {
  // The workers read the take with the page's crossfade at splices.
  const whole = { ...job, take: { spliceFade: spliceFadeMs(), ...job.take } };
  if (SEGMENT_CODECS[job.settings.codec]) return encodeSegments(sink, whole, { progress, signal, workers });
  const worker = newWorker();
  let writing = Promise.resolve();
  const run = settlement(signal);
  worker.onerror = (event) => run.fail(new Error(event.message || 'Der Kodierer ist ausgefallen.'));
  worker.onmessage = ({ data }) => {
    if (data.type === 'bytes') {
      writing = writing.then(async () => {
        for (const part of data.parts) await sink.write(part);
      });
      writing.catch(run.fail);
    } else if (data.type === 'progress') {
      if (progress) progress(data.fraction);
    } else if (data.type === 'done') {
      writing.then(run.resolve, run.fail);
    } else if (data.type === 'error') {
      run.fail(new Error(data.message));
    }
  };
  try {
    worker.postMessage(whole);
    await run.finished;
  } finally {
    run.close();
    worker.terminate();
  }
}

// The container writer of an MP3 or Opus export, fed whole frames in order.
function containerWriter(settings, preSkip) {
  if (settings.codec === 'mp3') return new Mp3StreamWriter({ frameCount: lameFrameCount(settings.frames), tags: settings.tags });
  return new OggOpusWriter({
    channelCount: settings.channelCount, preSkip, inputRate: settings.inputRate || settings.sampleRate, frames: settings.frames, tags: settings.tags,
  });
}

async function encodeSegments(sink, job, { progress, signal, workers }) {
  const { take, from, to, settings } = job;
  const codec = settings.codec;
  const segments = planSegments({ codec, frames: settings.frames, takeFrames: to - from, takeRate: take.sampleRate, rate: settings.sampleRate, workers });
  const joiner = new SegmentJoiner(segments, codec === 'mp3' ? mp3SeamOptions(SEGMENT_CODECS.mp3.seamWindow) : {});
  const run = settlement(signal);
  const pool = Array.from({ length: Math.min(workers, segments.length) }, newWorker);
  const fractions = new Float64Array(segments.length);
  let preSkip = null;
  let writer = codec === 'mp3' ? containerWriter(settings) : null;
  let writing = Promise.resolve();
  let next = 0;
  let ended = 0;
  const write = (parts) => {
    if (!parts.length) return;
    writing = writing.then(async () => {
      for (const part of parts) await sink.write(part);
    });
    writing.catch(run.fail);
  };
  const pass = (frames) => {
    if (!frames.length) return;
    // Opus: the stream's header waits for the first stretch's pre-skip.
    if (!writer) writer = containerWriter(settings, preSkip);
    const parts = [];
    for (const f of frames) for (const p of writer.push(f)) parts.push(p);
    write(parts);
  };
  // A worker takes the next stretch only while few finished ones wait for
  // the writer, so the bytes held stay bounded whatever the take's length.
  const startIdle = () => {
    for (const w of pool) if (w.busy === null) start(w);
  };
  const start = (worker) => {
    if (next >= segments.length || next - joiner.at > 2 * pool.length) return;
    const i = next++;
    const s = segments[i];
    const sent = joiner.sent(i);
    worker.busy = i;
    worker.onmessage = ({ data }) => {
      try {
        if (data.type === 'frames') {
          pass(joiner.add(i, data.first, data.frames));
          startIdle();
        } else if (data.type === 'preSkip') {
          if (preSkip === null) preSkip = data.samples;
          else if (preSkip !== data.samples) throw new Error('Die Opus-Kodierer arbeiteten ungleich.');
        } else if (data.type === 'progress') {
          fractions[i] = data.fraction;
          if (progress) progress(fractions.reduce((a, f, k) => a + f * (segments[k].keepTo - segments[k].keepFrom), 0) / Math.max(1, settings.frames));
        } else if (data.type === 'done') {
          worker.busy = null;
          pass(joiner.end(i));
          ended++;
          if (ended === segments.length) {
            if (!joiner.done) throw new Error('Die Teile ließen sich nicht nahtlos verbinden.');
            if (!writer) throw new Error('Der Kodierer lieferte keine Daten.');
            write(writer.finish());
            writing.then(run.resolve, run.fail);
          }
          startIdle();
        } else if (data.type === 'error') {
          throw new Error(data.message);
        }
      } catch (error) {
        run.fail(error);
      }
    };
    worker.postMessage({
      ...job,
      segment: { takeFrom: s.takeFrom, takeTo: s.takeTo, firstFrame: s.firstFrame, sendFrom: sent.from, sendTo: sent.to, last: s.keepEnd === null },
    });
  };
  try {
    for (const w of pool) {
      w.busy = null;
      w.onerror = (event) => run.fail(new Error(event.message || 'Der Kodierer ist ausgefallen.'));
    }
    startIdle();
    await run.finished;
  } finally {
    run.close();
    for (const w of pool) w.terminate();
  }
}
