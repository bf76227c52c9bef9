// Edits on planar float channels. Every function returns new arrays and
// leaves its input untouched, so the previous version can serve as undo.

export function clampRange(start, end, length) {
  let a = Math.max(0, Math.min(length, Math.floor(Math.min(start, end))));
  let b = Math.max(0, Math.min(length, Math.ceil(Math.max(start, end))));
  return [a, b];
}

export function trim(channels, start, end) {
  const length = channels.length ? channels[0].length : 0;
  const [a, b] = clampRange(start, end, length);
  return channels.map((ch) => ch.slice(a, b));
}

export function peak(channels) {
  let p = 0;
  for (const ch of channels) {
    for (let i = 0; i < ch.length; i++) {
      const v = Math.abs(ch[i]);
      if (v > p) p = v;
    }
  }
  return p;
}

// Below this peak a take counts as silent: scaling it up would only raise noise.
export const SILENCE_PEAK = 1e-4;

// Scales so the loudest sample reaches `target` (linear); silent input is
// returned unchanged instead of being blown up or divided by zero.
export function normalize(channels, target = 0.98) {
  const p = peak(channels);
  if (p < SILENCE_PEAK) return channels.map((ch) => ch.slice());
  const gain = target / p;
  return channels.map((ch) => {
    const out = new Float32Array(ch.length);
    for (let i = 0; i < ch.length; i++) out[i] = ch[i] * gain;
    return out;
  });
}

// Linear gain ramp over frames [start, end): 0 -> 1 for 'in', 1 -> 0 for 'out'.
// Frames outside the range keep their level.
export function fade(channels, start, end, direction) {
  const length = channels.length ? channels[0].length : 0;
  const [a, b] = clampRange(start, end, length);
  const span = b - a;
  return channels.map((ch) => {
    const out = ch.slice();
    for (let i = a; i < b; i++) {
      const t = span === 1 ? 0 : (i - a) / (span - 1);
      out[i] *= direction === 'in' ? t : 1 - t;
    }
    return out;
  });
}

// Default fade length when nothing is selected: one second, at most half the take.
export function defaultFadeFrames(length, sampleRate) {
  return Math.min(Math.round(sampleRate), Math.floor(length / 2));
}

// Min/max per column for drawing; columns past the data come back empty.
export function peaksForColumns(channel, columns, from = 0, to = channel.length) {
  const mins = new Float32Array(columns);
  const maxs = new Float32Array(columns);
  const span = Math.max(0, to - from);
  for (let c = 0; c < columns; c++) {
    const a = from + Math.floor((c * span) / columns);
    const b = Math.max(a + 1, from + Math.floor(((c + 1) * span) / columns));
    let lo = 0;
    let hi = 0;
    for (let i = a; i < b && i < to; i++) {
      const v = channel[i];
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
    mins[c] = lo;
    maxs[c] = hi;
  }
  return { mins, maxs };
}

export function mixToMono(channels) {
  if (channels.length === 1) return channels[0];
  const length = channels[0].length;
  const out = new Float32Array(length);
  for (const ch of channels) for (let i = 0; i < length; i++) out[i] += ch[i] / channels.length;
  return out;
}
