// Takes of the previous format (one WAV per take in "audio") become pieces
// over blocks: the WAV's data bytes are written as they are, so every sample
// and the take's bit depth survive. Each take is written in one transaction
// with its old version's deletion: a kill leaves it old or new, never both
// gone. No DOM.

import { readWavInfo, wavSlices } from '../audio/wav.js';
import { isWavTake } from './store.js';
import { TakeWriter } from './take-writer.js';

const DAMAGED = 'Die gespeicherten Audiodaten des Takes sind beschädigt.';

// Writes a WAV Blob's samples as a new stream; `finish` as TakeWriter's.
export async function takeFromWav(store, wav, finish, { signal, progress } = {}) {
  const info = await readWavInfo(wav);
  if (!info || !info.supported || !info.frames) throw new Error(DAMAGED);
  // 8-bit and 64-bit float data are kept as 32-bit float.
  const keeps = (info.format.float && info.format.bits === 32) || (!info.format.float && info.format.bits >= 16);
  const format = keeps ? info.format : { bits: 32, float: true };
  const writer = new TakeWriter(store, { sampleRate: info.sampleRate, channelCount: info.channelCount, format });
  try {
    for await (const { to, channels, bytes } of wavSlices(wav, info, { signal })) {
      await writer.append(keeps ? bytes : floatBytes(channels));
      if (progress) progress(to / info.frames);
    }
    return await writer.finish(finish);
  } catch (error) {
    await writer.abort().catch(() => {});
    throw error;
  }
}

function floatBytes(channels) {
  const n = channels[0].length;
  const out = new Float32Array(n * channels.length);
  for (let i = 0; i < n; i++) for (let c = 0; c < channels.length; c++) out[i * channels.length + c] = channels[c][i];
  return new Uint8Array(out.buffer);
}

// Converts every take of the previous format; returns [{ name, error }] for
// the ones that failed (they stay as they were, to be tried next start).
export async function migrateWavTakes(store, { onProgress } = {}) {
  const old = (await store.list()).filter(isWavTake);
  const failed = [];
  for (let i = 0; i < old.length; i++) {
    const record = old[i];
    try {
      const version = (await store.getAudio(record.audioId)) || null;
      if (!version || !version.wav) throw new Error(DAMAGED);
      const keep = { id: record.id, created: record.created, saved: record.saved, format: record.format, loudness: null };
      await takeFromWav(store, version.wav, { name: record.name, take: keep, dropAudioIds: [record.audioId, record.previousAudioId] });
    } catch (error) {
      failed.push({ name: record.name, error });
    }
    if (onProgress) onProgress((i + 1) / old.length);
  }
  return failed;
}
