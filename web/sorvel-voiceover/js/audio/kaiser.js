// Kaiser-windowed sinc kernels, shared by the resampler and the true-peak
// interpolator.

// Modified Bessel function of the first kind, order 0 (power series).
export function besselI0(x) {
  let sum = 1;
  let term = 1;
  const q = (x * x) / 4;
  for (let k = 1; k < 200; k++) {
    term *= q / (k * k);
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

// One phase of a low-pass filter: 2·half taps of a sinc cut off at `cutoff`
// (cycles per input sample) under a Kaiser window of `beta`, for the value at
// fractional position `frac` past sample n; tap k weighs x[n - half + 1 + k].
// Scaled to exactly unity gain at DC.
export function kaiserSincPhase(frac, half, cutoff, beta) {
  const taps = 2 * half;
  const norm = besselI0(beta);
  const h = new Float64Array(taps);
  let sum = 0;
  for (let k = 0; k < taps; k++) {
    const t = frac - (k - half + 1);
    const x = 2 * cutoff * t;
    const sinc = x === 0 ? 1 : Math.sin(Math.PI * x) / (Math.PI * x);
    const r = t / half;
    const w = Math.abs(r) < 1 ? besselI0(beta * Math.sqrt(1 - r * r)) / norm : 0;
    h[k] = 2 * cutoff * sinc * w;
    sum += h[k];
  }
  for (let k = 0; k < taps; k++) h[k] /= sum;
  return h;
}
