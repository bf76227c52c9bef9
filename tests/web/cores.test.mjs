import assert from 'node:assert/strict';
import { test } from 'node:test';

import { processorCount } from '../../web/sorvel-voiceover/js/platform/cores.js';

test("workers are counted from the app's processor count, the engine's only when the app gives none", () => {
  const cases = [
    // [name, scope, expected]
    ['pinned to two of eight', { sorvelProcessors: 2, navigator: { hardwareConcurrency: 8 } }, 2],
    ['more than the engine reports', { sorvelProcessors: 15, navigator: { hardwareConcurrency: 8 } }, 15],
    ['no app value: the engine', { navigator: { hardwareConcurrency: 8 } }, 8],
    ['an app value of zero', { sorvelProcessors: 0, navigator: { hardwareConcurrency: 4 } }, 4],
    ['a fraction', { sorvelProcessors: 2.5, navigator: { hardwareConcurrency: 4 } }, 4],
    ['text', { sorvelProcessors: '6', navigator: { hardwareConcurrency: 4 } }, 4],
    ['neither: one', {}, 1],
    ['no navigator and no count', { navigator: {} }, 1],
  ];
  for (const [name, scope, expected] of cases) assert.equal(processorCount(scope), expected, name);
});
