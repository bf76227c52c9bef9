import assert from 'node:assert/strict';
import { test } from 'node:test';

import { normalizeToTruePeak, parseDbtp } from '../../web/sorvel-voiceover/js/audio/normalize.js';
import { truePeakLinear } from '../../web/sorvel-voiceover/js/audio/true-peak.js';
import { sine } from './support/audio-fixtures.mjs';

const db = (linear) => 20 * Math.log10(linear);

// Signals whose true peak lies well above their sample peak (a tone near a quarter of
// the rate, sampled off its crests), plain tones, and stereo with the peak in one channel.
const CASES = [
  { name: 'fs/4 tone off its crests', channels: [sine(-12, 1, 48000, 12000, Math.PI / 4)], target: -1 },
  { name: '997 Hz tone', channels: [sine(-20, 1, 48000, 997)], target: -1 },
  { name: 'loud tone brought down', channels: [sine(0, 0.5, 44100, 11025, 0.3)], target: -3 },
  { name: 'stereo, peak on the right', channels: [sine(-30, 1, 48000, 440), sine(-9, 1, 48000, 15000, 0.7)], target: -0.5 },
  { name: 'target 0 dBTP', channels: [sine(-6, 1, 48000, 12000, Math.PI / 4)], target: 0 },
];

test('normalizing brings the true peak to the target and never above it', () => {
  for (const { name, channels, target } of CASES) {
    const { channels: out, truePeak } = normalizeToTruePeak(channels, target);
    const measured = db(truePeakLinear(out));
    assert.equal(truePeakLinear(out), truePeak, name);
    assert.ok(measured <= target, `${name}: ${measured} dBTP`);
    assert.ok(measured > target - 0.01, `${name}: ${measured} dBTP`);
  }
  // The sample peak alone would have missed: the fs/4 tone's true peak sits 3 dB above it.
  const [tone] = CASES[0].channels;
  const { gain } = normalizeToTruePeak([tone], -1);
  let samplePeak = 0;
  for (const v of tone) samplePeak = Math.max(samplePeak, Math.abs(v));
  assert.ok(db(samplePeak * gain) < -3.5, `${db(samplePeak * gain)}`);
});

test('a silent take is left alone', () => {
  assert.equal(normalizeToTruePeak([new Float32Array(4800)]), null);
  assert.equal(normalizeToTruePeak([new Float32Array(4800).fill(1e-6)]), null);
});

test('the target is read as typed, in range', () => {
  for (const [text, value] of [
    ['-1', -1], ['−1,5', -1.5], [' -0.3 ', -0.3], ['0', 0], ['-20', -20],
    ['1', null], ['-21', null], ['', null], ['abc', null], ['-1,5 dB', null], [undefined, null],
  ]) {
    assert.equal(parseDbtp(text), value, String(text));
  }
});
