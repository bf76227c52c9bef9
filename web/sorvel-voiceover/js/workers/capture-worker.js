// The capture worker: drains the blocks the audio worklet transfers into the
// input's level, the running take and its rescue journal, and hands the
// page only small things: levels, and the finished take as what it wrote
// to the store while the take ran (or as samples, where a short one is asked
// for so).
//
// From the page:
//   { type: 'open', port, graphRate, sampleRate }   the worklet's blocks arrive on port
//   { type: 'take', take: n, meta, samples,          how take n is kept: at sampleRate
//     sampleRate, stream, asTake }                   (the input's when left out), journalled
//                                                    under meta (or not, null), and handed
//                                                    back as samples, or
//                                                    (stream: a channel count) written as it
//                                                    comes to the store as a new stream,
//                                                    stored as a take of its own (asTake)
//   { type: 'verdict', take: n, name | discard }     for asTake: the name it is stored
//                                                    under, or nothing kept
//   { type: 'reset-clip' }
// To the page:
//   { type: 'level', peak, clip, shortTerm, frames, seconds, wave, gaps, startTime }
//   { type: 'started', take: n, startTime }         take n's first block is here
//   { type: 'take', take: n, channels | pieces | record, sampleRate, peak, frames, gaps, repaired, startTime }
// repaired: the engine's stand-in quanta the worklet took out of take n.
// startTime: the audio context's time of the running (or ended) take's first
// frame, null until the worklet said. A take stopped before its first block
// ends with frames 0 (and no audio).
//   { type: 'journal-failed', message }
//   { type: 'failed', take: n, message }

import { CaptureSink } from '../model/capture-sink.js';
import { CaptureStream } from '../model/capture-stream.js';
import { openJournal } from '../model/journal-store.js';
import { openStore } from '../model/store.js';

// Level reports per second of captured audio.
const LEVELS_PER_SECOND = 25;

let sink = null;
let port = null;
let sinceLevel = 0;
let levelEvery = 0;
let current = 0; // the take the sink holds
let nextFrame = 0;
let gaps = 0; // breaks in the worklet's frame count: blocks lost before they reached here
let repaired = 0; // the worklet's count of stand-in quanta it took out
let repairedBefore = 0; // that count when the running take started
const plans = new Map(); // take -> { meta, samples, sampleRate } once the page said
let early = null; // { take, blocks } that came before the page described their take
const startTimes = new Map(); // take -> context time of its first frame
const waiting = new Map(); // take -> resolve, for an end that came before its plan
const verdicts = new Map(); // take -> { name } | { discard } | resolve waiting for it
let journal = null; // { id, store, chain, failed }
let stream = null; // the running take's CaptureStream, when it is written as it comes
let store = null; // opened once, for takes written as they come

function verdictFor(take) {
  const known = verdicts.get(take);
  if (known && typeof known !== 'function') {
    verdicts.delete(take);
    return Promise.resolve(known);
  }
  return new Promise((resolve) => verdicts.set(take, resolve));
}

function planFor(take) {
  if (plans.has(take)) return Promise.resolve(plans.get(take));
  return new Promise((resolve) => waiting.set(take, resolve));
}

function journalRecord(bytes, seq) {
  const j = journal;
  if (!j) return;
  j.chain = j.chain
    .then(async () => {
      if (j.failed) return;
      if (!j.store) j.store = await openJournal();
      await j.store.append(j.id, seq, bytes);
    })
    .catch((error) => {
      if (j.failed) return;
      j.failed = true;
      postMessage({ type: 'journal-failed', message: error && error.message ? error.message : String(error) });
    });
}

// The take starts once both its first block and its description are here.
function startTake(take, plan) {
  current = take;
  repairedBefore = repaired;
  const sampleRate = plan.sampleRate || sink.sampleRate;
  if (plan.stream) {
    if (!store) store = openStore().catch((error) => ((store = null), Promise.reject(error)));
    const s = new CaptureStream(store, { sampleRate, channelCount: plan.stream });
    stream = s;
    sink.startTake({ sampleRate, onBlock: (b) => s.push(b), hold: false });
  } else {
    stream = null;
    sink.startTake({ sampleRate });
  }
  if (plan.meta) beginJournal(plan.meta);
  if (early && early.take === take) for (const b of early.blocks) sink.record(b);
  early = null;
  postMessage({ type: 'started', take, startTime: startTimes.get(take) ?? null });
}

function beginJournal(meta) {
  journal = { id: meta.id, store: null, chain: Promise.resolve(), failed: false };
  sink.journalAs(meta);
}

async function endTake(take) {
  const plan = await planFor(take);
  if (current !== take && early && early.take === take) startTake(take, plan);
  const done = current === take ? sink.finishTake() : null;
  const written = done ? stream : null;
  if (done) {
    current = 0;
    stream = null;
  }
  const j = journal;
  journal = null;
  plans.delete(take);
  const startTime = startTimes.get(take) ?? null;
  startTimes.delete(take);
  if (!done) {
    // Stopped before its first block: nothing to hand back.
    if (plan.asTake) verdictFor(take); // taken whenever it comes, and dropped
    postMessage({ type: 'take', take, channels: plan.samples ? [new Float32Array(0)] : null, pieces: plan.stream ? [] : null, sampleRate: plan.sampleRate || sink.sampleRate, peak: 0, frames: 0, gaps, startTime });
    return;
  }
  const { channels, sampleRate, peak, frames } = done;
  const fixed = repaired - repairedBefore;
  if (j) await j.chain;
  try {
    if (written && plan.asTake) {
      const verdict = await verdictFor(take);
      const record = verdict.discard ? (await written.abort(), null) : await written.finishTake({ name: verdict.name });
      postMessage({ type: 'take', take, record, sampleRate, peak, frames: record ? frames : 0, gaps, repaired: fixed, startTime });
    } else if (written) {
      const pieces = await written.finish();
      postMessage({ type: 'take', take, pieces, sampleRate, peak, frames, gaps, repaired: fixed, startTime });
    } else {
      postMessage({ type: 'take', take, channels, sampleRate, peak, frames, gaps, repaired: fixed, startTime }, channels.map((c) => c.buffer));
    }
  } catch (error) {
    postMessage({ type: 'failed', take, message: error && error.message ? error.message : String(error) });
  }
}

function block({ samples, take, frame, repaired: count }) {
  const frames = samples.length; // read before the buffer goes back
  if (frame !== nextFrame) gaps++;
  nextFrame = frame + frames;
  if (take && take !== current && plans.has(take)) startTake(take, plans.get(take));
  // Counted after the take starts: this block's count includes its own.
  if (Number.isFinite(count)) repaired = count;
  if (take && take !== current) {
    if (!early || early.take !== take) early = { take, blocks: [] };
    early.blocks.push(new Float32Array(samples));
  }
  sink.push(samples, Boolean(take) && take === current);
  port.postMessage({ reuse: samples }, [samples.buffer]);
  sinceLevel += frames;
  if (sinceLevel >= levelEvery) {
    sinceLevel = 0;
    const level = sink.level();
    postMessage({ type: 'level', ...level, gaps, startTime: startTimes.get(current) ?? null }, [level.wave.buffer]);
  }
}

onmessage = (e) => {
  const data = e.data;
  if (data.type === 'open') {
    sink = new CaptureSink({ graphRate: data.graphRate, sampleRate: data.sampleRate, onJournal: journalRecord });
    levelEvery = Math.round(data.graphRate / LEVELS_PER_SECOND);
    port = data.port;
    port.onmessage = (m) => {
      if (m.data.samples) block(m.data);
      else if (m.data.start) startTimes.set(m.data.start, m.data.time);
      else if (m.data.end) endTake(m.data.end);
    };
  } else if (data.type === 'take') {
    const plan = {
      meta: data.meta || null, samples: Boolean(data.samples), sampleRate: data.sampleRate || 0, stream: data.stream || 0, asTake: Boolean(data.asTake),
    };
    plans.set(data.take, plan);
    if (early && early.take === data.take) startTake(data.take, plan);
    const resolve = waiting.get(data.take);
    if (resolve) {
      waiting.delete(data.take);
      resolve(plan);
    }
  } else if (data.type === 'verdict') {
    const verdict = data.discard ? { discard: true } : { name: data.name };
    const resolve = verdicts.get(data.take);
    if (typeof resolve === 'function') {
      verdicts.delete(data.take);
      resolve(verdict);
    } else {
      verdicts.set(data.take, verdict);
    }
  } else if (data.type === 'reset-clip') {
    if (sink) sink.resetClip();
  }
};
