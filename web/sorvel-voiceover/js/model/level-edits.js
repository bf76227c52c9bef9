// "Lautheit angleichen" and "Für Hörbuch vorbereiten" on a take's pieces,
// without a whole-take buffer: levels come from the blocks' statistics or
// from the take read chunk by chunk; a plain gain stays a gain on the pieces,
// room tone at head and tail is pieces of the take's quietest stretch, and
// only where the true-peak limiter must work is new audio written, chunk by
// chunk through the limiter into a new stream. No DOM: runs in a Worker.

import { audiobookCheck, edgeEdits, LevelProfile, PREPARED, rmsOf } from '../audio/audiobook-check.js';
import { LimitingSearch, LoudnessMeasurement } from '../audio/loudness.js';
import { TruePeakLimiterStream } from '../audio/true-peak-limiter.js';
import { FLOAT32 } from '../audio/wav.js';
import { gainPieces, splicePieces, totalFrames } from './pieces.js';
import { quietestStretch, toneFill } from './room-tone.js';
import { measureTake } from './take-measure.js';
import { statsReady } from './block-stats-jobs.js';
import { blockCache, blockIdsOfPieces, renderTake } from './take-reader.js';
import { TakeWriter } from './take-writer.js';

const CHUNK = 1 << 16;

function interleave(channels) {
  const n = channels.length;
  const out = new Float32Array(channels[0].length * n);
  for (let c = 0; c < n; c++) for (let i = 0, j = c; i < channels[c].length; i++, j += n) out[j] = channels[c][i];
  return new Uint8Array(out.buffer);
}

// Reads the take's `pieces` chunk by chunk: each chunk to `each(channels)`,
// progress(0..1) after each.
async function readChunks(store, take, pieces, each, { signal, progress } = {}) {
  const total = totalFrames(pieces);
  let done = 0;
  for await (const chunk of renderTake({ ...take, pieces, store }, { start: 0, end: total, chunkFrames: CHUNK, signal })) {
    await each(chunk.channels);
    done += chunk.frames;
    if (progress) progress(done / Math.max(1, total));
  }
}

// The level profile (audiobook-check.js) of `pieces`, read chunk by chunk.
export async function profileOfPieces(store, take, pieces, options) {
  const levels = new LevelProfile(take.sampleRate, take.channelCount);
  await readChunks(store, take, pieces, (channels) => levels.push(channels), options);
  return levels.finish();
}

// The take's pieces through the true-peak limiter (`gain`, `ceiling` linear)
// into a new stream: { pieces, measurement (of the output), discard() }.
// Without `write` only the measurement is made (pieces: null).
// `observe(channels)` sees the output as it goes.
export async function limitTake(store, take, { gain, ceiling, write = true, observe = null, signal, progress }) {
  const limiter = new TruePeakLimiterStream(take.channelCount, take.sampleRate, { gain, ceiling });
  const measurement = new LoudnessMeasurement(take.sampleRate, take.channelCount);
  const writer = write ? new TakeWriter(store, { sampleRate: take.sampleRate, channelCount: take.channelCount, format: FLOAT32 }) : null;
  const put = async (out) => {
    if (!out[0].length) return;
    measurement.push(out);
    if (observe) observe(out);
    if (writer) await writer.append(interleave(out));
  };
  try {
    await readChunks(store, take, take.pieces, (channels) => put(limiter.push(channels)), { signal, progress });
    await put(limiter.finish());
    const pieces = writer ? await writer.finishStream() : null;
    return { pieces, measurement: measurement.finish(), discard: async () => writer && writer.abort() };
  } catch (error) {
    if (writer) await writer.abort();
    throw error;
  }
}

const withLoudness = async (store, take, pieces, known = {}) => ({ pieces, loudness: { ...(await measureTake(store, { ...take, pieces })), ...known } });

// Loudness match to goal { target, truePeakLimit }: { pieces, loudness,
// reached, measurement } or { measurement } alone for a take too quiet or
// short to measure.
export async function matchTakeLoudness(store, take, goal, { signal, progress = () => {} } = {}) {
  const before = await measureTake(store, take);
  if (!Number.isFinite(before.integrated)) return { measurement: before };
  const gainDb = goal.target - before.integrated;
  if (before.truePeak + gainDb <= goal.truePeakLimit) {
    const edit = await withLoudness(store, take, gainPieces(take.pieces, 10 ** (gainDb / 20)).pieces);
    return { ...edit, reached: Math.abs(edit.loudness.integrated - goal.target) <= 0.5, measurement: edit.loudness };
  }
  // Only the first pass writes its audio, as most searches end there; later
  // passes only measure, and the one the search ends on is written once more.
  const search = new LimitingSearch(before, goal);
  let pass = null; // the pass written, with its settings
  let settings = null; // the last pass's
  let done = 0;
  const run = async (write) => {
    const share = (1 - done) * 0.6;
    const from = done;
    done += share;
    return limitTake(store, take, { ...settings, write, signal, progress: (f) => progress(from + f * share) });
  };
  try {
    let measurement;
    do {
      settings = { gain: 10 ** (search.gainDb / 20), ceiling: 10 ** (search.ceilingDb / 20) };
      const next = await run(!pass);
      if (!pass) pass = { ...next, settings };
      measurement = next.measurement;
    } while (search.next(measurement));
    if (pass.settings !== settings) {
      await pass.discard();
      pass = null;
      pass = { ...(await run(true)), settings };
    }
  } catch (error) {
    // Stopped or failed between passes: the pass written so far goes too.
    if (pass) await pass.discard();
    throw error;
  }
  let m = pass.measurement;
  let { pieces } = pass;
  const trim = search.trim(m);
  if (trim !== 1) {
    // The trim is a gain on the new stream's pieces, measured from its blocks.
    pieces = gainPieces(pieces, trim).pieces;
    m = await measureTake(store, { ...take, pieces });
  }
  const edit = await withLoudness(store, take, pieces, { integrated: m.integrated, range: m.range, truePeak: m.truePeak });
  return { ...edit, reached: Math.abs(m.integrated - goal.target) <= 0.5 && m.truePeak <= goal.truePeakLimit, measurement: m };
}

// The audiobook preparation: room tone at head and tail cut or added (the
// quietest stretch repeated as pieces), gain to about -20 dB RMS, a true-peak
// limit at -3.5 dBFS. { pieces, loudness, shift (frames the start moved by),
// fixed, unfixable, gainDb, profile (the result's level profile) }.
// `truePeak`: the take's, when known.
export async function prepareTakeForAudiobook(store, take, { truePeak = null, signal, progress = () => {} } = {}) {
  const shape = { sampleRate: take.sampleRate, channelCount: take.channelCount, spliceFade: take.spliceFade };
  const profile = await profileOfPieces(store, take, take.pieces, { signal, progress: (f) => progress(f * 0.3) });
  const peakBefore = truePeak ?? (await measureTake(store, take)).truePeak;
  const failing = audiobookCheck(profile, peakBefore).filter((l) => !l.pass).map((l) => l.id);

  const { cutHead, addHead, cutTail, addTail } = edgeEdits(profile);
  let pieces = take.pieces;
  let shift = 0;
  if (cutHead || addHead || cutTail || addTail) {
    await statsReady(store, blockIdsOfPieces(pieces, take.sampleRate));
    const blocks = blockCache(store);
    const stretch = addHead || addTail ? quietestStretch(pieces, shape, (id) => blocks.get(id)) : null;
    const tone = (frames) => (frames && stretch ? toneFill(take.pieces, stretch, frames) : []);
    const total = totalFrames(pieces);
    // The tail first, so the head's frames stay where they are.
    if (cutTail || addTail) pieces = splicePieces(pieces, total - cutTail, total, tone(addTail));
    if (cutHead || addHead) {
      const head = tone(addHead);
      pieces = splicePieces(pieces, 0, cutHead, head);
      shift = totalFrames(head) - cutHead;
    }
  }
  const edited = pieces === take.pieces ? profile : await profileOfPieces(store, take, pieces, { signal, progress: (f) => progress(0.3 + f * 0.3) });
  const rms = rmsOf(edited);
  const gainDb = Number.isFinite(rms) ? PREPARED.rms - rms : 0;
  const gain = 10 ** (gainDb / 20);
  const ceiling = 10 ** (PREPARED.truePeak / 20);
  const peakEdited = (await measureTake(store, { ...take, pieces })).truePeak;
  let after;
  let profileAfter;
  if (peakEdited + gainDb <= PREPARED.truePeak) {
    // Nothing for the limiter to do: a gain on the pieces, and the levels scale with it.
    pieces = gainPieces(pieces, gain).pieces;
    profileAfter = { ...edited, samplePeak: edited.samplePeak + gainDb, meanSquares: edited.meanSquares.map((x) => x * gain * gain) };
    after = audiobookCheck(profileAfter, peakEdited + gainDb);
  } else {
    const levels = new LevelProfile(take.sampleRate, take.channelCount);
    const limited = await limitTake(store, { ...take, pieces }, {
      gain, ceiling, observe: (out) => levels.push(out), signal, progress: (f) => progress(0.6 + f * 0.4),
    });
    pieces = limited.pieces;
    profileAfter = levels.finish();
    after = audiobookCheck(profileAfter, limited.measurement.truePeak);
  }
  const unfixable = after.filter((l) => !l.pass);
  const fixed = failing.filter((id) => !unfixable.some((u) => u.id === id));
  return { ...(await withLoudness(store, take, pieces)), shift, fixed, unfixable, gainDb, profile: profileAfter };
}

// A job of the level worker (workers/level-worker.js) on `store`:
// { kind: 'match', take, goal } | { kind: 'prepare', take, truePeak } |
// { kind: 'profile', take } -> { profile }.
export async function runLevelEdit(store, job, options = {}) {
  if (job.kind === 'match') return matchTakeLoudness(store, job.take, job.goal, options);
  if (job.kind === 'prepare') return prepareTakeForAudiobook(store, job.take, { ...options, truePeak: job.truePeak });
  if (job.kind === 'profile') return { profile: await profileOfPieces(store, job.take, job.take.pieces, options) };
  throw new Error(`Unbekannte Bearbeitung: ${job.kind}`);
}
