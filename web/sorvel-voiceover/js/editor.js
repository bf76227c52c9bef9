// The editor pane: the current take's details, its buttons and the edits.

import { defaultFadeFrames, fade, normalize, peak, SILENCE_PEAK, trim } from './dsp.js';
import { renderExportNote } from './export.js';
import { describeFormat, errorText, failure, formatTime } from './messages.js';
import { prepareAudio, stopPlayback } from './playback.js';
import { $, current, newId, pause, state } from './studio-state.js';
import { audioFromChannels } from './take-audio.js';
import { renderLoudness, setMeasuredLoudness } from './take-loudness.js';
import { commitAudio, ensureChannels, renderList } from './takes-list.js';
import { showError, showToast } from './toast.js';

export function renderEditor() {
  const take = current();
  $('editor').hidden = !take;
  $('editor-empty').hidden = Boolean(take);
  prepareAudio(take ? take.audio : null);
  if (!take) return;
  $('take-title').textContent = take.name;
  $('take-meta').textContent = `${formatTime(take.length / take.sampleRate)} · ${describeFormat(take.sampleRate, take.channelCount, take.format)}`;
  if (state.waveform.peaks !== take.peaks) state.waveform.setTake(take.peaks);
  renderSaved(take);
  renderLoudness();
  renderExportNote();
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
  for (const id of ['normalize', 'loudness-match', 'loudness-apply', 'fade-in', 'fade-out', 'save']) $(id).disabled = !take || !idle;
  $('undo').disabled = !take || !idle || !state.undo || state.undo.id !== take.id || !take.previousAudioId;
  for (const id of ['reveal', 'finalcut']) $(id).disabled = !take || !take.saved || !idle;
}

export function setBusy(busy) {
  state.busy = busy;
  updateButtons();
}

// Edits work on decoded samples; the result becomes a new stored version
// (WAV and peaks), and the version before it is kept for undo. `edit` may be
// async and may return { channels, loudness } where it measured its result.
export async function applyEdit(edit, note) {
  const take = current();
  if (!take || state.busy) return;
  stopPlayback();
  setBusy(true);
  try {
    try {
      await ensureChannels(take);
    } catch (error) {
      showError(`„${take.name}“ ließ sich nicht laden: ${errorText(error)}`);
      return;
    }
    const result = await edit(take);
    if (!result) return;
    const after = Array.isArray(result) ? result : result.channels;
    if (!after[0].length) {
      showError('Die Auswahl ist leer – nichts geändert.');
      return;
    }
    const audio = await audioFromChannels(after, take.sampleRate, { format: take.format, pause });
    const drop = [take.previousAudioId];
    Object.assign(take, {
      previousAudioId: take.audioId,
      audioId: newId(),
      length: audio.length,
      channelCount: audio.channelCount,
      audio: audio.wav,
      peaks: audio.peaks,
      channels: after,
    });
    if (result.loudness) setMeasuredLoudness(take, result.loudness);
    state.undo = { id: take.id };
    renderList();
    renderEditor();
    if (note) showToast(note);
    await commitAudio(take, audio, drop);
  } catch (error) {
    showError(failure('Bearbeiten', error));
  } finally {
    setBusy(false);
  }
}

export function selectionOrAll(take) {
  const s = state.waveform.selection;
  return s ? [s.start, s.end] : [0, take.length];
}

async function undo() {
  const take = current();
  if (!take || state.busy || !state.undo || state.undo.id !== take.id || !take.previousAudioId) return;
  stopPlayback();
  setBusy(true);
  const undone = take.audioId;
  take.audioId = take.previousAudioId;
  take.previousAudioId = null;
  state.undo = null;
  try {
    const stored = await state.store.commitAudio(take, take.audioId, null, [undone]);
    Object.assign(take, {
      length: stored.length,
      channelCount: stored.channelCount,
      audio: stored.wav,
      peaks: stored.peaks,
      channels: null,
    });
  } catch (error) {
    take.previousAudioId = take.audioId;
    take.audioId = undone;
    showError(failure('Rückgängig', error));
  } finally {
    setBusy(false);
    renderList();
    renderEditor();
  }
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
