// The input meter's arithmetic: dBFS, where a level sits on the scale, the
// falling bar, peak hold and the clip light that stays lit until reset.
// No DOM, so it is checked under node.

export const METER_MARKS = [-60, -40, -20, -12, -6, -3, 0];
export const METER_FLOOR = -60;
// A sample this close to full scale counts as clipped (float capture can pass 1.0).
export const CLIP_PEAK = 0.9999;

export function dbfs(peak) {
  const v = Math.abs(peak);
  return v > 0 ? 20 * Math.log10(v) : -Infinity;
}

// Position on the scale, 0 at the floor and 1 at 0 dBFS. The top 20 dB get
// half the length, where a speaker's level is set.
export function meterPosition(db) {
  if (!(db > METER_FLOOR)) return 0;
  if (db >= 0) return 1;
  if (db >= -20) return 0.5 + ((db + 20) / 20) * 0.5;
  return ((db - METER_FLOOR) / (-20 - METER_FLOOR)) * 0.5;
}

// "−12,3 dBFS"; below the floor "−∞".
export function formatDb(db) {
  if (!(db > -120)) return '−∞ dBFS';
  const text = db.toLocaleString('de-DE', { minimumFractionDigits: 1, maximumFractionDigits: 1 });
  return `${text.replace('-', '−')} dBFS`;
}

export class InputMeter {
  constructor({ holdMs = 1500, fallDbPerSecond = 24 } = {}) {
    this.holdMs = holdMs;
    this.fall = fallDbPerSecond;
    this.reset();
  }

  reset() {
    this.level = -Infinity; // the bar, in dBFS
    this.hold = -Infinity; // the peak-hold mark, in dBFS
    this.holdSince = 0;
    this.clipped = false;
    this.last = null;
  }

  resetClip() {
    this.clipped = false;
  }

  // peak: the loudest |sample| since the last call; now: milliseconds.
  update(peak, now) {
    const db = dbfs(peak);
    const elapsed = this.last === null ? 0 : Math.max(0, now - this.last) / 1000;
    this.last = now;
    // Rises at once, falls at a steady rate so short peaks stay readable.
    const fallen = this.level - this.fall * elapsed;
    this.level = Math.max(db, fallen > METER_FLOOR - 1 ? fallen : -Infinity);
    if (db >= this.hold || now - this.holdSince > this.holdMs) {
      this.hold = this.level;
      this.holdSince = now;
    }
    if (Math.abs(peak) >= CLIP_PEAK) this.clipped = true;
    return { level: this.level, hold: this.hold, clipped: this.clipped };
  }
}
