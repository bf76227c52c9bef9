import assert from 'node:assert/strict';
import { test } from 'node:test';

import { isMediaFile } from '../../web/sorvel-voiceover/js/drop.js';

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
