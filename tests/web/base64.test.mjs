import assert from 'node:assert/strict';
import { test } from 'node:test';

import { toBase64 } from '../../web/sorvel-voiceover/js/platform/base64.js';

const strictBase64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

test('matches the standard encoding for lengths around slice edges', async () => {
  for (const [length, slice] of [[0, 3], [1, 3], [2, 3], [3, 3], [4, 3], [5, 6], [100, 9], [70001, 3 * 8192 + 3],
    [200000, 3 * 64 * 1024]]) {
    const bytes = Uint8Array.from({ length }, (_, i) => (i * 131 + (i >> 8)) & 255);
    const text = await toBase64(bytes, { slice });
    assert.equal(text, Buffer.from(bytes).toString('base64'), `length ${length} slice ${slice}`);
    assert.match(text, strictBase64);
  }
});

test('slices that would split a 3-byte group are refused', async () => {
  for (const slice of [0, 4, 65536, -3]) {
    await assert.rejects(toBase64(new Uint8Array(10), { slice }), RangeError, `slice ${slice}`);
  }
});

test('progress rises to 1 with a pause after each slice', async () => {
  const seen = [];
  let pauses = 0;
  await toBase64(new Uint8Array(30), { slice: 9, progress: (f) => seen.push(f), pause: async () => pauses++ });
  assert.deepEqual(seen, [9 / 30, 18 / 30, 27 / 30, 1]);
  assert.equal(pauses, 4);
});
