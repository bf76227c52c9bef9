// Puts the frames (MP3) or packets (Opus) that separate encoders make for
// the stretches of encode-plan.js into one stream, in order, as they come:
// stretches may finish in any order, and each one's frames are passed on as
// soon as everything before them is. Where two stretches meet, `seam`
// chooses the first frame of the later one (MP3: mp3-seam.js); the frames
// before it come from the earlier one, possibly changed (`before`). No DOM.

// segments: the plan's. The seam between two lies between `hold` frames
// before the nominal one (the earlier stretch's keepEnd) and `ahead` after
// it; seam(a, b, nominal) → index, a and b { first, frames }; before(a, b, g)
// → a's frames before g. Without them the seam is the nominal one.
export class SegmentJoiner {
  constructor(segments, { seam = (a, b, g) => g, before = (a, b, g) => a.frames.slice(0, g - a.first), hold = 0, ahead = 0 } = {}) {
    this.segments = segments.map((s, i) => {
      const first = i ? s.keepFirst - hold : 0;
      // The plan's pre-roll always covers the frames a seam may move by.
      if (first < s.firstFrame) throw new Error('Die Teile ließen sich nicht nahtlos verbinden.');
      return { ...s, frames: [], first, sendFrom: first, ended: false };
    });
    Object.assign(this, { seam, before, hold, ahead, at: 0 });
  }

  // The frames segment `i`'s encoder is to pass on: [from, to), to null for all.
  sent(i) {
    const s = this.segments[i];
    return { from: s.sendFrom, to: s.keepEnd === null ? null : s.keepEnd + this.ahead + 1 };
  }

  // Frames of segment `i` in order; `first` is the index of frames[0].
  add(i, first, frames) {
    const s = this.segments[i];
    if (first !== s.first + s.frames.length) throw new Error('Rahmen außer der Reihe');
    for (const f of frames) s.frames.push(f);
    return this.take();
  }

  // Segment `i` made its last frame.
  end(i) {
    this.segments[i].ended = true;
    return this.take();
  }

  get done() {
    return this.at === this.segments.length;
  }

  // The frames now ready to be written, in order.
  take() {
    const out = [];
    while (this.at < this.segments.length) {
      const s = this.segments[this.at];
      const last = this.at === this.segments.length - 1;
      // Frames from `hold` before the nominal seam wait for the next stretch.
      const free = last ? Infinity : s.keepEnd - this.hold;
      this.pass(s, Math.min(free, s.first + s.frames.length), out);
      if (last) {
        if (!s.ended) break;
        this.at++;
        break;
      }
      const n = this.segments[this.at + 1];
      const reach = s.keepEnd + this.ahead;
      if (!(s.ended || s.first + s.frames.length >= reach) || !(n.ended || n.first + n.frames.length > reach)) break;
      if (s.ended && s.first + s.frames.length < s.keepEnd) throw new Error('Der Kodierer lieferte zu wenig Daten.');
      const a = { first: s.first, frames: s.frames };
      const b = { first: n.first, frames: n.frames };
      const g = this.seam(a, b, s.keepEnd);
      if (g < 0) throw new Error('Die Teile ließen sich nicht nahtlos verbinden.');
      this.pass(s, g, out, this.before(a, b, g));
      // The next stretch goes on from the seam.
      n.frames.splice(0, g - n.first);
      n.first = g;
      s.frames = [];
      this.at++;
    }
    return out;
  }

  // Passes on s's frames with index below `to` (from `frames` when given: the
  // changed copies of s's frames from s.first).
  pass(s, to, out, frames = s.frames) {
    const n = Math.max(0, to - s.first);
    if (!n) return;
    for (let k = 0; k < n; k++) out.push(frames[k]);
    s.frames.splice(0, n);
    s.first += n;
  }
}
