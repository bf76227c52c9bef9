// A take's stored WAV in the chosen export format: 16/24-bit PCM or 32-bit
// float, at the take's own rate or resampled, slice by slice. No DOM.
//
// TPDF dither is applied exactly where bits are lost: integer output from a
// float source, from a deeper integer source, or from resampled samples (which
// are floats between the integer steps whatever the source was). Equal formats
// at the take's rate copy the data bytes unchanged.

import { createQuantizer, needsDither } from './dither.js';
import { Resampler } from './resample.js';
import { PCM16, roundToBits, transcodeWav, WavEncoder, wavHeader, wavSlices } from './wav.js';

// Whether exporting a source of `sourceFormat` ({ bits, float }) as `format`
// at another rate (`resampled`) loses bits and so gets dither.
export function exportDithers(sourceFormat, format, resampled) {
  if (format.float) return false;
  if (resampled) return true;
  return needsDither(sourceFormat.bits, sourceFormat.float, format.bits, format.float);
}

// A reduce step for WavEncoder (see roundToBits) that adds TPDF dither; one
// generator for the whole export so the noise never repeats between blocks.
// `position`: samples (frames times channels) before the first one it gets,
// so a stretch made apart carries the noise the whole file has there.
export function ditheringReducer(seed = 1, position = 0) {
  const quantizers = new Map();
  const quantizer = (bits) => {
    let q = quantizers.get(bits);
    if (!q) quantizers.set(bits, (q = createQuantizer(bits, { dither: true, seed, position })));
    return q;
  };
  const reduce = (input, output, bits) => {
    quantizer(bits).into(input, 0, input.length, output);
  };
  // The same from planar channels' frames [a, b) (WavEncoder takes it so).
  reduce.planar = (channels, a, b, output, bits) => {
    quantizer(bits).intoPlanar(channels, a, b, output);
  };
  return reduce;
}

// { blob, sampleRate, channelCount, frames, format, dithered } for the WAV Blob
// `blob` whose layout `info` came from readWavInfo. `rate`: null for the take's own.
// `extra`: chunks for the header (wav-chunks.js), made for the output rate.
export async function exportWav(blob, info, { format = PCM16, rate = null, seed = 1, pause, progress, signal, extra = null } = {}) {
  const outRate = rate || info.sampleRate;
  const resampled = outRate !== info.sampleRate;
  const dithered = exportDithers(info.format, format, resampled);
  const reduce = dithered ? ditheringReducer(seed) : roundToBits;
  const result = { sampleRate: outRate, channelCount: info.channelCount, format, dithered };
  if (!resampled) {
    const out = await transcodeWav(blob, info, format, { reduce, pause, progress, signal, extra });
    return { ...result, blob: out, frames: info.frames };
  }
  const frames = Math.round((info.frames * outRate) / info.sampleRate);
  const encoder = new WavEncoder(format, info.channelCount, { reduce });
  const resampler = new Resampler(info.sampleRate, outRate, info.channelCount);
  const parts = [wavHeader(format, info.channelCount, outRate, frames, extra)];
  let written = 0;
  const write = (channels) => {
    const n = Math.min(channels[0].length, frames - written);
    if (n <= 0) return;
    parts.push(new Blob([encoder.encode(channels, 0, n)]));
    written += n;
  };
  for await (const { to, channels } of wavSlices(blob, info, { sliceFrames: 1 << 17, signal })) {
    write(resampler.push(channels));
    if (progress) progress(to / info.frames);
    if (pause) await pause();
  }
  write(resampler.finish());
  // The resampler yields exactly `frames`; silence covers any shortfall so the header holds.
  if (written < frames) {
    write(Array.from({ length: info.channelCount }, () => new Float32Array(frames - written)));
  }
  if ((frames * info.channelCount * (format.bits / 8)) & 1) parts.push(new Uint8Array(1));
  return { ...result, blob: new Blob(parts, { type: 'audio/wav' }), frames };
}
