// Region edits on a take's planar float channels (one Float32Array per
// channel, all the same length). Every edit returns new arrays and leaves its
// input alone, together with the splice that describes it: the frames removed
// at a position and the frames put there instead. History entries keep only
// those splices, so undoing an edit of a few seconds in an hour-long take
// stores a few seconds, not the hour.
//
// Failures the user should read come back as EditError with a German message.

export class EditError extends Error {
  constructor(message) {
    super(message);
    this.name = 'EditError';
  }
}

export const EMPTY_SELECTION = 'Die Auswahl ist leer – nichts geändert.';
export const WOULD_EMPTY_TAKE = 'Damit bliebe vom Take nichts übrig – lösche ihn stattdessen in der Takeliste.';
export const EMPTY_CLIPBOARD = 'In der Zwischenablage ist kein Ton – nichts eingesetzt.';
export const NOWHERE_TO_SPLIT = 'Hier lässt sich nicht teilen – setze den Cursor oder die Auswahl ins Innere des Takes.';
export const EMPTY_PUNCH_IN = 'Die Einschub-Aufnahme enthält keinen Ton für den gewählten Bereich – nichts ersetzt.';

function rateText(rate) {
  return `${String(Math.round(rate) / 1000).replace('.', ',')} kHz`;
}

export function rateMismatch(clipRate, takeRate) {
  return `Der Ton hat ${rateText(clipRate)}, der Take ${rateText(takeRate)}. Einsetzen geht nur bei gleicher Abtastrate.`;
}

// Length in frames; refuses channel sets that cannot be a take.
export function frameCount(channels) {
  if (!Array.isArray(channels) || channels.length === 0) throw new TypeError('a take needs at least one channel');
  const length = channels[0].length;
  for (const ch of channels) {
    if (!(ch instanceof Float32Array)) throw new TypeError('channels must be Float32Array');
    if (ch.length !== length) throw new TypeError('all channels must have the same length');
  }
  return length;
}

// A frame position inside [0, length]; NaN counts as 0, fractions round down.
export function clampFrame(position, length) {
  const p = Number.isFinite(position) ? Math.floor(position) : position === Infinity ? length : 0;
  return Math.max(0, Math.min(length, p));
}

// [start, end) ordered and clamped to the take.
export function clampRange(start, end, length) {
  const a = clampFrame(start, length);
  const b = clampFrame(end, length);
  return a <= b ? [a, b] : [b, a];
}

function nonEmptyRange(start, end, length) {
  const [a, b] = clampRange(start, end, length);
  if (a === b) throw new EditError(EMPTY_SELECTION);
  return [a, b];
}

// Generic splice: `removeCount` frames at `at` give way to `inserted`
// (channel count must already match). The result may be empty; callers decide.
export function splice(channels, at, removeCount, inserted = []) {
  const length = frameCount(channels);
  const a = clampFrame(at, length);
  const b = Math.min(length, a + Math.max(0, removeCount));
  const addLength = inserted.length ? inserted[0].length : 0;
  if (inserted.length && inserted.length !== channels.length) throw new TypeError('channel count differs');
  return channels.map((ch, c) => {
    const out = new Float32Array(length - (b - a) + addLength);
    out.set(ch.subarray(0, a), 0);
    if (addLength) out.set(inserted[c], a);
    out.set(ch.subarray(b), a + addLength);
    return out;
  });
}

function segment(channels, a, b) {
  return channels.map((ch) => ch.slice(a, b));
}

// Applies a recorded splice forwards (redo) or backwards (undo).
export function applySplice(channels, step, direction = 'forward') {
  const [out, back] = direction === 'forward' ? [step.removed, step.inserted] : [step.inserted, step.removed];
  const outLength = out.length ? out[0].length : 0;
  return splice(channels, step.at, outLength, back);
}

// Applies an edit's splices in order, or undoes them in reverse order.
export function applySplices(channels, splices, direction = 'forward') {
  const steps = direction === 'forward' ? splices : [...splices].reverse();
  return steps.reduce((current, step) => applySplice(current, step, direction), channels);
}

// The smallest splice that turns `before` into `after`: the common head and
// tail are left out, so a fade of one second stores one second. Whole-take
// edits from elsewhere (normalize, fades, trim) enter the history this way.
export function spliceBetween(before, after) {
  const lengthBefore = frameCount(before);
  const lengthAfter = frameCount(after);
  if (before.length !== after.length) throw new TypeError('channel count differs');
  const most = Math.min(lengthBefore, lengthAfter);
  let head = most;
  for (let c = 0; c < before.length; c++) {
    const x = before[c];
    const y = after[c];
    let i = 0;
    while (i < head && Object.is(x[i], y[i])) i++;
    head = i;
  }
  let tail = most - head;
  for (let c = 0; c < before.length; c++) {
    const x = before[c];
    const y = after[c];
    let i = 0;
    while (i < tail && Object.is(x[lengthBefore - 1 - i], y[lengthAfter - 1 - i])) i++;
    tail = i;
  }
  return {
    at: head,
    removed: segment(before, head, lengthBefore - tail),
    inserted: segment(after, head, lengthAfter - tail),
  };
}

function edited(channels, at, removed, inserted) {
  return { channels, splices: [{ at, removed, inserted }] };
}

export function deleteRange(channels, start, end) {
  const length = frameCount(channels);
  const [a, b] = nonEmptyRange(start, end, length);
  if (b - a === length) throw new EditError(WOULD_EMPTY_TAKE);
  const removed = segment(channels, a, b);
  return edited(splice(channels, a, b - a), a, removed, []);
}

export function copyRange(channels, start, end, sampleRate) {
  const length = frameCount(channels);
  const [a, b] = nonEmptyRange(start, end, length);
  return { channels: segment(channels, a, b), sampleRate };
}

// Cut = copy + delete; the clip is what the clipboard gets.
export function cutRange(channels, start, end, sampleRate) {
  const result = deleteRange(channels, start, end);
  return { ...result, clip: { channels: result.splices[0].removed.map((ch) => ch.slice()), sampleRate } };
}

// Fits a clip to the take's channel count: mono is copied into every channel,
// several into mono are averaged, otherwise channel i takes clip channel i
// (wrapping round when the clip has fewer).
export function adaptChannels(clipChannels, count) {
  const n = clipChannels.length;
  if (n === count) return clipChannels.map((ch) => ch.slice());
  if (count === 1) {
    const out = new Float32Array(clipChannels[0].length);
    for (const ch of clipChannels) for (let i = 0; i < out.length; i++) out[i] += ch[i];
    for (let i = 0; i < out.length; i++) out[i] /= n;
    return [out];
  }
  return Array.from({ length: count }, (_, c) => clipChannels[c % n].slice());
}

// Inserts the clip at `start`, or replaces [start, end) with it when that
// range is not empty.
export function paste(channels, sampleRate, clip, start, end = start) {
  const length = frameCount(channels);
  if (!clip || !clip.channels || !clip.channels.length || !frameCount(clip.channels)) {
    throw new EditError(EMPTY_CLIPBOARD);
  }
  if (clip.sampleRate !== sampleRate) throw new EditError(rateMismatch(clip.sampleRate, sampleRate));
  const [a, b] = clampRange(start, end, length);
  const inserted = adaptChannels(clip.channels, channels.length);
  const removed = segment(channels, a, b);
  return edited(splice(channels, a, b - a, inserted), a, removed, inserted);
}

export function silenceRange(channels, start, end) {
  const length = frameCount(channels);
  const [a, b] = nonEmptyRange(start, end, length);
  const removed = segment(channels, a, b);
  const inserted = channels.map(() => new Float32Array(b - a));
  return edited(splice(channels, a, b - a, inserted), a, removed, inserted);
}

// Where a split cuts: both edges of a selection, or the cursor. Points at the
// very start or end would give an empty part and are dropped.
export function splitPoints(length, { cursor = null, selection = null } = {}) {
  const raw = selection ? [selection.start, selection.end] : cursor === null ? [] : [cursor];
  const points = [...new Set(raw.map((p) => clampFrame(p, length)))]
    .filter((p) => p > 0 && p < length)
    .sort((x, y) => x - y);
  return points;
}

// The parts of the take between the points, in order.
export function splitAt(channels, points) {
  const length = frameCount(channels);
  const cuts = [...new Set(points.map((p) => clampFrame(p, length)))]
    .filter((p) => p > 0 && p < length)
    .sort((x, y) => x - y);
  if (!cuts.length) throw new EditError(NOWHERE_TO_SPLIT);
  const edges = [0, ...cuts, length];
  return edges.slice(1).map((end, i) => segment(channels, edges[i], end));
}

// Crossfades at punch-in seams: 5 ms, equal-power (sine/cosine gains). The old
// take and the new recording are unrelated signals, so their powers add;
// equal-power keeps the level steady where a linear fade would dip by 3 dB.
export const SEAM_SECONDS = 0.005;

export function seamFrames(sampleRate, rangeLength, seconds = SEAM_SECONDS) {
  return Math.max(0, Math.min(Math.round(sampleRate * seconds), Math.floor(rangeLength / 2)));
}

// Where playback starts for a punch-in with `preRoll` seconds before the
// range, and how many recorded frames precede the range.
export function punchInPlan({ start, end, length, sampleRate, preRoll = 2 }) {
  const [a, b] = nonEmptyRange(start, end, length);
  const playFrom = preRollStart(a, sampleRate, preRoll);
  return { playFrom, replaceFrom: a, replaceTo: b, preRollFrames: a - playFrom };
}

// The frame `preRoll` seconds before `at`, never before the take's start.
export function preRollStart(at, sampleRate, preRoll) {
  const seconds = Number.isFinite(preRoll) ? Math.max(0, preRoll) : 0;
  return Math.max(0, at - Math.round(seconds * sampleRate));
}

// The part of a recording that was started together with playback at
// `plan.playFrom` which belongs in the range: past the pre-roll and the input
// latency, at most the range's length.
export function punchInMaterial(recorded, plan, latencyFrames = 0) {
  const { from, count } = punchInSpan(plan, recorded[0].length, latencyFrames);
  return recorded.map((ch) => ch.slice(from, from + count));
}

// Where in a recording of `recordedFrames` that material lies: { from, count }.
export function punchInSpan(plan, recordedFrames, latencyFrames = 0) {
  const from = plan.preRollFrames + Math.max(0, Math.round(latencyFrames));
  return { from, count: Math.max(0, Math.min(plan.replaceTo - plan.replaceFrom, recordedFrames - from)) };
}

// How many frames the microphone must deliver (at its own rate) to cover the
// pre-roll, the input latency and the whole range; the recording stops there.
export function punchInCaptureFrames(plan, captureRate, takeRate, latencyFrames = 0) {
  const takeFrames = plan.preRollFrames + Math.max(0, Math.round(latencyFrames)) + (plan.replaceTo - plan.replaceFrom);
  return Math.ceil((takeFrames * captureRate) / takeRate);
}

// Replaces frames from `start` with the new material, never past `end` and
// never changing the take's length. Material shorter than the range (the
// recording was stopped early) replaces only as far as it reaches. Both
// seams are crossfaded inside the replaced stretch.
export function punchIn(channels, sampleRate, start, end, material) {
  const length = frameCount(channels);
  const [a, b] = nonEmptyRange(start, end, length);
  if (!material || !material.channels || !material.channels.length || !frameCount(material.channels)) {
    throw new EditError(EMPTY_PUNCH_IN);
  }
  if (material.sampleRate !== sampleRate) throw new EditError(rateMismatch(material.sampleRate, sampleRate));
  const fresh = adaptChannels(material.channels, channels.length);
  const count = Math.min(b - a, fresh[0].length);
  const fadeLength = seamFrames(sampleRate, count);
  const removed = segment(channels, a, a + count);
  const inserted = removed.map((old, c) => {
    const out = fresh[c].slice(0, count);
    for (let i = 0; i < fadeLength; i++) {
      // t runs over (0, 1) so neither end of the fade repeats a sample exactly.
      const t = (i + 0.5) / fadeLength;
      const gNew = Math.sin((t * Math.PI) / 2);
      const gOld = Math.cos((t * Math.PI) / 2);
      out[i] = old[i] * gOld + out[i] * gNew;
      const j = count - 1 - i;
      out[j] = old[j] * gOld + out[j] * gNew;
    }
    return out;
  });
  return edited(splice(channels, a, count, inserted), a, removed, inserted);
}
