import assert from 'node:assert/strict';
import { afterEach, test } from 'node:test';

import { openByteSink, SAVE_CHUNK_BYTES, saveBytes } from '../../web/sorvel-voiceover/js/platform/bridge.js';

// A stand-in for the app's binary channel: keeps each session's bytes in the
// order the writes were posted (the app handles them in that order), allows a
// few writes in flight, and, as the app does, closes the session at the first
// failed write so that later ones fail too.
const MAX_IN_FLIGHT = 3;
function installChannel({ failWriteAt = -1, finishAnswer } = {}) {
  const log = [];
  const files = new Map();
  let inFlight = 0;
  let writes = 0;
  let closed = false;
  globalThis.sorvelBytes = {
    maxInFlight: 0,
    async begin(name) {
      log.push(['begin', name]);
      files.set('t1', []);
      return 't1';
    },
    async write(token, chunk) {
      assert.ok(chunk instanceof ArrayBuffer || ArrayBuffer.isView(chunk));
      assert.ok(chunk.byteLength <= 16 * 1024 * 1024);
      inFlight += 1;
      this.maxInFlight = Math.max(this.maxInFlight, inFlight);
      assert.ok(inFlight <= MAX_IN_FLIGHT, 'a bounded number of writes in flight');
      const index = writes++;
      const view = ArrayBuffer.isView(chunk)
        ? new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength)
        : new Uint8Array(chunk);
      await new Promise((resolve) => setTimeout(resolve, 1));
      // Read only as the write settles: the app copies when posted, but the
      // page may count on no more than that, so a buffer it reuses too early
      // shows here as wrong bytes.
      const copy = view.slice();
      inFlight -= 1;
      if (closed) throw new Error('Konnte nicht speichern: Der Speichervorgang ist nicht mehr offen');
      if (index === failWriteAt) {
        closed = true;
        throw new Error('Konnte nicht speichern: voll');
      }
      files.get(token).push(copy);
      log.push(['write', token, chunk.byteLength]);
    },
    async finish(token) {
      log.push(['finish', token]);
      return finishAnswer ? finishAnswer() : '/m/take.wav';
    },
    async abort(token) {
      log.push(['abort', token]);
      files.delete(token);
    },
  };
  const bytesOf = (token) => Buffer.concat(files.get(token) ?? []);
  return { log, bytesOf };
}
afterEach(() => delete globalThis.sorvelBytes);

function pattern(size, seed = 7) {
  const out = new Uint8Array(size);
  for (let i = 0; i < Math.min(size, 4096); ++i) out[i] = (i * 31 + seed) & 0xff;
  for (let done = 4096; done < size; done *= 2) out.copyWithin(done, 0, Math.min(done, size - done));
  if (size > 1) out[size - 1] ^= 0x5a;  // the last byte tells a cut tail
  return out;
}

test('without the channel the save is rejected with a German text', async () => {
  await assert.rejects(saveBytes('a.wav', new Uint8Array(1)), { message: 'Die Verbindung zur App fehlt.' });
});

test('every kind of input arrives whole, in chunks of at most the chunk size, with progress', async () => {
  // Seven chunks: a Blob's slices go through buffers reused in turn.
  const sizes = [0, 1, SAVE_CHUNK_BYTES, SAVE_CHUNK_BYTES + 1, 2 * SAVE_CHUNK_BYTES + 5, 6 * SAVE_CHUNK_BYTES + 3];
  const forms = {
    ArrayBuffer: (u8) => u8.buffer,
    Uint8Array: (u8) => u8,
    'offset Int16Array view': (u8) => {
      // The same bytes two bytes into a larger buffer.
      const big = new Uint8Array(u8.length + 4);
      big.set(u8, 2);
      return u8.length % 2 === 0 ? new Int16Array(big.buffer, 2, u8.length / 2) : new DataView(big.buffer, 2, u8.length);
    },
    Blob: (u8) => new Blob([u8.subarray(0, 3), u8.subarray(3)]),
    // A take rendered as it is saved: each slice made when asked for.
    'byte source': (u8) => ({ size: u8.length, ownsPieces: true, piece: async (a, b) => u8.slice(a, b) }),
  };
  for (const size of sizes) {
    const data = pattern(size);
    for (const [form, make] of Object.entries(forms)) {
      const { log, bytesOf } = installChannel();
      const progress = [];
      const path = await saveBytes('take.wav', make(data), (f) => progress.push(f));
      assert.equal(path, '/m/take.wav', `${form} ${size}`);
      assert.ok(bytesOf('t1').equals(Buffer.from(data)), `${form} ${size}`);
      const writes = log.filter((e) => e[0] === 'write').map((e) => e[2]);
      const expected = [];
      for (let left = size; left > 0; left -= SAVE_CHUNK_BYTES) expected.push(Math.min(left, SAVE_CHUNK_BYTES));
      assert.deepEqual(writes, expected, `${form} ${size}`);
      assert.deepEqual(log[0], ['begin', 'take.wav']);
      assert.deepEqual(log.at(-1), ['finish', 't1']);
      assert.equal(progress.at(-1), 1);
      assert.ok(progress.every((f, i) => i === 0 || f > progress[i - 1]), `${form} ${size}: progress rises`);
      // Bytes already in memory go out without waiting for each write's answer.
      if (form === 'ArrayBuffer' && writes.length > 2) assert.ok(globalThis.sorvelBytes.maxInFlight > 1, `${size}: writes overlap`);
    }
  }
});

test('a failing write, a bad answer or an unreadable Blob aborts and rejects with the German text', async () => {
  const data = pattern(2 * SAVE_CHUNK_BYTES + 1);
  {
    const { log } = installChannel({ failWriteAt: 1 });
    await assert.rejects(saveBytes('t.wav', data), { message: 'Konnte nicht speichern: voll' });
    assert.deepEqual(log.at(-1), ['abort', 't1']);
    assert.ok(!log.some((e) => e[0] === 'finish'));
  }
  {
    const { log } = installChannel({ finishAnswer: () => undefined });
    await assert.rejects(saveBytes('t.wav', data), { message: 'Die App hat keinen Speicherort gemeldet.' });
    assert.deepEqual(log.at(-1), ['abort', 't1']);
  }
  {
    const { log } = installChannel();
    // A Blob whose second slice cannot be read, as a file gone from storage.
    const broken = new Blob([data]);
    const slice = broken.slice.bind(broken);
    broken.slice = (start, end) => {
      const part = slice(start, end);
      if (start > 0) part.arrayBuffer = () => Promise.reject(new TypeError('gone'));
      return part;
    };
    await assert.rejects(saveBytes('t.wav', broken), {
      message: 'Konnte nicht speichern: Die Aufnahme ließ sich nicht lesen.',
    });
    assert.deepEqual(log.at(-1), ['abort', 't1']);
  }
  {
    installChannel();
    await assert.rejects(saveBytes('t.wav', 'not bytes'), { message: 'Keine Daten' });
  }
});

test('a sink takes bytes as they are made and writes them in order, in full chunks', async () => {
  const { log, bytesOf } = installChannel();
  const sink = await openByteSink('take.mp3');
  const expected = [];
  let seed = 7;
  // Pieces of every size, one larger than a chunk, as an encoder hands them out.
  for (const size of [1, 417, 0, SAVE_CHUNK_BYTES + 3, 65536, 5, 2 * SAVE_CHUNK_BYTES - 1, 9]) {
    const piece = new Uint8Array(size);
    for (let i = 0; i < size; i++) piece[i] = (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24;
    expected.push(piece);
    await sink.write(piece);
  }
  assert.equal(await sink.finish(), '/m/take.wav');
  const want = Buffer.concat(expected);
  assert.equal(sink.bytesWritten, want.length);
  assert.ok(bytesOf('t1').equals(want));
  const sizes = log.filter((e) => e[0] === 'write').map((e) => e[2]);
  assert.deepEqual(sizes.slice(0, -1), sizes.slice(0, -1).map(() => SAVE_CHUNK_BYTES));
  assert.ok(globalThis.sorvelBytes.maxInFlight <= MAX_IN_FLIGHT);
});

test('a failed write of a sink surfaces, and its abort leaves nothing', async () => {
  const { log, bytesOf } = installChannel({ failWriteAt: 0 });
  const sink = await openByteSink('take.mp3');
  await assert.rejects(async () => {
    for (let i = 0; i < 4; i++) await sink.write(new Uint8Array(SAVE_CHUNK_BYTES));
    await sink.finish();
  }, /voll/);
  await sink.abort();
  assert.equal(bytesOf('t1').length, 0);
  assert.deepEqual(log.at(-1), ['abort', 't1']);
  assert.ok(!log.some((e) => e[0] === 'finish'));
});
