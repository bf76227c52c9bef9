// A limiter's gain curve kept as a few straight segments instead of new
// audio: the take times this curve is the limited take, and as gain ramps on
// the take's pieces every reader applies it. The curve never rises above the
// exact gain: each knot takes the lowest gain of the steps on either side, so
// every segment stays under the lowest gain of the steps it spans. Knots are
// then dropped where a longer segment stays within `toleranceDb` under the
// dropped ones. Ranges named `flat` (the take's crossfade windows, where a
// reader holds a piece's edge gain) get a constant segment. No DOM.

export const ENVELOPE_STEP = 256;
const MAX_SEGMENT_STEPS = 48;

// Knot positions: multiples of `step` outside the flat ranges, the flat
// ranges' edges, 0 and `length`; and which of them must stay.
function knotPositions(length, step, flat) {
  const at = [];
  const fixed = [];
  let f = 0;
  const add = (p, keep) => {
    if (at.length && at[at.length - 1] === p) {
      if (keep) fixed[fixed.length - 1] = true;
      return;
    }
    at.push(p);
    fixed.push(keep);
  };
  for (let p = 0; p < length; ) {
    while (f < flat.length && flat[f][1] <= p) f++;
    const range = f < flat.length ? flat[f] : null;
    if (range && range[0] <= p) {
      add(range[0], true);
      add(Math.min(length, range[1]), true);
      p = range[1];
      continue;
    }
    add(p, p === 0);
    const next = (Math.floor(p / step) + 1) * step;
    p = range && range[0] < next ? range[0] : next;
  }
  add(length, true);
  return { at: Float64Array.from(at), fixed: Uint8Array.from(fixed, Boolean) };
}

// Fed the exact gains in order (push), it settles knots as soon as they are
// final: knots() gives { at, value } (Float64Array each) up to `settled`, the
// frame up to which the curve is known. `flat`: sorted [a, b) frame ranges.
export class EnvelopeCurve {
  constructor(length, { step = ENVELOPE_STEP, flat = [], toleranceDb = 0.25, maxSteps = MAX_SEGMENT_STEPS } = {}) {
    this.length = length;
    const { at, fixed } = knotPositions(length, step, flat);
    this.pos = at;
    this.fixed = fixed;
    this.flatStart = new Uint8Array(at.length);
    for (const [a, b] of flat) {
      // A flat range between two knots: both get the lower of their values.
      const i = lowerIndex(at, a);
      if (at[i] === a && i + 1 < at.length && at[i + 1] === Math.min(length, b)) this.flatStart[i] = 1;
    }
    this.minima = new Float64Array(Math.max(0, at.length - 1)).fill(Infinity);
    this.values = new Float64Array(at.length);
    this.ratio = 10 ** (-toleranceDb / 20);
    this.maxSteps = maxSteps;
    this.received = 0;
    this.step = 0; // the step the next gain falls in
    this.doneSteps = 0; // steps whose minimum is final
    this.readyKnots = 0; // knots whose value is final
    this.outAt = [];
    this.outValue = [];
    this.anchor = -1;
    this.probe = 0;
    this.lo = -Infinity;
    this.hi = Infinity;
    this.settled = 0;
  }

  push(gains) {
    const { pos, minima } = this;
    let s = this.step;
    for (let k = 0; k < gains.length; k++) {
      const frame = this.received + k;
      while (s + 1 < pos.length && pos[s + 1] <= frame) s++;
      const g = gains[k];
      if (g < minima[s]) minima[s] = g;
    }
    this.received += gains.length;
    this.step = s;
    let done = s;
    while (done + 1 < pos.length && pos[done + 1] <= this.received) done++;
    this.advance(done);
  }

  finish() {
    if (this.received !== this.length) throw new Error('Die Hüllkurve ist unvollständig.');
    this.advance(this.minima.length);
    return this.knots();
  }

  knots() {
    return { at: Float64Array.from(this.outAt), value: Float64Array.from(this.outValue), settled: this.settled };
  }

  // Steps [0, done) have their minimum: the knots they fix get their values
  // and the segments they allow are settled.
  advance(done) {
    const { minima, values, pos, flatStart } = this;
    const lastKnot = pos.length - 1;
    for (let i = this.doneSteps; i < done; i++) if (!Number.isFinite(minima[i])) minima[i] = 1;
    this.doneSteps = Math.max(this.doneSteps, done);
    // Knot i needs steps i - 1 and i; a flat range's first knot the step after it too.
    const ready = (i) => i === lastKnot ? this.doneSteps >= minima.length : i + (flatStart[i] ? 2 : 1) <= this.doneSteps || (flatStart[i] && this.doneSteps >= minima.length);
    const raw = (i) => Math.min(i > 0 ? minima[i - 1] : Infinity, i < minima.length ? minima[i] : Infinity);
    while (this.readyKnots <= lastKnot && ready(this.readyKnots)) {
      const i = this.readyKnots;
      if (i > 0 && flatStart[i - 1]) values[i] = values[i - 1];
      else values[i] = flatStart[i] ? Math.min(raw(i), raw(i + 1)) : raw(i);
      this.readyKnots++;
    }
    this.simplify();
  }

  // Greedy: the segment from the anchor grows while its slope lets it pass
  // every skipped knot no higher than that knot and no more than the
  // tolerance under it.
  simplify() {
    const { pos, values, fixed } = this;
    if (this.anchor < 0 && this.readyKnots > 0) {
      this.anchor = 0;
      this.probe = 1;
      this.emit(0);
    }
    while (this.anchor >= 0 && this.probe < this.readyKnots) {
      const a = this.anchor;
      const e = this.probe;
      const slope = (values[e] - values[a]) / (pos[e] - pos[a]);
      const fits = e - a <= this.maxSteps && slope >= this.lo && slope <= this.hi;
      if (fits && !fixed[e]) {
        // e may be skipped later: the line must pass it within bounds.
        const d = pos[e] - pos[a];
        this.hi = Math.min(this.hi, (values[e] - values[a]) / d);
        this.lo = Math.max(this.lo, (values[e] * this.ratio - values[a]) / d);
        this.probe++;
        continue;
      }
      // e ends this segment when it fits, else the knot before it does.
      const end = fits ? e : e - 1;
      this.emit(end);
      this.anchor = end;
      this.probe = end + 1;
      this.lo = -Infinity;
      this.hi = Infinity;
      if (end === pos.length - 1) this.probe = pos.length;
    }
  }

  emit(i) {
    this.outAt.push(this.pos[i]);
    this.outValue.push(this.values[i]);
    this.settled = this.pos[i];
  }
}

// Index of the last entry of sorted `list` at or before x (0 when none).
export function lowerIndex(list, x) {
  let lo = 0;
  let hi = list.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (list[mid] <= x) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

// The curve's value at frame t of knots { at, value } (t within them).
export function envelopeAt({ at, value }, t) {
  const i = lowerIndex(at, t);
  if (i + 1 >= at.length || at[i] === t) return value[i];
  return value[i] + ((value[i + 1] - value[i]) * (t - at[i])) / (at[i + 1] - at[i]);
}

// Multiplies planar `channels`, frames [from, from + n) of the take, by the
// curve.
export function applyEnvelope(knots, channels, from) {
  const n = channels.length ? channels[0].length : 0;
  const { at, value } = knots;
  let i = lowerIndex(at, from);
  for (let k = 0; k < n; ) {
    const t = from + k;
    while (i + 1 < at.length && at[i + 1] <= t) i++;
    const a = at[i];
    const b = i + 1 < at.length ? at[i + 1] : Infinity;
    const end = Math.min(n, b - from);
    const v0 = value[i];
    const slope = i + 1 < at.length ? (value[i + 1] - v0) / (b - a) : 0;
    for (const ch of channels) for (let j = k; j < end; j++) ch[j] *= v0 + slope * (from + j - a);
    k = end;
  }
}
