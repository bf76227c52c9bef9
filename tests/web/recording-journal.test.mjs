import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  Chunker, chunkProblem, journalMeta, makeChunk, rebuildTake, recoveryQuestion,
} from '../../web/sorvel-voiceover/js/recording-journal.js';
import { formatTime } from '../../web/sorvel-voiceover/js/messages.js';

const meta = journalMeta({ session: 's1', sampleRate: 10, channelCount: 1, started: Date.UTC(2026, 11, 16, 18, 5) });
const ramp = (n, from = 0) => Float32Array.from({ length: n }, (_, i) => (from + i) / 1000);

// A recording fed in uneven blocks, cut into chunks of 10 frames.
function journalOf(totalFrames, blockSizes = [3, 7, 4, 11]) {
  const chunker = new Chunker('s1', 1, 10);
  const chunks = [];
  let at = 0;
  for (let b = 0; at < totalFrames; b++) {
    const n = Math.min(blockSizes[b % blockSizes.length], totalFrames - at);
    chunks.push(...chunker.push([ramp(n, at)]));
    at += n;
  }
  return { chunks, tail: chunker.flush() };
}

test('chunks are whole seconds in order, and the flushed tail completes the take', () => {
  const { chunks, tail } = journalOf(47);
  assert.deepEqual(chunks.map((c) => [c.seq, c.start, c.frames]), [[0, 0, 10], [1, 10, 10], [2, 20, 10], [3, 30, 10]]);
  assert.deepEqual([tail.seq, tail.start, tail.frames], [4, 40, 7]);
  const take = rebuildTake(meta, [...chunks, tail]);
  assert.equal(take.frames, 47);
  assert.deepEqual(take.channels[0], ramp(47));
  assert.deepEqual([take.gaps, take.problems, take.sampleRate], [[], [], 10]);
});

test('chunk records survive a structured clone, as IndexedDB stores them', () => {
  const { chunks } = journalOf(20);
  const take = rebuildTake(meta, structuredClone(chunks).reverse());
  assert.deepEqual(take.channels[0], ramp(20));
});

// What a crash or a broken store can leave behind, and what comes back.
test('damaged journals give back everything that can be trusted', () => {
  const torn = (c) => ({ ...c, channels: [c.channels[0].slice(0, 16)] });
  const flipped = (c) => {
    const bytes = new Uint8Array(c.channels[0].slice(0));
    bytes[5] ^= 0xff;
    return { ...c, channels: [bytes.buffer] };
  };
  const cases = [
    { name: 'missing tail', edit: (c) => c.slice(0, 3), frames: 30, gaps: [], problems: [] },
    { name: 'duplicated chunk', edit: (c) => [c[0], c[1], c[1], c[2], c[3]], frames: 40, gaps: [], problems: [] },
    { name: 'torn last chunk', edit: (c) => [c[0], c[1], c[2], torn(c[3])], frames: 30, gaps: [], problems: [[3, 'Länge']] },
    { name: 'corrupted middle chunk', edit: (c) => [c[0], flipped(c[1]), c[2], c[3]], frames: 40,
      gaps: [{ start: 10, frames: 10 }], problems: [[1, 'Prüfsumme']] },
    { name: 'torn copy beside a sound one', edit: (c) => [c[0], torn(c[1]), c[1], c[2]], frames: 30, gaps: [], problems: [[1, 'Länge']] },
    { name: 'conflicting duplicate', edit: (c) => [c[0], c[1], { ...c[2], seq: 1 }], frames: 20, gaps: [], problems: [[1, 'doppelt']] },
    { name: 'chunk of another recording', edit: (c) => [c[0], { ...c[1], session: 'other' }], frames: 10, gaps: [], problems: [[1, 'fremd']] },
    { name: 'nothing written', edit: () => [], frames: 0, gaps: [], problems: [] },
  ];
  for (const c of cases) {
    const { chunks } = journalOf(40);
    const take = rebuildTake(meta, c.edit(chunks));
    assert.equal(take.frames, c.frames, c.name);
    assert.deepEqual(take.gaps, c.gaps, c.name);
    assert.deepEqual(take.problems.map((p) => [p.seq, p.problem]), c.problems, c.name);
    const expected = ramp(c.frames);
    for (const gap of c.gaps) expected.fill(0, gap.start, gap.start + gap.frames);
    assert.deepEqual(take.channels[0], expected, c.name);
  }
});

test('stereo chunks keep their channels apart and a wrong channel count is refused', () => {
  const stereo = { ...meta, channelCount: 2 };
  const chunk = makeChunk('s1', 0, 0, [ramp(4), ramp(4, 100)]);
  const take = rebuildTake(stereo, [chunk]);
  assert.deepEqual(take.channels, [ramp(4), ramp(4, 100)]);
  assert.equal(chunkProblem(meta, chunk), 'Kanäle');
});

test('the rescue question names the start and the rescued length in German', () => {
  const text = recoveryQuestion({ ...meta, sampleRate: 48000 }, 48000 * 75.5, formatTime);
  assert.match(text, /^Eine Aufnahme vom 16\.12\.2026, \d\d:05 Uhr wurde nicht beendet\. 01:15\.5 davon ließen sich retten\./);
  assert.match(text, /Als Take behalten oder verwerfen\?$/);
});
