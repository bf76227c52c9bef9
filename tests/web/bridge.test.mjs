import assert from 'node:assert/strict';
import { afterEach, test } from 'node:test';

import { callHost, saveFile, sendToFinalCut } from '../../web/sorvel-voiceover/js/platform/bridge.js';

// A stand-in for the host's "sorvel" handler: records posts, answers by script.
function installHost(answer) {
  const posted = [];
  globalThis.webkit = { messageHandlers: { sorvel: { postMessage: (m) => (posted.push(m), answer(m)) } } };
  return posted;
}
afterEach(() => delete globalThis.webkit);

test('without the host every call is rejected with a German text', async () => {
  await assert.rejects(callHost({ cmd: 'notify' }), { message: 'Die Verbindung zur App fehlt.' });
});

test('save posts name and data and resolves to the path; other answers are failures', async () => {
  const cases = [
    [() => Promise.resolve('/m/Take 1.wav'), { path: '/m/Take 1.wav' }],
    [() => Promise.reject(new Error('Konnte nicht speichern: voll')), { error: 'Konnte nicht speichern: voll' }],
    [() => Promise.resolve(true), { error: 'Die App hat keinen Speicherort gemeldet.' }],
    [() => undefined, { error: 'Die App hat keinen Speicherort gemeldet.' }],
  ];
  for (const [answer, expected] of cases) {
    const posted = installHost(answer);
    const outcome = await saveFile('Take 1.wav', 'UklGRg==').then((path) => ({ path }), (e) => ({ error: e.message }));
    assert.deepEqual(outcome, expected);
    assert.deepEqual(posted, [{ cmd: 'save', name: 'Take 1.wav', b64: 'UklGRg==' }]);
  }
});

test('the Final Cut hand-off carries exactly the keys the host reads', async () => {
  const posted = installHost(() => Promise.resolve(true));
  await sendToFinalCut({ path: '/m/a.wav', name: 'A', dur: 1.5, ch: 2, rate: 44100, extra: 'x' });
  assert.deepEqual(posted, [{ cmd: 'finalcut', path: '/m/a.wav', name: 'A', dur: 1.5, ch: 2, rate: 44100 }]);
});
