import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  MIN_FRAMES_PER_PIXEL, addMarker, clampView, extendSelection, fitView, formatTime, frameAtX, markersAfterSplice, moveCursor,
  nextMarker, previousMarker, removeMarker, resizeView, rulerStep, rulerTicks, scrollBy, scrollToShow, visibleRange,
  xOfFrame, zoomAround, parseTime,
} from '../../web/sorvel-voiceover/js/ui/timeline.js';

const RATE = 48000;
// Ten seconds at 48 kHz in 1000 px: 480 frames per pixel when fitted.
const view = (over = {}) => ({ ...fitView(480000, 1000), ...over });

test('times read to the millisecond, with hours only where needed', () => {
  for (const [seconds, decimals, text] of [
    [0, 3, '0:00.000'], [62.345, 3, '1:02.345'], [5.12, 3, '0:05.120'], [59.9996, 3, '1:00.000'],
    [3723.456, 3, '1:02:03.456'], [36000, 3, '10:00:00.000'], [3599.9999, 3, '1:00:00.000'],
    [-3, 3, '0:00.000'], [NaN, 3, '0:00.000'], [90, 0, '1:30'], [1.25, 1, '0:01.3'], [0.05, 2, '0:00.05'],
  ]) {
    assert.equal(formatTime(seconds, decimals), text, `${seconds} s`);
  }
});

test('views are clamped to the take and the zoom limits', () => {
  for (const [name, input, expected] of [
    ['fits', view(), { framesPerPixel: 480, offset: 0 }],
    ['cannot zoom out past the whole take', view({ framesPerPixel: 5000 }), { framesPerPixel: 480, offset: 0 }],
    ['closest zoom', view({ framesPerPixel: 0.001 }), { framesPerPixel: MIN_FRAMES_PER_PIXEL, offset: 0 }],
    ['offset stops at the end', view({ framesPerPixel: 48, offset: 470000 }), { framesPerPixel: 48, offset: 432000 }],
    ['negative offset', view({ framesPerPixel: 48, offset: -5 }), { framesPerPixel: 48, offset: 0 }],
    ['broken numbers', view({ framesPerPixel: NaN, offset: NaN }), { framesPerPixel: 480, offset: 0 }],
    ['tiny take', { length: 10, width: 1000, framesPerPixel: 1, offset: 3 },
      { framesPerPixel: MIN_FRAMES_PER_PIXEL, offset: 0 }],
  ]) {
    const out = clampView(input);
    assert.deepEqual({ framesPerPixel: out.framesPerPixel, offset: out.offset }, expected, name);
  }
  assert.deepEqual(visibleRange(view({ framesPerPixel: 48, offset: 1000 })), { start: 1000, end: 49000 });
});

test('a view that showed the whole take shows it whole again after the take or the canvas changes size', () => {
  for (const [name, before, length, width, expected] of [
    ['whole take, undo makes it longer', view(), 600000, 1000, { framesPerPixel: 600, offset: 0 }],
    ['whole take, a delete makes it shorter', view(), 240000, 1000, { framesPerPixel: 240, offset: 0 }],
    ['whole take, wider canvas', view(), 480000, 1200, { framesPerPixel: 400, offset: 0 }],
    ['zoomed in keeps zoom and place', view({ framesPerPixel: 48, offset: 2000 }), 600000, 1000, { framesPerPixel: 48, offset: 2000 }],
    ['zoomed in, take shrinks under the view', view({ framesPerPixel: 48, offset: 400000 }), 240000, 1000, { framesPerPixel: 48, offset: 192000 }],
  ]) {
    const out = resizeView(before, length, width);
    assert.deepEqual({ framesPerPixel: out.framesPerPixel, offset: out.offset, length: out.length, width: out.width },
      { ...expected, length, width }, name);
  }
});

test('zooming keeps the frame under the pointer in place', () => {
  for (const [factor, x, start] of [[2, 500, view()], [10, 0, view()], [4, 999, view()], [0.5, 300, view({ framesPerPixel: 48, offset: 100000 })],
    [3, 250, view({ framesPerPixel: 96, offset: 200000 })]]) {
    const before = frameAtX(start, x);
    const out = zoomAround(start, factor, x);
    assert.ok(Math.abs(frameAtX(out, x) - before) < 1e-6, `factor ${factor} at ${x}: ${frameAtX(out, x)} vs ${before}`);
    assert.ok(Math.abs(out.framesPerPixel - start.framesPerPixel / factor) < 1e-9);
  }
  // At the limits the pointer cannot be kept everywhere; the view stays valid.
  const out = zoomAround(view({ framesPerPixel: 48, offset: 400000 }), 0.1, 900);
  assert.deepEqual([out.framesPerPixel, out.offset], [480, 0]);
  assert.deepEqual(zoomAround(view(), 0, 10), view());
});

test('scrolling and following the cursor stay inside the take', () => {
  const zoomed = view({ framesPerPixel: 48, offset: 100000 }); // shows 100000..148000
  assert.equal(scrollBy(zoomed, 100).offset, 104800);
  assert.equal(scrollBy(zoomed, -1e9).offset, 0);
  assert.equal(scrollBy(zoomed, 1e9).offset, 432000);
  for (const [frame, offset] of [[120000, 100000], [90000, 90000 - 24 * 48], [150000, 150000 - 976 * 48], [479999, 432000]]) {
    assert.equal(scrollToShow(zoomed, frame).offset, offset, `frame ${frame}`);
  }
  assert.equal(xOfFrame(zoomed, 124000), 500);
});

test('ruler steps are nice numbers spaced for their labels at any zoom', () => {
  for (const [secondsPerPixel, step] of [
    [1 / 48000 / 16, 0.001], [0.0001, 0.01], [0.001, 0.1], [0.01, 1], [0.05, 5], [0.1, 10], [0.15, 15],
    [1, 120], [60, 7200], [1e6, 36000],
  ]) {
    assert.equal(rulerStep(secondsPerPixel, 90), step, `${secondsPerPixel} s/px`);
  }
});

test('ruler ticks fall on step multiples with labels of fitting precision', () => {
  const cases = [
    { name: 'whole ten seconds', v: view(), step: 1, first: '0:00', labels: 11, minors: 5 },
    { name: 'zoomed to milliseconds', v: view({ framesPerPixel: 1, offset: 48000 }), step: 0.002, first: '0:01.000', minors: 2 },
    { name: 'an hour', v: fitView(3600 * RATE, 800), step: 600, first: '0:00', labels: 7, minors: 5 },
  ];
  for (const { name, v, step, first, labels, minors } of cases) {
    const { step: s, ticks } = rulerTicks(v, RATE, 90);
    assert.equal(s, step, name);
    const majors = ticks.filter((t) => t.major);
    assert.equal(majors[0].label, first, name);
    if (labels) assert.equal(majors.length, labels, name);
    assert.ok(ticks.every((t) => t.x >= -1e-6 && t.x <= v.width + 1e-6), `${name}: inside`);
    assert.ok(majors.every((t, i) => i === 0 || t.x - majors[i - 1].x >= 90 - 1e-6), `${name}: spacing`);
    assert.equal(ticks.indexOf(majors[1]) - ticks.indexOf(majors[0]), minors, `${name}: minors per step`);
    assert.ok(ticks.filter((t) => !t.major).every((t) => !('label' in t)), `${name}: minor ticks unlabelled`);
  }
  const hour = rulerTicks(fitView(2 * 3600 * RATE, 1000), RATE, 90);
  assert.ok(hour.ticks.some((t) => t.label === '1:00:00'), 'hour labels');
});

test('arrow keys move the cursor by steps that follow the zoom', () => {
  const zoomed = view({ framesPerPixel: 48, offset: 0 }); // 48000 frames visible
  for (const [cursor, key, v, large, expected] of [
    [1000, 'ArrowRight', view(), false, 5800],
    [1000, 'ArrowRight', view(), true, 49000],
    [1000, 'ArrowLeft', view(), false, 0],
    [479000, 'ArrowRight', view(), true, 480000],
    [1000, 'ArrowRight', zoomed, false, 1480],
    [1000, 'ArrowLeft', zoomed, true, 0],
    [1000, 'Home', zoomed, false, 0],
    [1000, 'End', zoomed, false, 480000],
    [1000, 'x', zoomed, false, 1000],
    [5, 'ArrowRight', { length: 100, width: 1000, framesPerPixel: 1 / 16, offset: 0 }, false, 6],
  ]) {
    assert.equal(moveCursor(cursor, key, v, { large }), expected, `${key} from ${cursor}${large ? ' large' : ''}`);
  }
});

test('Shift+arrows move the selection end at the cursor and keep the other', () => {
  const sel = (start, end) => ({ start, end });
  for (const [name, selection, cursor, to, expected] of [
    ['a first press selects from the cursor', null, 100, 150, { selection: sel(100, 150), cursor: 150 }],
    ['backwards from the cursor', null, 100, 40, { selection: sel(40, 100), cursor: 40 }],
    ['the end at the cursor grows', sel(100, 150), 150, 200, { selection: sel(100, 200), cursor: 200 }],
    ['and shrinks', sel(100, 150), 150, 120, { selection: sel(100, 120), cursor: 120 }],
    ['past the other end it flips', sel(100, 150), 150, 60, { selection: sel(60, 100), cursor: 60 }],
    ['a drag leaves the cursor at the start, which moves', sel(100, 150), 100, 80, { selection: sel(80, 150), cursor: 80 }],
    ['both ends meet: no selection', sel(100, 150), 150, 100, { selection: null, cursor: 100 }],
    ['a cursor inside moves the nearer end', sel(100, 200), 180, 190, { selection: sel(100, 190), cursor: 190 }],
    ['no move without a selection selects nothing', null, 0, 0, { selection: null, cursor: 0 }],
  ]) {
    assert.deepEqual(extendSelection(selection, cursor, to), expected, name);
  }
  // Steps follow the zoom as the cursor's do: three small steps right, then back to the start.
  let state = { selection: null, cursor: 1000 };
  const zoomed = view({ framesPerPixel: 48, offset: 0 });
  for (const key of ['ArrowRight', 'ArrowRight', 'ArrowRight']) {
    state = extendSelection(state.selection, state.cursor, moveCursor(state.cursor, key, zoomed));
  }
  assert.deepEqual(state, { selection: sel(1000, 2440), cursor: 2440 });
  state = extendSelection(state.selection, state.cursor, moveCursor(state.cursor, 'Home', zoomed));
  assert.deepEqual(state, { selection: sel(0, 1000), cursor: 0 });
});

// Markers as the studio keeps them: { frame, name }, '' for an unnamed one.
const marks = (...list) => list.map((m) => (Array.isArray(m) ? { frame: m[0], name: m[1] } : { frame: m, name: '' }));

test('markers are kept sorted, found around the cursor and removed near a point', () => {
  let markers = [];
  for (const frame of [500, 100, 900, 500]) markers = addMarker(markers, frame);
  assert.deepEqual(markers, marks(100, 500, 900));
  // A new marker beside a named one leaves the name where it was.
  assert.deepEqual(addMarker(marks(100, [500, 'Kapitel']), 300), marks(100, 300, [500, 'Kapitel']));
  assert.deepEqual(addMarker(marks([500, 'Kapitel']), 500), marks([500, 'Kapitel']));
  for (const [cursor, next, previous] of [[0, 100, null], [100, 500, null], [499, 500, 100], [900, null, 500], [2000, null, 900]]) {
    assert.equal(nextMarker(markers, cursor), next, `next from ${cursor}`);
    assert.equal(previousMarker(markers, cursor), previous, `previous from ${cursor}`);
  }
  for (const [frame, tolerance, left] of [[500, 0, [100, 900]], [510, 5, [100, 500, 900]], [510, 20, [100, 900]],
    [250, 200, [500, 900]], [700, 200, [100, 900]], [300, 200, [500, 900]]]) {
    assert.deepEqual(removeMarker(markers, frame, tolerance), marks(...left), `remove near ${frame} ±${tolerance}`);
  }
});

test('markers follow the audio through edits, each with its name', () => {
  const markers = marks([100, 'Anfang'], 500, [900, 'Schluss']);
  for (const [name, at, removed, inserted, expected] of [
    ['delete before all', 0, 50, 0, [[50, 'Anfang'], 450, [850, 'Schluss']]],
    ['delete over one', 400, 200, 0, [[100, 'Anfang'], [700, 'Schluss']]],
    ['delete over a named one drops its name with it', 50, 100, 0, [400, [800, 'Schluss']]],
    ['insert at a marker keeps it before the insert', 500, 0, 100, [[100, 'Anfang'], 500, [1000, 'Schluss']]],
    ['paste before all moves every name along', 0, 0, 1000, [[1100, 'Anfang'], 1500, [1900, 'Schluss']]],
    ['paste after all moves nothing', 950, 0, 1000, [[100, 'Anfang'], 500, [900, 'Schluss']]],
    ['replace same length keeps inside markers', 400, 200, 200, [[100, 'Anfang'], 500, [900, 'Schluss']]],
    ['replace across a marker with more drops it', 400, 200, 300, [[100, 'Anfang'], [1000, 'Schluss']]],
    ['delete up to a marker moves it to the cut', 400, 100, 0, [[100, 'Anfang'], 400, [800, 'Schluss']]],
    // Two meeting on one frame: the named one stays.
    ['delete between two joins them', 500, 400, 0, [[100, 'Anfang'], [500, 'Schluss']]],
  ]) {
    assert.deepEqual(markersAfterSplice(markers, at, removed, inserted), marks(...expected), name);
  }
});

test('the go-to field reads seconds, minutes:seconds and hours:minutes:seconds, and refuses the rest', () => {
  for (const [text, seconds] of [
    ['83', 83], ['1:23', 83], ['1:23.5', 83.5], ['1:23,25', 83.25], [' 0:05 ', 5], ['12.', 12],
    ['1:02:03', 3723], ['1:02:03.5', 3723.5], ['0:59.9', 59.9],
    ['1:60', null], ['1:60:00', null], ['', null], ['abc', null], ['-3', null], ['1:2:3:4', null], [':5', null],
    [null, null],
  ]) {
    const got = parseTime(text);
    if (seconds === null) assert.equal(got, null, String(text));
    else assert.ok(Math.abs(got - seconds) < 1e-9, `${text}: ${got}`);
  }
});
