import assert from 'node:assert/strict';
import { test } from 'node:test';

import { bandInCssPx, controlBox, zoomFromWindow } from '../../web/sorvel-voiceover/js/ui/strip.js';

// The host's rule in device-independent px: a click at x reaches the page in
// the top 52 px only when 80 <= x <= 86 + 130 * zoom.
const reachesPage = (deviceX, zoom) => deviceX >= 80 && deviceX <= 86 + 130 * zoom;

test('band in CSS px matches the host band at every zoom step', () => {
  for (let step = 5; step <= 20; step++) {
    const z = step / 10;
    const band = bandInCssPx(z);
    assert.ok(Math.abs(band.start * z - 80) < 1e-9, `start at ${z}`);
    assert.ok(Math.abs(band.end * z - (86 + 130 * z)) < 1e-9, `end at ${z}`);
    assert.ok(Math.abs(band.height * z - 52) < 1e-9, `height at ${z}`);
  }
  assert.deepEqual(bandInCssPx(1), { start: 80, end: 216, height: 52 });
});

test('the strip control lies wholly inside the band and the strip at every zoom step', () => {
  for (let step = 5; step <= 20; step++) {
    const z = step / 10;
    const box = controlBox(z, 120, 30);
    const corners = [box.left, box.left + box.width].map((x) => x * z);
    for (const x of corners) assert.ok(reachesPage(x, z), `x ${x} at zoom ${z}`);
    assert.ok(box.top >= 0 && (box.top + box.height) * z <= 52, `vertical at ${z}`);
    assert.ok(box.width >= 100, `usable width at ${z}`);
  }
});

test('zoom is read from the window widths and snapped to the host steps', () => {
  const cases = [
    [1320, 1320, 1], [1320, 2640, 0.5], [1320, 660, 2], [1320, 880, 1.5], [1320, 1100, 1.2],
    [1360, 1320, 1], [1360, 680, 2], [1380, 880, 1.5], [1400, 1100, 1.2], // window borders and shadows
    [1321, 880, 1.5], [1321, 881, 1.5], [1319, 1099, 1.2], // innerWidth rounded either way
    [0, 1320, 1], [1320, 0, 1], [NaN, 100, 1], [5000, 100, 2], [10, 1000, 0.5],
  ];
  for (const [outer, inner, expected] of cases) {
    assert.equal(zoomFromWindow(outer, inner), expected, `${outer}/${inner}`);
  }
});
