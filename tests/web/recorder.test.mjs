import assert from 'node:assert/strict';
import { test } from 'node:test';

import { Recorder } from '../../web/sorvel-voiceover/js/platform/recorder.js';
import { sine } from './support/audio-fixtures.mjs';

const BLOCK = 2048;
const FREQ = 997;

// Feeds `signal` to the recorder in the graph's block size, as the script processor does.
function feed(recorder, signal) {
  for (let i = 0; i < signal.length; i += BLOCK) recorder.take(signal.subarray(i, i + BLOCK));
}

// Largest difference from the ideal tone at `rate`, away from the ends where the
// conversion starts and stops against silence; the tone starts at frame `start`.
function worstError(samples, rate, start = 0) {
  let worst = 0;
  const edge = Math.round(rate * 0.01);
  for (let i = edge; i < samples.length - edge; i++) {
    const ideal = 0.5 * Math.sin((2 * Math.PI * FREQ * (i + start)) / rate);
    worst = Math.max(worst, Math.abs(samples[i] - ideal));
  }
  return 20 * Math.log10(worst);
}

// A take keeps the microphone's rate when it is the 48 kHz asked for, whatever rate
// the page's audio graph runs at; otherwise it keeps the graph's rate.
const CASES = [
  { graph: 44100, device: 48000, take: 48000 },
  { graph: 48000, device: 48000, take: 48000 },
  { graph: 48000, device: 44100, take: 48000 },
  { graph: 44100, device: 44100, take: 44100 },
  { graph: 44100, device: 0, take: 44100 }, // the engine did not say
  { graph: 44100, device: 96000, take: 44100 },
];

test('a recording is kept at the device rate asked for, converted from the graph rate without loss in band', () => {
  for (const { graph, device, take } of CASES) {
    const handed = [];
    const recorder = new Recorder({ onBlock: (block) => handed.push(block) });
    recorder.setRates(graph, device);
    assert.equal(recorder.sampleRate, take, `${graph}/${device}`);
    // 1.3 s in whole and part blocks: the length ends on an odd frame.
    const tone = sine(20 * Math.log10(0.5), 1.3, graph, FREQ);
    feed(recorder, tone.subarray(0, tone.length - 7));
    const { channels, sampleRate } = recorder.stop();
    const got = channels[0];
    assert.equal(sampleRate, take);
    assert.equal(got.length, Math.round(((tone.length - 7) * take) / graph), `${graph}/${device}`);
    assert.ok(worstError(got, take) < -80, `${graph}/${device}: ${worstError(got, take).toFixed(1)} dB`);
    // What the meter, the live loudness and the journal saw is the take, frame for frame.
    const joined = new Float32Array(handed.reduce((n, b) => n + b.length, 0));
    handed.reduce((at, b) => (joined.set(b, at), at + b.length), 0);
    assert.deepEqual(joined, got);
  }
});

test('restarting the take drops what came before and starts the conversion over', () => {
  const recorder = new Recorder();
  recorder.setRates(44100, 48000);
  const tone = sine(20 * Math.log10(0.5), 1.5, 44100, FREQ);
  const start = 0.5 * 44100;
  feed(recorder, tone.subarray(0, start));
  recorder.restartTake();
  feed(recorder, tone.subarray(start));
  const got = recorder.stop().channels[0];
  assert.equal(got.length, 48000);
  assert.ok(worstError(got, 48000, 24000) < -80, `${worstError(got, 48000, 24000).toFixed(1)} dB`);
});
