import assert from 'node:assert/strict';
import { afterEach, test } from 'node:test';

import { finished, openDatabase, request } from '../../web/sorvel-voiceover/js/model/idb.js';

const outcome = (promise) => promise.then((value) => ({ value }), (error) => ({ error: error.message }));

test('requests and transactions settle as their events say', async () => {
  const quota = new Error('Quota');
  const cases = [
    ['request success', request, { result: 7 }, 'success', { value: 7 }],
    ['request error', request, { error: quota }, 'error', { error: 'Quota' }],
    ['transaction complete', finished, {}, 'complete', { value: undefined }],
    ['transaction error', finished, { error: quota }, 'error', { error: 'Quota' }],
    ['abort with an error', finished, { error: quota }, 'abort', { error: 'Quota' }],
    ['abort without one', finished, { error: null }, 'abort', { error: 'Der Speichervorgang wurde abgebrochen.' }],
  ];
  for (const [label, helper, target, event, expected] of cases) {
    const settled = outcome(helper(target));
    target['on' + event]();
    assert.deepEqual(await settled, expected, label);
  }
});

// A factory whose open request fires the given events in order, on the next turn.
function fakeFactory(events, error = null) {
  const opened = [];
  return {
    opened,
    open(name, version) {
      const req = { result: { name, version }, error };
      opened.push([name, version]);
      setTimeout(() => events.forEach((e) => req['on' + e]()));
      return req;
    },
  };
}

const messages = { failed: 'geht nicht', blocked: 'blockiert' };

afterEach(() => delete globalThis.indexedDB);

test('a database opens, upgrading first when it asks to', async () => {
  const factory = fakeFactory(['upgradeneeded', 'success']);
  globalThis.indexedDB = factory;
  const upgraded = [];
  const db = await openDatabase('voice', 3, (d) => upgraded.push(d), messages);
  assert.deepEqual(db, { name: 'voice', version: 3 });
  assert.deepEqual(upgraded, [db]);
  assert.deepEqual(factory.opened, [['voice', 3]]);
});

test('an open that cannot happen rejects with the fitting message', async () => {
  const cases = [
    ['no IndexedDB', null, { error: 'Kein dauerhafter Speicher verfügbar.' }],
    ['error of its own', fakeFactory(['error'], new Error('Disk')), { error: 'Disk' }],
    ['error without one', fakeFactory(['error']), { error: 'geht nicht' }],
    ['blocked', fakeFactory(['blocked']), { error: 'blockiert' }],
  ];
  for (const [label, factory, expected] of cases) {
    if (factory) globalThis.indexedDB = factory;
    else delete globalThis.indexedDB;
    assert.deepEqual(await outcome(openDatabase('voice', 1, () => assert.fail('no upgrade'), messages)), expected, label);
  }
});
