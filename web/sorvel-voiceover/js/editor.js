// The editor pane: the current take's details, its buttons and the edits.

import { defaultFadeFrames, fade, normalize, peak, SILENCE_PEAK, trim } from './dsp.js';
import { describeFormat, formatTime } from './messages.js';
import { stopPlayback } from './playback.js';
import { $, current, state } from './studio-state.js';
import { persist, renderList } from './takes-list.js';
import { showError, showToast } from './toast.js';

export function renderEditor() {
  const take = current();
  $('editor').hidden = !take;
  $('editor-empty').hidden = Boolean(take);
  if (!take) return;
  $('take-title').textContent = take.name;
  $('take-meta').textContent = `${formatTime(take.length / take.sampleRate)} · ${describeFormat(take.sampleRate, take.channelCount)}`;
  if (state.waveform.channels !== take.channels) state.waveform.setTake(take.channels);
  renderSaved(take);
  updateButtons();
}

export function renderSaved(take) {
  $('saved').hidden = !take.saved;
  $('saved-path').textContent = take.saved ? take.saved.path : '';
}

function describeSelection(selection) {
  const take = current();
  if (!take || !selection) return 'Keine Auswahl – ziehe über die Wellenform, um einen Bereich zu wählen.';
  const a = selection.start / take.sampleRate;
  const b = selection.end / take.sampleRate;
  return `Auswahl ${formatTime(a)} – ${formatTime(b)} (${formatTime(b - a)})`;
}

export function updateButtons() {
  const take = current();
  const waveform = state.waveform;
  const hasSelection = Boolean(waveform && waveform.selection);
  const idle = !state.busy;
  $('selection-info').textContent = describeSelection(waveform && waveform.selection);
  $('play').disabled = !take;
  $('play-selection').disabled = !take || !hasSelection;
  $('stop').disabled = !state.player;
  $('trim').disabled = !take || !hasSelection || !idle;
  for (const id of ['normalize', 'fade-in', 'fade-out', 'save']) $(id).disabled = !take || !idle;
  $('undo').disabled = !take || !idle || !state.undo || state.undo.id !== take.id;
  for (const id of ['reveal', 'finalcut']) $(id).disabled = !take || !take.saved || !idle;
}

export function setBusy(busy) {
  state.busy = busy;
  updateButtons();
}

export async function applyEdit(edit, note) {
  const take = current();
  if (!take || state.busy) return;
  stopPlayback();
  const before = take.channels;
  const after = edit(take);
  if (!after || !after[0].length) {
    showError('Die Auswahl ist leer – nichts geändert.');
    return;
  }
  state.undo = { id: take.id, channels: before };
  setChannels(take, after);
  if (note) showToast(note);
  await persist(take);
}

function setChannels(take, channels) {
  take.channels = channels;
  take.length = channels[0].length;
  take.channelCount = channels.length;
  state.waveform.setTake(channels);
  renderList();
  renderEditor();
}

export function selectionOrAll(take) {
  const s = state.waveform.selection;
  return s ? [s.start, s.end] : [0, take.length];
}

async function undo() {
  const take = current();
  if (!take || !state.undo || state.undo.id !== take.id) return;
  const { channels } = state.undo;
  state.undo = null;
  stopPlayback();
  setChannels(take, channels);
  await persist(take);
}

export function wireEditing() {
  const waveform = state.waveform;
  $('trim').addEventListener('click', () =>
    applyEdit((t) => trim(t.channels, ...selectionOrAll(t)), 'Auf die Auswahl zugeschnitten.'));
  $('normalize').addEventListener('click', () =>
    applyEdit((t) => {
      if (peak(t.channels) < SILENCE_PEAK) {
        showError('Der Take ist stumm – Normalisieren würde nur Rauschen verstärken.');
        return null;
      }
      return normalize(t.channels);
    }, 'Normalisiert.'));
  $('fade-in').addEventListener('click', () =>
    applyEdit((t) => {
      const [a, b] = waveform.selection ? selectionOrAll(t) : [0, defaultFadeFrames(t.length, t.sampleRate)];
      return fade(t.channels, a, b, 'in');
    }, 'Eingeblendet.'));
  $('fade-out').addEventListener('click', () =>
    applyEdit((t) => {
      const [a, b] = waveform.selection
        ? selectionOrAll(t)
        : [t.length - defaultFadeFrames(t.length, t.sampleRate), t.length];
      return fade(t.channels, a, b, 'out');
    }, 'Ausgeblendet.'));
  $('undo').addEventListener('click', undo);
}
