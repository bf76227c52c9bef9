// Named markers: what is stored with the take (and what older records hold),
// names given by the user, and where the markers go through splits and undo.
import assert from 'node:assert/strict';
import test from 'node:test';

import {
  cleanMarkerName, labelledMarkers, markersFromStored, markersOfParts, markersToStored, markersWithin, MAX_NAME_LENGTH, renameMarker,
} from '../../web/sorvel-voiceover/js/model/markers.js';
import { PieceHistory } from '../../web/sorvel-voiceover/js/model/piece-history.js';
import { MemoryStore } from '../../web/sorvel-voiceover/js/model/store.js';
import { addMarker, markersAfterSplice } from '../../web/sorvel-voiceover/js/ui/timeline.js';

const marks = (...list) => list.map((m) => (Array.isArray(m) ? { frame: m[0], name: m[1] } : { frame: m, name: '' }));

test('markers are stored small with the take and read back with their names; older records load unchanged', async () => {
  const store = new MemoryStore();
  const take = { id: 't', name: 'Kapitel', created: 1, pieces: [], markers: marks(48000, [96000, 'Zweiter Teil'], [120000, 'Ä – „Schluss“']) };
  await store.putMeta(take);
  const [record] = await store.list();
  // Unnamed: the bare frame, as before there were names; named: [frame, name].
  assert.deepEqual(record.markers, [48000, [96000, 'Zweiter Teil'], [120000, 'Ä – „Schluss“']]);
  // Through the structured clone a restart reads the record with.
  const back = markersFromStored(structuredClone(record.markers));
  assert.deepEqual(back, take.markers);
  assert.deepEqual(labelledMarkers(back).map((m) => m.name), ['Marke 1', 'Zweiter Teil', 'Ä – „Schluss“']);
  // Storing what was read stores the same again.
  assert.deepEqual(markersToStored(back), record.markers);

  for (const [what, stored, want] of [
    ['a record from before names', [48000, 96000], marks(48000, 96000)],
    ['a record without markers', null, []],
    ['a record that never had the field', undefined, []],
    ['mixed forms, out of order', [[300, 'C'], 100, { frame: 200, name: 'B' }], marks(100, [200, 'B'], [300, 'C'])],
    ['one per frame, the named one kept', [100, [100, 'A'], [100, 'B']], marks([100, 'A'])],
    ['unreadable entries are left out', [-1, 1.5, 'x', null, [NaN, 'a'], {}, 7], marks(7)],
    ['names are cleaned on the way in', [[5, ' a\n\tb ']], marks([5, 'a b'])],
  ]) {
    assert.deepEqual(markersFromStored(stored), want, what);
  }
  assert.deepEqual(labelledMarkers(markersFromStored([48000, 96000])), [{ frame: 48000, name: 'Marke 1' }, { frame: 96000, name: 'Marke 2' }]);
  // A take without markers stores none.
  await store.putMeta({ id: 'u', name: 'Ohne', created: 2 });
  assert.equal((await store.list())[1].markers, null);
});

test('a name is one line of at most the allowed length; an empty one gives the default back', () => {
  for (const [given, want] of [
    ['  Kapitel 3  ', 'Kapitel 3'],
    ['Zeile\r\neins\ttwo', 'Zeile eins two'],
    ['a\u0000b\u007fc\u2028d', 'a b c d'],
    ['', ''],
    ['   ', ''],
    [null, ''],
    [42, '42'],
    ['x'.repeat(MAX_NAME_LENGTH + 10), 'x'.repeat(MAX_NAME_LENGTH)],
    // Cut at whole characters: no half of a surrogate pair is left.
    [`${'x'.repeat(MAX_NAME_LENGTH - 1)}🎙🎙`, `${'x'.repeat(MAX_NAME_LENGTH - 1)}🎙`],
  ]) {
    assert.equal(cleanMarkerName(given), want, JSON.stringify(given));
  }
  const markers = marks(100, [200, 'B']);
  const renamed = renameMarker(markers, 0, ' Anfang ');
  assert.deepEqual(renamed, marks([100, 'Anfang'], [200, 'B']));
  assert.deepEqual(markers, marks(100, [200, 'B']), 'the list renamed from is left as it was (undo steps hold it)');
  assert.deepEqual(labelledMarkers(renameMarker(renamed, 1, '')).map((m) => m.name), ['Anfang', 'Marke 2']);
  assert.equal(renameMarker(markers, 1, 'B'), markers, 'an unchanged name changes nothing');
  assert.equal(renameMarker(markers, 5, 'x'), markers);
  // Default names follow the place: a marker added before an unnamed one renumbers it, a named one keeps its name.
  assert.deepEqual(labelledMarkers(addMarker(renamed, 50)).map((m) => m.name), ['Marke 1', 'Anfang', 'B']);
  assert.deepEqual(labelledMarkers(addMarker(markers, 50)).map((m) => m.name), ['Marke 1', 'Marke 2', 'B']);
});

test('a split gives each part the markers of its stretch, names and all', () => {
  const markers = marks([0, 'Kopf'], [100, 'A'], 250, [400, 'B'], [1000, 'Ende']);
  for (const [what, points, want] of [
    ['one point between markers', [300], [marks([0, 'Kopf'], [100, 'A'], 250), marks([100, 'B'], [700, 'Ende'])]],
    ['a marker at the point opens the next part', [250], [marks([0, 'Kopf'], [100, 'A']), marks(0, [150, 'B'], [750, 'Ende'])]],
    ['a selection: three parts', [50, 450], [marks([0, 'Kopf']), marks([50, 'A'], 200, [350, 'B']), marks([550, 'Ende'])]],
  ]) {
    assert.deepEqual(markersOfParts(markers, points, 1000), want, what);
  }
  // Trimming keeps the markers within the kept stretch, its end included.
  assert.deepEqual(markersWithin(markers, 100, 400, { last: true }), marks([0, 'A'], 150, [300, 'B']));
  assert.deepEqual(markersWithin(undefined, 0, 10), []);
});

test('undo and redo bring back the markers of each step with their names', () => {
  // As the studio keeps them: each step holds the markers before and after it;
  // a rename is a step of its own with the audio unchanged.
  const history = new PieceHistory();
  let markers = marks([100, 'Anfang'], [500, 'Mitte'], 900);
  const step = (label, after) => {
    history.push({ label, before: [], after: [], markersBefore: markers, markersAfter: after });
    markers = after;
  };
  step('Einsetzen', markersAfterSplice(markers, 0, 0, 50));
  assert.deepEqual(markers, marks([150, 'Anfang'], [550, 'Mitte'], 950));
  step('Marke umbenennen', renameMarker(markers, 2, 'Schluss'));
  step('Auswahl löschen', markersAfterSplice(markers, 500, 100, 0));
  assert.deepEqual(markers, marks([150, 'Anfang'], [850, 'Schluss']));
  const states = [];
  for (const back of [true, true, true, false, false, false]) {
    const entry = back ? history.undo() : history.redo();
    markers = back ? entry.markersBefore : entry.markersAfter;
    states.push(`${entry.label}: ${labelledMarkers(markers).map((m) => `${m.frame} ${m.name}`).join(', ')}`);
  }
  assert.deepEqual(states, [
    // The deletion undone: the name given after the paste is still there.
    'Auswahl löschen: 150 Anfang, 550 Mitte, 950 Schluss',
    'Marke umbenennen: 150 Anfang, 550 Mitte, 950 Marke 3',
    'Einsetzen: 100 Anfang, 500 Mitte, 900 Marke 3',
    'Einsetzen: 150 Anfang, 550 Mitte, 950 Marke 3',
    'Marke umbenennen: 150 Anfang, 550 Mitte, 950 Schluss',
    'Auswahl löschen: 150 Anfang, 850 Schluss',
  ]);
});
