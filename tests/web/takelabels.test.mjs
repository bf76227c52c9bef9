import assert from 'node:assert/strict';
import { test } from 'node:test';

import { sameNameHints } from '../../web/sorvel-voiceover/js/model/takelabels.js';

// Local times, so the expected texts hold in any time zone.
const at = (y, mo, d, h, mi, s) => new Date(y, mo - 1, d, h, mi, s).getTime();

test('takes of the same name get hints that tell them apart', () => {
  const cases = [
    { name: 'unique names get none',
      takes: [{ id: 'a', name: 'voice', created: at(2026, 12, 16, 9, 0, 0) }, { id: 'b', name: 'Take 1', created: 0 }],
      hints: {} },
    { name: 'same day: the time',
      takes: [{ id: 'a', name: 'voice', created: at(2026, 12, 16, 9, 5, 1) }, { id: 'b', name: 'Voice ', created: at(2026, 12, 16, 14, 3, 22) },
        { id: 'c', name: 'other', created: 0 }],
      hints: { a: '09:05:01', b: '14:03:22' } },
    { name: 'different days: date and time',
      takes: [{ id: 'a', name: 'voice', created: at(2026, 12, 15, 9, 0, 0) }, { id: 'b', name: 'voice', created: at(2026, 12, 16, 9, 0, 0) }],
      hints: { a: '15.12.2026 09:00:00', b: '16.12.2026 09:00:00' } },
    { name: 'same second: numbered',
      takes: [{ id: 'a', name: 'voice', created: at(2026, 12, 16, 9, 0, 0) }, { id: 'b', name: 'voice', created: at(2026, 12, 16, 9, 0, 0) },
        { id: 'c', name: 'voice', created: at(2026, 12, 16, 9, 0, 7) }],
      hints: { a: '09:00:00 (1)', b: '09:00:00 (2)', c: '09:00:07' } },
    { name: 'no creation time: numbered',
      takes: [{ id: 'a', name: 'x' }, { id: 'b', name: 'x', created: undefined }],
      hints: { a: 'Nr. 1', b: 'Nr. 2' } },
  ];
  for (const { name, takes, hints } of cases) {
    assert.deepEqual(Object.fromEntries(sameNameHints(takes)), hints, name);
  }
});
