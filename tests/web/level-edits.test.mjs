import assert from 'node:assert/strict';
import { test } from 'node:test';

import { AUDIOBOOK, audiobookCheck, edgeEdits, prepareForAudiobook, profileOf } from '../../web/sorvel-voiceover/js/audio/audiobook-check.js';
import { measureLoudness, normalizeLoudnessReport } from '../../web/sorvel-voiceover/js/audio/loudness.js';
import { FLOAT32 } from '../../web/sorvel-voiceover/js/audio/wav.js';
import { matchTakeLoudness, prepareTakeForAudiobook, runLevelEdit } from '../../web/sorvel-voiceover/js/model/level-edits.js';
import { piecesFromStored, piecesToStored, totalFrames } from '../../web/sorvel-voiceover/js/model/pieces.js';
import { MemoryStore } from '../../web/sorvel-voiceover/js/model/store.js';
import { renderPieces } from '../../web/sorvel-voiceover/js/model/take-reader.js';
import { TakeWriter } from '../../web/sorvel-voiceover/js/model/take-writer.js';
import { rng } from './support/audio-fixtures.mjs';

const RATE = 48000;

// Stereo "speech": bursts of tone with sharp clicks over a quiet room, framed
// by `head` and `tail` seconds of room alone.
function speech(seconds, { head = 0.8, tail = 2, room = 0.0005, level = 0.25, clicks = 0.95 } = {}) {
  const random = rng(11);
  const n = Math.round((head + seconds + tail) * RATE);
  const channels = [new Float32Array(n), new Float32Array(n)];
  const a = Math.round(head * RATE);
  const b = a + Math.round(seconds * RATE);
  for (let i = 0; i < n; i++) {
    const noise = room * (random() * 2 - 1);
    const on = i >= a && i < b && Math.floor((i - a) / (0.3 * RATE)) % 4 !== 3;
    const voice = on ? level * Math.sin(i * 0.07) * Math.sin(i * 0.0009) : 0;
    channels[0][i] = voice + noise;
    channels[1][i] = voice * 0.8 + noise;
  }
  for (let i = a + 1000; i < b; i += RATE / 2) channels[0][i] = clicks;
  return channels;
}

async function stored(store, channels) {
  const writer = new TakeWriter(store, { sampleRate: RATE, channelCount: channels.length, format: FLOAT32 });
  const n = channels[0].length;
  const out = new Float32Array(n * channels.length);
  for (let c = 0; c < channels.length; c++) for (let i = 0; i < n; i++) out[i * channels.length + c] = channels[c][i];
  await writer.append(new Uint8Array(out.buffer));
  const t = await writer.finish({ name: 'T' });
  return { ...t, spliceFade: 10 };
}

const rendered = (store, take, pieces) => renderPieces(store, pieces, take, 0, totalFrames(pieces));

test('loudness match on pieces reaches its goal as the whole-buffer match does', async () => {
  const store = new MemoryStore();
  const channels = speech(6);
  const take = await stored(store, channels);
  const cases = [
    // [goal, the limiter must work]
    [{ target: -16, truePeakLimit: -1 }, true],
    [{ target: -30, truePeakLimit: -1 }, false],
  ];
  for (const [goal, limits] of cases) {
    const progress = [];
    const result = await matchTakeLoudness(store, take, goal, { progress: (f) => progress.push(f) });
    assert.equal(result.reached, true);
    const out = await rendered(store, take, result.pieces);
    const m = measureLoudness(out, RATE);
    assert.ok(Math.abs(m.integrated - goal.target) <= 0.5, `${goal.target}: ${m.integrated} LUFS`);
    assert.ok(m.truePeak <= goal.truePeakLimit + 1e-6, `${goal.target}: ${m.truePeak} dBTP`);
    assert.ok(Math.abs(result.loudness.integrated - m.integrated) < 0.05, 'the reported loudness is the audio\'s');
    const whole = normalizeLoudnessReport(channels, RATE, goal);
    assert.equal(whole.limited, limits);
    assert.ok(Math.abs(whole.measurement.integrated - m.integrated) < 0.1, `whole ${whole.measurement.integrated} vs ${m.integrated}`);
    assert.ok(result.pieces.every((p) => p.source === take.pieces[0].source), 'no new audio');
    assert.equal(result.pieces.some((p) => p.ramps.length > 0), limits, 'the limiter leaves its gain curve as ramps');
    if (limits) assert.ok(progress.length > 2 && progress.every((f, i) => f >= (progress[i - 1] ?? 0) && f <= 1));
  }
});

test('a limiting search writes no audio, and its piece list stores in a few bytes a piece', async () => {
  const store = new MemoryStore();
  const take = await stored(store, speech(4, { clicks: 0.99, level: 0.3 }));
  const blocks = [...store.blocks.keys()].sort();
  let puts = 0;
  const put = store.putBlocks.bind(store);
  store.putBlocks = (records) => (puts++, put(records));
  // Heavy limiting: the search needs several passes to reach -8 LUFS.
  const result = await matchTakeLoudness(store, take, { target: -8, truePeakLimit: -2 });
  assert.equal(result.reached, true);
  assert.equal(puts, 0);
  assert.deepEqual([...store.blocks.keys()].sort(), blocks);
  const ramped = result.pieces.filter((p) => p.ramps.length).length;
  assert.ok(ramped > 20, `${ramped} ramped pieces`);
  const bytes = structuredSize(piecesToStored(result.pieces));
  assert.ok(bytes < 16 * result.pieces.length + 400, `${bytes} bytes for ${result.pieces.length} pieces`);
  assert.deepEqual(piecesFromStored(piecesToStored(result.pieces)), result.pieces);
});

// Roughly what a record costs in the database: numbers and typed arrays at their size.
function structuredSize(value) {
  if (ArrayBuffer.isView(value)) return value.byteLength;
  if (Array.isArray(value)) return value.reduce((n, v) => n + structuredSize(v), 4);
  if (value && typeof value === 'object') return Object.entries(value).reduce((n, [k, v]) => n + k.length + structuredSize(v), 4);
  if (typeof value === 'string') return value.length;
  return 8;
}

test('audiobook preparation on pieces: room tone lengths, level and peak as the whole-buffer preparation', async () => {
  const cases = [
    // [name, take, what stays unfixable, the limiter must work]
    ['head too short, tail too long', { head: 0.1, tail: 7 }, [], true],
    ['head too long, tail too short', { head: 3, tail: 0.3 }, [], true],
    ['edges fine, too quiet: the gain lifts the room over the noise limit', { head: 0.8, tail: 2, level: 0.05, clicks: 0.06, room: 0.002 }, ['noise'], false],
  ];
  for (const [name, shape, unfixable, limits] of cases) {
    const store = new MemoryStore();
    const channels = speech(5, shape);
    const take = await stored(store, channels);
    const edges = edgeEdits(profileOf(channels, RATE));
    const result = await prepareTakeForAudiobook(store, take);
    const frames = totalFrames(result.pieces);
    assert.equal(frames, channels[0].length + edges.addHead - edges.cutHead + edges.addTail - edges.cutTail, name);
    assert.equal(result.shift, edges.addHead - edges.cutHead, name);
    assert.ok(result.pieces.every((p) => p.source === null || p.source === take.pieces[0].source), `${name}: no new audio`);
    assert.equal(result.pieces.some((p) => p.ramps.length > 0), limits, `${name}: ramps only where the limiter works`);
    const out = await rendered(store, take, result.pieces);
    // The levels it hands back for the check after it are those of its result.
    const levels = profileOf(out, RATE);
    assert.equal(result.profile.meanSquares.length, levels.meanSquares.length, name);
    assert.ok(result.profile.meanSquares.every((x, i) => Math.abs(x - levels.meanSquares[i]) <= 1e-6 * levels.meanSquares[i] + 1e-15), `${name}: levels`);
    assert.ok(Math.abs(result.profile.samplePeak - levels.samplePeak) < 1e-4, `${name}: peak`);
    const check = audiobookCheck(levels, measureLoudness(out, RATE).truePeak);
    const failing = check.filter((l) => !l.pass).map((l) => l.id);
    assert.deepEqual(failing, result.unfixable.map((l) => l.id), `${name}: reported ${JSON.stringify(result.unfixable)}`);
    assert.deepEqual(failing, unfixable, name);
    const whole = prepareForAudiobook(channels, RATE);
    assert.deepEqual(whole.unfixable.map((l) => l.id), failing, name);
    const line = (id) => check.find((l) => l.id === id).value;
    const wholeRms = audiobookCheck(profileOf(whole.channels, RATE), 0).find((l) => l.id === 'rms').value;
    assert.ok(Math.abs(line('rms') - wholeRms) < 0.2 && Math.abs(line('rms') - -20) < 1, `${name}: ${line('rms')} dB RMS, whole ${wholeRms}`);
    assert.ok(line('truePeak') <= -3.5 + 1e-6, `${name}: ${line('truePeak')} dBTP`);
    assert.ok(line('head') >= AUDIOBOOK.headMin && line('tail') >= AUDIOBOOK.tailMin, name);
  }
});

test('a match or a preparation stopped part-way rejects and leaves only the take\'s blocks', async () => {
  const cases = [
    // [name, run(store, take, options), stop once progress passes]
    ['match, first limiter pass', (s, t, o) => matchTakeLoudness(s, t, { target: -12, truePeakLimit: -2 }, o), 0.3],
    ['match, a later limiter pass', (s, t, o) => matchTakeLoudness(s, t, { target: -12, truePeakLimit: -2 }, o), 0.65],
    ['preparation, measuring', (s, t, o) => prepareTakeForAudiobook(s, t, o), 0.1],
    ['preparation, limiter', (s, t, o) => prepareTakeForAudiobook(s, t, o), 0.75],
  ];
  for (const [name, run, at] of cases) {
    const store = new MemoryStore();
    const take = await stored(store, speech(4, { head: 0.1, tail: 7, clicks: 0.99, level: 0.3 }));
    const before = [...store.blocks.keys()].sort();
    const stop = new AbortController();
    let reached = 0;
    const progress = (f) => {
      reached = f;
      if (f >= at) stop.abort();
    };
    await assert.rejects(run(store, take, { signal: stop.signal, progress }), (e) => e.name === 'AbortError', name);
    assert.ok(reached >= at, `${name}: stopped at ${reached}`);
    assert.deepEqual([...store.blocks.keys()].sort(), before, name);
  }
});

test('the level worker\'s profile job measures the take\'s pieces as a whole-buffer profile does', async () => {
  const store = new MemoryStore();
  const take = await stored(store, speech(3));
  const { splicePieces } = await import('../../web/sorvel-voiceover/js/model/pieces.js');
  // A second cut out of the middle, so the job reads across a splice.
  const pieces = splicePieces(take.pieces, RATE, 2 * RATE, []);
  const { profile } = await runLevelEdit(store, { kind: 'profile', take: { ...take, pieces } });
  const whole = profileOf(await rendered(store, take, pieces), RATE);
  assert.equal(profile.meanSquares.length, whole.meanSquares.length);
  const worst = Math.max(...Array.from(profile.meanSquares, (x, i) => Math.abs(x - whole.meanSquares[i]) / (whole.meanSquares[i] + 1e-12)));
  assert.ok(worst < 1e-9, `relative difference ${worst}`);
  assert.equal(profile.frames, whole.frames);
});
