// A take's audio as stored: a WAV Blob plus its precomputed peaks. No DOM.
//
// Recorded and edited audio is stored as 32-bit float WAV: the samples are
// floats already, so nothing is rounded between edits and reading them back
// gives exactly what was edited. Where every sample is still a step of the
// take's own 16- or 24-bit format (an imported take after deletes, cuts and
// pastes), that format is kept instead: exporting it in its own format then
// copies its samples rather than dithering them. An imported WAV keeps its
// own encoding: its data bytes, read once slice by slice, are stored as they
// are behind a fresh canonical header, so the native bit depth survives.

import { LoudnessMeasurement } from '../audio/loudness.js';
import { PeakBuilder, peaksOf } from '../audio/peaks.js';
import { decodeWavBlob, encodeWavBlob, FLOAT32, readWavInfo, wavHeader, wavSlices } from '../audio/wav.js';

// { wav, peaks, sampleRate, length, channelCount, format } from float channels;
// `format` is the bit depth the take counts as its own (null: none, as for MP3).
export async function audioFromChannels(channels, sampleRate, { format = FLOAT32, pause, signal, progress } = {}) {
  const exact = format && !format.float && (format.bits === 16 || format.bits === 24) && (await onSteps(channels, format.bits, pause));
  const stored = exact ? { bits: format.bits, float: false } : FLOAT32;
  const wav = await encodeWavBlob(channels, sampleRate, { format: stored, pause, signal, progress });
  return {
    wav,
    peaks: peaksOf(channels),
    sampleRate,
    length: channels[0].length,
    channelCount: channels.length,
    format: format ? { bits: format.bits, float: format.float } : null,
  };
}

// Whether every sample is v / 2^(bits-1) for an integer v in the format's
// range, so that storing at `bits` rounds nothing.
export async function onSteps(channels, bits, pause) {
  const scale = 2 ** (bits - 1);
  const step = 1 << 20;
  for (const ch of channels) {
    for (let from = 0; from < ch.length; from += step) {
      const to = Math.min(ch.length, from + step);
      for (let i = from; i < to; i++) {
        const v = ch[i] * scale;
        if (v !== Math.floor(v) || v < -scale || v >= scale) return false;
      }
      if (pause && to < ch.length) await pause();
    }
  }
  return true;
}

// The same from a WAV file (a Blob) whose layout `info` came from readWavInfo:
// decoded slice by slice only to compute the peaks.
export async function audioFromWavFile(file, info, { pause, signal, progress } = {}) {
  const builder = new PeakBuilder(info.channelCount, info.frames);
  const parts = [wavHeader(info.format, info.channelCount, info.sampleRate, info.frames)];
  for await (const { to, channels, bytes } of wavSlices(file, info, { signal })) {
    builder.add(channels);
    // The bytes already read become the stored data. A Blob made of
    // file.slice() parts was seen to be stored whole by IndexedDB now and
    // then, slice bounds lost, so slices of the file are never stored.
    parts.push(new Blob([bytes]));
    if (progress) progress(to / info.frames);
    if (pause) await pause();
  }
  if ((info.frames * info.blockAlign) & 1) parts.push(new Uint8Array(1));
  return {
    wav: new Blob(parts, { type: 'audio/wav' }),
    peaks: builder.finish(),
    sampleRate: info.sampleRate,
    length: info.frames,
    channelCount: info.channelCount,
    format: { ...info.format },
  };
}

const DAMAGED = 'Die gespeicherten Audiodaten des Takes sind beschädigt.';

// The take's samples for editing, decoded from its stored WAV.
export async function decodeTakeAudio(wav, { signal, progress } = {}) {
  const info = await readWavInfo(wav);
  if (!info || !info.supported) throw new Error(DAMAGED);
  return decodeWavBlob(wav, info, { signal, progress });
}

// The loudness of a stored take, read slice by slice: a long take is never
// decoded whole. `pause` runs between slices and may throw to stop.
export async function measureTakeAudio(wav, { pause, progress } = {}) {
  const info = await readWavInfo(wav);
  if (!info || !info.supported) throw new Error(DAMAGED);
  const measurement = new LoudnessMeasurement(info.sampleRate, info.channelCount);
  for await (const { to, channels } of wavSlices(wav, info)) {
    measurement.push(channels);
    if (progress) progress(to / info.frames);
    if (pause) await pause();
  }
  return measurement.finish();
}

// Records of the first storage format held each channel as a Blob of Float32
// samples; this builds the audio of the current format from one of them.
export async function audioFromOldRecord(record) {
  if (!Array.isArray(record.channels) || !record.channels.length) throw new Error(DAMAGED);
  const buffers = await Promise.all(record.channels.map((blob) => blob.arrayBuffer()));
  const channels = buffers.map((b) => new Float32Array(b));
  if (channels.some((ch) => ch.length !== channels[0].length)) throw new Error(DAMAGED);
  return audioFromChannels(channels, record.sampleRate);
}
