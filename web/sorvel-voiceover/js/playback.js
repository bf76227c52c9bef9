// Playing the current take or its selection, with the playhead following.

import { audioContext } from './audio.js';
import { selectionOrAll, updateButtons } from './editor.js';
import { failure } from './messages.js';
import { current, state } from './studio-state.js';
import { showError } from './toast.js';

export function stopPlayback() {
  if (!state.player) return;
  const { source, frame } = state.player;
  state.player = null;
  cancelAnimationFrame(frame);
  try {
    source.onended = null;
    source.stop();
  } catch {
    // already ended
  }
  source.disconnect();
  if (state.waveform) state.waveform.setPlayhead(null);
  updateButtons();
}

export async function play(onlySelection) {
  const take = current();
  if (!take) return;
  stopPlayback();
  const [from, to] = onlySelection ? selectionOrAll(take) : [0, take.length];
  if (to <= from) return;
  try {
    const context = await audioContext();
    const buffer = context.createBuffer(take.channelCount, take.length, take.sampleRate);
    take.channels.forEach((ch, i) => buffer.copyToChannel(ch, i));
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(context.destination);
    const startedAt = context.currentTime;
    source.start(0, from / take.sampleRate, (to - from) / take.sampleRate);
    const player = { source, frame: 0 };
    state.player = player;
    const tick = () => {
      if (state.player !== player) return;
      state.waveform.setPlayhead(Math.min(to, from + (context.currentTime - startedAt) * take.sampleRate));
      player.frame = requestAnimationFrame(tick);
    };
    player.frame = requestAnimationFrame(tick);
    source.onended = () => {
      if (state.player === player) stopPlayback();
    };
    updateButtons();
  } catch (error) {
    showError(failure('Wiedergabe', error));
  }
}
