import assert from 'node:assert/strict';
import { test } from 'node:test';

import { EditError } from '../../web/sorvel-voiceover/js/audio/edits.js';
import { resample } from '../../web/sorvel-voiceover/js/audio/resample.js';
import { totalFrames } from '../../web/sorvel-voiceover/js/model/pieces.js';
import {
  clampPreRoll, clampRoundTripMs, latencyPair, parseRoundTrips, punchInPieces, punchLatencyFrames, DEFAULT_PRE_ROLL_SECONDS, NOTHING_AFTER_CURSOR, punchRollPieces, punchRollPlan,
} from '../../web/sorvel-voiceover/js/model/punch-roll.js';
import { EMPTY_PUNCH_IN, punchInPlan } from '../../web/sorvel-voiceover/js/audio/edits.js';
import { MemoryStore } from '../../web/sorvel-voiceover/js/model/store.js';
import { renderPieces } from '../../web/sorvel-voiceover/js/model/take-reader.js';
import { writeChannels } from '../../web/sorvel-voiceover/js/model/take-writer.js';

const RATE = 8000;
const TAKE = 10 * RATE;
const take = [Float32Array.from({ length: TAKE }, (_, i) => Math.sin(i / 9) * 0.4)];
// The microphone's sound, distinct at every frame, so a shift shows.
const mic = (frames) => [Float32Array.from({ length: frames }, (_, i) => ((i % 1000) / 1000) - 0.5)];
const read = (store, pieces) => renderPieces(store, pieces, { sampleRate: RATE, channelCount: 1, spliceFade: 0 }, 0, totalFrames(pieces));

function firstDifference(a, b, from, to, tolerance = 0) {
  for (let i = from; i < to; i++) if (!(Math.abs(a[i] - b[i]) <= tolerance)) return i;
  return -1;
}

test('the plan plays the pre-roll before the cursor, never before the take, and takes over at the cursor', () => {
  const cases = [
    // cursor, preRoll (s), playFrom, preRollFrames
    [0, 2, 0, 0],
    [5 * RATE, 2, 3 * RATE, 2 * RATE],
    [TAKE, 2, 8 * RATE, 2 * RATE],
    [1 * RATE, 3, 0, 1 * RATE], // less material before the cursor than the pre-roll
    [5 * RATE, 0, 5 * RATE, 0],
    [5 * RATE, 10, 0, 5 * RATE],
    [TAKE + 99, 2, 8 * RATE, 2 * RATE], // a cursor past the end counts as the end
    [-5, 2, 0, 0],
  ];
  for (const [cursor, preRoll, playFrom, preRollFrames] of cases) {
    const plan = punchRollPlan({ cursor, length: TAKE, sampleRate: RATE, preRoll });
    assert.deepEqual(plan, { playFrom, replaceFrom: playFrom + preRollFrames, preRollFrames }, `cursor ${cursor}, pre-roll ${preRoll}`);
  }
});

test('the take keeps everything before the cursor and continues with the recording from the cursor moment on', async () => {
  const cases = [
    // cursor, preRoll (s), frames recorded after the cursor, latency
    { cursor: 0, preRoll: 2, after: 3 * RATE },
    { cursor: 5 * RATE, preRoll: 2, after: 1 * RATE }, // shorter than the replaced tail
    { cursor: 8 * RATE, preRoll: 2, after: 4 * RATE }, // longer than the replaced tail
    { cursor: TAKE, preRoll: 2, after: RATE / 2 }, // at the end: the take grows
    { cursor: RATE / 2, preRoll: 3, after: RATE }, // pre-roll cut short by the take's start
    { cursor: 5 * RATE, preRoll: 0, after: RATE },
    { cursor: 5 * RATE, preRoll: 2, after: RATE, latency: 37 },
  ];
  for (const { cursor, preRoll, after, latency = 0 } of cases) {
    const name = `cursor ${cursor}, pre-roll ${preRoll}, ${after} frames, latency ${latency}`;
    const store = new MemoryStore();
    const pieces = await writeChannels(store, take, RATE);
    const plan = punchRollPlan({ cursor, length: TAKE, sampleRate: RATE, preRoll });
    const captured = mic(plan.preRollFrames + latency + after);
    const recording = await writeChannels(store, captured, RATE);
    const result = punchRollPieces(pieces, plan, recording, latency);
    assert.equal(result.recorded, after, name);
    assert.equal(totalFrames(result.pieces), plan.replaceFrom + after, name);
    const [out] = await read(store, result.pieces);
    assert.equal(firstDifference(out, take[0], 0, plan.replaceFrom), -1, `${name}: before the cursor`);
    const expected = captured[0].subarray(plan.preRollFrames + latency);
    assert.equal(firstDifference(out.subarray(plan.replaceFrom), expected, 0, after), -1, `${name}: after the cursor`);
  }
});

test('a range punch-in splices the recording past pre-roll and latency over the range, and the take keeps its length', async () => {
  const cases = [
    // range, preRoll (s), frames recorded past pre-roll and latency, latency
    { name: 'the whole range', start: 4 * RATE, end: 5 * RATE, preRoll: 2, past: 1 * RATE },
    { name: 'and beyond it (the splice handle)', start: 4 * RATE, end: 5 * RATE, preRoll: 2, past: 1 * RATE + 200 },
    { name: 'with latency', start: 4 * RATE, end: 5 * RATE, preRoll: 2, past: 1 * RATE, latency: 37 },
    { name: 'stopped early', start: 4 * RATE, end: 5 * RATE, preRoll: 2, past: RATE / 4, latency: 5 },
    { name: 'at the take start', start: 0, end: RATE / 2, preRoll: 2, past: RATE },
    { name: 'up to the take end', start: TAKE - RATE, end: TAKE, preRoll: 1, past: RATE + 80 },
  ];
  for (const { name, start, end, preRoll, past, latency = 0 } of cases) {
    const store = new MemoryStore();
    const pieces = await writeChannels(store, take, RATE);
    const plan = punchInPlan({ start, end, length: TAKE, sampleRate: RATE, preRoll });
    const captured = mic(plan.preRollFrames + latency + past);
    const recording = await writeChannels(store, captured, RATE);
    const result = punchInPieces(pieces, plan, recording, latency);
    const replaced = Math.min(end - start, past);
    assert.equal(result.recorded, replaced, name);
    assert.equal(totalFrames(result.pieces), TAKE, name);
    const [out] = await read(store, result.pieces);
    assert.equal(firstDifference(out, take[0], 0, start), -1, `${name}: before the range`);
    assert.equal(firstDifference(out, take[0], start + replaced, TAKE), -1, `${name}: after the new sound`);
    const expected = captured[0].subarray(plan.preRollFrames + latency);
    assert.equal(firstDifference(out.subarray(start), expected, 0, replaced), -1, `${name}: inside`);
  }
  // A recording that ends before the range (or holds nothing) replaces nothing.
  const store = new MemoryStore();
  const pieces = await writeChannels(store, take, RATE);
  const plan = punchInPlan({ start: 4 * RATE, end: 5 * RATE, length: TAKE, sampleRate: RATE, preRoll: 2 });
  const short = await writeChannels(store, mic(plan.preRollFrames + 10), RATE);
  assert.throws(() => punchInPieces(pieces, plan, short, 10), (e) => e.message === EMPTY_PUNCH_IN);
  assert.throws(() => punchInPieces(pieces, plan, [], 0), (e) => e.message === EMPTY_PUNCH_IN);
});

test('a microphone at another rate lines up with the cursor once converted to the take rate', async () => {
  const micRate = 11025;
  const preRoll = 2;
  const cursor = 5 * RATE;
  // A 100 Hz tone whose phase counts from the start of the capture: at the
  // take's rate, frame k after the cursor must read the tone at preRoll + k/RATE.
  const tone = (seconds) => Math.sin(2 * Math.PI * 100 * seconds) * 0.5;
  const captured = [Float32Array.from({ length: Math.round(3.5 * micRate) }, (_, i) => tone(i / micRate))];
  const store = new MemoryStore();
  const pieces = await writeChannels(store, take, RATE);
  const plan = punchRollPlan({ cursor, length: TAKE, sampleRate: RATE, preRoll });
  const converted = resample(captured, micRate, RATE);
  const result = punchRollPieces(pieces, plan, await writeChannels(store, converted, RATE));
  assert.ok(Math.abs(result.recorded - 1.5 * RATE) <= 2, `recorded ${result.recorded}`);
  const [out] = await read(store, result.pieces);
  let worst = 0;
  // Away from the recording's ends, where the converter's filter rings.
  for (let k = 200; k < result.recorded - 200; k++) worst = Math.max(worst, Math.abs(out[cursor + k] - tone(preRoll + k / RATE)));
  // One frame off would differ by up to 0.04 at this tone.
  assert.ok(worst < 0.01, `worst ${worst}`);
  assert.equal(firstDifference(out, take[0], 0, cursor), -1);
});

test('a recording that ends before the cursor replaces nothing', async () => {
  const store = new MemoryStore();
  const pieces = await writeChannels(store, take, RATE);
  const plan = punchRollPlan({ cursor: 5 * RATE, length: TAKE, sampleRate: RATE, preRoll: 2 });
  for (const frames of [RATE, 2 * RATE]) {
    const recording = await writeChannels(store, mic(frames), RATE);
    assert.throws(() => punchRollPieces(pieces, plan, recording), (e) => e instanceof EditError && e.message === NOTHING_AFTER_CURSOR);
  }
});

test('the pre-roll setting stays within 0 to 10 seconds and falls back to the default', () => {
  const cases = [
    [null, DEFAULT_PRE_ROLL_SECONDS], ['', DEFAULT_PRE_ROLL_SECONDS], ['abc', DEFAULT_PRE_ROLL_SECONDS],
    ['0', 0], ['-3', 0], ['2,5', 2.5], ['3.25', 3.3], [10, 10], ['42', 10], [Infinity, DEFAULT_PRE_ROLL_SECONDS],
  ];
  for (const [value, seconds] of cases) assert.equal(clampPreRoll(value), seconds, String(value));
});

test('the latency left out runs from the capture\'s start to the pre-roll heard and recorded back', () => {
  const cases = [
    // capture start, playback start (context s), output and input latency (s), frames at 48 kHz
    [{ captureStart: 1, playStart: 1.1, outputLatency: 0.02, inputLatency: 0.01 }, 6240],
    [{ captureStart: 1, playStart: 1.1 }, 4800], // the engine says nothing of its latencies
    [{ captureStart: 1, playStart: 1.05, outputLatency: NaN, inputLatency: null }, 2400],
    [{ captureStart: null, playStart: 1.1, outputLatency: 0.02, inputLatency: 0.01 }, 480], // no capture start: only the input
    [{ captureStart: 1, playStart: null, outputLatency: 0.02, inputLatency: 0.01 }, 480], // no pre-roll played
    [{ captureStart: 1, playStart: 0.9, outputLatency: 0.01 }, 0], // never negative
    [{}, 0],
    // A measured round trip replaces what the engine says of its latencies.
    [{ captureStart: 1, playStart: 1.1, outputLatency: 0.02, inputLatency: 0.01, roundTrip: 0.15 }, 12000],
    [{ captureStart: 1, playStart: 1.1, roundTrip: 0 }, 4800],
    [{ captureStart: 1, playStart: null, inputLatency: 0.01, roundTrip: 0.15 }, 7200],
    [{ captureStart: 1, playStart: 1.1, outputLatency: 0.02, roundTrip: NaN }, 5760], // no figure: the engine's
    [{ captureStart: 1, playStart: 1.1, outputLatency: 0.02, roundTrip: -0.1 }, 5760],
  ];
  for (const [figures, frames] of cases) assert.equal(punchLatencyFrames(figures, 48000), frames, JSON.stringify(figures));
});

test('round trips are kept per input and output, and only usable figures come back', () => {
  const cases = [
    ['', null], ['  ', null], [null, null], ['abc', null], ['152', 152], ['151,6', 152], ['-4', 0], ['99999', 2000], [37.2, 37],
  ];
  for (const [value, ms] of cases) assert.equal(clampRoundTripMs(value), ms, String(value));
  // A device is named by its label, which outlives its id across runs.
  assert.equal(latencyPair({ id: 'a1', label: 'USB-Mikrofon' }), latencyPair({ id: 'b7', label: 'USB-Mikrofon' }));
  assert.notEqual(latencyPair({ id: 'a1', label: 'USB-Mikrofon' }), latencyPair({ id: 'a1', label: 'Headset' }));
  assert.notEqual(latencyPair({ id: 'a1', label: 'USB-Mikrofon' }, 'Kopfhörer'), latencyPair({ id: 'a1', label: 'USB-Mikrofon' }));
  const kept = JSON.stringify({
    'A → B': { ms: 148, measured: true },
    'C → D': { ms: 20 },
    'bad: text': { ms: '148' },
    'bad: negative': { ms: -5 },
    'bad: fraction': { ms: 1.5 },
    'bad: too long': { ms: 5000 },
    'bad: empty': null,
  });
  assert.deepEqual(parseRoundTrips(kept), { 'A → B': { ms: 148, measured: true }, 'C → D': { ms: 20, measured: false } });
  for (const text of [null, '', '[1,2]', '"x"', '{']) assert.deepEqual(parseRoundTrips(text), {}, String(text));
});
