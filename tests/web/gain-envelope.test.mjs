import assert from 'node:assert/strict';
import { test } from 'node:test';

import { applyEnvelope, envelopeAt, EnvelopeCurve } from '../../web/sorvel-voiceover/js/audio/gain-envelope.js';
import { measureLoudness } from '../../web/sorvel-voiceover/js/audio/loudness.js';
import { limitTruePeak, TruePeakLimiterStream } from '../../web/sorvel-voiceover/js/audio/true-peak-limiter.js';
import { FLOAT32 } from '../../web/sorvel-voiceover/js/audio/wav.js';
import { limitTake } from '../../web/sorvel-voiceover/js/model/level-edits.js';
import { deletePieces, envelopePieces, fadePieces, makePiece, piecesFromStored, piecesToStored, totalFrames } from '../../web/sorvel-voiceover/js/model/pieces.js';
import { MemoryStore } from '../../web/sorvel-voiceover/js/model/store.js';
import { renderPieces } from '../../web/sorvel-voiceover/js/model/take-reader.js';
import { TakeWriter } from '../../web/sorvel-voiceover/js/model/take-writer.js';

const RATE = 48000;

// Low-passed noise under a slow swell (as a voice would come and go), with
// single-sample clicks far over the rest.
function voice(seconds, seed = 3) {
  const n = Math.round(seconds * RATE);
  const out = [new Float32Array(n), new Float32Array(n)];
  let s = seed;
  let lp = 0;
  for (let i = 0; i < n; i++) {
    s = (s * 1664525 + 1013904223) >>> 0;
    lp += 0.25 * ((s / 4294967296) * 2 - 1 - lp);
    const swell = Math.max(0, Math.sin((i / RATE) * 2.1) * Math.sin((i / RATE) * 0.9 + 0.4));
    out[0][i] = 0.9 * swell * lp;
    out[1][i] = 0.7 * swell * lp;
  }
  for (let i = 5000; i < n; i += 17000) out[i % 2][i] = 0.97;
  return out;
}

// The limiter's exact gains and the curve made from them, fed `size` frames at a time.
function curveOf(channels, { gain, ceiling, size, flat = [] }) {
  const n = channels[0].length;
  const limiter = new TruePeakLimiterStream(2, RATE, { gain, ceiling });
  const curve = new EnvelopeCurve(n, { flat });
  const exact = new Float64Array(n);
  let at = 0;
  const take = (g) => {
    exact.set(g, at);
    at += g.length;
    curve.push(g);
  };
  for (let a = 0; a < n; a += size) take(limiter.pushGains(channels, a, Math.min(n, a + size)));
  take(limiter.finishGains());
  assert.equal(at, n);
  return { exact, knots: curve.finish() };
}

test('the stored gain curve stays under the limiter\'s own and keeps its ceiling, fed in any chunk size', () => {
  const ceiling = 10 ** (-1.1 / 20);
  const cases = [
    // [name, seconds, gain (dB), chunk sizes]
    ['heavy limiting', 6, 14, [4096, 17]],
    ['light limiting', 6, 6, [4096]],
    ['chunks of one frame', 0.6, 14, [1]],
  ];
  for (const [name, seconds, db, sizes] of cases) {
    const channels = voice(seconds);
    const gain = 10 ** (db / 20);
    const whole = limitTruePeak(channels, RATE, { gain, ceiling });
    const reference = measureLoudness(whole, RATE);
    let first = null;
    for (const size of sizes) {
      const { exact, knots } = curveOf(channels, { gain, ceiling, size });
      if (first) assert.deepEqual(knots, first, `${name}: the same curve whatever the chunks`);
      first = knots;
      for (let t = 0; t < exact.length; t++) {
        if (envelopeAt(knots, t) > exact[t] * (1 + 1e-12)) assert.fail(`${name}/${size}: curve over the limiter's gain at ${t}`);
      }
      const out = channels.map((c) => c.slice());
      applyEnvelope(knots, out, 0);
      const m = measureLoudness(out, RATE);
      assert.ok(m.truePeak <= -1.1 + 1e-4, `${name}/${size}: ${m.truePeak} dBTP`);
      // It gives up at most a few tenths of a dB of loudness against the whole-buffer limiter.
      assert.ok(m.integrated <= reference.integrated + 1e-6 && m.integrated >= reference.integrated - 0.3,
        `${name}/${size}: ${m.integrated} against ${reference.integrated} LUFS`);
      // Segments span several grid steps on average: a knot every 512 frames would be too many.
      assert.ok(knots.at.length < exact.length / 512, `${name}/${size}: ${knots.at.length} knots`);
    }
  }
});

test('the curve is flat over the ranges readers crossfade, and applying it in pieces is applying it at once', () => {
  const channels = voice(2);
  const n = channels[0].length;
  const flat = [[9000, 9480], [40000, 41000], [n - 300, n]];
  const { knots } = curveOf(channels, { gain: 10 ** (12 / 20), ceiling: 0.8, size: 4096, flat });
  for (const [a, b] of flat) {
    const v = envelopeAt(knots, a);
    for (let t = a; t < b; t++) assert.equal(envelopeAt(knots, t), v, `flat over [${a}, ${b})`);
  }
  const once = channels.map((c) => c.slice());
  applyEnvelope(knots, once, 0);
  const parts = channels.map((c) => c.slice());
  for (const [a, b] of [[0, 1], [1, 9100], [9100, 40500], [40500, n]]) applyEnvelope(knots, parts.map((c) => c.subarray(a, b)), a);
  assert.deepEqual(parts, once);
});

async function storedTake(store, channels) {
  const writer = new TakeWriter(store, { sampleRate: RATE, channelCount: 2, format: FLOAT32 });
  const n = channels[0].length;
  const out = new Float32Array(2 * n);
  for (let i = 0; i < n; i++) {
    out[2 * i] = channels[0][i];
    out[2 * i + 1] = channels[1][i];
  }
  await writer.append(new Uint8Array(out.buffer));
  return { ...(await writer.finish({ name: 'T' })), spliceFade: 10 };
}

test('a take limited as ramps on its pieces reads back as the pass measured it, splices and silence included', async () => {
  const store = new MemoryStore();
  const take = await storedTake(store, voice(5));
  const edits = [
    ['one piece', take.pieces],
    // Two cuts make splices whose crossfades the curve must leave as they are.
    ['spliced', deletePieces(deletePieces(take.pieces, 70000, 70500).pieces, 150000, 163000).pieces],
    ['with silence and a gain', [...take.pieces.map((p) => makePiece(p.source, 0, 100000, 0.8)), makePiece(null, 0, 3000), makePiece(take.pieces[0].source, 100000, 200000)]],
    // Limited before and faded in: the ramps already there go into the one curve.
    ['ramped already, spliced', fadePieces(envelopePieces(deletePieces(take.pieces, 70000, 70500).pieces, {
      at: [0, 20000, 20400, 90000, 239500], value: [1, 1, 0.4, 0.8, 0.8],
    }), 0, 30000, 'in').pieces],
  ];
  for (const [name, pieces] of edits) {
    const input = { ...take, pieces };
    const seen = [];
    const result = await limitTake(store, input, { gain: 10 ** (12 / 20), ceiling: 10 ** (-1.1 / 20), observe: (c) => seen.push(c.map((x) => x.slice())) });
    assert.equal(totalFrames(result.pieces), totalFrames(pieces), name);
    assert.ok(result.pieces.some((p) => p.ramps.length), name);
    assert.ok(result.pieces.every((p) => p.ramps.length <= 1), `${name}: one ramp a piece`);
    const read = await renderPieces(store, result.pieces, take, 0, totalFrames(pieces));
    let at = 0;
    let worst = 0;
    for (const chunk of seen) {
      for (let c = 0; c < 2; c++) for (let i = 0; i < chunk[c].length; i++) worst = Math.max(worst, Math.abs(chunk[c][i] - read[c][at + i]));
      at += chunk[0].length;
    }
    assert.equal(at, totalFrames(pieces), `${name}: every frame observed once`);
    assert.ok(worst < 1e-6, `${name}: read back ${worst} off what the pass measured`);
    const m = measureLoudness(read, RATE);
    assert.ok(m.truePeak <= -1.1 + 1e-4, `${name}: ${m.truePeak} dBTP`);
    assert.ok(Math.abs(m.integrated - result.measurement.integrated) < 0.01, name);
    // Stored and read back exactly, in a few bytes a piece.
    const stored = piecesToStored(result.pieces);
    assert.deepEqual(piecesFromStored(stored), result.pieces, name);
    assert.ok(stored.length < result.pieces.length / 4, `${name}: ${stored.length} entries for ${result.pieces.length} pieces`);
  }
});

test('pieces times a curve: bends cut the pieces, stretches at the unity gain stay plain', () => {
  const knots = { at: [0, 100, 200, 300, 1000], value: [2, 2, 1, 2, 2] };
  const pieces = [makePiece('s', 0, 150, 0.5), makePiece('s', 150, 400, 0.5, [[1, 0]]), makePiece(null, 0, 600)];
  const out = envelopePieces(pieces, knots, 2);
  const frames = totalFrames(pieces);
  const gainOf = (list, t) => {
    let at = 0;
    for (const p of list) {
      const n = p.to - p.from;
      if (t < at + n) {
        if (p.source === null) return 0;
        let g = p.gain;
        for (const [g0, g1] of p.ramps) g *= n > 1 ? g0 + ((g1 - g0) * (t - at)) / (n - 1) : g0;
        return g;
      }
      at += n;
    }
    throw new Error('past the end');
  };
  for (let t = 0; t < frames; t++) {
    const want = gainOf(pieces, t) * envelopeAt(knots, t);
    assert.ok(Math.abs(gainOf(out, t) - want) < 1e-6, `frame ${t}: ${gainOf(out, t)} for ${want}`);
  }
  // [0, 100) is at unity: one plain piece of gain 0.5 * 2.
  assert.deepEqual([out[0].from, out[0].to, out[0].gain, out[0].ramps.length], [0, 100, 1, 0]);
  assert.equal(out.at(-1).source, null);
});
