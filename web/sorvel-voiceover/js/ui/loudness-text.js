// German texts for loudness values and the checks of a custom target. No DOM.

const number = (value, digits = 1) =>
  value.toLocaleString('de-DE', { minimumFractionDigits: digits, maximumFractionDigits: digits }).replace('-', '−');

// "−23,0 LUFS"; silence (or a take too short to measure) reads "– LUFS".
export function formatLevel(value, unit) {
  return Number.isFinite(value) ? `${number(value)} ${unit}` : `– ${unit}`;
}

// { integrated, range, truePeak } → the three values as shown with a take.
export function loudnessParts(m) {
  return {
    integrated: formatLevel(m.integrated, 'LUFS'),
    range: Number.isFinite(m.integrated) ? formatLevel(m.range, 'LU') : '– LU',
    truePeak: formatLevel(m.truePeak, 'dBTP'),
  };
}

export function loudnessSummary(m) {
  const p = loudnessParts(m);
  return `${p.integrated} · LRA ${p.range} · ${p.truePeak}`;
}

export const TARGET_RANGE = { min: -40, max: -5 };
export const PEAK_RANGE = { min: -12, max: 0 };

// A typed number: comma or point as decimal mark, a typographic minus allowed.
export function parseDecibels(text) {
  const t = String(text ?? '').trim().replace(/[−–]/g, '-').replace(',', '.');
  if (!/^[+-]?(\d+(\.\d*)?|\.\d+)$/.test(t)) return NaN;
  return Number(t);
}

// { target, truePeakLimit } from the custom fields, or { error } in German.
export function checkCustomTarget(targetText, peakText) {
  const target = parseDecibels(targetText);
  const truePeakLimit = parseDecibels(peakText);
  const span = (r, unit) => `zwischen ${number(r.min, 0)} und ${number(r.max, 0)} ${unit}`;
  if (Number.isNaN(target)) return { error: 'Bitte eine Zahl als Ziel-Lautheit eingeben, zum Beispiel −23.' };
  if (target < TARGET_RANGE.min || target > TARGET_RANGE.max) {
    return { error: `Die Ziel-Lautheit muss ${span(TARGET_RANGE, 'LUFS')} liegen.` };
  }
  if (Number.isNaN(truePeakLimit)) return { error: 'Bitte eine Zahl als True-Peak-Grenze eingeben, zum Beispiel −1.' };
  if (truePeakLimit < PEAK_RANGE.min || truePeakLimit > PEAK_RANGE.max) {
    return { error: `Die True-Peak-Grenze muss ${span(PEAK_RANGE, 'dBTP')} liegen.` };
  }
  return { target, truePeakLimit };
}
