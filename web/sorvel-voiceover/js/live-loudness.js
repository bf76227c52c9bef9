// The live short-term loudness meter (3 s window, LUFS) in the editor.
//
// startLiveLoudness(sampleRate, channelCount) → { push(channels), stop() } is
// the hook for any source of blocks (recording can feed its own blocks here);
// meterMediaElement(element) taps the playback element in the shared audio
// context and feeds the same meter.

import { audioContext } from './audio.js';
import { LoudnessMeter } from './loudness.js';
import { formatLevel } from './loudness-text.js';
import { $ } from './studio-state.js';

const FLOOR = -60; // LUFS at the left end of the bar
const CEILING = 0;
const UPDATE_MS = 100;

let active = null;

function draw(shortTerm) {
  const box = $('live-loudness');
  if (!box) return;
  const value = $('live-loudness-value');
  const fill = $('live-loudness-fill');
  if (shortTerm === null) {
    box.dataset.live = 'false';
    value.textContent = '– LUFS';
    fill.style.width = '0%';
    return;
  }
  box.dataset.live = 'true';
  box.dataset.shortTerm = Number.isFinite(shortTerm) ? shortTerm.toFixed(2) : '-Infinity';
  value.textContent = formatLevel(shortTerm > FLOOR - 10 ? shortTerm : -Infinity, 'LUFS');
  const f = Number.isFinite(shortTerm) ? (shortTerm - FLOOR) / (CEILING - FLOOR) : 0;
  fill.style.width = `${Math.round(Math.max(0, Math.min(1, f)) * 1000) / 10}%`;
}

export function startLiveLoudness(sampleRate, channelCount) {
  if (active) active.stop();
  const meter = new LoudnessMeter(sampleRate, channelCount);
  let last = 0;
  const handle = {
    push(channels) {
      if (active !== handle) return;
      meter.push(channels);
      const now = performance.now();
      if (now - last >= UPDATE_MS) {
        last = now;
        draw(meter.shortTerm);
      }
    },
    stop() {
      if (active !== handle) return;
      active = null;
      draw(null);
    },
    get shortTerm() {
      return meter.shortTerm;
    },
  };
  active = handle;
  draw(meter.shortTerm);
  return handle;
}

// A media element can be routed into an audio context only once; the route is
// kept for the page's lifetime, with the element's sound passed on unchanged.
const taps = new WeakMap();

async function tapOf(element) {
  if (taps.has(element)) return taps.get(element);
  const context = await audioContext();
  const source = context.createMediaElementSource(element);
  source.connect(context.destination);
  const processor = context.createScriptProcessor(2048, 2, 1);
  processor.channelCountMode = 'explicit';
  processor.channelCount = 2;
  source.connect(processor);
  processor.connect(context.destination); // a processor only runs while connected; its output stays silent
  const tap = { context, processor, feed: null };
  processor.onaudioprocess = (e) => {
    if (!tap.feed) return;
    const input = e.inputBuffer;
    const channels = [];
    for (let c = 0; c < input.numberOfChannels; c++) channels.push(input.getChannelData(c));
    tap.feed(channels);
  };
  taps.set(element, tap);
  return tap;
}

// Meters what `element` plays (a take of `channelCount` channels) until the
// returned stop() is called. When the audio context cannot run, the element
// plays on its own and no meter shows.
export async function meterMediaElement(element, channelCount = 2) {
  let tap;
  try {
    tap = await tapOf(element);
  } catch {
    return () => {};
  }
  // The route spreads a mono take over both outputs; it is metered as one channel.
  const count = Math.min(2, Math.max(1, channelCount));
  const live = startLiveLoudness(tap.context.sampleRate, count);
  tap.feed = (channels) => live.push(channels.slice(0, count));
  return () => {
    if (tap.feed) tap.feed = null;
    live.stop();
  };
}
