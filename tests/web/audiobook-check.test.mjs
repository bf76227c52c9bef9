// The audiobook check on generated takes with known levels, and the edit that
// makes a take pass where gain, a limiter and room tone can.
import assert from 'node:assert/strict';
import test from 'node:test';

import { AUDIOBOOK, audiobookCheck, LevelProfile, prepareForAudiobook, profileOf } from '../../web/sorvel-voiceover/js/audio/audiobook-check.js';
import { measureLoudness } from '../../web/sorvel-voiceover/js/audio/loudness.js';
import { rng, speechLike } from './support/audio-fixtures.mjs';

const rate = 44100;

// Room tone (noise at `noiseDb` RMS) for `head` s, speech at about `speechDb`
// RMS over its active parts for `seconds` s, room tone for `tail` s.
function take({ head = 0.75, seconds = 20, tail = 2, noiseDb = -70, speechDb = -20, clicks = 0, seed = 1 }) {
  // A narrower crest than the fixture's raw noise bursts, as a voice has:
  // at -20 dB RMS its peaks stay under -3 dBFS.
  const raw = speechLike({ seconds, rate, seed, level: 0.3, clicks })[0];
  const shaped = raw.map((x) => (Math.abs(x) > 0.85 ? x : Math.sign(x) * Math.abs(x) ** 0.5));
  // Its own closing pause would lengthen the tail.
  let end = shaped.length;
  while (end > 0 && shaped[end - 1] === 0) end--;
  const speech = shaped.subarray(0, end);
  let sum = 0;
  for (const x of speech) sum += x * x;
  const gain = 10 ** (speechDb / 20) / Math.sqrt(sum / speech.length);
  const random = rng(seed + 100);
  const noise = 10 ** (noiseDb / 20) * Math.sqrt(3); // uniform noise of that RMS
  const n = Math.round(head * rate) + speech.length + Math.round(tail * rate);
  const out = new Float32Array(n);
  const start = Math.round(head * rate);
  for (let i = 0; i < n; i++) out[i] = (random() * 2 - 1) * noise;
  for (let i = 0; i < speech.length; i++) out[start + i] += speech[i] * gain;
  // Clicks keep their full size whatever the speech level.
  if (clicks) for (let i = 0; i < speech.length; i++) if (Math.abs(speech[i]) > 0.85) out[start + i] = speech[i];
  return [out];
}

const checkOf = (channels) => {
  const m = measureLoudness(channels, rate);
  const profile = profileOf(channels, rate);
  assert.ok(Math.abs(profile.samplePeak - m.samplePeak) < 1e-6);
  return Object.fromEntries(audiobookCheck(profile, m.truePeak).map((l) => [l.id, l]));
};

test('each requirement passes or falls short by the measured amount', () => {
  const cases = [
    { name: 'good', spec: {}, failing: [] },
    { name: 'too quiet', spec: { speechDb: -30 }, failing: ['rms'], by: { rms: [5, 8] } },
    { name: 'noisy room', spec: { noiseDb: -50 }, failing: ['noise'], by: { noise: [9, 11] } },
    { name: 'no room tone at the head', spec: { head: 0.1 }, failing: ['head'], by: { head: [0.35, 0.45] } },
    { name: 'long head, short tail', spec: { head: 3, tail: 0.3 }, failing: ['head', 'tail'], by: { head: [1.9, 2.1], tail: [0.6, 0.8] } },
    { name: 'clicks over the peak limit', spec: { clicks: 5 }, failing: ['samplePeak', 'truePeak'] },
  ];
  for (const c of cases) {
    const lines = checkOf(take(c.spec));
    const failing = Object.values(lines).filter((l) => !l.pass).map((l) => l.id);
    assert.deepEqual(failing, c.failing, `${c.name}: ${JSON.stringify(lines)}`);
    for (const [id, [lo, hi]] of Object.entries(c.by || {})) {
      assert.ok(lines[id].by >= lo && lines[id].by <= hi, `${c.name}: ${id} by ${lines[id].by}`);
    }
  }
  const good = checkOf(take({}));
  assert.ok(Math.abs(good.noise.value + 70) < 1.5, `noise ${good.noise.value}`);
  assert.ok(Math.abs(good.head.value - 0.75) < 0.06 && Math.abs(good.tail.value - 2) < 0.3, JSON.stringify([good.head, good.tail]));
  assert.equal(good.channels.value, 1);
  assert.ok(good.rate.pass && !good.rate.convertedOnExport);
});

test('a profile filled in slices equals one filled at once', () => {
  const [ch] = take({ seconds: 3 });
  const whole = profileOf([ch], rate);
  const p = new LevelProfile(rate, 1);
  for (let at = 0; at < ch.length; at += 1000) p.push([ch], at, Math.min(ch.length, at + 1000));
  const sliced = p.finish();
  assert.equal(sliced.meanSquares.length, whole.meanSquares.length);
  sliced.meanSquares.forEach((v, i) => assert.ok(Math.abs(v - whole.meanSquares[i]) <= 1e-12 + v * 1e-9, `segment ${i}`));
});

test('"Für Hörbuch vorbereiten" fixes levels and room tone, and names what it cannot fix', () => {
  const cases = [
    { name: 'quiet with clicks and no head', spec: { speechDb: -30, clicks: 5, head: 0.1 }, fixed: ['rms', 'samplePeak', 'truePeak', 'head'], unfixable: [] },
    { name: 'long head and tail', spec: { head: 4, tail: 9 }, fixed: ['head', 'tail'], unfixable: [] },
    { name: 'noisy room', spec: { noiseDb: -48, speechDb: -26 }, fixed: ['rms'], unfixable: ['noise'] },
  ];
  for (const c of cases) {
    const channels = take(c.spec);
    const copy = channels[0].slice();
    const r = prepareForAudiobook(channels, rate, measureLoudness(channels, rate).truePeak);
    assert.deepEqual(r.channels[0].length > 0 && channels[0].every((x, i) => x === copy[i]), true, `${c.name}: input untouched`);
    assert.deepEqual(r.fixed.sort(), c.fixed.sort(), c.name);
    assert.deepEqual(r.unfixable.map((u) => u.id), c.unfixable, c.name);
    // Checked anew, as the panel will: only what was reported unfixable fails.
    const after = checkOf(r.channels);
    assert.deepEqual(Object.values(after).filter((l) => !l.pass).map((l) => l.id), c.unfixable, `${c.name}: ${JSON.stringify(after)}`);
    assert.ok(Math.abs(after.rms.value + 20) < 1, `${c.name}: rms ${after.rms.value}`);
    assert.ok(after.truePeak.value <= -3.5 + 0.05, `${c.name}: true peak ${after.truePeak.value}`);
  }
});

test('the limits are the platforms\'', () => {
  assert.deepEqual([AUDIOBOOK.rmsMin, AUDIOBOOK.rmsMax, AUDIOBOOK.peakMax, AUDIOBOOK.noiseMax, AUDIOBOOK.maxSeconds], [-23, -18, -3, -60, 7200]);
});

test('each line reads as the panel shows it', async () => {
  const { audiobookLineText, unfixableText } = await import('../../web/sorvel-voiceover/js/ui/audiobook-text.js');
  const cases = [
    [{ id: 'rms', value: -25.34, min: -23, max: -18, pass: false, by: 2.34 }, ['RMS', '−25,3 dB', 'zwischen −23 und −18 dB', '2,3 dB zu leise']],
    [{ id: 'rms', value: -20, min: -23, max: -18, pass: true, by: 0 }, ['RMS', '−20,0 dB', 'zwischen −23 und −18 dB', 'erfüllt']],
    [{ id: 'truePeak', value: -1.5, min: -Infinity, max: -3, pass: false, by: 1.5 }, ['True Peak', '−1,5 dBTP', 'höchstens −3 dBTP', '1,5 dB zu hoch']],
    [{ id: 'noise', value: -Infinity, min: -Infinity, max: -60, pass: true, by: 0 }, ['Rauschteppich (leisester Abschnitt von 0,5 s)', '– dB', 'höchstens −60 dB', 'erfüllt']],
    [{ id: 'head', value: 0.2, min: 0.5, max: 1, pass: false, by: 0.3 }, ['Raumklang am Anfang', '0,2 s', '0,5 bis 1 s', '0,3 s zu kurz']],
    [{ id: 'tail', value: 7, min: 1, max: 5, pass: false, by: 2 }, ['Raumklang am Ende', '7,0 s', '1 bis 5 s', '2,0 s zu lang']],
    [{ id: 'rate', value: 48000, min: 44100, max: 44100, pass: true, by: 0, convertedOnExport: true }, ['Abtastrate', '48 kHz', '44,1 kHz', 'wird beim Export umgerechnet']],
    [{ id: 'length', value: 7500, min: 0, max: 7200, pass: false, by: 300 }, ['Länge', '125,0 min', 'höchstens 120 min', '5,0 min zu lang']],
    [{ id: 'channels', value: 6, min: 1, max: 2, pass: false, by: 4 }, ['Kanäle', '6 Kanäle', 'Mono oder Stereo', 'zu viele']],
  ];
  for (const [line, want] of cases) {
    const t = audiobookLineText(line);
    assert.deepEqual([t.label, t.value, t.need, t.verdict], want);
  }
  assert.equal(unfixableText([]), '');
  assert.equal(unfixableText([{ id: 'noise', value: -52, min: -Infinity, max: -60, pass: false, by: 8 }]),
    'Nicht behoben: Rauschteppich (leisester Abschnitt von 0,5 s) −52,0 dB (8,0 dB zu hoch) – mit Verstärkung nicht zu beheben.');
});
