// "Lautheit angleichen" and "Für Hörbuch vorbereiten" on a take's pieces,
// without a whole-take buffer: levels come from the blocks' statistics or
// from the take read chunk by chunk; a plain gain stays a gain on the pieces,
// room tone at head and tail is pieces of the take's quietest stretch, and
// and where the true-peak limiter must work its gain curve becomes ramps on
// the pieces: no edit here writes audio. No DOM: runs in a Worker.

import { audiobookCheck, edgeEdits, LevelProfile, PREPARED, rmsOf } from '../audio/audiobook-check.js';
import { LimitingSearch, LoudnessMeasurement } from '../audio/loudness.js';
import { TruePeakLimiterStream } from '../audio/true-peak-limiter.js';
import { applyEnvelope, EnvelopeCurve } from '../audio/gain-envelope.js';
import { envelopePieces, gainPieces, makePiece, rampsOver, splicePieces, totalFrames } from './pieces.js';
import { quietestStretch, toneFill } from './room-tone.js';
import { measureTake } from './take-measure.js';
import { statsReady } from './block-stats-jobs.js';
import { blockCache, blockIdsOfPieces, loadBlocks, release, renderPieces, renderTake } from './take-reader.js';
import { spliceFadeMs, spliceHalfFrames, spliceWindows } from './splice-fades.js';
import { piecesKey } from './take-writer.js';

const CHUNK = 1 << 16;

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

// The level profile (audiobook-check.js) of `pieces`, read chunk by chunk;
// with `loudness` their full loudness measurement too (as `loudness`).
export async function profileOfPieces(store, take, pieces, options, { loudness = false } = {}) {
  const levels = new LevelProfile(take.sampleRate, take.channelCount);
  const meter = loudness ? new LoudnessMeasurement(take.sampleRate, take.channelCount) : null;
  await readChunks(store, take, pieces, (channels) => {
    levels.push(channels);
    if (meter) meter.push(channels);
    channels.forEach(release);
  }, options);
  const profile = levels.finish();
  return meter ? { ...profile, loudness: meter.finish() } : profile;
}

// A measurement of audio made `db` louder.
const louder = (m, db) => ({
  ...m, integrated: m.integrated + db, truePeak: m.truePeak + db, samplePeak: m.samplePeak + db,
  momentaryMax: m.momentaryMax + db, shortTermMax: m.shortTermMax + db,
});

// Channels divided by the ramps they were read with (silence where a ramp
// is 0). Apart from the async pass that calls it: the engine leaves loops
// inside an async function at its slower tiers.
function divideByRamps(channels, ramps) {
  const n = ramps.length;
  for (let i = 0; i < n; i++) ramps[i] = ramps[i] > 0 ? 1 / ramps[i] : 0;
  for (const ch of channels) for (let i = 0; i < n; i++) ch[i] *= ramps[i];
  release(ramps);
}

// The take's pieces through the true-peak limiter (`gain`, `ceiling`
// linear), kept as the limiter's gain curve on the pieces (no new audio):
// { pieces, measurement }, the measurement of exactly what those pieces
// read as. `observe(channels)` sees that output as it goes.
export async function limitTake(store, take, { gain, ceiling, observe = null, signal, progress }) {
  const limiter = new TruePeakLimiterStream(take.channelCount, take.sampleRate, { gain, ceiling });
  const measurement = new LoudnessMeasurement(take.sampleRate, take.channelCount);
  const total = totalFrames(take.pieces);
  // Readers hold a piece's edge gain across a crossfade, and size the fade by
  // the pieces either side: the curve stays flat over twice the fade's half,
  // so the ramped pieces there fade exactly as the take's do.
  const half = spliceHalfFrames(take.spliceFade ?? spliceFadeMs(), take.sampleRate);
  const flat = [];
  for (const w of spliceWindows(take.pieces, half)) {
    const a = Math.max(0, w.at - 2 * w.half);
    const b = Math.min(total, w.at + 2 * w.half);
    if (flat.length && a <= flat[flat.length - 1][1]) flat[flat.length - 1][1] = b;
    else flat.push([a, b]);
  }
  const curve = new EnvelopeCurve(total, { flat });
  const knots = { at: curve.outAt, value: curve.outValue };
  // Ramps already on the pieces (an earlier limiter's, fades) go into the
  // one curve, put on the pieces without them: a take limited twice keeps
  // one ramp a piece. The output is then the take as read, divided by those
  // ramps, times the curve; within a crossfade, where a reader holds the edge
  // gains instead, those frames are read from the plain pieces.
  const plain = take.pieces.some((p) => p.ramps.length) ? take.pieces.map((p) => (p.ramps.length ? makePiece(p.source, p.from, p.to, p.gain) : p)) : null;
  const shape = { sampleRate: take.sampleRate, channelCount: take.channelCount, spliceFade: take.spliceFade ?? spliceFadeMs() };
  let gainsAt = 0;
  const settle = (gains) => {
    if (plain) {
      const ramps = rampsOver(take.pieces, gainsAt, gainsAt + gains.length);
      for (let i = 0; i < gains.length; i++) gains[i] *= ramps[i];
      release(ramps);
    }
    gainsAt += gains.length;
    curve.push(gains);
    release(gains);
  };
  const unramp = async (channels, from) => {
    const n = channels[0].length;
    divideByRamps(channels, rampsOver(take.pieces, from, from + n));
    for (const [a, b] of flat) {
      if (b <= from) continue;
      if (a >= from + n) break;
      const x = Math.max(a, from);
      const y = Math.min(b, from + n);
      const part = await renderPieces(store, plain, shape, x, y);
      channels.forEach((ch, c) => ch.set(part[c], x - from));
      part.forEach(release);
    }
  };
  // Input waits here until the curve over it is settled.
  const held = [];
  let heldFrom = 0;
  const pass = async (upTo) => {
    while (held.length && heldFrom + held[0][0].length <= upTo) {
      const channels = held.shift();
      if (plain) await unramp(channels, heldFrom);
      applyEnvelope(knots, channels, heldFrom);
      heldFrom += channels[0].length;
      measurement.push(channels);
      if (observe) observe(channels);
      channels.forEach(release);
    }
  };
  await readChunks(store, take, take.pieces, async (channels) => {
    // The limiter keeps its own copy of what it still reads.
    settle(limiter.pushGains(channels));
    held.push(channels);
    await pass(curve.settled);
  }, { signal, progress });
  if (total > 0) {
    settle(limiter.finishGains());
    curve.finish();
  }
  await pass(Infinity);
  const pieces = total > 0 ? envelopePieces(plain || take.pieces, curve.knots(), gain) : take.pieces;
  return { pieces, measurement: measurement.finish() };
}

// The loudness record of pieces whose measurement is known already (that of
// a limiter pass, which read exactly what they read as).
const measured = (take, pieces, m) => ({ ...m, key: piecesKey(pieces), fade: take.spliceFade ?? spliceFadeMs() });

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
  // Every pass only measures; the gain curve of the pass the search ends on
  // becomes ramps on the pieces.
  const search = new LimitingSearch(before, goal);
  let pass = null;
  let done = 0;
  let measurement;
  do {
    const settings = { gain: 10 ** (search.gainDb / 20), ceiling: 10 ** (search.ceilingDb / 20) };
    const share = (1 - done) * 0.6;
    const from = done;
    done += share;
    pass = await limitTake(store, take, { ...settings, signal, progress: (f) => progress(from + f * share) });
    measurement = pass.measurement;
  } while (search.next(measurement));
  let m = pass.measurement;
  let { pieces } = pass;
  const trim = search.trim(m);
  if (trim !== 1) {
    // The trim is a gain on the pieces: every level scales with it.
    pieces = gainPieces(pieces, trim).pieces;
    m = louder(m, 20 * Math.log10(trim));
  }
  const edit = { pieces, loudness: measured(take, pieces, m) };
  return { ...edit, reached: Math.abs(m.integrated - goal.target) <= 0.5 && m.truePeak <= goal.truePeakLimit, measurement: m };
}

// The audiobook preparation: room tone at head and tail cut or added (the
// quietest stretch repeated as pieces), gain to about -20 dB RMS, a true-peak
// limit at -3.5 dBFS. { pieces, loudness, shift (frames the start moved by),
// fixed, unfixable, gainDb, profile (the result's level profile) }.
// `truePeak`: the take's, when known.
export async function prepareTakeForAudiobook(store, take, { truePeak = null, signal, progress = () => {} } = {}) {
  const shape = { sampleRate: take.sampleRate, channelCount: take.channelCount, spliceFade: take.spliceFade };
  // Ramped pieces (a limited take) have no stored statistics to sum: their
  // loudness is measured in the passes that read them anyway.
  const rampedBefore = truePeak === null && take.pieces.some((p) => p.ramps.length);
  const { loudness: before = null, ...profile } = await profileOfPieces(store, take, take.pieces, { signal, progress: (f) => progress(f * 0.3) }, { loudness: rampedBefore });
  const peakBefore = truePeak ?? (before || (await measureTake(store, take))).truePeak;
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
  const same = pieces === take.pieces;
  let edited = profile;
  let editedLoudness = same ? before : null;
  if (!same) {
    const ramped = pieces.some((p) => p.ramps.length);
    ({ loudness: editedLoudness = null, ...edited } = await profileOfPieces(store, take, pieces, { signal, progress: (f) => progress(0.3 + f * 0.3) }, { loudness: ramped }));
  }
  const rms = rmsOf(edited);
  const gainDb = Number.isFinite(rms) ? PREPARED.rms - rms : 0;
  const gain = 10 ** (gainDb / 20);
  const ceiling = 10 ** (PREPARED.truePeak / 20);
  const peakEdited = editedLoudness ? editedLoudness.truePeak : same ? peakBefore : (await measureTake(store, { ...take, pieces })).truePeak;
  let after;
  let profileAfter;
  let known = null;
  if (peakEdited + gainDb <= PREPARED.truePeak) {
    // Nothing for the limiter to do: a gain on the pieces, and the levels scale with it.
    pieces = gainPieces(pieces, gain).pieces;
    profileAfter = { ...edited, samplePeak: edited.samplePeak + gainDb, meanSquares: edited.meanSquares.map((x) => x * gain * gain) };
    after = audiobookCheck(profileAfter, peakEdited + gainDb);
    if (editedLoudness) known = measured(take, pieces, louder(editedLoudness, gainDb));
  } else {
    const levels = new LevelProfile(take.sampleRate, take.channelCount);
    const limited = await limitTake(store, { ...take, pieces }, {
      gain, ceiling, observe: (out) => levels.push(out), signal, progress: (f) => progress(0.6 + f * 0.4),
    });
    pieces = limited.pieces;
    profileAfter = levels.finish();
    after = audiobookCheck(profileAfter, limited.measurement.truePeak);
    known = measured(take, pieces, limited.measurement);
  }
  const unfixable = after.filter((l) => !l.pass);
  const fixed = failing.filter((id) => !unfixable.some((u) => u.id === id));
  const edit = known ? { pieces, loudness: known } : await withLoudness(store, take, pieces);
  return { ...edit, shift, fixed, unfixable, gainDb, profile: profileAfter };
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
