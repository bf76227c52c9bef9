import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  decodeChunk, encodeChunk, JournalWriter, keptPart, recoverTakes, splitRecords,
} from '../../web/sorvel-voiceover/js/model/recovery.js';

const RATE = 8000;

function recording(seconds, channelCount, seed = 1) {
  const n = Math.round(seconds * RATE);
  return Array.from({ length: channelCount }, (_, c) => {
    const ch = new Float32Array(n);
    for (let i = 0; i < n; i++) ch[i] = Math.sin(i * (0.01 + 0.003 * c) + seed) * 0.5;
    return ch;
  });
}

// Journals a take the way the recorder would: ragged blocks in, one record per second out.
function journal(meta, channels) {
  const records = [];
  const writer = new JournalWriter(meta, (bytes, seq) => records.push({ bytes, seq }));
  let at = 0;
  let step = 100;
  while (at < channels[0].length) {
    const end = Math.min(channels[0].length, at + step);
    writer.push(channels, at, end);
    at = end;
    step = (step * 13 + 7) % 3001 + 1;
  }
  writer.finish();
  return records.map((r) => r.bytes);
}

const meta = (id, channelCount = 2) => ({ id, name: `Aufnahme ${id}`, created: 1000 + id.length, sampleRate: RATE, channelCount });
const frames = (seconds) => Math.round(seconds * RATE);
const prefix = (channels, n) => channels.map((ch) => Array.from(ch.subarray(0, n)));

test('the writer journals a take in one-second records that decode to the same samples', () => {
  const take = recording(3.4, 2);
  const records = journal(meta('a'), take);
  assert.equal(records.length, 4);
  const decoded = records.map(decodeChunk);
  assert.deepEqual(decoded.map((d) => [d.ok, d.seq, d.startFrame, d.frames]),
    [[true, 0, 0, 8000], [true, 1, 8000, 8000], [true, 2, 16000, 8000], [true, 3, 24000, 3200]]);
  assert.deepEqual(decoded[3].meta, meta('a'));
  assert.deepEqual(Array.from(decoded[1].channels[1]), Array.from(take[1].subarray(8000, 16000)));
});

test('a take is rebuilt from whatever records survived', () => {
  const take = recording(4.5, 2);
  const all = journal(meta('take'), take);
  const torn = (bytes, keep) => bytes.subarray(0, keep);
  const flipped = (bytes, at) => {
    const copy = bytes.slice();
    copy[at] ^= 0x10;
    return copy;
  };
  const last = all[all.length - 1];
  // [name, surviving records, frames expected in order, gaps, rejected reasons]
  const cases = [
    ['intact', all, frames(4.5), [], []],
    ['missing tail', all.slice(0, 3), frames(3), [], []],
    ['torn inside the fixed header', [...all.slice(0, 4), torn(last, 20)], frames(4), [], ['torn header']],
    ['torn inside the description', [...all.slice(0, 4), torn(last, 50)], frames(4), [], ['torn header']],
    ['torn inside the samples', [...all.slice(0, 4), torn(last, last.length - 1)], frames(4), [], ['torn samples']],
    ['damaged samples', [...all.slice(0, 4), flipped(last, last.length - 9)], frames(4), [], ['damaged samples']],
    ['damaged header', [...all.slice(0, 4), flipped(last, 10)], frames(4), [], ['damaged header']],
    ['stray bytes', [...all, new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40])],
      frames(4.5), [], ['not a journal record']],
    ['duplicated and shuffled', [all[2], all[0], all[4], all[1], all[2], all[3], all[0]], frames(4.5), [], []],
  ];
  for (const [name, records, expectedFrames, gaps, reasons] of cases) {
    const { takes, rejected } = recoverTakes(records);
    assert.equal(takes.length, 1, name);
    const [t] = takes;
    assert.equal(t.frames, expectedFrames, name);
    assert.deepEqual(t.gaps, gaps, name);
    assert.deepEqual(rejected.map((r) => r.reason), reasons, name);
    assert.deepEqual(t.meta, meta('take'), name);
    assert.deepEqual(t.channels.map((ch) => Array.from(ch)), prefix(take, expectedFrames), name);
  }
  assert.equal(recoverTakes([all[2], all[0], all[2]]).takes[0].duplicates, 1);
});

test('a record lost in the middle leaves silence of its length and is reported', () => {
  const take = recording(4, 1);
  const all = journal(meta('gap', 1), take);
  const { takes } = recoverTakes([all[0], all[2], all[3]]);
  const [t] = takes;
  assert.equal(t.frames, frames(4));
  assert.deepEqual(t.gaps, [{ startFrame: frames(1), frames: frames(1) }]);
  assert.ok(t.channels[0].subarray(frames(1), frames(2)).every((v) => v === 0));
  assert.deepEqual(Array.from(t.channels[0].subarray(frames(2))), Array.from(take[0].subarray(frames(2))));
});

test('records of several takes come apart by take; nothing usable gives no take', () => {
  const a = journal(meta('first'), recording(2.5, 2, 1));
  const b = journal(meta('second-take', 1), recording(1.2, 1, 2));
  const { takes } = recoverTakes([b[0], a[0], a[1], b[1], a[2]]);
  assert.deepEqual(takes.map((t) => [t.meta.id, t.frames, t.channels.length]),
    [['first', frames(2.5), 2], ['second-take', frames(1.2), 1]]);
  assert.deepEqual(recoverTakes([]).takes, []);
  assert.deepEqual(recoverTakes([new Uint8Array(3), a[0].subarray(0, 200)]).rejected.map((r) => r.reason),
    ['torn header', 'torn samples']);
});

test('a journal kept as one appended file splits into records and drops a cut-off tail', () => {
  const take = recording(3.3, 2);
  const records = journal(meta('file'), take);
  const file = new Uint8Array(records.reduce((n, r) => n + r.length, 0));
  let at = 0;
  for (const r of records) { file.set(r, at); at += r.length; }
  const whole = splitRecords(file);
  assert.equal(whole.records.length, 4);
  assert.equal(whole.tornBytes, 0);
  const cut = splitRecords(file.subarray(0, file.length - 1000));
  assert.equal(cut.records.length, 3);
  assert.equal(cut.tornBytes, records[3].length - 1000);
  const { takes } = recoverTakes(cut.records);
  assert.deepEqual(takes[0].channels.map((ch) => Array.from(ch)), prefix(take, frames(3)));
  // Records made by hand carry any description and an empty take.
  const empty = decodeChunk(encodeChunk({ meta: meta('e', 1), seq: 0, startFrame: 0, channels: [new Float32Array(0)] }));
  assert.equal(empty.ok, true);
  assert.equal(empty.frames, 0);
});

test('a rescued punch-in keeps what followed its pre-roll; a plain take is kept whole', () => {
  const channels = recording(2.5, 1);
  const cases = [
    // extra meta, frames kept
    [{}, frames(2.5)],
    [{ punchInto: 'Kapitel 1', preRollFrames: frames(1) }, frames(1.5)],
    [{ punchInto: 'Kapitel 1', preRollFrames: 0 }, frames(2.5)],
    [{ punchInto: 'Kapitel 1', preRollFrames: frames(3) }, 0], // killed during the pre-roll
    [{ preRollFrames: 'nonsense' }, frames(2.5)],
  ];
  for (const [extra, kept] of cases) {
    const [take] = recoverTakes(journal({ ...meta('p', 1), ...extra }, channels)).takes;
    const part = keptPart(take);
    assert.equal(part.frames, kept, JSON.stringify(extra));
    assert.equal(part.channels[0].length, kept);
    // The kept part is the recording's end, sample for sample.
    assert.deepEqual(Array.from(part.channels[0]), Array.from(channels[0].subarray(frames(2.5) - kept)));
  }
});
