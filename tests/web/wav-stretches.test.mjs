import assert from 'node:assert/strict';
import { test } from 'node:test';

import { planStretches, StretchJoiner } from '../../web/sorvel-voiceover/js/audio/stretch-join.js';
import { FLOAT32, PCM16, PCM24 } from '../../web/sorvel-voiceover/js/audio/wav.js';
import { deletePieces, envelopePieces, gainPieces, makePiece, silencePieces } from '../../web/sorvel-voiceover/js/model/pieces.js';
import { MemoryStore } from '../../web/sorvel-voiceover/js/model/store.js';
import { takeWavSource } from '../../web/sorvel-voiceover/js/model/take-wav-source.js';
import { TakeWriter } from '../../web/sorvel-voiceover/js/model/take-writer.js';

const RATE = 8000;

async function take16(store, frames) {
  const writer = new TakeWriter(store, { sampleRate: RATE, channelCount: 2, format: PCM16 });
  const data = new Int16Array(2 * frames);
  for (let i = 0; i < frames; i++) {
    data[2 * i] = Math.round(20000 * Math.sin(i * 0.013));
    data[2 * i + 1] = Math.round(15000 * Math.sin(i * 0.031));
  }
  await writer.append(new Uint8Array(data.buffer));
  return { ...(await writer.finish({ name: 'T' })), store, spliceFade: 10 };
}

async function bytesOf(generator) {
  const parts = [];
  for await (const b of generator) parts.push(b);
  return new Uint8Array(await new Blob(parts).arrayBuffer());
}

// Every order in which `count` stretches could finish: all of them for a few,
// else forward, backward, odd ones first and a shuffle.
function finishingOrders(count) {
  const ids = [...Array(count).keys()];
  if (count <= 4) {
    const all = [];
    const walk = (left, done) => (left.length ? left.forEach((x, i) => walk([...left.slice(0, i), ...left.slice(i + 1)], [...done, x])) : all.push(done));
    walk(ids, []);
    return all;
  }
  let seed = 5;
  const shuffled = [...ids].sort(() => ((seed = (seed * 48271) % 2147483647) / 2147483647) - 0.5);
  return [ids, [...ids].reverse(), [...ids.filter((i) => i % 2), ...ids.filter((i) => !(i % 2))], shuffled];
}

test('a WAV made in stretches side by side is byte for byte the one made at once, whatever order they finish in', async () => {
  const store = new MemoryStore();
  const take = await take16(store, 40000);
  const source = take.pieces[0].source;
  const ramps = envelopePieces(take.pieces, { at: [0, 9000, 9300, 20000, 40000], value: [1, 1, 0.5, 0.7, 1] });
  const cases = [
    // [name, pieces, format, dithered]
    ['untouched, copied as stored', take.pieces, PCM16, false],
    ['splices and silence: copied between crossfades', silencePieces(deletePieces(take.pieces, 5000, 6000).pieces, 20000, 21000).pieces, PCM16, false],
    ['ramps of a limiter, 16-bit: dithered', ramps, PCM16, true],
    ['a gain into 24 bits, with a silent piece', [...gainPieces(take.pieces, 0.5, 0, 30000).pieces, makePiece(null, 0, 777), makePiece(source, 100, 200)], PCM24, true],
    ['float', ramps, FLOAT32, false],
  ];
  for (const [name, pieces, format, dithered] of cases) {
    const t = { ...take, pieces };
    const whole = takeWavSource(t, { format });
    assert.equal(whole.dithered, dithered, name);
    const file = await bytesOf((async function* () {
      for (let at = 0; at < whole.size; at += 65537) yield await whole.piece(at, Math.min(whole.size, at + 65537));
    })());
    for (const frames of [4099, 100000]) {
      const stretches = planStretches(whole.frames, frames);
      assert.equal(stretches.at(-1).to, whole.frames);
      // Each stretch made by a source of its own, as each worker opens one.
      const made = [];
      for (const s of stretches) made.push(await bytesOf(takeWavSource(t, { format }).stretch(s.from, s.to)));
      for (const order of finishingOrders(stretches.length)) {
        const joiner = new StretchJoiner(stretches.length);
        const out = [whole.header];
        for (const i of order) {
          // Half now, half later, the rest of the others in between.
          const half = made[i].length >> 1;
          joiner.add(i, made[i].subarray(0, half));
          out.push(...joiner.take());
          joiner.add(i, made[i].subarray(half));
          joiner.end(i);
          out.push(...joiner.take());
        }
        assert.ok(joiner.done, name);
        const pad = whole.size - out.reduce((n, b) => n + b.length, 0);
        out.push(new Uint8Array(pad));
        const joined = new Uint8Array(await new Blob(out).arrayBuffer());
        assert.equal(joined.length, file.length, `${name}/${frames}`);
        assert.ok(joined.every((b, k) => b === file[k]), `${name}/${frames}: order ${order.join(',')}`);
      }
    }
  }
});

test('the joiner refuses bytes for a stretch already handed on or ended', () => {
  const joiner = new StretchJoiner(2);
  joiner.add(0, new Uint8Array([1]));
  joiner.end(0);
  assert.throws(() => joiner.add(0, new Uint8Array([2])));
  assert.deepEqual(joiner.take(), [new Uint8Array([1])]);
  assert.throws(() => joiner.add(0, new Uint8Array([3])));
  assert.equal(joiner.done, false);
});
