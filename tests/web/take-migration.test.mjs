import assert from 'node:assert/strict';
import { test } from 'node:test';

import { encodeWav, readWavInfo } from '../../web/sorvel-voiceover/js/audio/wav.js';
import { MemoryStore } from '../../web/sorvel-voiceover/js/model/store.js';
import { audioFromChannels, audioFromWavFile } from '../../web/sorvel-voiceover/js/model/take-audio.js';
import { migrateWavTakes } from '../../web/sorvel-voiceover/js/model/take-migration.js';
import { renderPieces } from '../../web/sorvel-voiceover/js/model/take-reader.js';
import { piecesFromStored } from '../../web/sorvel-voiceover/js/model/pieces.js';

const tone = (frames, k, scale = 0.6) => Float32Array.from({ length: frames }, (_, i) => Math.round(Math.sin(i * k) * scale * 32767) / 32768);

// Takes as the previous version stored them: one WAV version per take.
async function previousFormatStore() {
  const store = new MemoryStore();
  const recorded = [tone(25 * 44100, 0.01), tone(25 * 44100, 0.02)].map((ch) => ch.map((v, i) => v + (i % 3) * 1e-7));
  const rec = await audioFromChannels(recorded, 44100);
  await store.commitAudio({ id: 'rec', name: 'Aufnahme 1', created: 1, saved: { path: '/vo/Aufnahme 1.wav', dur: 25, ch: 2, rate: 44100 }, ...rec, audioId: 'v-rec', previousAudioId: 'v-old' }, 'v-rec', rec);
  const pcm24 = encodeWav([tone(30000, 0.05)], 96000, { format: { bits: 24, float: false } });
  const file = new Blob([pcm24]);
  const imp = await audioFromWavFile(file, await readWavInfo(file));
  await store.commitAudio({ id: 'imp', name: 'Import', created: 2, ...imp, audioId: 'v-imp', previousAudioId: null }, 'v-imp', imp);
  return { store, expected: { rec: [recorded, 44100, { bits: 32, float: true }], imp: [[tone(30000, 0.05)], 96000, { bits: 24, float: false }] } };
}

test('takes stored as one WAV each become pieces over blocks with every sample, bit depth and save kept', async () => {
  const { store, expected } = await previousFormatStore();
  const before = new Map((await store.list()).map((r) => [r.id, r]));
  assert.deepEqual(await migrateWavTakes(store), []);
  const after = await store.list();
  assert.deepEqual(after.map((r) => r.id), ['rec', 'imp']);
  for (const record of after) {
    const [channels, rate, format] = expected[record.id];
    const old = before.get(record.id);
    assert.deepEqual([record.name, record.created, record.saved, record.sampleRate, record.format], [old.name, old.created, old.saved, rate, format]);
    assert.equal(record.audioId, null);
    const pieces = piecesFromStored(record.pieces);
    const got = await renderPieces(store, pieces, record, 0, record.frames);
    assert.deepEqual(got, channels, record.name);
  }
  // The old versions went with the conversion; a second run finds nothing to do.
  assert.equal(store.audio.size, 0);
  assert.deepEqual(await migrateWavTakes(store), []);
  assert.equal((await store.list()).length, 2);
});

test('a take whose WAV is damaged stays as it was, to be tried again', async () => {
  const { store } = await previousFormatStore();
  store.audio.get('v-imp').wav = new Blob([new Uint8Array(40)]);
  const failed = await migrateWavTakes(store);
  assert.deepEqual(failed.map((f) => f.name), ['Import']);
  assert.match(failed[0].error.message, /beschädigt/);
  const imp = (await store.list()).find((r) => r.id === 'imp');
  assert.equal(imp.audioId, 'v-imp');
  assert.equal(imp.pieces, null);
  // Nothing of the failed attempt stays behind: only the recording's blocks.
  const streams = new Set((await store.blockIds()).map((id) => id.split(':')[0]));
  assert.equal(streams.size, 1);
});
