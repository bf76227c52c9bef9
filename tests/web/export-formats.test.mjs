// What an export choice makes of a take, and the PCM an encoder is fed.
import assert from 'node:assert/strict';
import test from 'node:test';

import { AUDIOBOOK_CHOICE, checkedChoice, exportFileName, exportPlan } from '../../web/sorvel-voiceover/js/audio/export-formats.js';
import { exportFrames, pcmSlices } from '../../web/sorvel-voiceover/js/audio/pcm-slices.js';

test('plans: container, rate, channels and bit rate for each format and take', () => {
  const mono48 = { sampleRate: 48000, channelCount: 1 };
  const stereo96 = { sampleRate: 96000, channelCount: 2 };
  const six = { sampleRate: 44100, channelCount: 6 };
  const pick = (p) => [p.container, p.sampleRate, p.channelCount, p.kbps, p.bits ?? p.wav?.bits, p.extension];
  const cases = [
    [{ format: 'pcm24', rate: 'take' }, stereo96, ['wav', 96000, 2, null, 24, 'wav']],
    [{ format: 'float32', rate: '44100' }, mono48, ['wav', 44100, 1, null, 32, 'wav']],
    [AUDIOBOOK_CHOICE, mono48, ['mp3', 44100, 1, 192, undefined, 'mp3']],
    [AUDIOBOOK_CHOICE, stereo96, ['mp3', 44100, 2, 192, undefined, 'mp3']],
    // MP3 at the take's rate only where MP3 has it; more than two channels become two.
    [{ format: 'mp3', rate: 'take', kbps: '320', channels: 'take' }, stereo96, ['mp3', 44100, 2, 320, undefined, 'mp3']],
    [{ format: 'mp3', rate: 'take', kbps: '128', channels: 'take' }, six, ['mp3', 44100, 2, 128, undefined, 'mp3']],
    [{ format: 'mp3', rate: '48000', kbps: '256', channels: '2' }, mono48, ['mp3', 48000, 2, 256, undefined, 'mp3']],
    [{ format: 'mp3', rate: '48000', kbps: '192', channels: '1' }, stereo96, ['mp3', 48000, 1, 192, undefined, 'mp3']],
    [{ format: 'flac16', rate: 'take' }, stereo96, ['flac', 96000, 2, null, 16, 'flac']],
    [{ format: 'flac24', rate: '48000' }, six, ['flac', 48000, 6, null, 24, 'flac']],
    // Opus is always 48 kHz inside.
    [{ format: 'opus', rate: '44100' }, mono48, ['opus', 48000, 1, 64, undefined, 'opus']],
    [{ format: 'opus', rate: 'take' }, stereo96, ['opus', 48000, 2, 128, undefined, 'opus']],
  ];
  for (const [choice, take, want] of cases) assert.deepEqual(pick(exportPlan(choice, take)), want, JSON.stringify(choice));
});

test('stored choices are checked field by field', () => {
  assert.deepEqual(checkedChoice({ format: 'mp3', rate: '22050', kbps: '999', channels: '7' }), { format: 'mp3', rate: 'take', kbps: '192', channels: 'take' });
  assert.deepEqual(checkedChoice('x'), { format: 'pcm16', rate: 'take', kbps: '192', channels: 'take' });
  assert.deepEqual(checkedChoice({ format: 'flac24', rate: '44100', kbps: 320, channels: '1' }), { format: 'flac24', rate: '44100', kbps: '320', channels: '1' });
});

test('file names: the export name with the format\'s extension', () => {
  const mp3 = exportPlan({ format: 'mp3' }, { sampleRate: 48000, channelCount: 1 });
  const cases = [['Kapitel 1', 'Kapitel 1.mp3'], ['Kapitel 1.wav', 'Kapitel 1.mp3'], ['  ', 'Take.mp3'], ['a.MP3', 'a.mp3'], ['v1.2', 'v1.2.mp3']];
  for (const [name, want] of cases) assert.equal(exportFileName(name, mp3), want);
});

test('slices: exactly the take\'s frames, resampled and mapped to the export\'s channels', async () => {
  const rate = 44100;
  const n = 44100 + 333;
  const left = Float32Array.from({ length: n }, (_, i) => Math.sin(i / 20) * 0.5);
  const right = Float32Array.from({ length: n }, (_, i) => (i % 100) / 200);
  // Rendered chunks as renderTake yields them, of uneven sizes.
  async function* chunks(from, to) {
    for (let a = from, k = 1; a < to; k++) {
      const b = Math.min(to, a + 997 * k);
      yield { channels: [left.slice(a, b), right.slice(a, b)], frames: b - a };
      a = b;
    }
  }
  const collect = async (from, to, options) => {
    const parts = [];
    for await (const s of pcmSlices(chunks(from, to), { frames: to - from, takeRate: rate, takeChannels: 2, ...options })) parts.push(s);
    // Every slice is its own buffer, so it can be handed to a worker.
    assert.equal(new Set(parts.flat().map((c) => c.buffer)).size, parts.flat().length);
    return { parts, total: parts.reduce((k, p) => k + p[0].length, 0), channels: parts[0].length };
  };
  const same = await collect(1000, 9000, {});
  assert.equal(same.total, 8000);
  assert.equal(same.parts[0][1][0], right[1000]);
  const mono = await collect(10, 20, { channelCount: 1 });
  assert.equal(mono.channels, 1);
  assert.ok(Math.abs(mono.parts[0][0][0] - (left[10] + right[10]) / 2) < 1e-7);
  for (const [to, want] of [[n, Math.round((n * 48000) / rate)], [441, 480], [1, 1]]) {
    const up = await collect(0, to, { rate: 48000 });
    assert.equal(up.total, want);
    assert.equal(exportFrames(to, rate, 48000), want);
  }
  // A mono take on both sides of a stereo export.
  async function* monoChunks() { yield { channels: [left.slice(0, 100)], frames: 100 }; }
  const parts = [];
  for await (const s of pcmSlices(monoChunks(), { frames: 100, takeRate: rate, takeChannels: 1, channelCount: 2 })) parts.push(s);
  assert.deepEqual([parts[0].length, parts[0][1][5]], [2, left[5]]);
});
