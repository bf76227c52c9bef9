import assert from 'node:assert/strict';
import { test } from 'node:test';

import { peaksOf } from '../../web/sorvel-voiceover/js/audio/peaks.js';
import { isOldRecord, MemoryStore, migrateOldRecords } from '../../web/sorvel-voiceover/js/model/store.js';
import { measureLoudness } from '../../web/sorvel-voiceover/js/audio/loudness.js';
import { audioFromChannels, audioFromWavFile, decodeTakeAudio, measureTakeAudio } from '../../web/sorvel-voiceover/js/model/take-audio.js';
import { exportWav } from '../../web/sorvel-voiceover/js/audio/export-wav.js';
import { decodeWavBlob, encodeWav, FLOAT32, PCM16, PCM24, readWavInfo } from '../../web/sorvel-voiceover/js/audio/wav.js';

const ramp = (frames, k) => Float32Array.from({ length: frames }, (_, i) => Math.sin(i * k) * 0.7);

// A take as the first storage format kept it: metadata plus a Float32 Blob per channel.
function oldRecord(id, name, created, channels, extra = {}) {
  return {
    id, name, created, sampleRate: 44100, length: channels[0].length, channelCount: channels.length,
    saved: { path: `/musik/${name}.wav`, dur: 1, ch: channels.length, rate: 44100 },
    channels: channels.map((ch) => new Blob([ch], { type: 'application/octet-stream' })),
    ...extra,
  };
}

test('records of the first format are converted without losing samples, names or saves', async () => {
  const left = ramp(30001, 0.01);
  const right = ramp(30001, 0.02);
  const broken = oldRecord('b', 'Kaputt', 2, [ramp(10, 0.1), ramp(9, 0.1)]);
  const store = new MemoryStore([oldRecord('a', 'Sprecherin', 1, [left, right]), broken]);
  const current = await audioFromChannels([ramp(100, 0.3)], 48000);
  await store.commitAudio({ id: 'c', name: 'Neu', created: 3, audioId: 'v-c', ...current }, 'v-c', current);

  let id = 0;
  const progress = [];
  const failed = await migrateOldRecords(store, { makeId: () => `m${++id}`, onProgress: (f) => progress.push(f) });

  assert.deepEqual(failed.map((f) => f.name), ['Kaputt']);
  assert.match(failed[0].error.message, /beschädigt/);
  assert.deepEqual(progress, [0.5, 1]);
  const [a, b, c] = await store.list();
  // The broken one is kept exactly as it was, to be tried again.
  assert.equal(b, broken);
  assert.ok(isOldRecord(b));
  assert.deepEqual(a, {
    id: 'a', name: 'Sprecherin', created: 1, sampleRate: 44100, length: 30001, channelCount: 2,
    format: { bits: 32, float: true }, saved: { path: '/musik/Sprecherin.wav', dur: 1, ch: 2, rate: 44100 },
    audioId: 'm1', previousAudioId: null, loudness: null, frames: null, pieces: null, markers: null,
  });
  const audio = await store.loadAudio('m1');
  assert.deepEqual(await decodeTakeAudio(audio.wav), [left, right]);
  assert.deepEqual(audio.peaks, peaksOf([left, right]));
  const info = await readWavInfo(audio.wav);
  assert.deepEqual([info.sampleRate, info.format], [44100, { bits: 32, float: true }]);
  assert.equal(c.audioId, 'v-c', 'records of the current format are left alone');
  // Running again finds only the broken one.
  assert.deepEqual((await migrateOldRecords(store)).map((f) => f.name), ['Kaputt']);
});

test('an edit adds a version and drops the one before the previous; undo goes back', async () => {
  const store = new MemoryStore();
  const first = await audioFromChannels([ramp(1000, 0.1)], 48000);
  let take = { id: 't', name: 'T', created: 1, ...first, audioId: 'v1', previousAudioId: null };
  await store.commitAudio(take, 'v1', first);
  for (const [id, k] of [['v2', 0.2], ['v3', 0.3]]) {
    const next = await audioFromChannels([ramp(500, k)], 48000);
    const drop = [take.previousAudioId];
    take = { ...take, ...next, audioId: id, previousAudioId: take.audioId };
    await store.commitAudio(take, id, next, drop);
  }
  assert.deepEqual([...store.audio.keys()], ['v2', 'v3']);
  take = { ...take, audioId: 'v2', previousAudioId: null };
  const back = await store.commitAudio(take, 'v2', null, ['v3']);
  assert.deepEqual(await decodeTakeAudio(back.wav), [ramp(500, 0.2)]);
  assert.deepEqual([...store.audio.keys()], ['v2']);
  await store.remove(take);
  assert.equal(store.audio.size + store.takes.size, 0);
});

test('an imported WAV keeps its own rate, bit depth and bytes', async () => {
  const channels = [ramp(2001, 0.05), ramp(2001, 0.07)];
  const bytes = encodeWav(channels, 96000, { format: PCM24 });
  // Extra chunks after the data must not end up in the take.
  const file = new File([bytes, new Uint8Array([...'LIST', 4, 0, 0, 0, 1, 2, 3, 4].map((c) => (typeof c === 'string' ? c.charCodeAt(0) : c)))], 'a.wav');
  const info = await readWavInfo(file);
  const steps = [];
  const audio = await audioFromWavFile(file, info, { progress: (f) => steps.push(f) });
  assert.deepEqual([audio.sampleRate, audio.format, audio.length, audio.channelCount], [96000, { bits: 24, float: false }, 2001, 2]);
  assert.deepEqual(new Uint8Array(await audio.wav.arrayBuffer()), bytes);
  assert.equal(steps.at(-1), 1);
  assert.deepEqual(audio.peaks, peaksOf(await decodeTakeAudio(audio.wav)));
});

test('an edit that only moves samples keeps the import\'s bit depth, so exporting it copies them undithered', async () => {
  for (const format of [PCM16, PCM24]) {
    const bytes = encodeWav([ramp(4000, 0.05), ramp(4000, 0.09)], 48000, { format });
    const file = new File([bytes], 'a.wav');
    const imported = await decodeWavBlob(file, await readWavInfo(file));
    // A delete of frames 1000..1500, as the editor makes it; full scale −1 stays a step.
    const moved = imported.map((ch) => {
      const out = new Float32Array(ch.length - 500);
      out.set(ch.subarray(0, 1000));
      out.set(ch.subarray(1500), 1000);
      out[7] = -1;
      return out;
    });
    const louder = moved.map((ch) => ch.map((x) => x * 0.9));
    const cases = [
      { label: 'delete', channels: moved, stored: { bits: format.bits, float: false }, dithered: false },
      { label: 'gain', channels: louder, stored: FLOAT32, dithered: true },
      { label: 'full-scale +1 is no step', channels: moved.map((ch) => ch.map((x, i) => (i === 9 ? 1 : x))), stored: FLOAT32, dithered: true },
    ];
    for (const c of cases) {
      const label = `${format.bits} bit, ${c.label}`;
      const audio = await audioFromChannels(c.channels, 48000, { format });
      const info = await readWavInfo(audio.wav);
      assert.deepEqual(info.format, { bits: c.stored.bits, float: c.stored.float }, label);
      assert.deepEqual(await decodeWavBlob(audio.wav, info), c.channels, `${label}: stored without rounding`);
      assert.deepEqual(audio.format, { bits: format.bits, float: false }, `${label}: the take keeps its own depth`);
      const out = await exportWav(audio.wav, info, { format });
      assert.equal(out.dithered, c.dithered, label);
      if (!c.dithered) assert.deepEqual(await decodeWavBlob(out.blob, await readWavInfo(out.blob)), c.channels, `${label}: exported exactly`);
    }
  }
  // Recordings have no integer depth of their own and stay float.
  const recorded = await audioFromChannels([Float32Array.of(0, 0.5, -0.25)], 48000);
  assert.deepEqual((await readWavInfo(recorded.wav)).format, { bits: 32, float: true });
});

test('a stored take is measured slice by slice to the same values as its samples', async () => {
  const rate = 44100;
  // Longer than one slice read from storage, stereo, with a crest near a slice end.
  const left = ramp(300000, 0.013);
  const right = ramp(300000, 0.029);
  left[262143] = left[262144] = 0.99;
  const recorded = await audioFromChannels([left, right], rate);
  const imported = new Blob([encodeWav([left, right], rate, { format: PCM24 })]);
  const importedAudio = await audioFromWavFile(imported, await readWavInfo(imported));
  for (const [name, wav] of [['float take', recorded.wav], ['24-bit import', importedAudio.wav]]) {
    const seen = [];
    let pauses = 0;
    const m = await measureTakeAudio(wav, { pause: async () => pauses++, progress: (f) => seen.push(f) });
    assert.deepEqual(m, measureLoudness(await decodeTakeAudio(wav), rate), name);
    assert.equal(pauses, 2, name);
    assert.deepEqual(seen, [262144 / 300000, 1], name);
  }
  await assert.rejects(measureTakeAudio(new Blob([new Uint8Array(40)])), /beschädigt/);
});
