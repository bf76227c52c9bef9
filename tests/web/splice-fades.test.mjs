import assert from 'node:assert/strict';
import { test } from 'node:test';

import { measureLoudness } from '../../web/sorvel-voiceover/js/audio/loudness.js';
import { decodeWavBlob, FLOAT32, readWavInfo } from '../../web/sorvel-voiceover/js/audio/wav.js';
import { freeBlocks } from '../../web/sorvel-voiceover/js/model/block-gc.js';
import {
  copyPieces, deletePieces, fadePieces, gainPieces, makePiece, pastePieces, silencePieces, totalFrames,
} from '../../web/sorvel-voiceover/js/model/pieces.js';
import { spliceWindows } from '../../web/sorvel-voiceover/js/model/splice-fades.js';
import { MemoryStore } from '../../web/sorvel-voiceover/js/model/store.js';
import { measureTake } from '../../web/sorvel-voiceover/js/model/take-measure.js';
import { renderPieces, renderTake } from '../../web/sorvel-voiceover/js/model/take-reader.js';
import { takeWavSource } from '../../web/sorvel-voiceover/js/model/take-wav-source.js';
import { TakeWriter } from '../../web/sorvel-voiceover/js/model/take-writer.js';

const RATE = 48000;
const ms = (x) => Math.round((x * RATE) / 1000);

async function writeStream(store, samples, rate = RATE) {
  const writer = new TakeWriter(store, { sampleRate: rate, channelCount: 1, format: FLOAT32 });
  await writer.append(new Uint8Array(Float32Array.from(samples).buffer));
  return writer.finish({ name: 'T' });
}

const tone = (frames, phase = 0) => Float32Array.from({ length: frames }, (_, i) => 0.35 * Math.sin((2 * Math.PI * 440 * i) / RATE + phase));

function largestStep(ch, a = 1, b = ch.length) {
  let worst = 0;
  for (let i = Math.max(1, a); i < b; i++) worst = Math.max(worst, Math.abs(ch[i] - ch[i - 1]));
  return worst;
}

const render = async (store, pieces, spliceFade, a = 0, b = totalFrames(pieces)) =>
  (await renderPieces(store, pieces, { sampleRate: RATE, channelCount: 1, spliceFade }, a, b))[0];

test('a splice in a tone no longer clicks, and reads the same in any chunks', async () => {
  const store = new MemoryStore();
  const take = await writeStream(store, tone(RATE));
  const other = await writeStream(store, tone(RATE / 2, 2.1));
  const rising = await writeStream(store, tone(RATE / 2)); // starts at 0 as a recording would
  const cut = ms(300);
  const deleted = deletePieces(take.pieces, cut, cut + ms(3)).pieces;
  const clean = largestStep(tone(RATE));
  const hard = largestStep(await render(store, deleted, 0), cut - 10, cut + 10);
  assert.ok(hard > 0.2, `a hard splice steps by ${hard}`);
  const clip = copyPieces(other.pieces, 1000, 1000 + ms(40), { sampleRate: RATE, channelCount: 1 });
  const cases = [
    ['delete 3 ms', deleted],
    ['delete 3 ms, 50 ms crossfade', deleted, 50],
    ['paste another stream in', pastePieces(take.pieces, RATE, clip, ms(500)).pieces],
    ['paste at the take start', pastePieces(take.pieces, RATE, clip, 0).pieces],
    ['delete all but the last 20 ms', deletePieces(take.pieces, ms(100), RATE - ms(20)).pieces],
    // The outgoing piece ends where its stream does: its side fades to silence.
    ['a stream end, then another stream', [...take.pieces, ...rising.pieces.map((p) => makePiece(p.source, 7, p.to))]],
    // The incoming piece starts its stream: nothing before it to fade in from.
    ['another stream from its start', [makePiece(take.pieces[0].source, 0, ms(200)), ...rising.pieces]],
    ['a 3-frame piece between two splices', [makePiece(take.pieces[0].source, 0, ms(100)), makePiece(other.pieces[0].source, 500, 503), makePiece(take.pieces[0].source, ms(200), ms(400))]],
  ];
  for (const [label, pieces, fade = 5] of cases) {
    const whole = await render(store, pieces, fade);
    assert.equal(whole.length, totalFrames(pieces), label);
    // The very short piece leaves a window of one frame each side: no gain to speak of.
    if (!label.includes('3-frame')) assert.ok(largestStep(whole) <= 0.06, `${label}: steps by ${largestStep(whole)}, a clean tone by ${clean}`);
    const chunked = new Float32Array(whole.length);
    for (let a = 0, k = 0; a < whole.length; k++) {
      const b = Math.min(whole.length, a + 1 + ((k * 97) % 301));
      chunked.set(await render(store, pieces, fade, a, b), a);
      a = b;
    }
    assert.deepEqual(chunked, whole, `${label}: read in chunks`);
  }
  const windows = spliceWindows(cases.at(-1)[1], ms(2.5));
  assert.deepEqual(windows.map((w) => w.half), [1, 1], 'windows capped at half of the short piece');
});

test('a crossfade mixes both sides with their handles at the gains of their edges', async () => {
  const store = new MemoryStore();
  const a = (await writeStream(store, new Float32Array(600).fill(0.5))).pieces[0].source;
  const b = (await writeStream(store, new Float32Array(600).fill(-0.25))).pieces[0].source;
  const half = 120; // 5 ms at 48 kHz
  // [label, pieces, outgoing side over the window, incoming side]
  const cases = [
    ['handles both sides', [makePiece(a, 0, 300), makePiece(b, 200, 500)], () => 0.5, () => -0.25],
    ['the outgoing stream ends at the splice', [makePiece(a, 300, 600), makePiece(b, 200, 500)], (j) => (j < half ? 0.5 : 0), () => -0.25],
    ['the incoming stream starts at the splice', [makePiece(a, 0, 300), makePiece(b, 0, 300)], () => 0.5, (j) => (j < half ? 0 : -0.25)],
    ['gains held over the handles', [makePiece(a, 0, 300, 2), makePiece(b, 200, 500, -3)], () => 1, () => 0.75],
    ['silence comes in', [makePiece(a, 0, 300), makePiece(null, 0, 300)], () => 0.5, () => 0],
  ];
  for (const [label, pieces, out, inc] of cases) {
    const got = await render(store, pieces, 5);
    const at = 300;
    for (let j = 0; j < 2 * half; j++) {
      const theta = (Math.PI / 2) * ((j + 0.5) / (2 * half));
      const want = out(j) * Math.cos(theta) + inc(j) * Math.sin(theta);
      assert.ok(Math.abs(got[at - half + j] - want) < 1e-6, `${label}: frame ${j} of the window is ${got[at - half + j]}, not ${want}`);
    }
    const hard = await render(store, pieces, 0);
    for (let i = 0; i < got.length; i++) if (i < at - half || i >= at + half) assert.equal(got[i], hard[i], `${label}: frame ${i} outside the window`);
  }
  // A fade's ramp: the outgoing side holds the gain of its last frame (0 after a fade out).
  const fadedOut = fadePieces([makePiece(a, 0, 300), makePiece(b, 200, 500)], 0, 300, 'out').pieces;
  const got = await render(store, fadedOut, 5);
  assert.ok(Math.abs(got[300] - -0.25 * Math.sin((Math.PI / 2) * ((half + 0.5) / (2 * half)))) < 1e-6, 'faded out side stays silent past its end');
});

test('boundaries that only change gain or ramps read exactly as without crossfades', async () => {
  const store = new MemoryStore();
  const take = await writeStream(store, tone(RATE));
  const faded = fadePieces(take.pieces, 0, ms(200), 'in').pieces;
  const cases = [
    ['fade in', faded],
    ['fade out at the end', fadePieces(take.pieces, ms(700), RATE, 'out').pieces],
    ['normalize a stretch', gainPieces(take.pieces, 1.7, ms(100), ms(400)).pieces],
    ['fade and gain stacked', gainPieces(faded, 0.5, ms(150), ms(300)).pieces],
  ];
  for (const [label, pieces] of cases) {
    assert.ok(pieces.length > 1, `${label}: more than one piece`);
    assert.deepEqual(await render(store, pieces, 50), await render(store, pieces, 0), label);
  }
  assert.equal((await render(store, faded, 5))[0], 0, 'a fade in still starts at silence');
});

test('saving, rendering, measuring and freeing blocks agree on crossfaded audio', async () => {
  const store = new MemoryStore();
  const take = await writeStream(store, tone(3 * RATE));
  const other = await writeStream(store, tone(RATE, 1));
  let pieces = deletePieces(take.pieces, ms(500), ms(503)).pieces;
  pieces = silencePieces(pieces, ms(900), ms(1000)).pieces;
  pieces = pastePieces(pieces, RATE, copyPieces(other.pieces, ms(100), ms(300), { sampleRate: RATE, channelCount: 1 }), ms(1500)).pieces;
  pieces = gainPieces(pieces, 2, ms(1200), ms(1300)).pieces;
  const edited = { ...take, pieces, store, length: totalFrames(pieces), frames: totalFrames(pieces), spliceFade: 20 };
  const rendered = [];
  for await (const { channels } of renderTake(edited, { chunkFrames: 10007 })) rendered.push(...channels[0]);
  // Float stored in float: the save copies bytes wherever no crossfade is.
  const source = takeWavSource(edited, { format: FLOAT32 });
  const parts = [];
  for (let at = 0; at < source.size; at += 65536) parts.push(await source.piece(at, Math.min(source.size, at + 65536)));
  const file = new Blob(parts);
  const [saved] = await decodeWavBlob(file, await readWavInfo(file));
  assert.deepEqual(saved, Float32Array.from(rendered), 'save and renderTake');
  assert.notDeepEqual(saved, await render(store, pieces, 0), 'the crossfades are in the file');
  // A worker knows the length only from the take it is given.
  assert.deepEqual(saved, await render(store, pieces, 20), 'the take\'s own crossfade length');
  assert.notDeepEqual(saved, await render(store, pieces, 5), 'not the page\'s');

  const m = await measureTake(store, edited);
  const full = measureLoudness([Float32Array.from(rendered)], RATE);
  assert.ok(Math.abs(m.integrated - full.integrated) <= 0.1, `integrated ${m.integrated} vs ${full.integrated}`);
  assert.ok(Math.abs(m.samplePeak - full.samplePeak) <= 1e-6, `sample peak ${m.samplePeak} vs ${full.samplePeak}`);

});

test('block freeing keeps the blocks a crossfade reads past a piece', async () => {
  const store = new MemoryStore();
  const rate = 8000;
  const block = 20 * rate;
  const long = await writeStream(store, Float32Array.from({ length: block + 1000 }, (_, i) => Math.sin(i / 9)), rate);
  const short = await writeStream(store, new Float32Array(500).fill(0.3), rate);
  // The long stream is read only after a block edge; its handle reaches back before it.
  const pieces = [makePiece(short.pieces[0].source, 0, 300), makePiece(long.pieces[0].source, block + 50, block + 1000)];
  const shape = { sampleRate: rate, channelCount: 1, spliceFade: 50 };
  const before = await renderPieces(store, pieces, shape, 0, totalFrames(pieces));
  const streams = new Set([long.pieces[0].source, short.pieces[0].source]);
  await freeBlocks(store, [{ pieces: [makePiece(long.pieces[0].source, 0, 10)], sampleRate: rate }, { pieces, sampleRate: rate }], streams);
  assert.deepEqual(await renderPieces(store, pieces, shape, 0, totalFrames(pieces)), before, 'after freeing blocks');
  // With nothing but the list left in use, both of the long stream's blocks stay.
  await freeBlocks(store, [{ pieces, sampleRate: rate }], streams);
  assert.deepEqual((await store.blockIds()).filter((id) => id.startsWith(long.pieces[0].source)).length, 2);
  assert.deepEqual(await renderPieces(store, pieces, shape, 0, totalFrames(pieces)), before, 'after freeing the rest');
});
