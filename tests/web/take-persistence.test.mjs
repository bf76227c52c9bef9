import assert from 'node:assert/strict';
import { test } from 'node:test';

// The page's frames, run by hand: requestAnimationFrame only queues.
let callbacks = [];
globalThis.requestAnimationFrame = (callback) => callbacks.push(callback);
const frame = () => {
  const now = callbacks;
  callbacks = [];
  for (const callback of now) callback(0);
};
const tick = () => new Promise((resolve) => setTimeout(resolve, 5));
globalThis.document = { addEventListener() {}, getElementById: () => null };

const { state } = await import('../../web/sorvel-voiceover/js/ui/studio-state.js');
const { MemoryStore } = await import('../../web/sorvel-voiceover/js/model/store.js');
const persistence = await import('../../web/sorvel-voiceover/js/ui/take-persistence.js');

// A store in memory that notes what reached it, in order.
function watchedStore() {
  const store = new MemoryStore();
  const log = [];
  const commit = store.commitTake.bind(store);
  store.commitTake = async (take, ...rest) => {
    log.push(`commit ${take.id} ${take.pieces.length}`);
    return commit(take, ...rest);
  };
  const free = store.deleteBlocks.bind(store);
  store.deleteBlocks = async (ids) => {
    log.push('free');
    return free(ids);
  };
  return { store, log };
}

const piece = { source: 's1', from: 0, to: 48000, gain: 1, ramps: [] };
const take = (id, pieces) => ({ id, name: id, sampleRate: 48000, channelCount: 1, created: 0, pieces, markers: [], frames: 48000, length: 48000 });

test('a burst of commits and a release waits for the frame that shows the edit, then goes through in order without waiting again', async () => {
  const { store, log } = watchedStore();
  state.store = store;
  state.takes = [];
  const edited = take('a', [piece]);
  persistence.commitTake(edited);
  // The take goes on changing: the commit keeps what it was given.
  edited.pieces = [piece, { ...piece, from: 48000, to: 96000 }];
  persistence.commitTake(take('b', [piece]));
  const released = persistence.releaseBlocks();
  persistence.commitTake(edited);
  await tick();
  assert.deepEqual(log, [], 'nothing reaches the store before the frame');
  frame(); // the frame that shows the edit
  await tick();
  assert.deepEqual(log, [], 'nor while that frame is drawn');
  frame(); // the one after: the edit's frame is on the screen
  await released;
  await persistence.committed();
  assert.deepEqual(log, ['commit a 1', 'commit b 1', 'free', 'commit a 2']);
  assert.equal((await store.list()).find((r) => r.id === 'a').pieces.length, 2);
});

test('a commit after the store has caught up waits for a frame again, and a page that draws none goes on after a while', async () => {
  const { store, log } = watchedStore();
  state.store = store;
  persistence.commitTake(take('c', [piece]));
  frame();
  frame();
  await persistence.committed();
  assert.deepEqual(log, ['commit c 1']);
  persistence.commitTake(take('d', [piece]));
  await tick();
  assert.deepEqual(log, ['commit c 1'], 'the next edit waits for its own frame');
  // No frames at all (a hidden page): the commit still lands.
  const started = Date.now();
  await persistence.committed();
  assert.deepEqual(log, ['commit c 1', 'commit d 1']);
  assert.ok(Date.now() - started < 2000);
});
