// Input level meter logic (no DOM): scale, peak hold and clip light.
//
// Exports:
//   toDbfs(linear)                    20·log10|x|, -Infinity for silence
//   meterPosition(db, { min, max })   0..1 along the meter (linear in dB, clamped)
//   scaleMarks({ min, max, marks })   [{ db, position, label }] for the tick labels,
//                                     finer near 0 dBFS where levels are set
//   PeakHold                          new PeakHold({ holdSeconds, fallDbPerSecond, floorDb });
//                                     update(peakDb, nowSeconds) → held level (dBFS); value; reset()
//   ClipLight                         new ClipLight({ thresholdDb, consecutive });
//                                     feed(channels[, from, to]) → lit; lit; reset()
//                                     Latches once `consecutive` samples in a row of one
//                                     channel reach the threshold (-0.1 dBFS, 1 sample by
//                                     default) and stays lit until reset.

export const METER_FLOOR_DB = -60;
const DEFAULT_MARKS = [0, -3, -6, -9, -12, -18, -24, -30, -40, -50, -60];

export function toDbfs(linear) {
  const v = Math.abs(linear);
  return v > 0 ? 20 * Math.log10(v) : -Infinity;
}

export function meterPosition(db, { min = METER_FLOOR_DB, max = 0 } = {}) {
  if (!(db > min)) return 0; // also -Infinity and NaN
  if (db >= max) return 1;
  return (db - min) / (max - min);
}

// Labels use the typographic minus sign, as printed scales do.
export function scaleMarks({ min = METER_FLOOR_DB, max = 0, marks = DEFAULT_MARKS } = {}) {
  return marks
    .filter((db) => db >= min && db <= max)
    .sort((a, b) => b - a)
    .map((db) => ({ db, position: meterPosition(db, { min, max }), label: db < 0 ? `\u2212${-db}` : String(db) }));
}

// Which scale labels fit side by side: spans [{ left, right }] in px, in
// order along the scale. The end labels (floor and 0 dBFS) always stay; the
// others from the loud end down, each kept only with `gap` px to the ones
// kept. Returns one boolean per span.
export function fittingLabels(spans, gap = 4) {
  const keep = spans.map(() => false);
  if (!spans.length) return keep;
  const last = spans.length - 1;
  keep[0] = true;
  keep[last] = true;
  let limit = spans[last].left - gap; // the next label to the left must end before this
  for (let i = last - 1; i > 0; i--) {
    if (spans[i].right <= limit && spans[i].left >= spans[0].right + gap) {
      keep[i] = true;
      limit = spans[i].left - gap;
    }
  }
  return keep;
}

export class PeakHold {
  constructor({ holdSeconds = 1.5, fallDbPerSecond = 20, floorDb = METER_FLOOR_DB } = {}) {
    this.holdSeconds = holdSeconds;
    this.fall = fallDbPerSecond;
    this.floor = floorDb;
    this.reset();
  }

  reset() {
    this.heldDb = -Infinity;
    this.heldAt = 0;
    this.value = -Infinity;
  }

  // The marker jumps to any higher peak, stays for the hold time, then falls at the
  // fall rate, never below the current peak; under the floor it reads -Infinity.
  update(peakDb, nowSeconds) {
    const peak = Number.isNaN(peakDb) ? -Infinity : peakDb;
    let current = this.heldDb;
    const falling = nowSeconds - this.heldAt - this.holdSeconds;
    if (falling > 0) current -= this.fall * falling;
    if (peak >= current) {
      this.heldDb = peak;
      this.heldAt = nowSeconds;
      current = peak;
    }
    this.value = current < this.floor ? -Infinity : current;
    return this.value;
  }
}

export class ClipLight {
  constructor({ thresholdDb = -0.1, consecutive = 1 } = {}) {
    this.threshold = 10 ** (thresholdDb / 20);
    this.consecutive = Math.max(1, Math.floor(consecutive));
    this.runs = [];
    this.lit = false;
  }

  reset() {
    this.lit = false;
    this.runs = [];
  }

  feed(channels, from = 0, to = channels.length ? channels[0].length : 0) {
    for (let c = 0; c < channels.length; c++) {
      const ch = channels[c];
      let run = this.runs[c] || 0;
      for (let i = from; i < to; i++) {
        const v = ch[i] < 0 ? -ch[i] : ch[i];
        // NaN counts as an overload: something upstream went wrong loudly.
        if (v >= this.threshold || v !== v) {
          run++;
          if (run >= this.consecutive) this.lit = true;
        } else {
          run = 0;
        }
      }
      this.runs[c] = run;
    }
    return this.lit;
  }
}
