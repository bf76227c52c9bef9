// What an encoder is fed: planar float slices of a take at the export's rate
// and channel count, made from the take's rendered chunks (renderTake) as
// they come, never from the whole take at once. No DOM.

import { mixToMono } from './dsp.js';
import { Resampler } from './resample.js';

// Frames of an export at `rate` of `frames` frames at `takeRate`.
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

// Yields fresh planar Float32Arrays (each its own buffer, so they can be
// transferred) of exactly exportFrames(frames, takeRate, rate) frames in all,
// from `chunks`: an async iterable of { channels } of the take's `frames`
// frames at `takeRate` with `takeChannels` channels, each array its own
// buffer (a whole chunk is passed on as it is).
export async function* pcmSlices(chunks, { frames, takeRate, takeChannels, rate = takeRate, channelCount = takeChannels }) {
  const total = exportFrames(frames, takeRate, rate);
  const resampler = rate === takeRate ? null : new Resampler(takeRate, rate, takeChannels);
  let given = 0;
  const take = (channels) => {
    const n = Math.min(channels[0].length, total - given);
    if (n <= 0) return null;
    given += n;
    return mapChannels(n === channels[0].length ? channels : channels.map((ch) => ch.slice(0, n)), channelCount);
  };
  for await (const { channels } of chunks) {
    const out = take(resampler ? resampler.push(channels) : channels);
    if (out) yield out;
  }
  if (resampler) {
    const out = take(resampler.finish());
    if (out) yield out;
  }
  // The resampler yields exactly `total`; silence covers any shortfall.
  if (given < total) yield mapChannels(Array.from({ length: takeChannels }, () => new Float32Array(total - given)), channelCount);
}
