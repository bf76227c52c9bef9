import assert from 'node:assert/strict';
import { test } from 'node:test';

import { isMediaFile, mediaOfDrop } from '../../web/sorvel-voiceover/js/drop.js';

test('audio and video files are taken, by type or, without one, by name', () => {
  const cases = [
    [{ name: 'take.wav', type: 'audio/x-wav' }, true],
    [{ name: 'clip', type: 'video/mp4' }, true],
    [{ name: 'TAKE.WAV', type: '' }, true],
    [{ name: 'interview.m4a', type: 'application/octet-stream' }, true],
    [{ name: 'film.mkv', type: '' }, true],
    [{ name: 'notes.txt', type: 'text/plain' }, false],
    [{ name: 'page.html', type: 'text/html' }, false],
    [{ name: 'take.wav.html', type: '' }, false],
    [{ name: 'evil.wav', type: 'text/html' }, false],
    [{ name: 'wav', type: '' }, false],
    [{ name: '.wav', type: '' }, true],
    [{ name: 'noext', type: '' }, false],
    [{}, false],
  ];
  for (const [file, expected] of cases) assert.equal(isMediaFile(file), expected, JSON.stringify(file));
});

test('of a drop the window announced, only its audio and video files under dropped-file addresses are read', () => {
  const at = (token) => `sorvel-app://app/.dropped/${token}`;
  const detail = {
    files: [
      { name: 'Sprecher.wav', type: 'audio/x-wav', size: 10, url: at('a1') },
      { name: 'page.html', type: 'text/html', size: 10, url: at('b2') },
      { name: 'clip.mov', type: '', size: 10, url: at('c3') },
      // Addresses the window never hands out for drops.
      { name: 'index.wav', type: 'audio/x-wav', url: 'sorvel-app://app/sorvel-voiceover/index.html' },
      { name: 'remote.wav', type: 'audio/x-wav', url: 'https://example.invalid/a.wav' },
      { name: 'nourl.wav', type: 'audio/x-wav' },
      null,
    ],
  };
  assert.deepEqual(mediaOfDrop(detail).map((f) => f.name), ['Sprecher.wav', 'clip.mov']);
  for (const empty of [undefined, null, {}, { files: 'x' }]) assert.deepEqual(mediaOfDrop(empty), []);
});
