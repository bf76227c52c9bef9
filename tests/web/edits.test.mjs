import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  EditError, EMPTY_CLIPBOARD, EMPTY_PUNCH_IN, EMPTY_SELECTION, NOWHERE_TO_SPLIT, WOULD_EMPTY_TAKE,
  adaptChannels, applySplices, clampRange, copyRange, cutRange, deleteRange, paste, punchIn, punchInCaptureFrames, punchInMaterial,
  punchInPlan, seamFrames, silenceRange, spliceBetween, splitAt, splitPoints,
} from '../../web/sorvel-voiceover/js/audio/edits.js';

const f32 = (...v) => Float32Array.from(v);
const plain = (channels) => channels.map((c) => Array.from(c));
// Stereo fixture: left 0..9, right 10..19, so every frame says where it came from.
const stereo = () => [f32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9), f32(10, 11, 12, 13, 14, 15, 16, 17, 18, 19)];
const mono = () => [f32(0, 1, 2, 3, 4, 5)];

// Every edit must be undone and redone exactly by its own splices.
function assertReversible(before, result, label) {
  assert.deepEqual(plain(applySplices(result.channels, result.splices, 'backward')), plain(before), `${label}: undo`);
  assert.deepEqual(plain(applySplices(before, result.splices, 'forward')), plain(result.channels), `${label}: redo`);
}

test('ranges are ordered and clamped; odd positions are tamed', () => {
  for (const [start, end, expected] of [
    [2, 5, [2, 5]], [5, 2, [2, 5]], [-4, 3, [0, 3]], [8, 40, [8, 10]], [1.6, 3.2, [1, 3]],
    [12, 15, [10, 10]], [NaN, 4, [0, 4]], [3, Infinity, [3, 10]], [-Infinity, 2, [0, 2]],
  ]) {
    assert.deepEqual(clampRange(start, end, 10), expected, `${start}..${end}`);
  }
});

test('delete, cut, silence and copy act on the clamped range of every channel', () => {
  const cases = [
    { name: 'delete middle', run: (ch) => deleteRange(ch, 3, 6),
      expect: [[0, 1, 2, 6, 7, 8, 9], [10, 11, 12, 16, 17, 18, 19]] },
    { name: 'delete reversed and past the end', run: (ch) => deleteRange(ch, 40, 7),
      expect: [[0, 1, 2, 3, 4, 5, 6], [10, 11, 12, 13, 14, 15, 16]] },
    { name: 'delete the head', run: (ch) => deleteRange(ch, -3, 2),
      expect: [[2, 3, 4, 5, 6, 7, 8, 9], [12, 13, 14, 15, 16, 17, 18, 19]] },
    { name: 'cut', run: (ch) => cutRange(ch, 8, 9, 48000),
      expect: [[0, 1, 2, 3, 4, 5, 6, 7, 9], [10, 11, 12, 13, 14, 15, 16, 17, 19]], clip: [[8], [18]] },
    { name: 'silence', run: (ch) => silenceRange(ch, 1, 3),
      expect: [[0, 0, 0, 3, 4, 5, 6, 7, 8, 9], [10, 0, 0, 13, 14, 15, 16, 17, 18, 19]] },
  ];
  for (const { name, run, expect, clip } of cases) {
    const before = stereo();
    const result = run(before);
    assert.deepEqual(plain(result.channels), expect, name);
    assert.deepEqual(plain(before), plain(stereo()), `${name}: input untouched`);
    if (clip) {
      assert.deepEqual(plain(result.clip.channels), clip, `${name}: clip`);
      assert.equal(result.clip.sampleRate, 48000);
    }
    assertReversible(before, result, name);
  }
  const copied = copyRange(stereo(), 6, 4, 44100);
  assert.deepEqual(plain(copied.channels), [[4, 5], [14, 15]]);
  assert.equal(copied.sampleRate, 44100);
});

test('edits of an empty range or of the whole take are refused in German', () => {
  const cases = [
    [() => deleteRange(stereo(), 4, 4), EMPTY_SELECTION],
    [() => deleteRange(stereo(), 20, 30), EMPTY_SELECTION],
    [() => cutRange(stereo(), 5, 5, 48000), EMPTY_SELECTION],
    [() => copyRange(stereo(), 3, 3, 48000), EMPTY_SELECTION],
    [() => silenceRange(stereo(), -5, 0), EMPTY_SELECTION],
    [() => deleteRange(stereo(), 0, 10), WOULD_EMPTY_TAKE],
    [() => cutRange(stereo(), -1, 99, 48000), WOULD_EMPTY_TAKE],
  ];
  for (const [run, message] of cases) {
    assert.throws(run, (e) => e instanceof EditError && e.message === message, message);
  }
  assert.throws(() => deleteRange([f32(1, 2), f32(1)], 0, 1), TypeError, 'ragged channels');
});

test('paste inserts or replaces, adapting the clip to the take\'s channels', () => {
  const cases = [
    { name: 'mono into stereo at 2', take: stereo, clip: [f32(-1, -2)], at: [2],
      expect: [[0, 1, -1, -2, 2, 3, 4, 5, 6, 7, 8, 9], [10, 11, -1, -2, 12, 13, 14, 15, 16, 17, 18, 19]] },
    { name: 'stereo into mono is averaged', take: mono, clip: [f32(1, 3), f32(3, 5)], at: [6],
      expect: [[0, 1, 2, 3, 4, 5, 2, 4]] },
    { name: 'replaces a selection', take: mono, clip: [f32(9)], at: [4, 1], expect: [[0, 9, 4, 5]] },
    { name: 'position past the end appends', take: mono, clip: [f32(7)], at: [99], expect: [[0, 1, 2, 3, 4, 5, 7]] },
    { name: 'at the start', take: mono, clip: [f32(7)], at: [-3], expect: [[7, 0, 1, 2, 3, 4, 5]] },
  ];
  for (const { name, take, clip, at, expect } of cases) {
    const before = take();
    const result = paste(before, 48000, { channels: clip, sampleRate: 48000 }, ...at);
    assert.deepEqual(plain(result.channels), expect, name);
    assertReversible(before, result, name);
  }
});

test('paste refuses another sample rate and an empty clipboard', () => {
  assert.throws(() => paste(mono(), 48000, { channels: [f32(1)], sampleRate: 44100 }, 0),
    (e) => e instanceof EditError && e.message.includes('44,1 kHz') && e.message.includes('48 kHz'));
  for (const clip of [null, { channels: [], sampleRate: 48000 }, { channels: [new Float32Array(0)], sampleRate: 48000 }]) {
    assert.throws(() => paste(mono(), 48000, clip, 0), (e) => e.message === EMPTY_CLIPBOARD);
  }
});

test('channel adaptation covers mono, stereo and more', () => {
  for (const [clip, count, expected] of [
    [[f32(1, 2)], 2, [[1, 2], [1, 2]]],
    [[f32(1, -1), f32(3, 1)], 1, [[2, 0]]],
    [[f32(1), f32(2), f32(6)], 1, [[3]]],
    [[f32(1), f32(2)], 3, [[1], [2], [1]]],
    [[f32(4)], 1, [[4]]],
  ]) {
    const out = adaptChannels(clip, count);
    assert.deepEqual(plain(out), expected);
    assert.notEqual(out[0], clip[0], 'never shares the clip\'s arrays');
  }
});

test('split points come from the cursor or both edges of a selection, never the ends', () => {
  for (const [options, expected] of [
    [{ cursor: 4 }, [4]],
    [{ cursor: 0 }, []],
    [{ cursor: 10 }, []],
    [{ selection: { start: 7, end: 2 } }, [2, 7]],
    [{ selection: { start: 0, end: 6 } }, [6]],
    [{ selection: { start: 3, end: 3 } }, [3]],
    [{}, []],
  ]) {
    assert.deepEqual(splitPoints(10, options), expected, JSON.stringify(options));
  }
});

test('split gives the parts between the points in order', () => {
  assert.deepEqual(splitAt(stereo(), [7, 3]).map(plain), [
    [[0, 1, 2], [10, 11, 12]], [[3, 4, 5, 6], [13, 14, 15, 16]], [[7, 8, 9], [17, 18, 19]],
  ]);
  assert.deepEqual(splitAt(mono(), [2, 2, 0, 6]).map(plain), [[[0, 1]], [[2, 3, 4, 5]]]);
  for (const points of [[], [0], [6, 60]]) {
    assert.throws(() => splitAt(mono(), points), (e) => e.message === NOWHERE_TO_SPLIT);
  }
});

test('the smallest splice between two versions restores each exactly', () => {
  const cases = [
    ['fade in the middle', [f32(1, 1, 1, 1, 1)], [f32(1, 0.5, 0.25, 1, 1)], 1, 2],
    ['nothing changed', [f32(1, 2, 3)], [f32(1, 2, 3)], 3, 0],
    ['trim both ends', [f32(1, 2, 3, 4, 5)], [f32(2, 3)], 0, 5],
    ['shorter by a repeated value', [f32(1, 1, 1)], [f32(1, 1)], 2, 1],
    ['only the right channel differs', [f32(1, 2, 3), f32(4, 5, 6)], [f32(1, 2, 3), f32(4, 0, 6)], 1, 1],
    ['zero sign matters', [f32(0, 1)], [f32(-0, 1)], 0, 1],
  ];
  for (const [name, before, after, at, removedLength] of cases) {
    const step = spliceBetween(before, after);
    assert.equal(step.at, at, name);
    assert.equal(step.removed[0].length, removedLength, `${name}: stored frames`);
    const result = { channels: after, splices: [step] };
    assertReversible(before, result, name);
  }
});

test('punch-in pre-roll starts playback before the range, never before the take', () => {
  for (const [args, expected] of [
    [{ start: 96000, end: 144000, length: 480000, sampleRate: 48000, preRoll: 1.5 },
      { playFrom: 24000, replaceFrom: 96000, replaceTo: 144000, preRollFrames: 72000 }],
    [{ start: 30000, end: 10000, length: 480000, sampleRate: 48000, preRoll: 2 },
      { playFrom: 0, replaceFrom: 10000, replaceTo: 30000, preRollFrames: 10000 }],
    [{ start: 500, end: 900, length: 1000, sampleRate: 1000, preRoll: 0 },
      { playFrom: 500, replaceFrom: 500, replaceTo: 900, preRollFrames: 0 }],
  ]) {
    assert.deepEqual(punchInPlan(args), expected);
  }
  assert.throws(() => punchInPlan({ start: 5, end: 5, length: 10, sampleRate: 10 }), (e) => e.message === EMPTY_SELECTION);
});

test('punch-in material skips pre-roll and latency and stops at the range end', () => {
  const recorded = [f32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9)];
  const plan = { playFrom: 0, replaceFrom: 3, replaceTo: 6, preRollFrames: 3 };
  assert.deepEqual(plain(punchInMaterial(recorded, plan)), [[3, 4, 5]]);
  assert.deepEqual(plain(punchInMaterial(recorded, plan, 2)), [[5, 6, 7]]);
  assert.deepEqual(plain(punchInMaterial(recorded, plan, 8)), [[]], 'stopped before the range');
});

test('punch-in recording stops once pre-roll, latency and range are captured, at the capture rate', () => {
  const plan = { playFrom: 0, replaceFrom: 96000, replaceTo: 144000, preRollFrames: 96000 };
  for (const [captureRate, takeRate, latency, frames] of [
    [48000, 48000, 0, 144000],
    [48000, 48000, 480, 144480],
    [44100, 48000, 0, 132300], // 3 s at 44.1 kHz
    [96000, 48000, 0, 288000],
    [44100, 48000, 1, 132301], // a fraction of a frame still needs a whole one
  ]) {
    assert.equal(punchInCaptureFrames(plan, captureRate, takeRate, latency), frames, `${captureRate}/${takeRate}/${latency}`);
  }
});

test('punch-in replaces only the range, keeps the length and crossfades both seams', () => {
  const rate = 1000; // 5 ms seams are 5 frames here
  const take = [new Float32Array(100).fill(1)];
  const fresh = { channels: [new Float32Array(40).fill(-1)], sampleRate: rate };
  const result = punchIn(take, rate, 30, 70, fresh);
  const out = result.channels[0];
  assert.equal(out.length, 100);
  assert.equal(seamFrames(rate, 40), 5);
  assert.ok(out.subarray(0, 30).every((v) => v === 1) && out.subarray(70).every((v) => v === 1), 'outside kept');
  assert.ok(out.subarray(35, 65).every((v) => v === -1), 'inside replaced');
  // Over each seam the signal moves steadily from old (1) to new (-1) and back:
  // no jump larger than one fade step.
  for (let i = 29; i < 71; i++) {
    assert.ok(Math.abs(out[i + 1] - out[i]) < 0.7, `jump at ${i}: ${out[i]} -> ${out[i + 1]}`);
  }
  for (let i = 0; i < 5; i++) {
    const t = (i + 0.5) / 5;
    const gOld = Math.cos((t * Math.PI) / 2);
    const gNew = Math.sin((t * Math.PI) / 2);
    assert.ok(Math.abs(gOld * gOld + gNew * gNew - 1) < 1e-9, 'equal power');
    assert.ok(Math.abs(out[30 + i] - (gOld - gNew)) < 1e-6, `seam in at ${i}`);
    assert.ok(Math.abs(out[69 - i] - (gOld - gNew)) < 1e-6, `seam out at ${i}`);
  }
  assertReversible(take, result, 'punch-in');
});

test('punch-in with short material, other channel counts and bad input', () => {
  const rate = 1000;
  const take = [new Float32Array(20).fill(1), new Float32Array(20).fill(2)];
  const result = punchIn(take, rate, 5, 15, { channels: [new Float32Array(4).fill(0)], sampleRate: rate });
  assert.deepEqual(Array.from(result.channels[0]).map((v) => Math.round(v * 1000) / 1000),
    [1, 1, 1, 1, 1, 0.924, 0.383, 0.383, 0.924, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1],
    'four frames replaced, seams of two frames, the rest of the range kept');
  assert.equal(result.channels[1].length, 20);
  assertReversible(take, result, 'short punch-in');
  assert.throws(() => punchIn(take, rate, 5, 15, { channels: [new Float32Array(0)], sampleRate: rate }),
    (e) => e.message === EMPTY_PUNCH_IN);
  assert.throws(() => punchIn(take, rate, 5, 15, { channels: [f32(1)], sampleRate: 44100 }),
    (e) => e instanceof EditError && e.message.includes('Abtastrate'));
  assert.throws(() => punchIn(take, rate, 15, 15, { channels: [f32(1)], sampleRate: rate }),
    (e) => e.message === EMPTY_SELECTION);
});
