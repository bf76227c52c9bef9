// What an export choice makes of a take, and the PCM an encoder is fed.
import assert from 'node:assert/strict';
import test from 'node:test';

import { AUDIOBOOK_CHOICE, checkedChoice, exportFileName, exportPlan, splitExportParts } from '../../web/sorvel-voiceover/js/audio/export-formats.js';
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
    // A chosen Opus bit rate is the file's, whatever the channels; the MP3 one is not Opus's.
    [{ format: 'opus', opusKbps: '32' }, stereo96, ['opus', 48000, 2, 32, undefined, 'opus']],
    [{ format: 'opus', opusKbps: '256', kbps: '320' }, mono48, ['opus', 48000, 1, 256, undefined, 'opus']],
    [{ format: 'opus', opusKbps: 'auto', kbps: '320' }, six, ['opus', 48000, 2, 128, undefined, 'opus']],
    [{ format: 'mp3', opusKbps: '32', kbps: '128' }, mono48, ['mp3', 48000, 1, 128, undefined, 'mp3']],
  ];
  for (const [choice, take, want] of cases) assert.deepEqual(pick(exportPlan(choice, take)), want, JSON.stringify(choice));
});

test('stored choices are checked field by field', () => {
  assert.deepEqual(checkedChoice({ format: 'mp3', rate: '22050', kbps: '999', channels: '7' }), { format: 'mp3', rate: 'take', kbps: '192', channels: 'take', opusKbps: 'auto' });
  assert.deepEqual(checkedChoice('x'), { format: 'pcm16', rate: 'take', kbps: '192', channels: 'take', opusKbps: 'auto' });
  assert.deepEqual(checkedChoice({ format: 'flac24', rate: '44100', kbps: 320, channels: '1', opusKbps: 96 }), { format: 'flac24', rate: '44100', kbps: '320', channels: '1', opusKbps: '96' });
  // Opus bit rates: one of those offered, else the default (a choice stored before there was one too).
  for (const [stored, want] of [['32', '32'], ['256', '256'], [160, '160'], ['auto', 'auto'], [undefined, 'auto'], ['320', 'auto'],
    ['16', 'auto'], ['100', 'auto'], ['64k', 'auto'], [null, 'auto'], ['', 'auto']]) {
    assert.equal(checkedChoice({ format: 'opus', opusKbps: stored }).opusKbps, want, String(stored));
  }
});

test('file names: the export name with the format\'s extension', () => {
  const mp3 = exportPlan({ format: 'mp3' }, { sampleRate: 48000, channelCount: 1 });
  const cases = [['Kapitel 1', 'Kapitel 1.mp3'], ['Kapitel 1.wav', 'Kapitel 1.mp3'], ['  ', 'Take.mp3'], ['a.MP3', 'a.mp3'], ['v1.2', 'v1.2.mp3']];
  for (const [name, want] of cases) assert.equal(exportFileName(name, mp3), want);
});

test('split files: one per stretch between markers, titled after the marker that opens it, unique as file names', () => {
  const titles = (name, markers, frames = 1000) => splitExportParts(name, markers.map(([frame, n]) => ({ frame, name: n })), frames)
    .map((p) => `${p.from}-${p.to} ${p.title}`);
  const cases = [
    ['names in order, whatever order they come in', 'Buch', [[600, 'Zwei'], [300, 'Eins']],
      ['0-300 Buch', '300-600 Buch – Eins', '600-1000 Buch – Zwei']],
    ['markers at the ends open nothing', 'Buch', [[0, 'Marke 1'], [500, 'Mitte'], [1000, 'Ende']],
      ['0-500 Buch', '500-1000 Buch – Mitte']],
    ['a repeated name is numbered', 'Buch', [[200, 'Kapitel'], [400, 'Kapitel'], [600, 'kapitel']],
      ['0-200 Buch', '200-400 Buch – Kapitel', '400-600 Buch – Kapitel (2)', '600-1000 Buch – kapitel (3)']],
    // The shell turns / : \ ? % * | " < > into "-": names it would make one are numbered too.
    ['names the shell would make one', 'Buch', [[200, 'A/B'], [400, 'A:B'], [600, 'A-B']],
      ['0-200 Buch', '200-400 Buch – A/B', '400-600 Buch – A:B (2)', '600-1000 Buch – A-B (3)']],
    ['two markers on one frame make one file', 'Buch', [[500, 'X'], [500, 'Y']], ['0-500 Buch', '500-1000 Buch – X']],
    ['an extension in a name counts as none', 'Buch', [[300, 'Teil.wav'], [600, 'Teil']],
      ['0-300 Buch', '300-600 Buch – Teil.wav', '600-1000 Buch – Teil (2)']],
    ['no markers inside: one file', 'Buch', [[0, 'a']], ['0-1000 Buch']],
  ];
  for (const [what, name, markers, want] of cases) assert.deepEqual(titles(name, markers), want, what);
  // The titles become file names with the format's extension.
  const mp3 = exportPlan({ format: 'mp3' }, { sampleRate: 48000, channelCount: 1 });
  assert.deepEqual(splitExportParts('Buch', [{ frame: 5, name: 'Ä ö' }], 10).map((p) => exportFileName(p.title, mp3)), ['Buch.mp3', 'Buch – Ä ö.mp3']);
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
