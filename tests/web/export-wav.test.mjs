import assert from 'node:assert/strict';
import { test } from 'node:test';

import { exportDithers, exportWav } from '../../web/sorvel-voiceover/js/audio/export-wav.js';
import { checkCustomTarget, loudnessSummary, parseDecibels } from '../../web/sorvel-voiceover/js/ui/loudness-text.js';
import { measureLoudness } from '../../web/sorvel-voiceover/js/audio/loudness.js';
import { decodeWavBlob, encodeWav, FLOAT32, PCM16, PCM24, readWavInfo } from '../../web/sorvel-voiceover/js/audio/wav.js';

const tone = (frames, rate, hz, amp) => Float32Array.from({ length: frames }, (_, i) => amp * Math.sin((2 * Math.PI * hz * i) / rate));
const blobOf = (bytes) => new Blob([bytes], { type: 'audio/wav' });
const bytesOf = async (blob) => new Uint8Array(await blob.arrayBuffer());

async function exported(channels, rate, source, target, outRate = null) {
  const src = blobOf(encodeWav(channels, rate, { format: source }));
  const info = await readWavInfo(src);
  const out = await exportWav(src, info, { format: target, rate: outRate });
  return { src, info, out, outInfo: await readWavInfo(out.blob) };
}

test('dither exactly where bits are lost', () => {
  const I16 = PCM16;
  const I24 = PCM24;
  const I32 = { bits: 32, float: false };
  const F64 = { bits: 64, float: true };
  const I8 = { bits: 8, float: false };
  const cases = [
    // source, target, resampled, dithered
    [I24, I24, false, false], [I16, I16, false, false], [I24, I16, false, true], [FLOAT32, I16, false, true],
    [FLOAT32, I24, false, true], [I32, I24, false, true], [I16, I24, false, false], [I8, I16, false, false],
    [I24, FLOAT32, false, false], [F64, FLOAT32, false, false], [I16, I16, true, true], [I24, FLOAT32, true, false],
  ];
  for (const [source, target, resampled, dithered] of cases) {
    assert.equal(exportDithers(source, target, resampled), dithered, JSON.stringify([source, target, resampled]));
  }
});

test('same format at the take rate keeps every byte', async () => {
  for (const format of [PCM16, PCM24, FLOAT32]) {
    const { src, out } = await exported([tone(4801, 48000, 997, 0.7), tone(4801, 48000, 440, 0.3)], 48000, format, format);
    assert.equal(out.dithered, false);
    assert.deepEqual(await bytesOf(out.blob), await bytesOf(src));
  }
});

test('fewer bits are dithered: close to rounding, but not rounding', async () => {
  for (const source of [PCM24, FLOAT32]) {
    const ch = tone(48000, 48000, 997, 0.5);
    const { src, info, out, outInfo } = await exported([ch], 48000, source, PCM16);
    assert.equal(out.dithered, true);
    assert.deepEqual([outInfo.format.bits, outInfo.format.float, outInfo.frames], [16, false, 48000]);
    const input = (await decodeWavBlob(src, info))[0];
    const output = (await decodeWavBlob(out.blob, outInfo))[0];
    let differs = 0;
    let worst = 0;
    for (let i = 0; i < input.length; i++) {
      const got = output[i] * 32768;
      if (got !== Math.round(input[i] * 32768)) differs++;
      worst = Math.max(worst, Math.abs(got - input[i] * 32768));
    }
    // TPDF spans ±1 LSB, plus half a step of rounding.
    assert.ok(worst <= 1.5 + 1e-6, `error ${worst} LSB`);
    assert.ok(differs > input.length / 10, `only ${differs} samples differ from rounding`);
  }
});

test('48 kHz export of a 44.1 kHz take: length, rate and level', async () => {
  const rate = 44100;
  const ch = tone(rate * 2, rate, 1000, 0.5);
  const { out, outInfo } = await exported([ch, ch], rate, FLOAT32, FLOAT32, 48000);
  assert.deepEqual([outInfo.sampleRate, outInfo.frames, outInfo.channelCount, out.frames], [48000, 96000, 2, 96000]);
  const [l] = await decodeWavBlob(out.blob, outInfo);
  let peak = 0;
  for (let i = 4800; i < l.length - 4800; i++) peak = Math.max(peak, Math.abs(l[i]));
  assert.ok(Math.abs(peak - 0.5) < 0.005, `peak ${peak}`);
  const before = measureLoudness([ch, ch], rate).integrated;
  const after = measureLoudness(await decodeWavBlob(out.blob, outInfo), 48000).integrated;
  assert.ok(Math.abs(before - after) < 0.05, `${before} vs ${after}`);
});

test('loudness texts and custom target checks', () => {
  assert.equal(loudnessSummary({ integrated: -23.04, range: 4.26, truePeak: -1 }), '−23,0 LUFS · LRA 4,3 LU · −1,0 dBTP');
  assert.equal(loudnessSummary({ integrated: -Infinity, range: 0, truePeak: -Infinity }), '– LUFS · LRA – LU · – dBTP');
  for (const [text, value] of [['−18,5', -18.5], ['-16', -16], [' -3.25 ', -3.25], ['+0', 0], ['', NaN], ['1,2,3', NaN], ['-x', NaN]]) {
    assert.ok(Object.is(parseDecibels(text), value) || (Number.isNaN(value) && Number.isNaN(parseDecibels(text))), text);
  }
  assert.deepEqual(checkCustomTarget('−18', '−2'), { target: -18, truePeakLimit: -2 });
  for (const [t, p, start] of [
    ['', '-1', 'Bitte eine Zahl als Ziel-Lautheit'], ['-41', '-1', 'Die Ziel-Lautheit muss zwischen −40 und −5 LUFS'],
    ['-4', '-1', 'Die Ziel-Lautheit muss'], ['-20', 'abc', 'Bitte eine Zahl als True-Peak-Grenze'],
    ['-20', '0,5', 'Die True-Peak-Grenze muss zwischen −12 und 0 dBTP'],
  ]) {
    assert.ok(checkCustomTarget(t, p).error.startsWith(start), `${t} ${p}: ${checkCustomTarget(t, p).error}`);
  }
});
