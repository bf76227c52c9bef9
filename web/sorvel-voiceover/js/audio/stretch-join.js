// A WAV's data made as consecutive stretches of frames by several workers
// at once and handed on as one stream, in order, as soon as everything
// before is there: stretches may finish in any order. No DOM.

// Stretches of at most `frames` frames each: [{ from, to }], covering
// [0, total) in order.
export const STRETCH_FRAMES = 1 << 20;

export function planStretches(total, frames = STRETCH_FRAMES) {
  const out = [];
  for (let from = 0; from < total; from += frames) out.push({ from, to: Math.min(total, from + frames) });
  return out;
}

export class StretchJoiner {
  constructor(count) {
    this.parts = Array.from({ length: count }, () => ({ bytes: [], ended: false }));
    this.at = 0; // the stretch handed on now
  }

  // Bytes of stretch i, in its own order.
  add(i, bytes) {
    if (i < this.at || this.parts[i].ended) throw new Error('Daten eines abgeschlossenen Abschnitts');
    if (bytes.length) this.parts[i].bytes.push(bytes);
  }

  end(i) {
    this.parts[i].ended = true;
  }

  get done() {
    return this.at === this.parts.length;
  }

  // The bytes now ready, in order: those of the stretch handed on now and of
  // every ended one after it. Stretches still made after it wait.
  take() {
    const out = [];
    while (this.at < this.parts.length) {
      const part = this.parts[this.at];
      out.push(...part.bytes);
      part.bytes = [];
      if (!part.ended) break;
      this.at++;
    }
    return out;
  }
}
