// "Normalisieren": one gain that brings the take's true peak (the 4× oversampled
// peak of true-peak.js, the one the studio reports) to a target in dBTP. The
// gain is checked against the scaled result and pulled down by the little that
// float rounding may add, so the result never reads above the target.

import { peak, SILENCE_PEAK } from './dsp.js';
import { truePeakLinear } from './true-peak.js';

export const DEFAULT_NORMALIZE_DBTP = -1;
export const NORMALIZE_DBTP_RANGE = Object.freeze({ min: -20, max: 0 });

const scaled = (channels, gain) => channels.map((ch) => {
  const out = new Float32Array(ch.length);
  for (let i = 0; i < ch.length; i++) out[i] = ch[i] * gain;
  return out;
});

// { channels, gain, truePeak (linear, after) }; null for a silent take, which
// would only have its noise blown up.
export function normalizeToTruePeak(channels, targetDbtp = DEFAULT_NORMALIZE_DBTP) {
  if (peak(channels) < SILENCE_PEAK) return null;
  const target = 10 ** (targetDbtp / 20);
  let gain = target / truePeakLinear(channels);
  for (let attempt = 0; attempt < 4; attempt++) {
    const out = scaled(channels, gain);
    const reached = truePeakLinear(out);
    if (reached <= target) return { channels: out, gain, truePeak: reached };
    gain *= (target / reached) * (1 - 1e-7);
  }
  throw new Error('Normalisieren erreichte die True-Peak-Grenze nicht.');
}

// The target as typed ("-1", "−1,5"): a number of dBTP in range, or null.
export function parseDbtp(text) {
  const cleaned = String(text ?? '').trim().replace('−', '-').replace(',', '.');
  if (!/^[-+]?\d+(\.\d*)?$/.test(cleaned)) return null;
  const value = Number(cleaned);
  return value >= NORMALIZE_DBTP_RANGE.min && value <= NORMALIZE_DBTP_RANGE.max ? value : null;
}
