import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  describeFormat, errorText, failure, formatTime, microphoneError, nextTakeName, wavFileName,
} from '../../web/sorvel-voiceover/js/ui/messages.js';

test('a rejected host call becomes readable German text', () => {
  const cases = [
    [new Error('Konnte nicht speichern: Keine Berechtigung'), 'Konnte nicht speichern: Keine Berechtigung'],
    ['Keine Daten', 'Keine Daten'],
    [new Error(''), 'Unbekannter Fehler'],
    [undefined, 'Unbekannter Fehler'],
    [{ message: 42 }, 'Unbekannter Fehler'],
  ];
  for (const [error, text] of cases) assert.equal(errorText(error), text);
  assert.equal(failure('Sichern', new Error('Keine Daten')), 'Sichern fehlgeschlagen: Keine Daten');
});

test('microphone failures name their cause', () => {
  const cases = [['NotAllowedError', /verweigert/], ['NotFoundError', /Kein Mikrofon/],
    ['NotReadableError', /belegt/], ['NotSupportedError', /nicht unterstützt/], ['Weird', /konnte nicht starten: x/]];
  for (const [name, pattern] of cases) {
    const error = new Error('x');
    error.name = name;
    assert.match(microphoneError(error), pattern, name);
  }
});

test('times, file names and take names', () => {
  for (const [s, text] of [[0, '00:00.0'], [2.04, '00:02.0'], [59.96, '01:00.0'], [61.25, '01:01.3'],
    [-1, '00:00.0'], [NaN, '00:00.0']]) {
    assert.equal(formatTime(s), text, String(s));
  }
  for (const [name, file] of [['Take 1', 'Take 1.wav'], ['intro.WAV', 'intro.wav'], ['  ', 'Take.wav'],
    ['a/b', 'a/b.wav']]) {
    assert.equal(wavFileName(name), file);
  }
  assert.equal(nextTakeName([]), 'Take 1');
  assert.equal(nextTakeName(['Take 1', 'Take 3']), 'Take 2');
});

test('meter readings and the rescue question', async () => {
  const { formatDbfs, recoveryQuestion } = await import('../../web/sorvel-voiceover/js/ui/messages.js');
  for (const [db, text] of [[-12.34, '−12,3 dBFS'], [0, '0,0 dBFS'], [-Infinity, '−∞ dBFS'], [NaN, '−∞ dBFS']]) {
    assert.equal(formatDbfs(db), text);
  }
  const text = recoveryQuestion(Date.UTC(2026, 11, 16, 18, 5), 75.5);
  assert.match(text, /^Eine Aufnahme vom 16\.12\.2026, \d\d:05 Uhr wurde nicht beendet\. 01:15\.5 davon ließen sich retten\. Als Take behalten oder verwerfen\?$/);
  // A punch-in names the take it was recording into; its sound becomes a take of its own.
  const punch = recoveryQuestion(Date.UTC(2026, 11, 16, 18, 5), 3.3, 'Kapitel 1');
  assert.match(punch, /^Ein Neu-Einsprechen in „Kapitel 1“ vom 16\.12\.2026, \d\d:05 Uhr wurde nicht beendet\. 00:03\.3 davon ließen sich retten\. Als eigenen Take behalten oder verwerfen\?$/);
});

test('a take format names rate, its own bit depth where known, and channels', () => {
  const cases = [
    [[22050, 2], '22,05 kHz · Stereo'],
    [[48000, 1, { bits: 24, float: false }], '48 kHz · 24 Bit · Mono'],
    [[44100, 6, { bits: 32, float: true }], '44,1 kHz · 32 Bit Float · 6 Kanäle'],
    [[96000, 2, null], '96 kHz · Stereo'],
  ];
  for (const [args, text] of cases) assert.equal(describeFormat(...args), text);
});
