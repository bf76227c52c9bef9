// What an export choice makes of a take: container, rate, channels, bit
// rate or depth, and the file name. No DOM.
//
// choice: { format, rate: 'take' | '44100' | '48000', kbps: '128'..'320' (MP3),
//           channels: 'take' | '1' | '2', opusKbps: 'auto' | '32'..'256' }

import { MP3_BITRATES, MP3_RATES } from './lame.js';
import { OPUS_RATE } from './ogg-opus.js';
import { FLOAT32, PCM16, PCM24 } from './wav.js';

export const FORMATS = [
  { id: 'pcm16', container: 'wav', wav: PCM16, label: 'WAV' },
  { id: 'pcm24', container: 'wav', wav: PCM24, label: 'WAV' },
  { id: 'float32', container: 'wav', wav: FLOAT32, label: 'WAV' },
  { id: 'mp3', container: 'mp3', label: 'MP3' },
  { id: 'flac16', container: 'flac', bits: 16, label: 'FLAC' },
  { id: 'flac24', container: 'flac', bits: 24, label: 'FLAC' },
  { id: 'opus', container: 'opus', label: 'Opus' },
];

const EXTENSIONS = { wav: 'wav', mp3: 'mp3', flac: 'flac', opus: 'opus' };
export const RATE_CHOICES = ['take', '44100', '48000'];
export const CHANNEL_CHOICES = ['take', '1', '2'];
// Opus bit rates offered; 'auto' is 64 kbit/s per channel (see exportPlan).
export const OPUS_BITRATES = [32, 48, 64, 96, 128, 160, 192, 256];
export const DEFAULT_CHOICE = Object.freeze({ format: 'pcm16', rate: 'take', kbps: '192', channels: 'take', opusKbps: 'auto' });

// Audiobook platforms: MP3 at 192 kbit/s constant bit rate, 44.1 kHz, mono or
// stereo as the take is.
export const AUDIOBOOK_CHOICE = Object.freeze({ format: 'mp3', rate: '44100', kbps: '192', channels: 'take', opusKbps: 'auto' });

// A stored or hand-made choice with every field valid.
export function checkedChoice(stored) {
  const s = stored && typeof stored === 'object' ? stored : {};
  return {
    format: FORMATS.some((f) => f.id === s.format) ? s.format : DEFAULT_CHOICE.format,
    rate: RATE_CHOICES.includes(s.rate) ? s.rate : DEFAULT_CHOICE.rate,
    kbps: MP3_BITRATES.includes(Number(s.kbps)) ? String(Number(s.kbps)) : DEFAULT_CHOICE.kbps,
    channels: CHANNEL_CHOICES.includes(s.channels) ? s.channels : DEFAULT_CHOICE.channels,
    opusKbps: OPUS_BITRATES.includes(Number(s.opusKbps)) ? String(Number(s.opusKbps)) : DEFAULT_CHOICE.opusKbps,
  };
}

// Opus unless chosen: 64 kbit/s for a voice in mono, twice that for stereo.
const OPUS_KBPS_PER_CHANNEL = 64;

// { format, container, label, extension, sampleRate, channelCount, kbps, bits, wav }
// for a take of { sampleRate, channelCount }.
export function exportPlan(choice, take) {
  const c = checkedChoice(choice);
  const format = FORMATS.find((f) => f.id === c.format);
  const chosenRate = c.rate === 'take' ? take.sampleRate : Number(c.rate);
  const plan = {
    format: format.id, container: format.container, label: format.label, extension: EXTENSIONS[format.container],
    sampleRate: chosenRate, channelCount: take.channelCount, kbps: null, bits: null, wav: format.wav || null,
  };
  if (format.container === 'flac') plan.bits = format.bits;
  if (format.container === 'mp3') {
    // MP3 here is 44.1 or 48 kHz; a take at another rate becomes 44.1 kHz.
    plan.sampleRate = MP3_RATES.includes(chosenRate) ? chosenRate : MP3_RATES[0];
    plan.channelCount = c.channels === 'take' ? Math.min(2, take.channelCount) : Number(c.channels);
    plan.kbps = Number(c.kbps);
  }
  if (format.container === 'opus') {
    plan.sampleRate = OPUS_RATE;
    plan.channelCount = Math.min(2, take.channelCount);
    plan.kbps = c.opusKbps === 'auto' ? OPUS_KBPS_PER_CHANNEL * plan.channelCount : Number(c.opusKbps);
  }
  return plan;
}

// The file name for an export named `name` (the take's name unless edited):
// a known extension the user typed is replaced by the format's.
export function exportFileName(name, plan) {
  return `${fileBase(name)}.${plan.extension}`;
}

const fileBase = (name) => String(name || '').trim().replace(/\.(wav|mp3|flac|opus|ogg)$/i, '').trim() || 'Take';

// Two titles name the same file where the shell makes the same name of them
// (it turns these characters into "-") or where only case tells them apart.
const sameFileKey = (title) => fileBase(title).replace(/[\u0000/:\\?%*|"<>]/g, '-').toLowerCase();

// "An Marken teilen": the stretches [from, to) of a take of `frames` frames
// between its markers [{ frame, name }] (named as shown), each with its title:
// the first the export's `name`, each further one `name – <marker name>` after
// the marker that opens it. Titles are unique as file names: a repeated one
// gets " (2)", " (3)" … Markers at the take's ends open nothing.
export function splitExportParts(name, markers, frames) {
  const cuts = [...markers].filter((m) => m.frame > 0 && m.frame < frames).sort((a, b) => a.frame - b.frame);
  const starts = [{ frame: 0, title: name }, ...cuts.map((m) => ({ frame: m.frame, title: `${name} – ${m.name}` }))]
    .filter((s, i, all) => i === 0 || s.frame !== all[i - 1].frame);
  const used = new Set();
  return starts.map((s, i) => {
    let title = s.title;
    for (let n = 2; used.has(sameFileKey(title)); n++) title = `${s.title} (${n})`;
    used.add(sameFileKey(title));
    return { from: s.frame, to: i + 1 < starts.length ? starts[i + 1].frame : frames, title };
  });
}
