import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  channelWeights, kWeightingCoefficients, LoudnessMeasurement, LoudnessMeter, LOUDNESS_PRESETS, measureLoudness,
  measureLoudnessInSlices, normalizeLoudness, normalizeLoudnessInSlices, normalizeLoudnessReport,
} from '../../web/sorvel-voiceover/js/audio/loudness.js';
import { limitTruePeak } from '../../web/sorvel-voiceover/js/audio/true-peak-limiter.js';
import { truePeakLinear } from '../../web/sorvel-voiceover/js/audio/true-peak.js';
import {
  concat, ffmpegEbur128, hasFfmpeg, sine, sineSequence, speechLike,
} from './support/audio-fixtures.mjs';

const near = (actual, expected, tolerance, message) =>
  assert.ok(Math.abs(actual - expected) <= tolerance, `${message}: ${actual} not within ${tolerance} of ${expected}`);

// Magnitude in dB of the cascaded K filter at `freq`.
function kResponseDb(rate, freq) {
  const { shelf, highpass } = kWeightingCoefficients(rate);
  const w = (2 * Math.PI * freq) / rate;
  const mag = ({ b, a }) => {
    const re = (c) => c[0] + c[1] * Math.cos(-w) + c[2] * Math.cos(-2 * w);
    const im = (c) => c[1] * Math.sin(-w) + c[2] * Math.sin(-2 * w);
    return Math.hypot(re(b), im(b)) / Math.hypot(re(a), im(a));
  };
  return 20 * Math.log10(mag(shelf) * mag(highpass));
}

test('the K filter at 48 kHz has the published coefficients', () => {
  const { shelf, highpass } = kWeightingCoefficients(48000);
  const published = [
    [shelf.b, [1.53512485958697, -2.69169618940638, 1.19839281085285]],
    [shelf.a, [1, -1.69065929318241, 0.73248077421585]],
    [highpass.b, [1, -2, 1]],
    [highpass.a, [1, -1.99004745483398, 0.99007225036621]],
  ];
  for (const [actual, expected] of published) {
    expected.forEach((v, i) => near(actual[i], v, 1e-10, `coefficient ${i} of ${expected}`));
  }
});

test('the K filter has the same response at every sample rate', () => {
  // The bilinear transform bends the shelf's slope as the rate drops towards it:
  // [rate, tolerance in dB against 48 kHz].
  for (const [rate, tolerance] of [[8000, 0.25], [16000, 0.06], [22050, 0.03], [32000, 0.01], [44100, 0.003],
    [88200, 0.01], [96000, 0.01], [192000, 0.01]]) {
    for (const freq of [20, 50, 100, 500, 1000, 2000, 3500, 6000, 10000]) {
      if (freq > rate / 2.2) continue;
      near(kResponseDb(rate, freq), kResponseDb(48000, freq), tolerance, `${rate} Hz at ${freq} Hz`);
    }
  }
});

test('channel weights follow the layout', () => {
  assert.deepEqual(channelWeights(1), [1]);
  assert.deepEqual(channelWeights(2), [1, 1]);
  assert.deepEqual(channelWeights(5), [1, 1, 1, 1.41, 1.41]);
  assert.deepEqual(channelWeights(6), [1, 1, 1, 0, 1.41, 1.41]);
});

// EBU Tech 3341 signals that can be generated (1 kHz sines, levels in dBFS).
const stereo = (x) => [x, x];
const TECH_3341 = [
  { name: 'case 1: -23 dBFS', rate: 48000, make: (r) => stereo(sine(-23, 20, r)), integrated: -23, momentaryMax: -23, shortTermMax: -23 },
  { name: 'case 2: -33 dBFS', rate: 48000, make: (r) => stereo(sine(-33, 20, r)), integrated: -33, momentaryMax: -33, shortTermMax: -33 },
  { name: 'case 1 at 44.1 kHz', rate: 44100, make: (r) => stereo(sine(-23, 20, r)), integrated: -23 },
  { name: 'case 1 at 96 kHz', rate: 96000, make: (r) => stereo(sine(-23, 20, r)), integrated: -23 },
  { name: 'case 1 at 22.05 kHz', rate: 22050, make: (r) => stereo(sine(-23, 20, r)), integrated: -23 },
  { name: 'case 3: -36/-23/-36 dBFS, 10/60/10 s', rate: 48000,
    make: (r) => stereo(sineSequence([[-36, 10], [-23, 60], [-36, 10]], r)), integrated: -23 },
  { name: 'case 4: -72/-36/-23/-36/-72 dBFS, 10/10/20/10/10 s', rate: 48000,
    make: (r) => stereo(sineSequence([[-72, 10], [-36, 10], [-23, 20], [-36, 10], [-72, 10]], r)), integrated: -23 },
  { name: 'case 5: -26/-20/-26 dBFS, 20/20.1/20 s', rate: 48000,
    make: (r) => stereo(sineSequence([[-26, 20], [-20, 20.1], [-26, 20]], r)), integrated: -23 },
  { name: 'case 6: 5.0 channels at -28/-28/-24/-30/-30 dBFS', rate: 48000,
    make: (r) => [-28, -28, -24, -30, -30].map((db) => sine(db, 20, r)), integrated: -23 },
  { name: 'mono -23 dBFS counts one channel', rate: 48000, make: (r) => [sine(-23, 20, r)], integrated: -26.01 },
];

test('EBU Tech 3341 loudness cases read within 0.1 LU', () => {
  for (const c of TECH_3341) {
    const m = measureLoudness(c.make(c.rate), c.rate);
    for (const key of ['integrated', 'momentaryMax', 'shortTermMax']) {
      if (c[key] !== undefined) near(m[key], c[key], 0.1, `${c.name} ${key}`);
    }
  }
});

test('momentary and short-term maxima catch single bursts', () => {
  // A burst of d seconds at -20 LUFS in silence: the 400 ms and 3 s windows hold at most d of it.
  const rate = 48000;
  for (const d of [0.2, 0.4, 1, 2.5, 3, 5]) {
    const x = sineSequence([[null, 1.37], [-20, d], [null, 4]], rate);
    const m = measureLoudness([x, x], rate);
    near(m.momentaryMax, -20 + 10 * Math.log10(Math.min(d, 0.4) / 0.4), 0.1, `momentary, ${d} s burst`);
    near(m.shortTermMax, -20 + 10 * Math.log10(Math.min(d, 3) / 3), 0.1, `short-term, ${d} s burst`);
  }
});

test('the live meter reads the Tech 3341 short-term case and agrees with the window sums', () => {
  // Case 9: 20 × (1.34 s at -20 dBFS, 1.66 s at -30 dBFS): short-term -23 LUFS throughout after 3 s.
  const rate = 48000;
  const sections = [];
  for (let i = 0; i < 20; i++) sections.push([-20, 1.34], [-30, 1.66]);
  const x = sineSequence(sections, rate);
  const meter = new LoudnessMeter(rate, 2);
  const step = 1237; // odd block size: segment boundaries fall inside blocks
  let checked = 0;
  for (let at = 0; at < x.length; at += step) {
    const to = Math.min(x.length, at + step);
    meter.push([x, x], at, to);
    if (to > 3.1 * rate) {
      near(meter.shortTerm, -23, 0.1, `short-term at ${(to / rate).toFixed(2)} s`);
      checked++;
    }
  }
  assert.ok(checked > 1000);
  // Momentary of a steady tone and the partly filled short-term window.
  const tone = sine(-23, 1, rate);
  const fresh = new LoudnessMeter(rate, 2);
  fresh.push([tone, tone]);
  near(fresh.momentary, -23, 0.1, 'momentary after 1 s');
  near(fresh.shortTerm, -23 + 10 * Math.log10(1 / 3), 0.1, 'short-term after 1 s of 3');
  near(20 * Math.log10(fresh.peak), -23, 0.01, 'peak of the push');
  fresh.reset();
  assert.equal(fresh.momentary, -Infinity);
});

function faded(x, rate) {
  const n = Math.round(0.02 * rate);
  for (let i = 0; i < n; i++) {
    const g = Math.sin((Math.PI / 2) * (i / n)) ** 2;
    x[i] *= g;
    x[x.length - 1 - i] *= g;
  }
  return x;
}

// True-peak signals in the manner of Tech 3341: sines whose samples miss the crest.
// [frequency as a fraction of the rate, phase in degrees, amplitude dBFS, expected sample peak]
const TRUE_PEAK = [
  [1 / 4, 0, -6, -6],
  [1 / 4, 45, -6, -6 - 3.01],
  [1 / 6, 60, -6, -6 + 20 * Math.log10(Math.sin(Math.PI / 3))],
  [1 / 8, 67.5, -6, -6 + 20 * Math.log10(Math.sin((Math.PI * 67.5) / 180))],
  [1 / 4, 45, 0, -3.01],
  [1 / 4, 45, 3, -0.01],
  [0.43, 17, -1, null],
];

test('true peak finds the crest between samples (Tech 3341 tolerance +0.2/-0.4 dB)', () => {
  for (const rate of [44100, 48000, 96000]) {
    for (const [fraction, phaseDeg, db, samplePeak] of TRUE_PEAK) {
      // Faded in and out: an abrupt start is a real band-limited overshoot, not the crest.
      const x = faded(sine(db, 1, rate, fraction * rate, (phaseDeg * Math.PI) / 180), rate);
      const m = measureLoudness([x, x], rate);
      const label = `${rate} Hz, fs·${fraction.toFixed(3)} at ${phaseDeg}°, ${db} dB`;
      assert.ok(m.truePeak <= db + 0.2 && m.truePeak >= db - 0.4, `${label}: ${m.truePeak}`);
      if (samplePeak !== null) near(m.samplePeak, samplePeak, 0.02, `${label} sample peak`);
      assert.ok(m.truePeak >= m.samplePeak - 1e-9, `${label}: true peak below sample peak`);
    }
  }
});

// EBU Tech 3342 loudness-range cases (1 kHz stereo sines, dBFS and seconds) and their LRA.
const TECH_3342 = [
  { sections: [[-20, 20], [-30, 20]], range: 10 },
  { sections: [[-20, 20], [-15, 20]], range: 5 },
  { sections: [[-40, 20], [-20, 20]], range: 20 },
  { sections: [[-50, 20], [-35, 20], [-20, 20], [-35, 20], [-50, 20]], range: 15 },
  { sections: [[-23, 60]], range: 0 },
];

test('EBU Tech 3342 loudness range cases read within 1 LU', () => {
  for (const { sections, range } of TECH_3342) {
    for (const rate of [44100, 48000]) {
      const x = sineSequence(sections, rate);
      const m = measureLoudness([x, x], rate);
      near(m.range, range, 1, `${JSON.stringify(sections)} at ${rate} Hz`);
    }
  }
});

test('silence, near-silence and too-short takes give -Infinity, never NaN', () => {
  const cases = [
    { name: 'no channels', channels: [], integrated: -Infinity, truePeak: -Infinity },
    { name: 'empty', channels: [new Float32Array(0), new Float32Array(0)], integrated: -Infinity, truePeak: -Infinity },
    { name: 'digital silence', channels: [new Float32Array(48000 * 5), new Float32Array(48000 * 5)], integrated: -Infinity, truePeak: -Infinity },
    { name: 'below the absolute gate', channels: stereo(sine(-85, 5, 48000)), integrated: -Infinity },
    { name: 'shorter than one block', channels: stereo(sine(-20, 0.3, 48000)), integrated: -Infinity },
    { name: '1 s tone', channels: stereo(sine(-20, 1, 48000)), integrated: -20 },
  ];
  for (const c of cases) {
    const m = measureLoudness(c.channels, 48000);
    for (const [key, value] of Object.entries(m)) assert.ok(!Number.isNaN(value), `${c.name}: ${key} is NaN`);
    if (c.integrated === -Infinity) assert.equal(m.integrated, -Infinity, c.name);
    else near(m.integrated, c.integrated, 0.1, c.name);
    if (c.truePeak !== undefined) assert.equal(m.truePeak, c.truePeak, c.name);
    assert.ok(m.range >= 0, `${c.name}: range ${m.range}`);
  }
  assert.equal(measureLoudness([new Float32Array(48000)], 48000).momentaryMax, -Infinity);
  // A damaged sample costs its 10 ms, not the rest of the take.
  const damaged = sine(-23, 20, 48000);
  damaged[48000 * 5 + 17] = NaN;
  const m = measureLoudness([damaged, damaged], 48000);
  near(m.integrated, -23, 0.1, 'take with a NaN sample');
  near(m.truePeak, -23, 0.1, 'true peak of a take with a NaN sample');
});

test('agrees with ffmpeg\'s ebur128 meter on generated takes', (t) => {
  if (!hasFfmpeg()) {
    t.skip('ffmpeg is not installed; the independent comparison was skipped');
    return;
  }
  const cases = [
    { name: 'speech-like stereo 48 kHz', rate: 48000, channels: speechLike({ seconds: 40, rate: 48000, channels: 2, seed: 3 }) },
    { name: 'speech-like mono 44.1 kHz with clicks', rate: 44100, channels: speechLike({ seconds: 30, rate: 44100, seed: 5, clicks: 3 }) },
    { name: 'loud speech-like 5.0', rate: 48000, channels: speechLike({ seconds: 20, rate: 48000, channels: 5, seed: 9, level: 0.8 }) },
    { name: 'LRA sequence at 32 kHz', rate: 32000, channels: stereo(sineSequence([[-40, 15], [-25, 10], [-20, 15]], 32000)) },
  ];
  for (const c of cases) {
    const ours = measureLoudness(c.channels, c.rate);
    const ref = ffmpegEbur128(c.channels, c.rate);
    // ffmpeg prints one decimal and bins the range in 0.1 LU steps.
    near(ours.integrated, ref.integrated, 0.15, `${c.name} integrated`);
    near(ours.range, ref.range, 0.3, `${c.name} range`);
    near(ours.truePeak, ref.truePeak, 0.3, `${c.name} true peak`);
  }
  // The independent meter also finds normalized takes on target and under the limit.
  const take = speechLike({ seconds: 30, rate: 48000, channels: 2, seed: 12, level: 0.1, clicks: 6 });
  for (const preset of LOUDNESS_PRESETS) {
    const ref = ffmpegEbur128(normalizeLoudness(take, 48000, preset), 48000);
    near(ref.integrated, preset.target, 0.5, `${preset.label}: ffmpeg's integrated`);
    assert.ok(ref.truePeak <= preset.truePeakLimit, `${preset.label}: ffmpeg's true peak ${ref.truePeak}`);
  }
});

test('normalizing speech-like takes meets every preset', () => {
  assert.deepEqual(LOUDNESS_PRESETS.map((p) => [p.target, p.truePeakLimit]), [[-23, -1], [-16, -1], [-14, -1], [-24, -2], [-20, -3]]);
  const rate = 48000;
  const takes = [
    { name: 'quiet voice', channels: speechLike({ seconds: 30, rate, seed: 11, level: 0.05 }) },
    { name: 'stereo voice with clicks', channels: speechLike({ seconds: 30, rate, channels: 2, seed: 12, level: 0.1, clicks: 6 }) },
    { name: 'hot voice', channels: speechLike({ seconds: 30, rate, seed: 13, level: 0.9 }) },
  ];
  let limitedCount = 0;
  for (const take of takes) {
    for (const preset of LOUDNESS_PRESETS) {
      const label = `${take.name} → ${preset.label}`;
      const r = normalizeLoudnessReport(take.channels, rate, preset);
      const m = measureLoudness(r.channels, rate);
      near(m.integrated, preset.target, 0.5, `${label} integrated`);
      assert.ok(m.truePeak <= preset.truePeakLimit + 1e-9, `${label}: true peak ${m.truePeak}`);
      if (r.limited) limitedCount++;
      assert.notEqual(r.channels[0], take.channels[0]);
    }
  }
  // The clicks force the limiter for every preset; gain alone serves others.
  const combinations = takes.length * LOUDNESS_PRESETS.length;
  assert.ok(limitedCount >= 3 && limitedCount < combinations, `limited ${limitedCount} of ${combinations}`);
  const same = normalizeLoudness(takes[0].channels, rate, { target: -23, truePeakLimit: -1 });
  assert.equal(same.length, 1);
});

test('custom targets that need heavy limiting converge, impossible ones say so', () => {
  const rate = 48000;
  const hot = speechLike({ seconds: 30, rate, seed: 13, level: 0.9 });
  const before = measureLoudness(hot, rate);
  // [target, true-peak limit, reached]
  for (const [target, truePeakLimit, reached] of [[-12, -1, true], [-14, -2, true], [-6, -1, false]]) {
    const label = `${target} LUFS / ${truePeakLimit} dBTP`;
    const r = normalizeLoudnessReport(hot, rate, { target, truePeakLimit });
    const m = measureLoudness(r.channels, rate);
    assert.equal(r.reached, reached, label);
    assert.ok(r.limited && r.passes > 1, `${label}: ${r.passes} passes`);
    assert.ok(m.truePeak <= truePeakLimit, `${label}: true peak ${m.truePeak}`);
    if (reached) near(m.integrated, target, 0.5, label);
    else assert.ok(m.integrated > before.integrated + 1, `${label}: only ${m.integrated}, from ${before.integrated}`);
  }
});

test('the limiter holds the clicks and leaves the rest of the take at plain gain', () => {
  const rate = 48000;
  const x = concat([sine(-30, 2, rate, 440), new Float32Array(10), sine(-30, 2, rate, 440)]);
  const click = 2 * rate + 5;
  x[click] = 0.9;
  x[click + 1] = -0.9;
  const gain = 10 ** (12 / 20);
  const ceiling = 10 ** (-1 / 20);
  const [y] = limitTruePeak([x], rate, { gain, ceiling });
  const m = measureLoudness([y], rate);
  assert.ok(m.truePeak <= -1 + 0.05, `true peak ${m.truePeak}`);
  // Well before the look-ahead and well after the release the signal is only scaled.
  for (const i of [rate, click - Math.round(0.02 * rate), click + rate]) {
    near(y[i], x[i] * gain, 1e-5, `frame ${i}`);
  }
  // The gain ramps down over the look-ahead instead of jumping: no step larger
  // than the tone itself could make.
  let maxStep = 0;
  for (let i = click - 400; i < click - 2; i++) maxStep = Math.max(maxStep, Math.abs(y[i + 1] - y[i]));
  assert.ok(maxStep < 2 * Math.PI * 440 / rate * 10 ** (-18 / 20) * 1.2, `step ${maxStep}`);
});

test('normalizing silence returns an unchanged copy', () => {
  const silent = [new Float32Array(48000)];
  const r = normalizeLoudnessReport(silent, 48000, { target: -16, truePeakLimit: -1 });
  assert.equal(r.gainDb, 0);
  assert.deepEqual(Array.from(r.channels[0]), Array.from(silent[0]));
  assert.notEqual(r.channels[0], silent[0]);
});

test('the sliced forms give the same results and report rising progress', async () => {
  const rate = 48000;
  // Long enough for several slices of a million frames.
  const take = speechLike({ seconds: 50, rate, channels: 2, seed: 21, level: 0.1, clicks: 4 });
  const steady = [sine(-20, 50, rate)];
  const run = async (work) => {
    const seen = [];
    let pauses = 0;
    const result = await work({ pause: async () => { pauses++; }, progress: (f) => seen.push(f) });
    assert.ok(pauses >= 2, `paused ${pauses} times`);
    assert.ok(seen.every((f, i) => f >= 0 && f <= 1 && (i === 0 || f >= seen[i - 1])), `progress ${seen}`);
    assert.equal(seen[seen.length - 1], 1);
    return result;
  };
  for (const channels of [take, steady]) {
    assert.deepEqual(await run((o) => measureLoudnessInSlices(channels, rate, o)), measureLoudness(channels, rate));
  }
  for (const preset of [LOUDNESS_PRESETS[0], LOUDNESS_PRESETS[1]]) {
    const sliced = await run((o) => normalizeLoudnessInSlices(take, rate, { ...preset, ...o }));
    const plain = normalizeLoudnessReport(take, rate, preset);
    assert.deepEqual(sliced.measurement, plain.measurement, preset.label);
    assert.equal(sliced.limited, plain.limited);
    assert.deepEqual(sliced.channels[1], plain.channels[1]);
  }
});

test('measured piece by piece, a take reads exactly as measured whole', () => {
  const rate = 48000;
  const speech = speechLike({ seconds: 6, rate, channels: 2, seed: 5, level: 0.2, clicks: 3 });
  // Two full-scale samples side by side overshoot between them: the crest sits
  // on a piece boundary unless the pieces carry their neighbours over.
  const crest = [new Float32Array(rate), new Float32Array(rate)];
  crest[1][23999] = crest[1][24000] = 0.9;
  const cases = [
    // [name, channels, piece sizes (repeated until the end)]
    ['speech in odd pieces', speech, [7, 13, 4097]],
    ['speech in one-frame pieces then large', speech, [1, 1, 1, 1, 1, 250000]],
    ['speech in wav slices', speech, [1 << 18]],
    ['crest split at the boundary', crest, [24000]],
    ['crest split just before it', crest, [23990, 5]],
    ['crest in pieces shorter than the interpolator', crest, [3]],
  ];
  for (const [name, channels, sizes] of cases) {
    const whole = measureLoudness(channels, rate);
    const m = new LoudnessMeasurement(rate, channels.length);
    for (let at = 0, k = 0; at < channels[0].length; k++) {
      const to = Math.min(channels[0].length, at + sizes[k % sizes.length]);
      m.push(channels, at, to);
      at = to;
    }
    assert.deepEqual(m.finish(), whole, name);
    // The whole-take scan, which sees every frame at once, finds the same crest.
    assert.equal(whole.truePeak, 20 * Math.log10(truePeakLinear(channels)), name);
  }
  assert.ok(measureLoudness(crest, rate).truePeak > 20 * Math.log10(0.9) + 0.5, 'the crest is between the samples');
  assert.deepEqual(new LoudnessMeasurement(rate, 2).finish(), measureLoudness([new Float32Array(0), new Float32Array(0)], rate));
});
