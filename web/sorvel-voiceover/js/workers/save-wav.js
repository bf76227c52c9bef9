// Renders and encodes a take as WAV for a save, off the page's main thread.
// Messages in: { open: { take, format, rate, extra } } once (the take with
// spliceFade, its crossfade in ms at splices), then either { start, end } for
// each slice of the file in order, or { stretch: { id, from, to } } for the
// data bytes of take frames [from, to) alone (several workers share a save).
// Out: { size, frames, sampleRate, channelCount, dithered, header } once,
// then { bytes } per slice, or { id, bytes } now and then and { id, end }
// per stretch (bytes transferred); { error } on failure. The take's blocks
// are read from the page's database through the worker's own connection.

import { openStore } from '../model/store.js';
import { release, useStore } from '../model/take-reader.js';
import { takeWavSource } from '../model/take-wav-source.js';

// Stretch bytes go out in messages of about this size.
const MESSAGE_BYTES = 2 << 20;

let source = null;

async function sendStretch({ id, from, to }) {
  let parts = [];
  let size = 0;
  const flush = () => {
    if (!size) return;
    const [only] = parts;
    if (parts.length === 1 && only.byteOffset === 0 && only.byteLength === only.buffer.byteLength) {
      // A whole slice of stored bytes goes as it is, without a copy.
      parts = [];
      size = 0;
      self.postMessage({ id, bytes: only }, [only.buffer]);
      return;
    }
    const bytes = new Uint8Array(size);
    let at = 0;
    for (const p of parts) {
      bytes.set(p, at);
      at += p.length;
      release(p);
    }
    parts = [];
    size = 0;
    self.postMessage({ id, bytes }, [bytes.buffer]);
  };
  for await (const bytes of source.stretch(from, to)) {
    parts.push(bytes);
    size += bytes.length;
    if (size >= MESSAGE_BYTES) flush();
  }
  flush();
  self.postMessage({ id, end: true });
}

self.onmessage = async ({ data }) => {
  try {
    if (data.open) {
      const { take, format, rate, extra } = data.open;
      // The database must open here, or the page renders the save itself.
      useStore(await openStore());
      source = takeWavSource(take, { format, rate, extra });
      const { size, frames, sampleRate, channelCount, dithered, header } = source;
      self.postMessage({ size, frames, sampleRate, channelCount, dithered, header });
      return;
    }
    if (data.stretch) {
      await sendStretch(data.stretch);
      return;
    }
    const bytes = await source.piece(data.start, data.end);
    self.postMessage({ bytes }, [bytes.buffer]);
  } catch (error) {
    self.postMessage({ id: data.stretch ? data.stretch.id : undefined, error: error && error.message ? error.message : String(error) });
  }
};
