// Punch-and-roll: the take plays from a pre-roll before the cursor while the
// microphone records; from the cursor on, the new recording replaces the rest
// of the take, for as long as it runs. Capture and playback start together,
// so the recording's first `preRollFrames` (plus the input latency) are the
// narrator listening and are left out, exactly as a range punch-in does
// (punchInPlan/punchInMaterial in edits.js). The seam is not faded here: the
// readers crossfade every splice (splice-fades.js). No DOM, no storage.
// A range punch-in is put together the same way (punchInPieces).

import { clampFrame, EditError, EMPTY_PUNCH_IN, preRollStart, punchInSpan } from '../audio/edits.js';
import { slicePieces, splicePieces, totalFrames } from './pieces.js';

export const DEFAULT_PRE_ROLL_SECONDS = 2;
export const MAX_PRE_ROLL_SECONDS = 10;

export const NOTHING_AFTER_CURSOR = 'Die Aufnahme endete vor dem Cursor – nichts ersetzt.';

// A pre-roll setting as the studio uses it: 0 to MAX_PRE_ROLL_SECONDS, in
// tenths; anything unreadable is the default.
export function clampPreRoll(value) {
  if (value === null || value === undefined || value === '') return DEFAULT_PRE_ROLL_SECONDS;
  const v = Number(String(value).replace(',', '.'));
  if (!Number.isFinite(v)) return DEFAULT_PRE_ROLL_SECONDS;
  return Math.round(Math.min(MAX_PRE_ROLL_SECONDS, Math.max(0, v)) * 10) / 10;
}

// How many of the recording's first frames (at `sampleRate`) came before
// the narrator could answer what the pre-roll played, beyond the pre-roll
// itself: playback began `playStart - captureStart` seconds after the
// capture (both on the audio context's clock), sounds `outputLatency` later,
// and the microphone's sound reaches the capture `inputLatency` after that.
// A measured (or set) `roundTrip` from the graph's output back to its input
// stands for both latencies: the engine reports only part of its buffering.
// Without a pre-roll (playStart null) only the input's latency counts, or
// the round trip's: a punch-in without a pre-roll still answers what plays.
// Unknown figures (null, NaN) count as 0; never negative.
export function punchLatencyFrames({ captureStart = null, playStart = null, outputLatency = 0, inputLatency = 0, roundTrip = null }, sampleRate) {
  const known = (x) => (Number.isFinite(x) && x > 0 ? x : 0);
  const measured = Number.isFinite(roundTrip) && roundTrip >= 0;
  const played = Number.isFinite(playStart) && Number.isFinite(captureStart) ? playStart - captureStart : null;
  let seconds;
  if (measured) seconds = (played ?? 0) + roundTrip;
  else seconds = (played === null ? 0 : played + known(outputLatency)) + known(inputLatency);
  return Math.max(0, Math.round(seconds * sampleRate));
}

// The round trip kept for each pair of input and output, in ms, remembered
// across starts: { [pair]: { ms, measured (true: by "Latenz messen") } }.
export const MAX_ROUND_TRIP_MS = 2000;

// The pair's name. The engine may hand out new device ids in a new run, so
// a device is named by its label where it has one (as the input choice does).
export function latencyPair(input, output = '') {
  const name = (d) => (d && (d.label || d.id)) || 'Standard';
  return `${name(input)} → ${output || 'Standardausgabe'}`;
}

// A setting as typed: whole ms in [0, MAX_ROUND_TRIP_MS], or null for none
// (empty or unreadable: the engine's own figures are used).
export function clampRoundTripMs(value) {
  if (value === null || value === undefined || String(value).trim() === '') return null;
  const v = Number(String(value).replace(',', '.'));
  if (!Number.isFinite(v)) return null;
  return Math.round(Math.min(MAX_ROUND_TRIP_MS, Math.max(0, v)));
}

// What is kept between runs; entries that are not a usable figure are dropped.
export function parseRoundTrips(text) {
  const out = {};
  try {
    const value = JSON.parse(text);
    if (value && typeof value === 'object' && !Array.isArray(value)) {
      for (const [pair, entry] of Object.entries(value)) {
        const ms = entry && typeof entry.ms === 'number' ? clampRoundTripMs(entry.ms) : null;
        if (ms !== null && ms === entry.ms) out[pair] = { ms, measured: entry.measured === true };
      }
    }
  } catch {
    // nothing kept
  }
  return out;
}

// Where playback starts and where the new recording takes over (take frames).
// The cursor may sit anywhere in [0, length], the very end included: then the
// take is only extended.
export function punchRollPlan({ cursor, length, sampleRate, preRoll = DEFAULT_PRE_ROLL_SECONDS }) {
  const replaceFrom = clampFrame(cursor, length);
  const playFrom = preRollStart(replaceFrom, sampleRate, preRoll);
  return { playFrom, replaceFrom, preRollFrames: replaceFrom - playFrom };
}

// The take's new piece list: its pieces up to the cursor, then the recording
// (pieces of a stream at the take's rate, started with the pre-roll) from the
// cursor's moment on. The recording's pieces keep their place in its stream,
// so the splice crossfade finds the narrator's own sound before the seam.
// Returns { pieces, recorded } (frames that follow the cursor).
export function punchRollPieces(pieces, plan, recording, latencyFrames = 0) {
  const from = plan.preRollFrames + Math.max(0, Math.round(latencyFrames));
  const recorded = totalFrames(recording) - from;
  if (recorded <= 0) throw new EditError(NOTHING_AFTER_CURSOR);
  const fresh = slicePieces(recording, from, from + recorded);
  return { pieces: splicePieces(pieces, plan.replaceFrom, totalFrames(pieces), fresh), recorded };
}

// Range punch-in: the take's new piece list, the range (from plan.replaceFrom,
// at most to plan.replaceTo) read from the recording past its pre-roll and
// the latency, as far as the recording reaches; the take keeps its length.
// Both seams are splices the readers crossfade, with the recording's own
// sound on either side as the handles. Returns { pieces, recorded } (frames
// replaced).
export function punchInPieces(pieces, plan, recording, latencyFrames = 0) {
  const { from, count } = punchInSpan(plan, totalFrames(recording), latencyFrames);
  if (!count) throw new EditError(EMPTY_PUNCH_IN);
  const fresh = slicePieces(recording, from, from + count);
  return { pieces: splicePieces(pieces, plan.replaceFrom, plan.replaceFrom + count, fresh), recorded: count };
}
