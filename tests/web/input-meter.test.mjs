import assert from 'node:assert/strict';
import { test } from 'node:test';

import { dbfs, formatDb, InputMeter, METER_MARKS, meterPosition } from '../../web/sorvel-voiceover/js/input-meter.js';

test('levels convert to dBFS and sit on the scale in order', () => {
  for (const [peak, db] of [[1, 0], [0.5, -6.0206], [0.1, -20], [0.001, -60], [-0.5, -6.0206]]) {
    assert.ok(Math.abs(dbfs(peak) - db) < 1e-3, `${peak}`);
  }
  assert.equal(dbfs(0), -Infinity);
  for (const [db, position] of [[-Infinity, 0], [-80, 0], [-60, 0], [-40, 0.25], [-20, 0.5], [-12, 0.7], [-3, 0.925], [0, 1], [3, 1]]) {
    assert.ok(Math.abs(meterPosition(db) - position) < 1e-9, `${db} dB`);
  }
  const positions = METER_MARKS.map(meterPosition);
  assert.deepEqual([...positions].sort((a, b) => a - b), positions);
  assert.equal(new Set(positions).size, METER_MARKS.length);
});

test('readings are German text', () => {
  for (const [db, text] of [[-12.34, '−12,3 dBFS'], [0, '0,0 dBFS'], [-Infinity, '−∞ dBFS'], [-0.04, '−0,0 dBFS']]) {
    assert.equal(formatDb(db), text);
  }
});

test('the bar rises at once and falls steadily; the hold mark waits, then follows', () => {
  const meter = new InputMeter({ holdMs: 1000, fallDbPerSecond: 20 });
  const steps = [
    // [time ms, block peak, level, hold]
    [0, 0.5, -6.02, -6.02],
    [500, 0, -16.02, -6.02],
    [900, 0.01, -24.02, -6.02],
    [1100, 0, -28.02, -28.02],
    [1200, 1e-4, -30.02, -28.02],
  ];
  for (const [now, peak, level, hold] of steps) {
    const r = meter.update(peak, now);
    assert.ok(Math.abs(r.level - level) < 0.01, `level at ${now}: ${r.level}`);
    assert.ok(Math.abs(r.hold - hold) < 0.01, `hold at ${now}: ${r.hold}`);
  }
  // Long silence empties the bar instead of leaving it hanging at the floor.
  assert.equal(meter.update(0, 10000).level, -Infinity);
});

test('the clip light latches on full scale until it is reset', () => {
  const meter = new InputMeter();
  assert.equal(meter.update(0.99, 0).clipped, false);
  assert.equal(meter.update(1.0, 50).clipped, true);
  assert.equal(meter.update(0.01, 5000).clipped, true, 'still lit long after');
  meter.resetClip();
  assert.equal(meter.update(0.01, 5050).clipped, false);
  assert.equal(meter.update(-1.2, 5100).clipped, true, 'negative overs count too');
});
