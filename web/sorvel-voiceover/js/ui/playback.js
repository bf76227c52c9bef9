// Playing the current take or its selection from its piece list, a short
// piece at a time through the page's audio context (stream-player.js): a
// long take starts and seeks at once, and nothing is decoded ahead.

import { audioContext } from '../platform/audio.js';
import { emit, on } from './events.js';
import { meterAudioNode } from './live-loudness.js';
import { failure } from './messages.js';
import { streamWav } from '../platform/stream-player.js';
import { takeAsWav } from '../model/take-reader.js';
import { $, current, selectionOrAll, state } from './studio-state.js';
import { formatTime } from './timeline.js';
import { showError } from './toast.js';

// Everything played passes one node on its way out, where the meter listens.
const buses = new WeakMap();

function playbackBus(context) {
  if (!buses.has(context)) {
    const bus = context.createGain();
    bus.connect(context.destination);
    buses.set(context, bus);
  }
  return buses.get(context);
}

export function stopPlayback() {
  const player = state.player;
  if (!player) return;
  state.player = null;
  cancelAnimationFrame(player.frame);
  if (player.stream) player.stream.stop();
  if (player.stopMeter) player.stopMeter();
  if (state.waveform) state.waveform.setPlayhead(null);
  emit('state');
}

on('stop', () => stopPlayback());

export async function play(onlySelection) {
  const take = current();
  if (!take) return;
  // Without a selection to play, from the cursor (from the start when it sits at the end).
  const cursor = state.waveform ? state.waveform.cursor : 0;
  const [from, to] = onlySelection === true ? selectionOrAll(take) : [cursor < take.length ? cursor : 0, take.length];
  return playRange(from, to);
}

// Plays frames [from, to) of the current take. Resolves to its stream
// player (see stream-player.js) once it sounds, or null.
export async function playRange(from, to) {
  const take = current();
  if (!take) return null;
  stopPlayback();
  if (to <= from) return null;
  const player = { frame: 0, stream: null, stopMeter: null };
  state.player = player;
  emit('state');
  try {
    const context = await audioContext();
    if (state.player !== player) return null;
    // The list as it is now: an edit while playing stops the player.
    const { info, read } = takeAsWav(take, state.store);
    const bus = playbackBus(context);
    // While a punch-in records, the meter reads the microphone, not the pre-roll.
    if (!state.recorder) player.stopMeter = meterAudioNode(bus, info.channelCount);
    const stream = await streamWav(context, take, info, from, Math.min(to, info.frames), bus, { read });
    if (state.player !== player) {
      stream.stop();
      return null;
    }
    player.stream = stream;
    stream.ended.then((error) => {
      if (state.player !== player) return;
      stopPlayback();
      if (error) showError(failure('Wiedergabe', error));
    });
    const tick = () => {
      if (state.player !== player) return;
      const position = stream.position();
      state.waveform.setPlayhead(position);
      $('play-time').textContent = formatTime(position / info.sampleRate);
      player.frame = requestAnimationFrame(tick);
    };
    player.frame = requestAnimationFrame(tick);
    return stream;
  } catch (error) {
    if (state.player !== player) return null;
    stopPlayback();
    showError(failure('Wiedergabe', error));
    return null;
  }
}
