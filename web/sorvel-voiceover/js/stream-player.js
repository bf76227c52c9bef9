// Plays frames [from, to) of a stored WAV through an audio context, reading
// and decoding a short piece at a time just ahead of the output. Start and
// seek cost one piece read at any position: the engine's media element read a
// long take's Blob from its start first, so a seek into a 60-minute take took
// seconds and its first load over half a minute.
//
// Free of the DOM: `context` is anything with currentTime, createBuffer() and
// createBufferSource(), so the scheduling runs under node with a fake one.

import { decodeFrames } from './wav.js';

const PIECE_SECONDS = 0.5;
const AHEAD_SECONDS = 2; // decoded and scheduled ahead of the output
const LEAD_SECONDS = 0.03; // from the call to the first sound
const REFILL_MS = 100;

// The bytes [start, end) of a Blob.
async function readBytes(blob, start, end) {
  return new Uint8Array(await blob.slice(start, end).arrayBuffer());
}

// `info` is the WAV's layout (readWavInfo). Resolves with
// { position(): frame, stop(), ended: Promise } once the first piece is
// scheduled; the player ends by itself after frame `to`.
export async function streamWav(context, blob, info, from, to, destination, { read = readBytes, setTimer = setInterval, clearTimer = clearInterval } = {}) {
  const rate = info.sampleRate;
  const pieceFrames = Math.max(1, Math.round(rate * PIECE_SECONDS));
  const nodes = new Set();
  let next = from; // the first frame not yet scheduled
  let startTime = 0; // context time at which frame `from` sounds
  let stopped = false;
  let failure = null;
  let filling = null;
  let timer = null;
  let settle;
  const ended = new Promise((resolve) => (settle = resolve));

  const position = () => {
    if (!startTime) return from;
    const played = Math.floor((context.currentTime - startTime) * rate);
    return Math.min(to, from + Math.max(0, played));
  };

  const stop = () => {
    if (stopped) return;
    stopped = true;
    if (timer !== null) clearTimer(timer);
    for (const node of nodes) {
      node.onended = null;
      try {
        node.stop();
      } catch {
        // never started
      }
      node.disconnect();
    }
    nodes.clear();
    settle(failure);
  };

  async function schedulePiece() {
    const count = Math.min(pieceFrames, to - next);
    const at = info.dataOffset + next * info.blockAlign;
    const bytes = await read(blob, at, at + count * info.blockAlign);
    if (stopped) return;
    const frames = Math.floor(bytes.byteLength / info.blockAlign);
    if (frames < count) throw new Error('Der Take ist kürzer als gespeichert.');
    const buffer = context.createBuffer(info.channelCount, count, rate);
    const channels = [];
    for (let c = 0; c < info.channelCount; c++) channels.push(buffer.getChannelData(c));
    decodeFrames(bytes, info, channels, 0);
    const node = context.createBufferSource();
    node.buffer = buffer;
    node.connect(destination);
    const now = context.currentTime;
    if (!startTime) startTime = now + LEAD_SECONDS;
    let when = startTime + (next - from) / rate;
    // A read that came too late (a busy page): everything after moves back,
    // so the position follows what is heard.
    if (when < now) {
      startTime += now - when;
      when = now;
    }
    node.start(when);
    nodes.add(node);
    node.onended = () => {
      nodes.delete(node);
      if (!stopped && next >= to && nodes.size === 0) stop();
    };
    next += count;
  }

  async function fill() {
    while (!stopped && next < to && (!startTime || startTime + (next - from) / rate - context.currentTime < AHEAD_SECONDS)) {
      await schedulePiece();
    }
  }

  const refill = () => {
    if (filling || stopped) return;
    filling = fill()
      .catch((error) => {
        failure = error;
        stop();
      })
      .finally(() => (filling = null));
  };

  if (to <= from) {
    stop();
  } else {
    // The first piece before anything else, so a failure to read it rejects here.
    await schedulePiece();
    timer = setTimer(refill, REFILL_MS);
    refill();
  }
  return { position, stop, ended };
}
