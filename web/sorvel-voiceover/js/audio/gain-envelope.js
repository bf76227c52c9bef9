// A limiter's gain curve kept as a few straight segments instead of new
// audio: the take times this curve is the limited take, and as gain ramps on
// the take's pieces every reader applies it. Each segment runs from its
// first frame for as long as one line can stay at or under the exact gain at
// every frame and no more than `toleranceDb` under it (the line kept is the
// highest such), so the curve never rises above the exact gain. Ranges named
// `flat` (the take's crossfade windows, where a reader holds a piece's edge
// gain) get a constant segment at their lowest gain. No DOM.

const MAX_SEGMENT_FRAMES = 1 << 14;

// Fed the exact gains in order (push), it settles knots as soon as they are
// final: knots() gives { at, value } (Float64Array each) up to `settled`, the
// frame up to which the curve is known; the last knot is at `length`.
// `flat`: sorted, disjoint [a, b) frame ranges.
export class EnvelopeCurve {
  constructor(length, { flat = [], toleranceDb = 0.25, maxFrames = MAX_SEGMENT_FRAMES } = {}) {
    this.length = length;
    // Ranges that touch are one (each ends on a knot at the frame after it).
    this.flat = [];
    for (const [a, b] of flat) {
      if (!(b > a && a < length)) continue;
      const last = this.flat[this.flat.length - 1];
      if (last && a <= last[1]) last[1] = Math.max(last[1], Math.min(b, length));
      else this.flat.push([a, Math.min(b, length)]);
    }
    this.nextFlat = 0;
    this.ratio = 10 ** (-toleranceDb / 20);
    this.maxFrames = maxFrames;
    this.gains = new Float64Array(1 << 15); // frames [base, received)
    this.base = 0;
    this.received = 0;
    this.t = 0; // the next frame to look at
    this.anchorAt = -1;
    this.anchorValue = 0;
    this.lo = -Infinity;
    this.hi = Infinity;
    this.outAt = [];
    this.outValue = [];
    this.settled = 0;
  }

  push(gains) {
    const keep = Math.min(this.t, this.anchorAt < 0 ? this.t : this.anchorAt);
    const held = this.received - keep;
    if (held + gains.length > this.gains.length) {
      let size = this.gains.length;
      while (size < held + gains.length) size *= 2;
      const next = new Float64Array(size);
      next.set(this.gains.subarray(keep - this.base, this.received - this.base));
      this.gains = next;
    } else this.gains.copyWithin(0, keep - this.base, this.received - this.base);
    this.base = keep;
    this.gains.set(gains, held);
    this.received += gains.length;
    this.run();
  }

  finish() {
    if (this.received !== this.length) throw new Error('Die Hüllkurve ist unvollständig.');
    this.run();
    if (this.length > 0 && this.settled < this.length) {
      // The last segment ends at the last frame; the end knot repeats it.
      this.close(this.length - 1);
      this.emit(this.length, this.outValue[this.outValue.length - 1]);
    }
    return this.knots();
  }

  knots() {
    return { at: Float64Array.from(this.outAt), value: Float64Array.from(this.outValue), settled: this.settled };
  }

  gain(t) {
    return this.gains[t - this.base];
  }

  emit(at, value) {
    if (this.outAt.length && this.outAt[this.outAt.length - 1] === at) {
      this.outValue[this.outValue.length - 1] = Math.min(this.outValue[this.outValue.length - 1], value);
    } else {
      this.outAt.push(at);
      this.outValue.push(value);
    }
    this.settled = at;
  }

  // Ends the open segment at frame `end` on its highest line and starts the
  // next there.
  close(end, cap = Infinity) {
    const slope = this.hi === Infinity ? 0 : this.hi;
    const value = Math.min(cap, this.anchorValue + slope * (end - this.anchorAt));
    this.emit(end, value);
    this.anchorAt = end;
    this.anchorValue = value;
    this.lo = -Infinity;
    this.hi = Infinity;
  }

  run() {
    const { ratio } = this;
    while (this.t < this.received) {
      const t = this.t;
      const range = this.nextFlat < this.flat.length ? this.flat[this.nextFlat] : null;
      if (range && t === range[0]) {
        // A flat range: once all of it and the frame after are here, one
        // constant segment at their lowest gain, to a knot on that frame.
        const last = Math.min(range[1], this.length - 1);
        if (this.received <= last) return;
        let low = Infinity;
        for (let f = range[0]; f <= last; f++) low = Math.min(low, this.gain(f));
        if (this.anchorAt < 0) {
          this.anchorAt = t;
          this.anchorValue = low;
          this.emit(t, low);
        } else if (this.anchorAt < t) {
          this.close(t, low);
        } else {
          this.anchorValue = Math.min(this.anchorValue, low);
          this.outValue[this.outValue.length - 1] = this.anchorValue;
        }
        if (last > t) {
          this.emit(last, this.anchorValue);
          this.anchorAt = last;
        }
        this.lo = -Infinity;
        this.hi = Infinity;
        this.nextFlat++;
        this.t = last + 1;
        continue;
      }
      const g = this.gain(t);
      if (this.anchorAt < 0) {
        this.anchorAt = t;
        this.anchorValue = g;
        this.emit(t, g);
        this.t++;
        continue;
      }
      const d = t - this.anchorAt;
      const hi = Math.min(this.hi, (g - this.anchorValue) / d);
      const lo = Math.max(this.lo, (g * ratio - this.anchorValue) / d);
      if (lo > hi || d > this.maxFrames) {
        // Frame t does not fit: the segment ends a frame before it.
        this.close(t - 1);
        continue;
      }
      this.hi = hi;
      this.lo = lo;
      this.t++;
    }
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
