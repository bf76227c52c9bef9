// The live short-term loudness meter (3 s window, LUFS) in the editor.
//
// startLiveLoudness(sampleRate, channelCount) → { push(channels), stop() } is
// the hook for any source of blocks (recording can feed its own blocks here);
// meterAudioNode(node) taps the playback on its way out of the shared audio
// context and feeds the same meter.

import { LoudnessMeter } from '../audio/loudness.js';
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

// A readout of values measured elsewhere (the capture worker measures the
// microphone): show(shortTerm) draws unless playback holds the meter; once
// playback let go, the readout takes it back. claim() takes it at once.
export function startLoudnessReadout() {
  const handle = {
    show(shortTerm) {
      if (active === null) active = handle;
      if (active !== handle) return;
      draw(shortTerm);
    },
    claim() {
      if (active && active !== handle) active.stop();
      active = handle;
    },
    stop() {
      if (active !== handle) return;
      active = null;
      draw(null);
    },
  };
  return handle;
}

// Each node is tapped once, for the page's lifetime; what passes it goes on
// unchanged.
const taps = new WeakMap();

function tapOf(node) {
  if (taps.has(node)) return taps.get(node);
  const context = node.context;
  const processor = context.createScriptProcessor(2048, 2, 1);
  processor.channelCountMode = 'explicit';
  processor.channelCount = 2;
  node.connect(processor);
  processor.connect(context.destination); // a processor only runs while connected; its output stays silent
  const tap = { context, processor, feed: null };
  processor.onaudioprocess = (e) => {
    if (!tap.feed) return;
    const input = e.inputBuffer;
    const channels = [];
    for (let c = 0; c < input.numberOfChannels; c++) channels.push(input.getChannelData(c));
    tap.feed(channels);
  };
  taps.set(node, tap);
  return tap;
}

// Meters what passes `node` (a take of `channelCount` channels) until the
// returned stop() is called.
export function meterAudioNode(node, channelCount = 2) {
  const tap = tapOf(node);
  // The tap spreads a mono take over both channels; it is metered as one channel.
  const count = Math.min(2, Math.max(1, channelCount));
  const live = startLiveLoudness(tap.context.sampleRate, count);
  tap.feed = (channels) => live.push(channels.slice(0, count));
  return () => {
    if (tap.feed) tap.feed = null;
    live.stop();
  };
}
