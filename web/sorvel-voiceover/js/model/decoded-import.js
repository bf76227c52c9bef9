// Samples a decoder gave for a compressed file, written once into a new
// take's blocks. Where the file declares 16 or 24 bits (a lossless FLAC) and
// every sample falls on that format's steps, they are written at that depth,
// exactly; otherwise as 32-bit float. No DOM.

import { FLOAT32, WavEncoder } from '../audio/wav.js';
import { onSteps } from './take-audio.js';
import { TakeWriter } from './take-writer.js';

const SLICE_FRAMES = 1 << 18;

// `format`: the bit depth the file declares as its own, or null (lossy).
// Resolves with the stored take's record.
export async function importDecodedTake(store, channels, sampleRate, { format = null, name, onProgress, signal } = {}) {
  const exact = format && !format.float && (format.bits === 16 || format.bits === 24) && (await onSteps(channels, format.bits));
  const stored = exact ? { bits: format.bits, float: false } : FLOAT32;
  const writer = new TakeWriter(store, { sampleRate, channelCount: channels.length, format: stored });
  const encoder = new WavEncoder(stored, channels.length);
  const length = channels[0].length;
  const scratch = new Uint8Array(SLICE_FRAMES * channels.length * (stored.bits / 8));
  try {
    for (let a = 0; a < length; a += SLICE_FRAMES) {
      if (signal && signal.aborted) throw signal.reason;
      const b = Math.min(length, a + SLICE_FRAMES);
      // The writer copies what it is handed, so one buffer serves every slice.
      await writer.append(encoder.encode(channels, a, b, scratch));
      if (onProgress) onProgress(b);
    }
    return await writer.finish({ name, take: { format: format ? { bits: format.bits, float: format.float } : null } });
  } catch (error) {
    await writer.abort().catch(() => {});
    throw error;
  }
}
