import assert from 'node:assert/strict';
import { test } from 'node:test';

import { CommandQueue } from '../../web/sorvel-voiceover/js/ui/command-queue.js';

// A studio stand-in: `work` commands hold the take (busy) until finish() is called.
function studio() {
  const log = [];
  let busy = false;
  let idleWaiters = [];
  let finishWork = null;
  const queue = new CommandQueue({
    run: (command) => {
      log.push(command);
      if (command === 'fails') throw new Error('kaputt');
      if (!command.startsWith('work')) return undefined;
      busy = true;
      return new Promise((resolve) => {
        finishWork = () => {
          busy = false;
          for (const w of idleWaiters) w();
          idleWaiters = [];
          resolve(command);
        };
      });
    },
    busy: () => busy,
    idle: () => new Promise((resolve) => idleWaiters.push(resolve)),
  });
  return { queue, log, finish: () => finishWork(), setBusy: (b) => (busy = b), wake: () => idleWaiters.splice(0).forEach((w) => w()) };
}

const tick = () => new Promise((resolve) => setImmediate(resolve));

test('while work runs, live commands act at once and the rest run afterwards in the order given', async () => {
  const s = studio();
  s.queue.submit('work-edit');
  const given = ['undo', 'playStop', 'cursorLeft', 'record', 'deleteSelection', 'zoomIn'];
  const done = given.map((c) => s.queue.submit(c));
  await tick();
  assert.deepEqual(s.log, ['work-edit', 'playStop', 'record', 'zoomIn']);
  assert.equal(s.queue.length, 3);
  s.finish();
  await Promise.all(done);
  assert.deepEqual(s.log, ['work-edit', 'playStop', 'record', 'zoomIn', 'undo', 'cursorLeft', 'deleteSelection']);
  assert.equal(s.queue.length, 0);
});

test('queued work waits for the queued work before it, and a failing command does not stop the rest', async () => {
  const s = studio();
  s.queue.submit('work-1');
  const second = s.queue.submit('work-2');
  const failing = s.queue.submit('fails');
  const last = s.queue.submit('redo');
  s.finish();
  await tick();
  assert.deepEqual(s.log, ['work-1', 'work-2']);
  s.finish();
  assert.equal(await second, 'work-2');
  await assert.rejects(failing, /kaputt/);
  await last;
  assert.deepEqual(s.log, ['work-1', 'work-2', 'fails', 'redo']);
});

test('work started elsewhere (a save) holds the queue until it ends', async () => {
  const s = studio();
  s.setBusy(true);
  const undo = s.queue.submit('undo');
  await tick();
  assert.deepEqual(s.log, []);
  s.setBusy(false);
  s.wake();
  await undo;
  assert.deepEqual(s.log, ['undo']);
  // Idle again: a command runs at once, without waiting for a turn.
  s.queue.submit('cursorRight');
  assert.deepEqual(s.log, ['undo', 'cursorRight']);
});
