// The one way an encoded export reads a take: planar float slices at the
// export's rate and channel count, never the whole take at once. No DOM.
//
// It reads the take's stored WAV slice by slice; the resampler and the
// channel mapping sit between that and the encoder.

import { mixToMono } from './dsp.js';
import { Resampler } from './resample.js';
import { wavSlices } from './wav.js';

// Frames of an export at `rate` of a take of `frames` frames at `takeRate`.
export function exportFrames(frames, takeRate, rate) {
  return rate === takeRate ? frames : Math.round((frames * rate) / takeRate);
}

// Channels as the export wants them: one (the mean of all) or two (a mono
// take on both sides, the first two of more).
export function mapChannels(channels, count) {
  if (channels.length === count) return channels;
  if (count === 1) return [mixToMono(channels)];
  return channels.length === 1 ? [channels[0], channels[0].slice()] : channels.slice(0, count);
}

// Yields fresh planar Float32Arrays (safe to transfer) of the take's frames
// [from, to): exactly exportFrames(to - from, info.sampleRate, rate) frames in all.
export async function* pcmSlices(blob, info, { from = 0, to = info.frames, rate = info.sampleRate, channelCount = info.channelCount, sliceFrames = 1 << 16, signal } = {}) {
  const total = exportFrames(to - from, info.sampleRate, rate);
  const resampler = rate === info.sampleRate ? null : new Resampler(info.sampleRate, rate, info.channelCount);
  let given = 0;
  const take = (channels) => {
    const n = Math.min(channels[0].length, total - given);
    if (n <= 0) return null;
    given += n;
    return mapChannels(channels.map((ch) => ch.slice(0, n)), channelCount);
  };
  for await (const { channels } of wavSlices(blob, info, { from, to, sliceFrames, signal })) {
    const out = take(resampler ? resampler.push(channels) : channels);
    if (out) yield out;
  }
  if (resampler) {
    const out = take(resampler.finish());
    if (out) yield out;
  }
  // The resampler yields exactly `total`; silence covers any shortfall.
  if (given < total) yield mapChannels(Array.from({ length: info.channelCount }, () => new Float32Array(total - given)), channelCount);
}
