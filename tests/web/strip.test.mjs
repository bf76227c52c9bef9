import assert from 'node:assert/strict';
import { test } from 'node:test';

import { bandInCssPx, controlBox, readZoomEvent } from '../../web/sorvel-voiceover/js/ui/strip.js';

// The shell's geometry as its event carries it (device-independent px).
const strip = { stripHeight: 52, bandStart: 80, bandEndOffset: 86, bandEndSlope: 130 };
// The host's rule: a click at x reaches the page in the strip only when
// bandStart <= x <= bandEndOffset + bandEndSlope * zoom.
const reachesPage = (deviceX, zoom) => deviceX >= strip.bandStart && deviceX <= strip.bandEndOffset + strip.bandEndSlope * zoom;

test('band in CSS px matches the host band at every zoom step', () => {
  for (let step = 5; step <= 20; step++) {
    const z = step / 10;
    const band = bandInCssPx(z, strip);
    assert.ok(Math.abs(band.start * z - 80) < 1e-9, `start at ${z}`);
    assert.ok(Math.abs(band.end * z - (86 + 130 * z)) < 1e-9, `end at ${z}`);
    assert.ok(Math.abs(band.height * z - 52) < 1e-9, `height at ${z}`);
  }
  assert.deepEqual(bandInCssPx(1, strip), { start: 80, end: 216, height: 52 });
  // Another geometry from the shell moves the band with it.
  assert.deepEqual(bandInCssPx(2, { stripHeight: 60, bandStart: 100, bandEndOffset: 90, bandEndSlope: 100 }),
    { start: 50, end: 145, height: 30 });
});

test('the strip control lies wholly inside the band and the strip at every zoom step', () => {
  for (let step = 5; step <= 20; step++) {
    const z = step / 10;
    const box = controlBox(z, strip, 120, 30);
    const corners = [box.left, box.left + box.width].map((x) => x * z);
    for (const x of corners) assert.ok(reachesPage(x, z), `x ${x} at zoom ${z}`);
    assert.ok(box.top >= 0 && (box.top + box.height) * z <= 52, `vertical at ${z}`);
    assert.ok(box.width >= 100, `usable width at ${z}`);
  }
});

test("only the shell's event is taken, its zoom held to the host's range", () => {
  const told = (zoom, extra = {}) => readZoomEvent({ zoom, ...strip, ...extra });
  assert.deepEqual(told(1.2), { zoom: 1.2, strip });
  assert.equal(told(5).zoom, 2);
  assert.equal(told(0.1).zoom, 0.5);
  for (const bad of [null, 'x', 7, {}, { zoom: 1 }]) assert.equal(readZoomEvent(bad), null, JSON.stringify(bad));
  for (const zoom of [0, -1, NaN, Infinity, '1.2']) assert.equal(told(zoom), null, String(zoom));
  for (const field of Object.keys(strip)) {
    for (const value of [undefined, -1, NaN, '52']) assert.equal(told(1, { [field]: value }), null, `${field} ${value}`);
  }
});
