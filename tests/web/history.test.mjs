import assert from 'node:assert/strict';
import { test } from 'node:test';

import { deleteRange, paste, silenceRange, spliceBetween } from '../../web/sorvel-voiceover/js/audio/edits.js';
import { History, Histories, entryBytes } from '../../web/sorvel-voiceover/js/model/history.js';

const f32 = (...v) => Float32Array.from(v);
const plain = (channels) => channels.map((c) => Array.from(c));
const take = () => [f32(0, 1, 2, 3, 4, 5, 6, 7)];

// Runs a script of steps against a history and a take; each step checks the
// audio and what the UI would show afterwards.
function play(steps) {
  const history = new History();
  let channels = take();
  for (const [i, step] of steps.entries()) {
    const where = `step ${i} (${step.do})`;
    if (step.do === 'undo' || step.do === 'redo') {
      const result = history[step.do](channels);
      if (step.nothing) {
        assert.equal(result, null, where);
      } else {
        channels = result.channels;
        assert.equal(result.entry.label, step.entry, where);
      }
    } else {
      const result = step.edit(channels);
      history.push({ label: step.do, splices: result.splices });
      channels = result.channels;
    }
    assert.deepEqual(plain(channels), [step.audio], `${where}: audio`);
    assert.deepEqual([history.undoLabel, history.redoLabel], step.labels, `${where}: labels`);
    assert.equal(history.canUndo, step.labels[0] !== null, where);
    assert.equal(history.canRedo, step.labels[1] !== null, where);
  }
}

test('undo and redo walk back and forth through the edits', () => {
  play([
    { do: 'undo', nothing: true, audio: [0, 1, 2, 3, 4, 5, 6, 7], labels: [null, null] },
    { do: 'Löschen', edit: (c) => deleteRange(c, 1, 3), audio: [0, 3, 4, 5, 6, 7], labels: ['Löschen', null] },
    { do: 'Stille', edit: (c) => silenceRange(c, 0, 2), audio: [0, 0, 4, 5, 6, 7], labels: ['Stille', null] },
    { do: 'Einsetzen', edit: (c) => paste(c, 8000, { channels: [f32(9, 9)], sampleRate: 8000 }, 6),
      audio: [0, 0, 4, 5, 6, 7, 9, 9], labels: ['Einsetzen', null] },
    { do: 'undo', entry: 'Einsetzen', audio: [0, 0, 4, 5, 6, 7], labels: ['Stille', 'Einsetzen'] },
    { do: 'undo', entry: 'Stille', audio: [0, 3, 4, 5, 6, 7], labels: ['Löschen', 'Stille'] },
    { do: 'redo', entry: 'Stille', audio: [0, 0, 4, 5, 6, 7], labels: ['Stille', 'Einsetzen'] },
    { do: 'undo', entry: 'Stille', audio: [0, 3, 4, 5, 6, 7], labels: ['Löschen', 'Stille'] },
    { do: 'undo', entry: 'Löschen', audio: [0, 1, 2, 3, 4, 5, 6, 7], labels: [null, 'Löschen'] },
    { do: 'undo', nothing: true, audio: [0, 1, 2, 3, 4, 5, 6, 7], labels: [null, 'Löschen'] },
    { do: 'redo', entry: 'Löschen', audio: [0, 3, 4, 5, 6, 7], labels: ['Löschen', 'Stille'] },
  ]);
});

test('a new edit after undo ends the redo branch', () => {
  play([
    { do: 'Löschen', edit: (c) => deleteRange(c, 0, 2), audio: [2, 3, 4, 5, 6, 7], labels: ['Löschen', null] },
    { do: 'undo', entry: 'Löschen', audio: [0, 1, 2, 3, 4, 5, 6, 7], labels: [null, 'Löschen'] },
    { do: 'Stille', edit: (c) => silenceRange(c, 6, 8), audio: [0, 1, 2, 3, 4, 5, 0, 0], labels: ['Stille', null] },
    { do: 'redo', nothing: true, audio: [0, 1, 2, 3, 4, 5, 0, 0], labels: ['Stille', null] },
    { do: 'undo', entry: 'Stille', audio: [0, 1, 2, 3, 4, 5, 6, 7], labels: [null, 'Stille'] },
  ]);
});

test('the state id tells when the audio is back at a saved version', () => {
  const history = new History();
  let channels = take();
  const saved = history.stateId;
  let r = deleteRange(channels, 0, 1);
  history.push({ label: 'Löschen', splices: r.splices });
  channels = r.channels;
  const afterDelete = history.stateId;
  assert.notEqual(afterDelete, saved);
  channels = history.undo(channels).channels;
  assert.equal(history.stateId, saved);
  channels = history.redo(channels).channels;
  assert.equal(history.stateId, afterDelete);
  channels = history.undo(channels).channels;
  r = deleteRange(channels, 0, 1); // the same edit again is still another version
  history.push({ label: 'Löschen', splices: r.splices });
  assert.notEqual(history.stateId, afterDelete);
});

test('entries without splices come back to the caller unchanged', () => {
  const history = new History();
  const channels = take();
  history.push({ label: 'Teilen', kind: 'split', createdTakes: ['b', 'c'] });
  const undone = history.undo(channels);
  assert.equal(undone.channels, channels);
  assert.deepEqual(undone.entry.createdTakes, ['b', 'c']);
  assert.equal(undone.entry.kind, 'split');
  assert.equal(history.redo(channels).entry.label, 'Teilen');
});

// Each entry below keeps 4 bytes per frame of one channel: the side that is
// not in the take.
const edit = (label, frames) => ({
  label,
  splices: [{ at: 0, removed: [new Float32Array(frames)], inserted: [new Float32Array(frames)] }],
});

test('the budget drops the oldest entries of any take, never the newest', () => {
  const cases = [
    { name: 'within budget', limit: 1000, pushes: [['a', 'A1', 10], ['a', 'A2', 10]], left: { a: ['A1', 'A2'] } },
    { name: 'oldest of one take goes', limit: 100, pushes: [['a', 'A1', 10], ['a', 'A2', 10], ['a', 'A3', 10]],
      left: { a: ['A2', 'A3'] } },
    { name: 'oldest across takes goes', limit: 100,
      pushes: [['a', 'A1', 10], ['b', 'B1', 10], ['a', 'A2', 10]], left: { a: ['A2'], b: ['B1'] } },
    { name: 'one huge edit is kept alone', limit: 50,
      pushes: [['a', 'A1', 5], ['b', 'B1', 5], ['a', 'A2', 1000]], left: { a: ['A2'], b: [] } },
    { name: 'the newest of another take may go', limit: 50,
      pushes: [['b', 'B1', 10], ['a', 'A1', 10]], left: { a: ['A1'], b: [] } },
  ];
  for (const { name, limit, pushes, left } of cases) {
    const all = new Histories({ limitBytes: limit });
    for (const [id, label, frames] of pushes) all.of(id).push(edit(label, frames));
    for (const [id, labels] of Object.entries(left)) {
      assert.deepEqual(all.of(id).entries.map((e) => e.label), labels, `${name}: take ${id}`);
      assert.equal(all.of(id).position, labels.length, `${name}: take ${id} can undo all that is left`);
    }
    assert.ok(all.bytes <= limit || Object.values(left).flat().length === 1, `${name}: ${all.bytes} bytes`);
  }
});

test('eviction after undo spares the next redo and keeps the rest consistent', () => {
  const all = new Histories({ limitBytes: 125 });
  const a = all.of('a');
  a.push(edit('A1', 10));
  a.push(edit('A2', 10));
  a.undo([new Float32Array(10)]);
  a.undo([new Float32Array(10)]);
  assert.deepEqual([a.canUndo, a.redoLabel], [false, 'A1']);
  all.of('b').push(edit('B1', 10)); // 120 bytes: fits
  all.of('b').push(edit('B2', 10)); // 160: the farthest redo of a goes first
  assert.deepEqual(a.entries.map((e) => e.label), ['A1']);
  assert.equal(a.redoLabel, 'A1');
  assert.ok(all.bytes <= 125);
});

test('a history keeps only the frames that are not in the take', () => {
  const long = [new Float32Array(48000 * 60).map((_, i) => (i % 7) / 7)]; // a minute of mono
  const r = deleteRange(long, 48000, 48000 + 4800); // a tenth of a second
  assert.equal(entryBytes({ splices: r.splices }), 4800 * 4);
  const faded = [long[0].slice()];
  faded[0].fill(0.5, 100, 200);
  const fade = [spliceBetween(long, faded)];
  assert.equal(entryBytes({ splices: fade }), 2 * 100 * 4, 'the splice holds both sides');
  const all = new Histories();
  const h = all.of('x');
  h.push({ label: 'Einblenden', splices: fade });
  assert.equal(all.bytes, 100 * 4, 'the history only the old frames');
  let channels = h.undo(faded).channels;
  assert.deepEqual(channels[0], long[0]);
  assert.equal(all.bytes, 100 * 4, 'after undo only the new frames');
  channels = h.redo(channels).channels;
  assert.deepEqual(channels[0], faded[0]);
  h.push({ label: 'Löschen', splices: r.splices });
  all.forget('x');
  assert.equal(all.bytes, 0);
});

test('edits made of several splices undo in reverse and redo in order', () => {
  // Trimming to 2..5 is two splices: the tail goes, then the head.
  const before = take();
  const tail = { at: 5, removed: [f32(5, 6, 7)], inserted: [new Float32Array(0)] };
  const head = { at: 0, removed: [f32(0, 1)], inserted: [new Float32Array(0)] };
  const history = new History();
  history.push({ label: 'Zuschneiden', splices: [tail, head] });
  let channels = [f32(2, 3, 4)];
  channels = history.undo(channels).channels;
  assert.deepEqual(plain(channels), plain(before));
  channels = history.redo(channels).channels;
  assert.deepEqual(plain(channels), [[2, 3, 4]]);
  channels = history.undo(channels).channels;
  assert.deepEqual(plain(channels), plain(before));
});
