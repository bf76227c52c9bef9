// The round trip from the output to the input, measured: a short test signal
// is played and found again in what the input recorded. The engine reports
// only part of its own buffering, so a punch needs the measured figure to
// land on time. No DOM.
//
// The signal is a train of short rising sweeps with uneven gaps: a sweep
// correlates sharply with itself and hardly with a tone, speech or noise,
// and uneven gaps keep the train from matching itself one sweep later.

export const NO_SIGNAL = 'Kein Prüfsignal im Eingang gefunden – ist die Ausgabe mit dem Eingang verbunden (Schleife, oder Kopfhörer ans Mikrofon) und der Pegel nicht zu leise?';
export const UNCLEAR_SIGNAL = 'Das Prüfsignal kam nicht eindeutig im Eingang an (Störungen oder Echo) – bitte noch einmal messen.';

const SWEEP_SECONDS = 0.06;
const GAPS_SECONDS = [0.17, 0.23, 0.31];
const LOW_HZ = 400;
const HIGH_HZ = 6000;
const AMPLITUDE = 0.5;

// Below this normalized correlation the recording does not hold the signal.
// Noise or a steady tone stay under 0.1; the signal through a clean loop
// scores near 1, clipped or buried in equally loud noise still above 0.5.
const MIN_SCORE = 0.3;
// The best place must stand out this much from the best place elsewhere.
const MIN_LEAD = 1.5;
// Sweeps found one by one must agree with the whole train this closely.
const SWEEP_TOLERANCE_SECONDS = 0.002;

export class RoundTripError extends Error {}

// The test signal at `sampleRate`: { samples, sweeps (the start frame of
// each), sweepFrames, sampleRate }.
export function testSignal(sampleRate) {
  const sweepFrames = Math.round(SWEEP_SECONDS * sampleRate);
  const sweeps = [0];
  for (const gap of GAPS_SECONDS) sweeps.push(sweeps[sweeps.length - 1] + sweepFrames + Math.round(gap * sampleRate));
  const samples = new Float32Array(sweeps[sweeps.length - 1] + sweepFrames);
  const sweep = new Float32Array(sweepFrames);
  const k = (HIGH_HZ - LOW_HZ) / SWEEP_SECONDS;
  for (let i = 0; i < sweepFrames; i++) {
    const t = i / sampleRate;
    const window = Math.sin((Math.PI * i) / sweepFrames) ** 2;
    sweep[i] = AMPLITUDE * window * Math.sin(2 * Math.PI * (LOW_HZ * t + (k * t * t) / 2));
  }
  for (const at of sweeps) samples.set(sweep, at);
  return { samples, sweeps, sweepFrames, sampleRate };
}

// Where `signal` (a testSignal) begins in `recorded` (Float32Array, same
// rate), in frames. Throws RoundTripError with a German text when it is not
// there or not clearly: never a guess. Returns { frame, score }.
// quantum: the frames the engine's capture may add at a time (it stands in
// for a late render quantum and keeps the audio, see platform/input-repair.js:
// in a loop's exact silence nothing can tell such a quantum apart), so a sweep
// may also sit up to a few whole quanta off the train's place.
export function findSignal(recorded, signal, { quantum = 0 } = {}) {
  const template = signal.samples;
  if (recorded.length < template.length) throw new RoundTripError(NO_SIGNAL);
  const corr = crossCorrelate(recorded, template);
  const lags = recorded.length - template.length + 1;
  const energy = prefixEnergy(recorded);
  const templateNorm = Math.sqrt(dot(template, template));
  const score = (lag, length = template.length, norm = templateNorm, c = corr[lag]) => {
    const e = energy[lag + length] - energy[lag];
    return e > 0 ? c / (norm * Math.sqrt(e)) : 0;
  };
  let best = -1;
  let bestScore = -Infinity;
  for (let lag = 0; lag < lags; lag++) {
    const s = score(lag);
    if (s > bestScore) {
      bestScore = s;
      best = lag;
    }
  }
  if (!(bestScore >= MIN_SCORE)) throw new RoundTripError(NO_SIGNAL);
  // The runner-up away from the best place (beyond half a sweep).
  const away = signal.sweepFrames >> 1;
  let second = 0;
  for (let lag = 0; lag < lags; lag++) {
    if (Math.abs(lag - best) > away) second = Math.max(second, score(lag));
  }
  if (bestScore < MIN_LEAD * second) throw new RoundTripError(UNCLEAR_SIGNAL);
  // Each sweep on its own should sit where the train says. The engine's
  // capture may slip a few ms now and then, and a stream that is just
  // starting may miss the first sweep: all but one must agree, else the
  // train is not trusted.
  const sweep = template.subarray(0, signal.sweepFrames);
  const sweepNorm = Math.sqrt(dot(sweep, sweep));
  const tolerance = Math.max(1, Math.round(SWEEP_TOLERANCE_SECONDS * signal.sampleRate));
  const reach = signal.sweepFrames >> 2;
  let agreeing = 0;
  for (const at of signal.sweeps) {
    let where = -1;
    let top = -Infinity;
    for (let lag = Math.max(0, best + at - reach); lag <= Math.min(recorded.length - sweep.length, best + at + reach); lag++) {
      const s = score(lag, sweep.length, sweepNorm, dotAt(recorded, lag, sweep));
      if (s > top) {
        top = s;
        where = lag;
      }
    }
    if (where >= 0 && agrees(where - (best + at), tolerance, quantum) && top >= MIN_SCORE) agreeing++;
  }
  if (agreeing < signal.sweeps.length - 1) throw new RoundTripError(UNCLEAR_SIGNAL);
  return { frame: best, score: bestScore };
}

// The round trip in seconds: the signal was scheduled to sound at context
// time `playedAt`; the recording's first frame was captured at context time
// `captureStart`.
export function roundTripSeconds({ frame, playedAt, captureStart, sampleRate }) {
  return captureStart + frame / sampleRate - playedAt;
}

// Whether a sweep `offset` frames from the train's place agrees with it:
// within `tolerance`, or (with a quantum) up to QUANTA_OFF whole quanta off,
// as exactly as the sweeps find themselves in a clean loop.
const QUANTA_OFF = 3;
const QUANTUM_TOLERANCE = 4;
function agrees(offset, tolerance, quantum) {
  if (Math.abs(offset) <= tolerance) return true;
  if (!quantum) return false;
  const k = Math.max(-QUANTA_OFF, Math.min(QUANTA_OFF, Math.round(offset / quantum)));
  return k !== 0 && Math.abs(offset - k * quantum) <= QUANTUM_TOLERANCE;
}

function dot(a, b) {
  let s = 0;
  for (let i = 0; i < a.length; i++) s += a[i] * b[i];
  return s;
}

function dotAt(recorded, lag, b) {
  let s = 0;
  for (let i = 0; i < b.length; i++) s += recorded[lag + i] * b[i];
  return s;
}

function prefixEnergy(x) {
  const out = new Float64Array(x.length + 1);
  for (let i = 0; i < x.length; i++) out[i + 1] = out[i] + x[i] * x[i];
  return out;
}

// corr[lag] = sum_i x[lag + i] * t[i], through the FFT.
function crossCorrelate(x, t) {
  let n = 1;
  while (n < x.length + t.length) n <<= 1;
  const xr = new Float64Array(n);
  const xi = new Float64Array(n);
  const tr = new Float64Array(n);
  const ti = new Float64Array(n);
  xr.set(x);
  tr.set(t);
  fft(xr, xi, false);
  fft(tr, ti, false);
  for (let k = 0; k < n; k++) {
    // X * conj(T)
    const re = xr[k] * tr[k] + xi[k] * ti[k];
    const im = xi[k] * tr[k] - xr[k] * ti[k];
    xr[k] = re;
    xi[k] = im;
  }
  fft(xr, xi, true);
  return xr;
}

// In place, radix 2; the inverse is scaled by 1/n.
function fft(re, im, inverse) {
  const n = re.length;
  for (let i = 1, j = 0; i < n; i++) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j], re[i]];
      [im[i], im[j]] = [im[j], im[i]];
    }
  }
  for (let len = 2; len <= n; len <<= 1) {
    const angle = ((inverse ? 2 : -2) * Math.PI) / len;
    const wr = Math.cos(angle);
    const wi = Math.sin(angle);
    for (let i = 0; i < n; i += len) {
      let cr = 1;
      let ci = 0;
      for (let k = 0; k < len / 2; k++) {
        const a = i + k;
        const b = a + len / 2;
        const br = re[b] * cr - im[b] * ci;
        const bi = re[b] * ci + im[b] * cr;
        re[b] = re[a] - br;
        im[b] = im[a] - bi;
        re[a] += br;
        im[a] += bi;
        const next = cr * wr - ci * wi;
        ci = cr * wi + ci * wr;
        cr = next;
      }
    }
  }
  if (inverse) for (let i = 0; i < n; i++) (re[i] /= n), (im[i] /= n);
}
