// Plays frames [from, to) of a stored WAV through an audio context, reading
// and decoding a short piece at a time just ahead of the output. Start and
// seek cost one piece read at any position: the engine's media element read a
// long take's Blob from its start first, so a seek into a 60-minute take took
// seconds and its first load over half a minute.
//
// A take at another rate than the context's is converted here, with one
// band-limited resampler through all pieces: the engine's own conversion of
// each piece was cruder and left a tick at every piece boundary.
//
// Free of the DOM: `context` is anything with sampleRate, currentTime,
// createBuffer() and createBufferSource(), so the scheduling runs under node
// with a fake one.

import { Resampler } from '../audio/resample.js';
import { bytesOf, decodeFrames } from '../audio/wav.js';

const PIECE_SECONDS = 0.5;
const AHEAD_SECONDS = 2; // decoded and scheduled ahead of the output
const LEAD_SECONDS = 0.03; // from the call to the first sound
const REFILL_MS = 100;

// Seconds as whole frames, rounded up (but not for a rounding error's sake).
function wholeFrames(seconds, rate) {
  return Math.ceil(seconds * rate - 1e-6);
}

// `info` is the WAV's layout (readWavInfo). Resolves with
// { position(): frame, startTime(): context time at which frame `from`
// sounds (later when a read came too late), stop(), ended: Promise } once
// the first piece is scheduled; the player ends by itself after frame `to`.
export async function streamWav(context, blob, info, from, to, destination, { read = bytesOf, setTimer = setInterval, clearTimer = clearInterval } = {}) {
  const rate = info.sampleRate;
  const outRate = context.sampleRate || rate;
  const resampler = outRate === rate ? null : new Resampler(rate, outRate, info.channelCount);
  const pieceFrames = Math.max(1, Math.round(rate * PIECE_SECONDS));
  const nodes = new Set();
  let next = from; // the first frame of the take not yet read
  let scheduled = 0; // frames at the context's rate scheduled so far
  let startTime = 0; // context time at which frame `from` sounds
  let stopped = false;
  let failure = null;
  let filling = null;
  let timer = null;
  let settle;
  const ended = new Promise((resolve) => (settle = resolve));

  const position = () => {
    if (!startTime) return from;
    const played = Math.floor((context.currentTime - startTime) * rate + 1e-6);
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

  function schedule(channels) {
    const length = channels[0].length;
    if (!length) return;
    const buffer = context.createBuffer(channels.length, length, outRate);
    for (let c = 0; c < channels.length; c++) buffer.getChannelData(c).set(channels[c]);
    const node = context.createBufferSource();
    node.buffer = buffer;
    node.connect(destination);
    const now = context.currentTime;
    // On a whole frame, so that pieces meet exactly.
    if (!startTime) startTime = wholeFrames(now + LEAD_SECONDS, outRate) / outRate;
    let when = startTime + scheduled / outRate;
    // A read that came too late (a busy page): everything after moves back,
    // so the position follows what is heard.
    if (when < now) {
      startTime += wholeFrames(now - when, outRate) / outRate;
      when = startTime + scheduled / outRate;
    }
    node.start(when);
    nodes.add(node);
    node.onended = () => {
      nodes.delete(node);
      if (!stopped && next >= to && nodes.size === 0) stop();
    };
    scheduled += length;
  }

  async function schedulePiece() {
    const count = Math.min(pieceFrames, to - next);
    const at = info.dataOffset + next * info.blockAlign;
    const bytes = await read(blob, at, at + count * info.blockAlign);
    if (stopped) return;
    const frames = Math.floor(bytes.byteLength / info.blockAlign);
    if (frames < count) throw new Error('Der Take ist kürzer als gespeichert.');
    const channels = Array.from({ length: info.channelCount }, () => new Float32Array(count));
    decodeFrames(bytes, info, channels, 0);
    next += count;
    if (!resampler) {
      schedule(channels);
      return;
    }
    schedule(resampler.push(channels));
    if (next >= to) schedule(resampler.finish());
  }

  async function fill() {
    while (!stopped && next < to && (!startTime || startTime + scheduled / outRate - context.currentTime < AHEAD_SECONDS)) {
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
  return { position, startTime: () => startTime, stop, ended };
}
