// German texts for the lines of the audiobook check. No DOM.

import { formatLevel } from './loudness-text.js';

const number = (value, digits = 1) =>
  value.toLocaleString('de-DE', { minimumFractionDigits: digits, maximumFractionDigits: digits }).replace('-', '−');
const seconds = (v) => `${number(v)} s`;
const kHz = (rate) => `${(rate / 1000).toLocaleString('de-DE', { maximumFractionDigits: 2 })} kHz`;

// label, measured value, requirement, and what "outside" is called below and above.
const LINES = {
  rms: { label: 'RMS', value: (v) => formatLevel(v, 'dB'), need: 'zwischen −23 und −18 dB', low: 'zu leise', high: 'zu laut', unit: 'dB' },
  samplePeak: { label: 'Sample-Spitze', value: (v) => formatLevel(v, 'dBFS'), need: 'höchstens −3 dBFS', high: 'zu hoch', unit: 'dB' },
  truePeak: { label: 'True Peak', value: (v) => formatLevel(v, 'dBTP'), need: 'höchstens −3 dBTP', high: 'zu hoch', unit: 'dB' },
  noise: { label: 'Rauschteppich (leisester Abschnitt von 0,5 s)', value: (v) => formatLevel(v, 'dB'), need: 'höchstens −60 dB', high: 'zu hoch', unit: 'dB' },
  head: { label: 'Raumklang am Anfang', value: seconds, need: '0,5 bis 1 s', low: 'zu kurz', high: 'zu lang', unit: 's' },
  tail: { label: 'Raumklang am Ende', value: seconds, need: '1 bis 5 s', low: 'zu kurz', high: 'zu lang', unit: 's' },
  rate: { label: 'Abtastrate', value: kHz, need: '44,1 kHz' },
  length: { label: 'Länge', value: (v) => `${number(v / 60)} min`, need: 'höchstens 120 min', high: 'zu lang', unit: 'min', scale: 1 / 60 },
  channels: { label: 'Kanäle', value: (v) => (v === 1 ? 'Mono' : v === 2 ? 'Stereo' : `${v} Kanäle`), need: 'Mono oder Stereo', high: 'zu viele', unit: '' },
};

// { label, value, need, verdict } for a line of audiobookCheck.
export function audiobookLineText(line) {
  const t = LINES[line.id];
  let verdict = 'erfüllt';
  if (line.id === 'rate' && line.convertedOnExport) verdict = 'wird beim Export umgerechnet';
  else if (!line.pass) {
    const low = line.value < line.min;
    const amount = Number.isFinite(line.by) ? `${number(line.by * (t.scale || 1))}${t.unit ? ` ${t.unit}` : ''} ` : '';
    verdict = line.id === 'channels' ? t.high : `${amount}${low ? t.low : t.high}`;
  }
  return { label: t.label, value: t.value(line.value), need: t.need, verdict };
}

// The sentence for the lines the preparation could not bring into range.
export function unfixableText(items) {
  if (!items.length) return '';
  const parts = items.map((u) => {
    const { label, value, verdict } = audiobookLineText(u);
    const why = u.id === 'noise' ? ' – mit Verstärkung nicht zu beheben' : u.id === 'length' ? ' – teile den Take an Marken' : '';
    return `${label} ${value} (${verdict})${why}`;
  });
  return `Nicht behoben: ${parts.join('; ')}.`;
}
