// Renders and encodes a take as WAV for a save, off the page's main thread.
// Messages in: { open: { take, format, rate, extra } } once (the take with
// spliceFade, its crossfade in ms at splices), then { start, end } for
// each slice in order; out: { size, frames, sampleRate, channelCount, dithered }
// once, then { bytes } (transferred) or { error } per slice. The take's
// blocks are read from the page's database through the worker's own
// connection.

import { openStore } from '../model/store.js';
import { useStore } from '../model/take-reader.js';
import { takeWavSource } from '../model/take-wav-source.js';

let source = null;

self.onmessage = async ({ data }) => {
  try {
    if (data.open) {
      const { take, format, rate, extra } = data.open;
      // The database must open here, or the page renders the save itself.
      useStore(await openStore());
      source = takeWavSource(take, { format, rate, extra });
      const { size, frames, sampleRate, channelCount, dithered } = source;
      self.postMessage({ size, frames, sampleRate, channelCount, dithered });
      return;
    }
    const bytes = await source.piece(data.start, data.end);
    self.postMessage({ bytes }, [bytes.buffer]);
  } catch (error) {
    self.postMessage({ error: error && error.message ? error.message : String(error) });
  }
};
